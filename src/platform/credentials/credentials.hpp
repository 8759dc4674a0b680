#pragma once
// Named credential entries on top of a CredentialStore, with the process's
// in-memory cache (one Credentials object per process, shared).
//
// Entries are addressed by four texts, tenant id, user id, device id and key
// name, joined by ":" into the account text, under the service "ferrovane".
// Reads are served from the cache after the first hit; writes and deletes go
// to the store first and touch the cache only when the store succeeded, so
// the cache never claims a value the store refused. Failures are thrown as
// domain::errors::ErrorKind with the texts of credential_error_text.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "domain/errors/error_kind.hpp"
#include "platform/credentials/credential_store.hpp"

namespace ferrovane::platform::credentials {

inline constexpr std::string_view kCredentialService = "ferrovane";

struct CredentialKey {
  std::string tenant_id;
  std::string user_id;
  std::string device_id;
  std::string key_name;
  // tenant id ":" user id ":" device id ":" key name
  std::string account() const {
    return tenant_id + ":" + user_id + ":" + device_id + ":" + key_name;
  }
};

// The entry of the local database key: "system:system:system:sqlite_db_key".
inline CredentialKey database_key_entry() {
  return {"system", "system", "system", "sqlite_db_key"};
}

// The application error for a failure of the credential store.
domain::errors::ErrorKind credential_error_text(const CredentialStoreFailure& failure);

class Credentials {
 public:
  explicit Credentials(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

  // The secret, or nullopt when the store has no such entry (not cached).
  std::optional<std::string> read_credential(const CredentialKey& key);
  void write_credential(const CredentialKey& key, std::string_view secret);
  // A missing entry counts as deleted.
  void delete_credential(const CredentialKey& key);
  void cache_credential(const std::string& account, const std::string& secret);

  CredentialStore& store() { return *store_; }

 private:
  void open_entry(const CredentialKey& key) const;

  std::shared_ptr<CredentialStore> store_;
  std::mutex cache_mutex_;
  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace ferrovane::platform::credentials
