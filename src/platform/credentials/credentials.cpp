#include "platform/credentials/credentials.hpp"

#include <fmt/format.h>

namespace ferrovane::platform::credentials {

using domain::errors::ErrorKind;
using Reason = CredentialStoreFailure::Reason;

ErrorKind credential_error_text(const CredentialStoreFailure& f) {
  switch (f.reason()) {
    case Reason::PlatformFailure:
    case Reason::NoStorageAccess:
      return ErrorKind::transient("credential store unavailable: " + f.description());
    case Reason::NoEntry:
      return ErrorKind::not_found("credential not found");
    case Reason::BadEncoding:
      return ErrorKind::internal(
          fmt::format("credential store returned invalid encoding ({} bytes)", f.size));
    case Reason::TooLong:
      return ErrorKind::validation(
          fmt::format("credential value too long for key {} (max {})", f.first, f.size));
    case Reason::Invalid:
      return ErrorKind::validation(
          fmt::format("invalid credential key for service '{}' and user '{}'", f.first, f.second));
    case Reason::Ambiguous:
      return ErrorKind::conflict("multiple matching credentials found");
    case Reason::Other:
      break;
  }
  return ErrorKind::internal("credential store error: " + f.description());
}

void Credentials::open_entry(const CredentialKey& key) const {
  // Every back end addresses entries by plain texts; an empty part would make
  // two different keys share one account text.
  if (key.key_name.empty() || key.tenant_id.empty() || key.user_id.empty() || key.device_id.empty())
    throw ErrorKind::internal(fmt::format(
        "failed to open credential entry: invalid credential key for service '{}' and user '{}'",
        kCredentialService, key.account()));
}

std::optional<std::string> Credentials::read_credential(const CredentialKey& key) {
  open_entry(key);
  const std::string account = key.account();
  {
    std::lock_guard lk(cache_mutex_);
    if (const auto it = cache_.find(account); it != cache_.end()) return it->second;
  }
  std::optional<std::string> value;
  try {
    value = store_->read(kCredentialService, account);
  } catch (const CredentialStoreFailure& f) {
    throw credential_error_text(f);
  }
  if (value) cache_credential(account, *value);
  return value;
}

void Credentials::write_credential(const CredentialKey& key, std::string_view secret) {
  open_entry(key);
  const std::string account = key.account();
  try {
    store_->write(kCredentialService, account, secret);
  } catch (const CredentialStoreFailure& f) {
    throw credential_error_text(f);
  }
  cache_credential(account, std::string(secret));
}

void Credentials::delete_credential(const CredentialKey& key) {
  open_entry(key);
  const std::string account = key.account();
  try {
    store_->remove(kCredentialService, account);
  } catch (const CredentialStoreFailure& f) {
    throw credential_error_text(f);
  }
  std::lock_guard lk(cache_mutex_);
  cache_.erase(account);
}

void Credentials::cache_credential(const std::string& account, const std::string& secret) {
  std::lock_guard lk(cache_mutex_);
  cache_[account] = secret;
}

}  // namespace ferrovane::platform::credentials
