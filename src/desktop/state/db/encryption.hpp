#pragma once
// The local database file before its first business query: location,
// recovery of an interrupted restore or conversion, the database key, the
// one-time plaintext-to-encrypted conversion, and the SQL pool.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/state/paths.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "platform/credentials/credentials.hpp"

namespace ferrovane::desktop::state {

// The installation's database key: 32 random bytes kept in the credential
// store as 64 lower-case hexadecimal characters under
// "system:system:system:sqlite_db_key", created on first use and cached for
// the life of this object (one per process). A failing credential store is an
// error, never a reason to mint a new key; a key that could not be stored is
// neither cached nor used, and the next call tries again.
class DatabaseKey {
 public:
  explicit DatabaseKey(std::shared_ptr<platform::credentials::Credentials> credentials)
      : credentials_(std::move(credentials)) {}
  // Throws StateError with the credential operation's own text.
  std::string get();

 private:
  std::shared_ptr<platform::credentials::Credentials> credentials_;
  std::mutex mutex_;
  std::optional<std::string> cached_;
};

struct PreparedDatabase {
  std::string connection_url;  // "sqlite:" + the database path
  std::shared_ptr<persistence::db::Pool> sql_pool;
  std::filesystem::path database_path;
};

// The SQL pool's settings: at most 5 connections, none kept while idle,
// acquire timeout 30 s, idle timeout 600 s, lifetime 1800 s, tested before
// hand-out; every connection: key first, then WAL, foreign keys on,
// synchronous NORMAL.
persistence::db::PoolOptions sql_pool_options();
persistence::db::SqliteOptions sql_connection_options(const std::filesystem::path& path,
                                                      const std::string& key);

// The conversion leftovers: the extension "sqlite" replaced by
// "sqlite.encrypting-source" / "sqlite.encrypting-tmp".
std::filesystem::path conversion_source_path(const std::filesystem::path& database);
std::filesystem::path conversion_target_path(const std::filesystem::path& database);

// True when the file is at least 16 bytes long and starts with the standard
// SQLite header "SQLite format 3\0". Throws std::system_error when unreadable.
bool is_plaintext_database(const std::filesystem::path& path);

// Runs once per process at start-up. Throws StateError with the step's text.
PreparedDatabase prepare_database_file(const AppPaths& paths, DatabaseKey& key,
                                       const domain::shared::Clock& clock);

// The conversion of a plaintext database at `database` to an encrypted one
// with `key`, leaving one plaintext "pre-encryption" copy beside it.
void convert_plaintext_database(const std::filesystem::path& database, const std::string& key,
                                const domain::shared::Clock& clock);

}  // namespace ferrovane::desktop::state
