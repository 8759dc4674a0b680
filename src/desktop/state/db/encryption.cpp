/*
 * Turns whatever a previous run left on disk into an open, encrypted SQLite pool.
 * prepare_database_file drives the order: finish an interrupted restore, fetch the key, put back
 * the source of an interrupted conversion, convert a plaintext file, then open the pool. The
 * files' names carry the state between runs, so each start decides what to do from which of them
 * exist. Failures of these steps reach the caller as StateError, with a text that names the step.
 */
#include "desktop/state/db/encryption.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <system_error>

#include "desktop/logging/events.hpp"
#include "desktop/state/db/files.hpp"
#include "desktop/state/state_error.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace ferrovane::desktop::state {

namespace db = persistence::db;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLog = "desktop_app_lib::state::db::encryption";

// Each byte gives two digits, high half first: 0xa7 becomes "a7", so 32 bytes make the 64
// lower-case characters that convert_plaintext_database checks for.
std::string new_key_text() {
  std::array<std::uint8_t, 32> bytes{};
  domain::shared::random_bytes(bytes.data(), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

// The part from the last point on is replaced: "ferrovane-desktop.sqlite" with
// "sqlite.encrypting-tmp" gives "ferrovane-desktop.sqlite.encrypting-tmp", in the same folder, so
// a later rename stays within one directory.
fs::path with_extension_replaced(const fs::path& database, std::string_view replacement) {
  fs::path p = database;
  p.replace_extension(replacement);
  return p;
}

// A path whose status cannot be read counts as absent, as the error code is dropped.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// For clean-up where a missing file is the normal case; a failed removal is ignored too.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::string DatabaseKey::get() {
  // Held across the store's read and write, so two first callers cannot each make a key and leave
  // one of them using a key that the other's write replaced.
  std::lock_guard lk(mutex_);
  if (cached_) return *cached_;
  const auto entry = platform::credentials::database_key_entry();
  try {
    auto stored = credentials_->read_credential(entry);
    if (!stored) {
      auto fresh = new_key_text();
      credentials_->write_credential(entry, fresh);
      stored = std::move(fresh);
    }
    cached_ = std::move(*stored);
  } catch (const domain::errors::ErrorKind& e) {
    throw StateError(e.text());
  }
  return *cached_;
}

db::PoolOptions sql_pool_options() {
  db::PoolOptions o;
  o.max_connections = 5;
  o.min_connections = 0;
  o.acquire_timeout = 30s;
  o.idle_timeout = 600s;
  o.max_lifetime = 1800s;
  o.test_before_acquire = true;
  // A connection handed back and out again within the same few seconds (the
  // reads and the write of one command) is not pinged each time.
  o.check_after_idle = 10s;
  // A connection left idle a couple of seconds gives its page cache back: the
  // caches of a pool (and of a second file) otherwise stay at the engine's
  // heap limit after one large write, for as long as the program runs.
  o.release_cache_after_idle = 2s;
  o.slow_acquire_warning = 2s;
  return o;
}

db::SqliteOptions sql_connection_options(const fs::path& path, const std::string& key) {
  db::SqliteOptions o;
  o.path = path;
  o.key_hex = key;
  // On a first start there is no file at all, and opening the pool is what creates it, encrypted
  // from the beginning.
  o.create_if_missing = true;
  o.journal_mode = "WAL";
  o.foreign_keys = true;
  o.synchronous = "NORMAL";
  // The engine's threshold, with the copy and its syncs off the committing
  // command (and the write gate it holds).
  o.background_checkpoint_frames = 1000;
  return o;
}

fs::path conversion_source_path(const fs::path& database) {
  return with_extension_replaced(database, "sqlite.encrypting-source");
}

fs::path conversion_target_path(const fs::path& database) {
  return with_extension_replaced(database, "sqlite.encrypting-tmp");
}

bool is_plaintext_database(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category());
  std::array<char, 16> header{};
  in.read(header.data(), header.size());
  if (in.bad()) throw std::system_error(errno, std::generic_category());
  // An empty or very short file is not plaintext by this test, so it skips the conversion and goes
  // straight to the keyed open.
  if (in.gcount() < 16) return false;
  // The closing zero byte is part of the signature, hence an array of 16 characters and not a
  // string literal. An encrypted file does not match, because SQLCipher puts a random salt in
  // these bytes.
  static constexpr char kSignature[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                          'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  return std::equal(header.begin(), header.end(), kSignature);
}

// The database keeps its name until the encrypted copy is complete and closed; only then do two
// renames swap them. A stop before the first rename leaves the plaintext file in place, and the
// next start converts it again. A stop between the two leaves only the source name, which
// prepare_database_file renames back.
void convert_plaintext_database(const fs::path& database, const std::string& key,
                                const domain::shared::Clock& clock) {
  logging::write(logging::Level::info, kLog,
                 fmt::format("pre-existing plaintext SQLite database detected \xE2\x80\x94 "
                             "migrating to SQLCipher (path={})",
                             database.string()));
  // The key is checked before the first file is touched, so a bad key leaves
  // neither a copy nor a half-made target behind.
  if (!db::is_valid_key_hex(key))
    throw StateError(
        "failed to attach encrypted target: invalid database key: expected 64 lower-case "
        "hexadecimal characters");
  const fs::path target = conversion_target_path(database);
  const fs::path source = conversion_source_path(database);
  // A target left by a run that stopped during the export may already hold tables, which the new
  // export would collide with.
  remove_quietly(target);

  db::SqliteOptions plain;
  plain.path = database;
  std::unique_ptr<db::SqliteConnection> conn;
  try {
    conn = db::SqliteConnection::open(plain);
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to open plaintext database for migration: ") + e.what());
  }
  const fs::path backup = timestamped_backup_path(database, "pre-encryption", clock);
  try {
    // Made first so that the plaintext copy has owner-only rights from its first byte; VACUUM INTO
    // accepts an existing file as long as it is empty.
    create_private_file(backup);
    conn->execute("VACUUM INTO $1", {db::Value::text(backup.string())});
  } catch (const std::system_error& e) {
    throw StateError("failed to create pre-encryption backup: " + e.code().message());
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to create pre-encryption backup: ") + e.what());
  }
  // Path and key are bound, never spliced into the statement; the key text is
  // SQLCipher's raw-key form, so no passphrase derivation happens.
  try {
    conn->execute("ATTACH DATABASE $1 AS encrypted KEY $2",
                  {db::Value::text(target.string()), db::Value::text("x'" + key + "'")});
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to attach encrypted target: ") + e.what());
  }
  try {
    conn->fetch_all("SELECT sqlcipher_export('encrypted')");
  } catch (const db::Error& e) {
    throw StateError(std::string("sqlcipher_export failed: ") + e.what());
  }
  try {
    conn->run_script("DETACH DATABASE encrypted");
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to detach encrypted target: ") + e.what());
  }
  try {
    // Closed before any rename, so SQLite finishes its work on the files under the names it
    // opened, and a failure here still leaves the database where it was.
    conn->close();
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to close migration connection: ") + e.what());
  }
  conn.reset();

  std::error_code ec;
  fs::rename(database, source, ec);
  if (ec) throw StateError("failed to preserve plaintext database: " + ec.message());
  // SQLite finds these side files by the database's name, so leftovers of the plaintext file would
  // otherwise be taken for those of the encrypted one.
  remove_quietly(database.string() + "-wal");
  remove_quietly(database.string() + "-shm");
  fs::rename(target, database, ec);
  if (ec) {
    // The plaintext file goes back under its own name. The second error code keeps the first
    // failure for the message; should this rename fail too, the next start finds the source name
    // and tries it again.
    std::error_code ignored;
    fs::rename(source, database, ignored);
    throw StateError("failed to replace plaintext database with encrypted copy: " + ec.message());
  }
  // Dropped only once the encrypted file holds the name; the "pre-encryption" backup stays.
  remove_quietly(source);
  logging::write(logging::Level::info, kLog,
                 fmt::format("SQLCipher migration complete (path={}, backup={})", database.string(),
                             backup.string()));
}

PreparedDatabase prepare_database_file(const AppPaths& paths, DatabaseKey& key_source,
                                       const domain::shared::Clock& clock) {
  fs::path database;
  try {
    database = paths.app_data_dir() / kDatabaseFileName;
  } catch (const std::exception& e) {
    throw StateError(std::string("failed to resolve sqlite path: ") + e.what());
  }
  if (database.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(database.parent_path(), ec);
    if (ec) throw StateError("failed to create sqlite directory: " + ec.message());
  }

  const fs::path recovery = restore_recovery_path(database);
  // Recovery runs only when the database is missing, so an existing file is never overwritten. It
  // comes before the conversion check below: a recovered database makes that check skip its source
  // file, and a recovered plaintext one is still converted.
  if (!file_exists(database) && file_exists(recovery)) {
    // Copied under a temporary name and renamed into place, so a crash during
    // the copy never leaves a half-written database that would stop the next
    // start from recovering again.
    std::error_code ec;
    const fs::path partial = database.string() + ".recovering";
    // Overwriting lets a partial copy from an earlier stopped recovery be replaced. The recovery
    // file itself is copied, not moved, so it is still there if this attempt fails.
    fs::copy_file(recovery, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, database, ec);
    if (ec) {
      remove_quietly(partial);
      throw StateError("failed to recover interrupted restore: " + ec.message());
    }
    logging::write(
        logging::Level::warn, kLog,
        fmt::format("recovered database after interrupted restore (path={})", database.string()));
  }

  const std::string url = "sqlite:" + database.string();
  // Fetched before the conversion steps, so a failing credential store ends the start with the
  // plaintext files untouched.
  const std::string key = key_source.get();

  const fs::path source = conversion_source_path(database);
  // The state between the conversion's two renames. The plaintext file gets its name back and the
  // block below converts it from the start; the finished target is discarded and built anew.
  if (!file_exists(database) && file_exists(source)) {
    std::error_code ec;
    fs::rename(source, database, ec);
    if (ec) throw StateError("failed to resume encryption migration: " + ec.message());
  }

  if (file_exists(database)) {
    bool plaintext = false;
    try {
      plaintext = is_plaintext_database(database);
    } catch (const std::system_error& e) {
      throw StateError(std::string("failed to read sqlite header: ") + e.code().message());
    }
    if (plaintext) convert_plaintext_database(database, key, clock);
  }

  std::shared_ptr<db::Pool> pool;
  try {
    pool = db::open_sqlite_pool(sql_connection_options(database, key), sql_pool_options());
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to open sqlite database: ") + e.what());
  }
  return PreparedDatabase{url, std::move(pool), database};
}

}  // namespace ferrovane::desktop::state
