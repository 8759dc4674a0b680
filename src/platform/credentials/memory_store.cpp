#include "platform/credentials/credential_store.hpp"

namespace ferrovane::platform::credentials {

std::optional<std::string> MemoryCredentialStore::read(std::string_view service,
                                                       std::string_view account) {
  std::lock_guard lk(mutex_);
  ++reads_;
  if (failure_) throw *failure_;
  const auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                  std::string_view secret) {
  std::lock_guard lk(mutex_);
  if (failure_) throw *failure_;
  if (write_failure_) throw *write_failure_;
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
}

bool MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lk(mutex_);
  if (failure_) throw *failure_;
  return entries_.erase({std::string(service), std::string(account)}) > 0;
}

void MemoryCredentialStore::fail_with(std::optional<CredentialStoreFailure> failure) {
  std::lock_guard lk(mutex_);
  failure_ = std::move(failure);
}

void MemoryCredentialStore::fail_writes_with(std::optional<CredentialStoreFailure> failure) {
  std::lock_guard lk(mutex_);
  write_failure_ = std::move(failure);
}

std::size_t MemoryCredentialStore::reads() const {
  std::lock_guard lk(mutex_);
  return reads_;
}

std::size_t MemoryCredentialStore::entry_count() const {
  std::lock_guard lk(mutex_);
  return entries_.size();
}

}  // namespace ferrovane::platform::credentials
