// The desktop-only migrations and their plain-script runner.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "migrations/local/desktop_local_migrations.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support/temp_dir.hpp"

namespace db = ferrovane::persistence::db;
namespace mig = ferrovane::migrations;
using mig::local::desktop_local_migrations;
using mig::local::kLocalRecordTable;

namespace {

// The path and key are fixed, so tests stay apart only through their own TempDir. Each test
// declares dir before the connection, so the connection is destroyed before the directory.
std::unique_ptr<db::SqliteConnection> open(const ferrovane::testing::TempDir& dir) {
  db::SqliteOptions o;
  o.path = dir / "local.sqlite";
  o.key_hex = std::string(64, 'd');
  return db::SqliteConnection::open(o);
}

// The 02 pads each byte to two digits, so 0x0f becomes "0f" and not "f". Without it the text would
// vary in length and not match the stored digests.
std::string hex(const mig::Checksum& c) {
  std::string out;
  for (auto b : c) out += fmt::format("{:02x}", b);
  return out;
}

TEST(DesktopLocalMigrations, ScriptsAreFrozen) {
  // These digests are stored in every installed database: a changed byte in
  // a released script makes start-up refuse the database.
  const char* expected[] = {
      "c1b262830ebf372d3b0f1792e682cbbaf9bb70572e9cffed7566322d92dda24c0b4e08c116eee29a28c99dd5a188"
      "0344",
      "7ed1fb58b681ec156a1165eba53007ac188ee201c8e19c9f75850ddaae065183e161baf4c609941e1290d8cbc8da"
      "9c1b",
      "2b42371a53ceff4bc4bbd880db45719a9c5886e27a235d68026e9c00078b15ebcf0de299e2cbdde9eaafb4157594"
      "82d8",
      "83ec6868dbee307627bf2748eab8435f8c096ba781ac92d277a0026159baf382c791197973160a6f0d546d65125b"
      "7378",
      "adc9e57e5271954ed4c634620eb3e6faa9e3ee799b58d0b46eda661fc9f45de57252902923f470c81c1f5d09b9ca"
      "9787",
      "bab6fed54c2b962ebd1dd23ffc41593bcd6a97b421ab6e6129279e7eb70e9cbf2d7f23e0240dc6f168e2b994df5e"
      "e898",
      "694962ec719eaef6de9bc0636ee556207d7668bf3777649fc0a9e14fbcc94582ea0f9c3f5caaf4da9154b7ac63a4"
      "e0f2",
      "11cb1792a75b568e613c8912b2c9d8ab9dd8f1172d0700c4ac6bff74bb0d18c38cc5fb4404c2d3b57a0c8f5754b2"
      "2e29",
      "17076442e4d0d0e5e052207d64ed7150b2d889338574994df8b5cb4b995805525c3c1a07e4af61f621ecede6db7c"
      "19ef",
      "a59e582a973bb680b0417cd1238ed010b7d2f3ab472f4cbc54ffe3690b47c26dd54e9bea61fc1f296528048739"
      "9b1129",
      "5ade1b817b9501c494479e6f2cb07a8408f1a15ac2cdfff00f3d1102353d88a7c41b1c70e953c443034da94e3a"
      "3b3d92",
      "4afb53f7f67f787f5b48a4e87a907abf5dae95ebd80d62a5926727bccf4c0819e9c89362782a1b9c13b484b7f2"
      "3a771b",
      "392a771a3a9c793a9d53f5f79a2254e2a7f32ef380eeb90de299ec9fbef9e68cb52537ea6e5bfafde444783083"
      "9b1b11",
      "9e216fab0629f62d4f24d03b0b5054100f3e6b98022f918f9a40bd775b71ec68b9aa3a6c374a4079ae7ac983f2"
      "892360",
      "30db0a14b6e597114bf415f1bb7b7109332b03b2f3fcb00ee7b7f115b6af4145e031a87a0820d92578a658660b"
      "f12040",
      "92e13f6d7a5556a52b99ffc3880b29067495a87741f3f2590372f18e28f1be6f4b6a5d80d138a7891f1142b27b"
      "167d3b",
  };
  const auto list = desktop_local_migrations();
  // An assertion that stops the test, because the loop below indexes both expected and
  // descriptions by i: a longer list would read past their ends. A new migration needs an entry in
  // each array and a new count here.
  ASSERT_EQ(list.size(), 16u);
  const char* descriptions[] = {
      "local sync outbox",    "device sync state",     "local sync recovery",
      "user profile cache",   "device sync epoch",     "recovery inbox skipped",
      "outbox sent at",       "records given up",      "outbox steps",
      "outbox refused step",  "points returns failed", "recovery vault steps",
      "recovery vault users", "outbox base copy",      "unshared default location",
      "following steps"};
  // Versions must run from 1 without gaps, so entry i belongs to version i + 1 in both arrays.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(list[i].description, descriptions[i]);
    // The digest covers only the SQL text. A changed description is caught by the line above and
    // leaves the digest as it was, while a changed space or comment inside the script alters it.
    EXPECT_EQ(hex(mig::script_checksum(list[i].sql)), expected[i]) << "migration " << i + 1;
  }
  // rfind with position 0 can match only at the very start, so this asks whether the sixth script
  // begins with an SQL comment. That comment is part of the text that is hashed.
  EXPECT_EQ(list[5].sql.rfind("-- ", 0), 0u);
}

TEST(DesktopLocalMigrations, ApplyOnceThenNothing) {
  ferrovane::testing::TempDir dir;
  auto conn = open(dir);
  // The runner returns the versions it applied in this call, in order. The second call finds all
  // sixteen recorded and returns an empty list.
  EXPECT_EQ(mig::run_script_migrations(*conn, kLocalRecordTable, desktop_local_migrations()),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_TRUE(
      mig::run_script_migrations(*conn, kLocalRecordTable, desktop_local_migrations()).empty());
  for (const char* table : {"sync_outbox", "device_sync_state", "sync_recovery_vault",
                            "sync_recovery_inbox", "user_profile_cache", "sync_given_up_records",
                            "unshared_default_location", "sync_following_steps"})
    EXPECT_EQ(conn->fetch_one(
                      "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = $1",
                      {db::Value::text(table)})
                  .i64("n"),
              1)
        << table;
  // The columns added by migrations 5 and 6, and the vault's conflict rule.
  conn->execute(
      "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, server_sync_epoch) VALUES "
      "('t', 'd', 'now', 'e')");
  // The table has no rows, so nothing is changed. The statement still has to name a real column to
  // be prepared, which is all this checks.
  conn->execute("UPDATE sync_recovery_inbox SET skipped_at = NULL");
  // Only the id is a parameter; original_outbox_id is 'o-1' each time. The ON CONFLICT target also
  // needs a unique rule on that column, or SQLite rejects the statement.
  const char* vault =
      "INSERT INTO sync_recovery_vault (id, tenant_id, table_name, record_id, action, "
      "original_outbox_id, created_at, "
      "base_version, original_created_at) VALUES ($1, 't', 'products', 'r', 'update', 'o-1', "
      "'now', 3, 'then') "
      "ON CONFLICT(original_outbox_id) DO NOTHING";
  EXPECT_EQ(conn->execute(vault, {db::Value::text("v1")}), 1u);
  // The id "v2" is new, but 'o-1' is already in the vault, so the insert is dropped without an
  // error and 0 rows are counted.
  EXPECT_EQ(conn->execute(vault, {db::Value::text("v2")}), 0u);
  // Constraint rules of device_sync_state.
  EXPECT_THROW(conn->execute("UPDATE device_sync_state SET lock_reason = 'other'"), db::Error);
  // CHECK rules are tested only for rows that are written, so both updates depend on the row
  // inserted into device_sync_state above. On an empty table they would succeed.
  EXPECT_THROW(conn->execute("UPDATE device_sync_state SET recovery_active = 2"), db::Error);
}

TEST(DesktopLocalMigrations, RunnerRefusesForeignOrTamperedRecords) {
  // tamper edits the record table after four migrations have run; expected is the full message the
  // next run must give.
  struct Case {
    const char* tamper;
    const char* expected;
  };
  // One case for each way a record can disagree with the build: a checksum that differs from the
  // script's, a version the list does not contain, and a row not marked as successful.
  const Case cases[] = {
      {"UPDATE desktop_local_migrations SET checksum = x'00' WHERE version = 3",
       "migration 3 was applied before but its script has changed"},
      {"INSERT INTO desktop_local_migrations (version, description, success, checksum, "
       "execution_time) "
       "VALUES (99, 'from a newer build', 1, x'00', 0)",
       "migration 99 was applied before but is missing from this build"},
      {"UPDATE desktop_local_migrations SET success = 0 WHERE version = 4",
       "migration 4 is partially applied; repair the database and remove its row from "
       "desktop_local_migrations"},
  };
  // A new directory and database for each case, so one case's edit cannot cause the next one's
  // error.
  for (const auto& c : cases) {
    ferrovane::testing::TempDir dir;
    auto conn = open(dir);
    // Stopping at four leaves versions 5 to 16 pending, so the refused run has work it could
    // wrongly do. Version 5 adds server_sync_epoch, which is why the absence of that column
    // afterwards shows that nothing was applied.
    mig::run_script_migrations(*conn, kLocalRecordTable, desktop_local_migrations().first(4));
    conn->run_script(c.tamper);
    try {
      mig::run_script_migrations(*conn, kLocalRecordTable, desktop_local_migrations());
      ADD_FAILURE() << c.tamper;
    } catch (const db::Error& e) {
      EXPECT_EQ(e.message(), c.expected);
    }
    // Nothing new was applied.
    EXPECT_EQ(
        conn->fetch_one(
                "SELECT COUNT(*) AS n FROM pragma_table_info('device_sync_state') WHERE name = "
                "'server_sync_epoch'")
            .i64("n"),
        0);
  }
}

TEST(DesktopLocalMigrations, FailingMigrationRollsBackAndKeepsEarlierOnes) {
  ferrovane::testing::TempDir dir;
  auto conn = open(dir);
  // The second script succeeds in creating two and then fails, because one already exists from the
  // first migration. The failure thus comes after part of the script has taken effect.
  const mig::ScriptMigration list[] = {
      {1, "one", "CREATE TABLE one (id INTEGER);"},
      {2, "two", "CREATE TABLE two (id INTEGER); CREATE TABLE one (id INTEGER);"},
  };
  EXPECT_THROW(mig::run_script_migrations(*conn, kLocalRecordTable, list), db::Error);
  // A count of 1 means that one survived and two was undone with its failed script; 2 would mean
  // that the half-run script stayed.
  EXPECT_EQ(conn->fetch_one("SELECT COUNT(*) AS n FROM sqlite_master WHERE name IN ('one', 'two')")
                .i64("n"),
            1);
  // Would read "1,2" if the failed migration had been recorded, and a later run would then not try
  // it again.
  EXPECT_EQ(
      conn->fetch_one("SELECT group_concat(version) AS v FROM desktop_local_migrations").text("v"),
      "1");
  // A transaction left open would take in whatever the caller runs next on this connection.
  EXPECT_FALSE(conn->in_transaction());
}

}  // namespace
