#pragma once
// Where the program keeps its secrets (the database key, the sign-in tokens).
//
// A CredentialStore addresses an entry by service name and account text. A
// missing entry is "absent" (std::nullopt from read, false from remove); a
// store that cannot be reached, is locked or fails otherwise throws
// CredentialStoreFailure. The two are never confused: reading "absent" from a
// locked keyring would make the caller mint a new database key and lock the
// user out of their data.
//
// Back ends: the desktop Secret Service (libsecret), an explicit file store
// for machines without a keyring (chosen by a setting, never as a silent
// fallback), and an in-memory store for tests.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrovane::platform::credentials {

class CredentialStoreFailure : public std::runtime_error {
 public:
  enum class Reason {
    PlatformFailure,  // the store itself failed
    NoStorageAccess,  // the store cannot be reached or is locked
    NoEntry,          // reported as a failure by an operation that needs the entry
    BadEncoding,      // the stored secret is not valid text (detail: byte count)
    TooLong,          // the value exceeds the store's limit
    Invalid,          // the store refused the entry's attributes
    Ambiguous,        // several entries match
    Other,
  };
  CredentialStoreFailure(Reason reason, std::string description)
      : std::runtime_error(description), reason_(reason), description_(std::move(description)) {}
  Reason reason() const noexcept { return reason_; }
  const std::string& description() const noexcept { return description_; }
  // BadEncoding: the number of bytes; TooLong: the limit.
  std::size_t size = 0;
  // TooLong: the attribute; Invalid: the two texts the store reports.
  std::string first;
  std::string second;

 private:
  Reason reason_;
  std::string description_;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
  virtual void write(std::string_view service, std::string_view account,
                     std::string_view secret) = 0;
  // Returns false when there was no such entry.
  virtual bool remove(std::string_view service, std::string_view account) = 0;
};

// Entries in memory only (tests). `fail_with` makes every call throw, to
// exercise the failure paths of callers.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
  void fail_with(std::optional<CredentialStoreFailure> failure);
  void fail_writes_with(std::optional<CredentialStoreFailure> failure);
  std::size_t reads() const;
  std::size_t entry_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<CredentialStoreFailure> failure_;
  std::optional<CredentialStoreFailure> write_failure_;
  std::size_t reads_ = 0;
};

// One file per entry in `folder` (created 0700; files 0600, replaced
// atomically through a temporary file and a rename). File names are the
// SHA-256 of service and account, so no account text can steer a path.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::filesystem::path folder);
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
  const std::filesystem::path& folder() const noexcept { return folder_; }

 private:
  std::filesystem::path entry_path(std::string_view service, std::string_view account) const;
  void ensure_folder() const;
  std::filesystem::path folder_;
};

// The desktop Secret Service through libsecret (the default collection).
// A locked item that cannot be unlocked is a NoStorageAccess failure.
class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override;
  void write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
};

// The store chosen by the setting FERROVANE_CREDENTIAL_STORE:
//   unset or "secret-service"  the Secret Service
//   "file"                     FileCredentialStore in FERROVANE_CREDENTIAL_DIR, or
//                              $XDG_DATA_HOME/ferrovane/credentials (~/.local/share/...)
// Any other value is an error; there is no fallback from one to the other.
std::shared_ptr<CredentialStore> credential_store_from_environment();

}  // namespace ferrovane::platform::credentials
