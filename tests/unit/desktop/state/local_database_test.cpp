// The local database file before the first business query: leftovers of
// interrupted restores and conversions, the plaintext conversion, the key,
// the helpers shared with backup and restore.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "desktop/state/db/encryption.hpp"
#include "desktop/state/db/files.hpp"
#include "desktop/state/state_error.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support/temp_dir.hpp"

namespace db = ferrovane::persistence::db;
namespace st = ferrovane::desktop::state;
namespace cred = ferrovane::platform::credentials;
namespace fs = std::filesystem;
using ferrovane::domain::shared::ManualClock;
using ferrovane::domain::shared::Timestamp;

namespace {

// Everything a start needs, private to one test. Members are built in the order declared, and that
// order matters: paths uses dir, credentials uses store and key uses credentials. The store is
// kept as its own member so that tests can read or change entries behind the key's cache.
struct EnvLocalDatabase {
  ferrovane::testing::TempDir dir;
  st::FixedAppPaths paths{dir / "data", dir / "config"};
  std::shared_ptr<cred::MemoryCredentialStore> store =
      std::make_shared<cred::MemoryCredentialStore>();
  std::shared_ptr<cred::Credentials> credentials = std::make_shared<cred::Credentials>(store);
  st::DatabaseKey key{credentials};
  // The clock stands still unless a test moves it, so backup names are predictable: this value
  // gives names ending in -1700000000123.bak.
  ManualClock clock{Timestamp::from_unix_millis(1'700'000'000'123)};

  fs::path data() const { return dir / "data"; }
  fs::path database() const { return data() / "ferrovane-desktop.sqlite"; }
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A database file holding one row that says where it came from.
void make_db(const fs::path& path, const std::string& marker, std::optional<std::string> key,
             bool wal = false) {
  // SQLite creates a missing database file but not its folder.
  fs::create_directories(path.parent_path());
  db::SqliteOptions o;
  o.path = path;
  // No key means a plaintext file; a key means an encrypted one.
  o.key_hex = std::move(key);
  if (wal) o.journal_mode = "WAL";
  auto c = db::SqliteConnection::open(o);
  c->run_script("CREATE TABLE marker (origin TEXT NOT NULL)");
  c->execute("INSERT INTO marker VALUES ($1)", {db::Value::text(marker)});
  // Closed here so that no open connection or lock is left on the file when the code under test
  // moves or converts it.
  c->close();
}

// Expects the one-row table that make_db writes; the text tells which file a database's content
// came from.
std::string marker_of(db::Executor& ex) {
  return ex.fetch_one("SELECT origin FROM marker").text("origin");
}

// Opens without a key, so it succeeds only on a plaintext file. Creation is switched off so that a
// missing file is an error and not a new, empty database.
std::string plain_marker(const fs::path& path) {
  db::SqliteOptions o;
  o.path = path;
  o.create_if_missing = false;
  return marker_of(*db::SqliteConnection::open(o));
}

// Counts backups of every kind by their ending, whatever reason their name gives.
std::size_t count_bak(const EnvLocalDatabase& env) {
  std::size_t n = 0;
  for (const auto& name : env.names()) n += name.ends_with(".bak") ? 1 : 0;
  return n;
}

// Each row sets up the files an interrupted or normal start can find, runs one start, then checks
// whose data won and which files remain. An existing database wins over all leftovers; without
// one, the recovery file comes before the conversion source.
TEST(LocalDatabaseFile, FileStateTable) {
  enum class Db { Missing, Plaintext, Encrypted };
  struct Case {
    const char* name;
    Db database;
    bool recovery, source, target;
    const char* expected_marker;  // nullptr: a new empty database
    bool recovery_after, source_after, target_after;
    std::size_t bak_files;
  };
  // Take "conversion interrupted": no database, a plaintext source and a broken target. The start
  // converts the source, so the marker reads "source", both working files are gone and the
  // plaintext survives as one .bak. In the two restore rows the recovery file supplies the data
  // and still exists afterwards, so it is not moved away.
  const Case cases[] = {
      {"restore interrupted", Db::Missing, true, false, false, "recovery", true, false, false, 0},
      {"restore interrupted, source left", Db::Missing, true, true, true, "recovery", true, true,
       true, 0},
      {"conversion interrupted", Db::Missing, false, true, true, "source", false, false, false, 1},
      {"new installation", Db::Missing, false, false, false, nullptr, false, false, false, 0},
      {"plaintext with leftovers", Db::Plaintext, true, true, true, "database", true, false, false,
       1},
      {"encrypted with leftovers", Db::Encrypted, true, true, true, "database", true, true, true,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvLocalDatabase env;
    // Creates and stores the key first, so the encrypted files made below use the same key that
    // the start will read.
    const std::string key = env.key.get();
    const auto database = env.database();
    if (c.database == Db::Plaintext) make_db(database, "database", std::nullopt, true);
    if (c.database == Db::Encrypted) make_db(database, "database", key);
    if (c.recovery) make_db(st::restore_recovery_path(database), "recovery", key);
    if (c.source) make_db(st::conversion_source_path(database), "source", std::nullopt);
    if (c.target) {
      fs::create_directories(env.data());
      // Not a database at all, so a start that took up the half-finished target instead of
      // beginning the conversion again would fail.
      std::ofstream(st::conversion_target_path(database)) << "half-written garbage";
    }

    auto prepared = st::prepare_database_file(env.paths, env.key, env.clock);
    EXPECT_EQ(prepared.database_path, database);
    EXPECT_EQ(prepared.connection_url, "sqlite:" + database.string());
    EXPECT_FALSE(st::is_plaintext_database(database));
    if (c.expected_marker != nullptr) {
      EXPECT_EQ(marker_of(*prepared.sql_pool), c.expected_marker);
    } else {
      // An empty schema table shows that the start creates a file without any tables of its own.
      EXPECT_EQ(prepared.sql_pool->fetch_one("SELECT COUNT(*) AS n FROM sqlite_master").i64("n"),
                0);
    }
    EXPECT_EQ(prepared.sql_pool->fetch_one("PRAGMA journal_mode").text("journal_mode"), "wal");
    // A negative cache_size is in KiB, so -16384 asks for 16 MiB.
    EXPECT_EQ(prepared.sql_pool->fetch_one("PRAGMA cache_size").i64("cache_size"), -16384);
    // The log is checkpointed in the background, not by the engine's commits.
    EXPECT_EQ(prepared.sql_pool->fetch_one("PRAGMA wal_autocheckpoint").i64("wal_autocheckpoint"),
              0);
    // The pool is closed before the files are examined, so the checks see what a finished session
    // leaves behind.
    prepared.sql_pool->close();
    EXPECT_EQ(fs::exists(st::restore_recovery_path(database)), c.recovery_after);
    EXPECT_EQ(fs::exists(st::conversion_source_path(database)), c.source_after);
    EXPECT_EQ(fs::exists(st::conversion_target_path(database)), c.target_after);
    EXPECT_EQ(count_bak(env), c.bak_files);
  }
}

TEST(LocalDatabaseFile, PlaintextDatabaseIsConvertedOnce) {
  EnvLocalDatabase env;
  const auto database = env.database();
  make_db(database, "old data", std::nullopt, true);
  {
    // A database in write-ahead-log mode, as earlier versions left it.
    db::SqliteOptions o;
    o.path = database;
    o.journal_mode = "WAL";
    auto c = db::SqliteConnection::open(o);
    // With automatic checkpoints off, the next insert stays in the -wal file instead of being
    // copied into the main file.
    c->run_script("PRAGMA wal_autocheckpoint = 0");
    c->execute("INSERT INTO marker VALUES ('in the log')");
    // Makes sure the log file really exists at this point; without it the case would test nothing
    // beyond an ordinary plaintext file.
    ASSERT_TRUE(fs::exists(database.string() + "-wal"));
  }
  auto prepared = st::prepare_database_file(env.paths, env.key, env.clock);
  // Both rows must reach the encrypted database, the one from make_db and the one that was written
  // to the log.
  EXPECT_EQ(
      prepared.sql_pool->fetch_one("SELECT group_concat(origin, '|') AS o FROM marker").text("o"),
      "old data|in the log");
  prepared.sql_pool->close();

  const std::string backup = "ferrovane-desktop.sqlite.pre-encryption-1700000000123.bak";
  // The exact list also proves that no log, shared-memory or conversion file is left once the pool
  // is closed.
  EXPECT_EQ(env.names(), (std::vector<std::string>{"ferrovane-desktop.sqlite", backup}));
  EXPECT_EQ(plain_marker(env.data() / backup), "old data");  // the copy is the plaintext original
  EXPECT_FALSE(st::is_plaintext_database(database));

  // The next start opens the encrypted file without converting again.
  env.clock.advance(std::chrono::seconds(1));
  // The clock has moved by one second, so a wrongly repeated conversion would write a backup under
  // a new name and the count would become 2.
  auto again = st::prepare_database_file(env.paths, env.key, env.clock);
  again.sql_pool->close();
  EXPECT_EQ(count_bak(env), 1u);
}

TEST(LocalDatabaseFile, LostKeyFailsWithTheEnginesText) {
  EnvLocalDatabase env;
  // The first start creates and stores the key and leaves a database encrypted with it.
  st::prepare_database_file(env.paths, env.key, env.clock).sql_pool->close();
  env.store->remove("ferrovane", "system:system:system:sqlite_db_key");
  // env.key still remembers the old key, so a restarted program is imitated with new Credentials
  // and a new DatabaseKey over the same store.
  auto fresh = std::make_shared<cred::Credentials>(env.store);
  st::DatabaseKey new_process_key(fresh);
  try {
    // The store has no key, so a new one is made; it cannot decrypt the existing file, and the
    // engine then reports that the file is not a database.
    st::prepare_database_file(env.paths, new_process_key, env.clock);
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_STREQ(
        e.what(),
        "failed to open sqlite database: error returned from database: file is not a database");
  }
  // The replacement key stays in the store although the open failed.
  EXPECT_TRUE(env.store->read("ferrovane", "system:system:system:sqlite_db_key").has_value());
}

// A stored key that is not 64 lower-case hexadecimal characters is never
// handed to the engine: the plaintext database and its folder stay as they were.
TEST(LocalDatabaseFile, MalformedStoredKeyTouchesNothing) {
  // In turn: the right length in upper case, SQL blob syntax, one character short, and empty. The
  // empty entry matters because it must count as a malformed key and not as a missing one, which
  // would lead to a new key being made.
  for (const std::string& bad :
       {std::string(64, 'A'), std::string("x'00'"), std::string(63, 'a'), std::string()}) {
    SCOPED_TRACE(bad);
    EnvLocalDatabase env;
    make_db(env.database(), "old data", std::nullopt);
    env.store->write("ferrovane", "system:system:system:sqlite_db_key", bad);
    try {
      st::prepare_database_file(env.paths, env.key, env.clock);
      ADD_FAILURE();
    } catch (const st::StateError& e) {
      EXPECT_NE(std::string(e.what()).find("invalid database key"), std::string::npos) << e.what();
    }
    // Only the original file is there, so the key was checked before any backup or conversion file
    // was written.
    EXPECT_EQ(env.names(), std::vector<std::string>{"ferrovane-desktop.sqlite"});
    EXPECT_EQ(plain_marker(env.database()), "old data");
  }
}

TEST(DatabaseKeyCache, CreatedOnceReadOnceRetriedAfterFailure) {
  EnvLocalDatabase env;
  const auto first = env.key.get();
  EXPECT_TRUE(db::is_valid_key_hex(first));
  EXPECT_EQ(env.store->read("ferrovane", "system:system:system:sqlite_db_key"), first);
  // The store counts its reads; an unchanged count after the second get() shows that the key came
  // from memory.
  const auto reads = env.store->reads();
  EXPECT_EQ(env.key.get(), first);
  EXPECT_EQ(env.store->reads(), reads);

  auto refusing = std::make_shared<cred::MemoryCredentialStore>();
  // Reads still work and find nothing, so get() tries to create a key and fails when storing it. A
  // key that could not be stored must not be handed out, or data encrypted with it would be lost
  // at the next start.
  refusing->fail_writes_with(cred::CredentialStoreFailure(
      cred::CredentialStoreFailure::Reason::NoStorageAccess, "the keyring is locked"));
  st::DatabaseKey key(std::make_shared<cred::Credentials>(refusing));
  try {
    key.get();
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_STREQ(e.what(), "credential store unavailable: the keyring is locked");
  }
  // Lifts the failure. The same DatabaseKey object then succeeds, so a failed attempt is not
  // remembered.
  refusing->fail_writes_with(std::nullopt);
  EXPECT_TRUE(db::is_valid_key_hex(key.get()));

  // A store that cannot be read is an error, never "no key".
  auto locked = std::make_shared<cred::MemoryCredentialStore>();
  locked->fail_with(cred::CredentialStoreFailure(
      cred::CredentialStoreFailure::Reason::NoStorageAccess, "locked"));
  st::DatabaseKey locked_key(std::make_shared<cred::Credentials>(locked));
  // Treating an unreadable store as empty would create a second key and shut the user out of the
  // existing database.
  EXPECT_THROW(locked_key.get(), st::StateError);
}

TEST(LocalDatabaseHelpers, NamesAndQuoting) {
  // A single quote inside the literal is doubled, as SQL requires; the outer quotes are part of
  // the result.
  EXPECT_EQ(st::quote_sql_literal("/home/O'Brien/db"), "'/home/O''Brien/db'");
  EXPECT_EQ(st::quote_sql_literal("plain"), "'plain'");
  EXPECT_EQ(st::quote_sql_literal(""), "''");
  ManualClock clock(Timestamp::from_unix_millis(1'714'558'830'500));
  EXPECT_EQ(st::timestamped_backup_path("/d/ferrovane-desktop.sqlite", "pre-migration", clock),
            fs::path("/d/ferrovane-desktop.sqlite.pre-migration-1714558830500.bak"));
  // Five seconds before 1970 would be -5000 milliseconds; the name uses 0 instead, so it never
  // carries a minus sign.
  ManualClock before_1970(Timestamp::from_unix(-5));
  EXPECT_EQ(st::timestamped_backup_path("/d/x.sqlite", "pre-restore", before_1970),
            fs::path("/d/x.sqlite.pre-restore-0.bak"));
  EXPECT_EQ(st::restore_recovery_path("/d/ferrovane-desktop.sqlite"),
            fs::path("/d/ferrovane-desktop.sqlite.restore-recovery"));
  EXPECT_EQ(st::conversion_source_path("/d/ferrovane-desktop.sqlite"),
            fs::path("/d/ferrovane-desktop.sqlite.encrypting-source"));
  EXPECT_EQ(st::conversion_target_path("/d/ferrovane-desktop.sqlite"),
            fs::path("/d/ferrovane-desktop.sqlite.encrypting-tmp"));
}

TEST(LocalDatabaseHelpers, ShortFilesAreNotPlaintext) {
  ferrovane::testing::TempDir dir;
  // These 13 bytes are a true beginning of the 16-byte SQLite header, but a partial match must not
  // count.
  std::ofstream(dir / "short", std::ios::binary) << std::string("SQLite format", 13);
  EXPECT_FALSE(st::is_plaintext_database(dir / "short"));
  // The length is given explicitly because the header's last byte is NUL, and a string built from
  // the bare literal would stop at 15 bytes.
  std::ofstream(dir / "exact", std::ios::binary) << std::string("SQLite format 3\0", 16);
  EXPECT_TRUE(st::is_plaintext_database(dir / "exact"));
}

TEST(LocalDatabaseHelpers, VacuumIntoAndMigrationState) {
  EnvLocalDatabase env;
  auto prepared = st::prepare_database_file(env.paths, env.key, env.clock);
  auto& pool = *prepared.sql_pool;
  // A table that does not exist reads as an empty set and not as an error, which is what a new
  // database needs.
  EXPECT_TRUE(st::read_migration_state(pool, "desktop_local_migrations").empty());
  pool.run_script(
      "CREATE TABLE desktop_local_migrations (version BIGINT); INSERT INTO "
      "desktop_local_migrations VALUES (1), (2)");
  // The versions are stored as integers but come back as strings.
  EXPECT_EQ(st::read_migration_state(pool, "desktop_local_migrations"),
            (std::set<std::string>{"1", "2"}));

  // The apostrophe in the name checks that the path is quoted before it goes into the SQL
  // statement.
  const auto copy = env.data() / "it's a copy.bak";
  st::vacuum_into(pool, copy);
  {
    db::SqliteOptions o;
    o.path = copy;
    o.key_hex = env.key.get();  // the copy carries the same key
    o.create_if_missing = false;
    EXPECT_EQ(db::SqliteConnection::open(o)
                  ->fetch_one("SELECT COUNT(*) AS n FROM desktop_local_migrations")
                  .i64("n"),
              2);
  }
  // Remembered so that the second, refused copy can be shown to have left the first one at its
  // size.
  const auto before = fs::file_size(copy);
  try {
    st::vacuum_into(pool, copy);
    ADD_FAILURE();
  } catch (const st::StateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("database backup failed: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(fs::file_size(copy), before);
  pool.close();
}

}  // namespace

namespace {

// Eight threads ask for a key that does not exist yet. If two of them each created one, some
// callers would hold a key that differs from the stored one, and a database encrypted with it
// could not be opened later.
TEST(DatabaseKeyCache, ConcurrentFirstCallsAgreeOnOneKey) {
  auto store = std::make_shared<cred::MemoryCredentialStore>();
  st::DatabaseKey key(std::make_shared<cred::Credentials>(store));
  // Sized in advance: each thread writes only its own element and the vector never grows, so the
  // results need no lock.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = key.get(); });
  // All threads are joined before the results are read, which makes their writes visible here.
  for (auto& t : threads) t.join();
  for (const auto& k : seen) EXPECT_EQ(k, seen.front());
  EXPECT_EQ(store->read("ferrovane", "system:system:system:sqlite_db_key"), seen.front());
}

}  // namespace
