// The shared-migration runner on both back ends, with small test-only lists.
#include <gtest/gtest.h>

#include "migrations/runner.hpp"
#include "persistence/db/error.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"

namespace db = ferrovane::persistence::db;
namespace mig = ferrovane::migrations;
using mig::FunctionMigration;
using mig::MigrationContext;

namespace {

// Runs small hand-written migration lists through apply_pending_migrations and compares the names
// it returns, the names it recorded and the schema it left behind. The Runner fixture opens one
// pool for the back end under test, so the same lists meet SQLite and PostgreSQL, while the
// SqliteRebuild tests open SQLite pools of their own to rebuild a table that another one
// references. Two namespace-level flags are read by migration bodies as they run: a test sets its
// flag before the run that must fail and clears it before the retry.
const std::string kKey(64, 'c');

void noop(MigrationContext&) {}
void up_a(MigrationContext& c) {
  mig::steps::common(c, "CREATE TABLE a (id INTEGER PRIMARY KEY); INSERT INTO a VALUES (1)");
}
void up_b(MigrationContext& c) {
  mig::steps::common(c, "CREATE TABLE b (id INTEGER PRIMARY KEY)");
}
void up_pg_fn(MigrationContext& c) {
  // SQLite has no CREATE FUNCTION, so a run there fails unless this step is passed over.
  mig::steps::postgres_only(
      c, "CREATE FUNCTION answer() RETURNS integer AS $$ SELECT 42 $$ LANGUAGE sql");
}
// The first step works and the second is a syntax error on both back ends. The table half
// therefore exists when the error comes, which shows whether a migration's own earlier steps are
// undone.
void up_broken(MigrationContext& c) {
  mig::steps::common(c, "CREATE TABLE half (id INTEGER PRIMARY KEY)");
  mig::steps::common(c, "CREATE TABLE broken (");
}

// Keeps the order given. The third constructor argument is noop for each entry, so the lists
// differ only in names and bodies.
mig::MigrationList list_of(
    std::initializer_list<std::pair<const char*, FunctionMigration::Body>> items) {
  mig::MigrationList out;
  for (const auto& [name, body] : items)
    out.push_back(std::make_unique<FunctionMigration>(name, body, noop));
  return out;
}

// Mixes plain steps with an entry that does nothing and one that acts on a single back end, so a
// run shows that entries without a schema change are recorded in their place too.
mig::MigrationList good_list() {
  return list_of(
      {{"m0001_a", up_a}, {"m0002_marker", noop}, {"m0003_pg_only", up_pg_fn}, {"m0004_b", up_b}});
}

class Runner : public ::testing::TestWithParam<db::BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == db::BackendKind::Postgres) {
      if (ferrovane::testing::pg_admin_conninfo().empty())
        GTEST_SKIP() << "PostgreSQL test cluster not available";
      pg_ = std::make_unique<ferrovane::testing::PgTestDatabase>();
      pool_ = db::open_postgres_pool(pg_->conninfo(), {});
    } else {
      db::SqliteOptions o;
      o.path = dir_ / "m.sqlite";
      // The letter c is itself a hex digit, so the 64 characters read as 32 bytes.
      o.key_hex = kKey;
      o.journal_mode = "WAL";
      pool_ = db::open_sqlite_pool(o, {});
    }
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when no pool was opened.
    if (pool_) pool_->close();
  }
  bool pg() const { return GetParam() == db::BackendKind::Postgres; }
  // to_regclass gives NULL for an unknown name, hence the IS NOT NULL. The "> 0" belongs to the
  // SQLite branch alone, which counts schema entries of that name.
  bool has_table(const std::string& name) {
    return pg()
               ? pool_
                     ->fetch_one("SELECT to_regclass($1) IS NOT NULL AS p", {db::Value::text(name)})
                     .boolean("p")
               : pool_->fetch_one("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = $1",
                                  {db::Value::text(name)})
                         .i64("n") > 0;
  }
  // Fakes an earlier run: the name is stored but no body is run, so a test that needs the schema
  // of that migration has to create it. The table is made here because the runner has not been
  // called yet; a name recorded twice would break the primary key.
  void record(const std::string& name) {
    pool_->run_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version varchar NOT NULL PRIMARY KEY, "
        "applied_at bigint NOT NULL)");
    pool_->execute("INSERT INTO schema_migrations VALUES ($1, 1)", {db::Value::text(name)});
  }

  // Members are destroyed in reverse order, so the fixture lets go of the pool before the
  // PostgreSQL database and the directory with the SQLite file go.
  ferrovane::testing::TempDir dir_;
  std::unique_ptr<ferrovane::testing::PgTestDatabase> pg_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_P(Runner, AppliesInListOrderAndRecordsEachName) {
  const auto out =
      mig::apply_pending_migrations(*pool_, good_list(), [] { return std::int64_t{1700000000}; });
  EXPECT_EQ(out.applied,
            (std::vector<std::string>{"m0001_a", "m0002_marker", "m0003_pg_only", "m0004_b"}));
  const auto rows =
      pool_->fetch_all("SELECT version, applied_at FROM schema_migrations ORDER BY version");
  ASSERT_EQ(rows.size(), 4u);
  // The clock passed to the run is fixed, so the stored time can be compared exactly.
  for (const auto& r : rows) EXPECT_EQ(r.i64("applied_at"), 1700000000);
  EXPECT_TRUE(has_table("a"));
  EXPECT_TRUE(has_table("b"));
  // The PostgreSQL-only step ran only there, and is recorded on both.
  if (pg()) {
    EXPECT_EQ(pool_->fetch_one("SELECT answer() AS v").i64("v"), 42);
  }

  // All four names are recorded now, so nothing runs. A repeated up_a would throw, since its
  // CREATE TABLE has no IF NOT EXISTS.
  EXPECT_TRUE(mig::apply_pending_migrations(*pool_, good_list()).applied.empty());
  EXPECT_EQ(mig::recorded_migrations(*pool_).size(), 4u);
}

TEST_P(Runner, FillsGapsByName) {
  pool_->run_script("CREATE TABLE a (id INTEGER PRIMARY KEY)");
  record("m0001_a");
  record("m0003_pg_only");
  // m0002_marker comes before the recorded m0003_pg_only and must still run. Going on from the
  // last recorded name would give m0004_b alone.
  const auto out = mig::apply_pending_migrations(*pool_, good_list());
  EXPECT_EQ(out.applied, (std::vector<std::string>{"m0002_marker", "m0004_b"}));
}

TEST_P(Runner, RefusesRecordedNamesMissingFromTheList) {
  record("m0009_from_a_newer_build");
  record("m0010_also_newer");
  try {
    mig::apply_pending_migrations(*pool_, good_list());
    // Unlike FAIL, this does not return, so the table check after the handler still runs.
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Custom);
    // One line for each missing name, joined by a newline, so both unknown names show up in a
    // single error.
    EXPECT_EQ(e.message(),
              "Migration file of version 'm0009_from_a_newer_build' is missing, this migration has "
              "been applied but "
              "its file is missing\n"
              "Migration file of version 'm0010_also_newer' is missing, this migration has been "
              "applied but its file "
              "is missing");
  }
  // m0001_a was pending as well, yet a refused run leaves none of it.
  EXPECT_FALSE(has_table("a"));
}

TEST_P(Runner, FailureKeepsEarlierMigrationsOnSqliteAndNothingOnPostgres) {
  auto list = list_of({{"m0001_a", up_a}, {"m0002_broken", up_broken}, {"m0003_b", up_b}});
  EXPECT_THROW(mig::apply_pending_migrations(*pool_, list), db::Error);
  const auto recorded = mig::recorded_migrations(*pool_);
  // On PostgreSQL the failure also takes back m0001_a, which had succeeded before it; on SQLite
  // that one stays, with its record.
  if (pg()) {
    EXPECT_TRUE(recorded.empty());
    EXPECT_FALSE(has_table("a"));
  } else {
    EXPECT_EQ(recorded, std::vector<std::string>{"m0001_a"});
    EXPECT_TRUE(has_table("a"));
  }
  EXPECT_FALSE(has_table("half"));  // nothing of the failing migration stays
  EXPECT_FALSE(has_table("b"));
}

// A migration of two added columns whose second one fails (a full disk, the
// program killed) leaves the first one out too, so the next run, with the
// failure gone, applies it whole instead of meeting "duplicate column name".
bool second_column_fails = false;
// The flag is read when the body runs, not when the list is built, so one list serves both the
// failing run and the retry.
void up_two_columns(MigrationContext& c) {
  mig::steps::common(c, "ALTER TABLE a ADD COLUMN note TEXT");
  mig::steps::common(c, second_column_fails ? "ALTER TABLE no_such_table ADD COLUMN code TEXT"
                                            : "ALTER TABLE a ADD COLUMN code TEXT");
}

TEST_P(Runner, AMigrationStoppedPartWayLeavesNothingAndRunsWholeNextTime) {
  const auto list = list_of({{"m0001_a", up_a}, {"m0002_two_columns", up_two_columns}});
  // Sorted by position in the table, so the expected names can be written in the order the columns
  // were added.
  auto columns = [&] {
    std::vector<std::string> out;
    for (const auto& r :
         pool_->fetch_all(pg() ? "SELECT column_name AS name FROM information_schema.columns WHERE "
                                 "table_name = 'a' ORDER BY ordinal_position"
                               : "SELECT name FROM pragma_table_info('a') ORDER BY cid"))
      out.push_back(r.text("name"));
    return out;
  };
  // m0001_a is applied in a run of its own, so only the second migration is pending when the
  // failure comes. Otherwise PostgreSQL would roll back m0001_a too and the expectations would
  // differ per back end.
  mig::apply_pending_migrations(*pool_, list_of({{"m0001_a", up_a}}));

  second_column_fails = true;
  EXPECT_THROW(mig::apply_pending_migrations(*pool_, list), db::Error);
  // EXPECT_THROW does not leave the test, so this line is reached either way. The flag outlives
  // the test and would spoil the run for the next back end if it stayed true.
  second_column_fails = false;
  EXPECT_EQ(columns(), std::vector<std::string>{"id"});
  EXPECT_EQ(mig::recorded_migrations(*pool_), std::vector<std::string>{"m0001_a"});

  EXPECT_EQ(mig::apply_pending_migrations(*pool_, list).applied,
            std::vector<std::string>{"m0002_two_columns"});
  EXPECT_EQ(columns(), (std::vector<std::string>{"id", "note", "code"}));
  EXPECT_EQ(mig::recorded_migrations(*pool_),
            (std::vector<std::string>{"m0001_a", "m0002_two_columns"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, Runner,
                         ::testing::Values(db::BackendKind::Sqlite, db::BackendKind::Postgres),
                         [](const ::testing::TestParamInfo<db::BackendKind>& p) {
                           return p.param == db::BackendKind::Sqlite ? std::string("Sqlite")
                                                                     : std::string("Postgres");
                         });

// A column change on SQLite rebuilds the table while other tables reference it.
void up_parent(MigrationContext& c) {
  // Child row 10 references parent row 1, so dropping parent with foreign keys enforced would be
  // refused.
  mig::steps::common(c,
                     "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);"
                     "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL "
                     "REFERENCES parent (id));"
                     "INSERT INTO parent VALUES (1, 'one'); INSERT INTO child VALUES (10, 1)");
}
void up_rebuild(MigrationContext& c) {
  // Copying the ids keeps child 10 pointing at a parent. NOT NULL is the mark the tests look for,
  // as the first definition of parent has none.
  c.run_sqlite_rebuild(
      "CREATE TABLE parent_new (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '');"
      "INSERT INTO parent_new (id, name) SELECT id, name FROM parent;"
      "DROP TABLE parent; ALTER TABLE parent_new RENAME TO parent");
}
void up_bad_rebuild(MigrationContext& c) {
  // Each statement works by itself; only a check of the references afterwards can find that child
  // 10 has lost parent 1.
  c.run_sqlite_rebuild(
      "CREATE TABLE parent_new (id INTEGER PRIMARY KEY, name TEXT);"
      "DROP TABLE parent; ALTER TABLE parent_new RENAME TO parent");  // rows not copied: child
                                                                      // dangles
}

TEST(SqliteRebuild, RebuildsUnderReferencesAndRestoresForeignKeys) {
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "r.sqlite";
  o.key_hex = kKey;
  db::PoolOptions po;
  po.max_connections = 1;  // the rebuild and later statements share the one connection
  auto pool = db::open_sqlite_pool(o, po);
  mig::apply_pending_migrations(
      *pool, list_of({{"m0001_parent", up_parent}, {"m0002_rebuild", up_rebuild}}));
  EXPECT_EQ(
      pool->fetch_one("SELECT COUNT(*) AS n FROM child JOIN parent ON parent.id = child.parent_id")
          .i64("n"),
      1);
  // This setting belongs to the connection, not to the file, so it has to be read on the
  // connection that did the rebuild.
  EXPECT_EQ(pool->fetch_one("PRAGMA foreign_keys").i64("foreign_keys"), 1);
  EXPECT_EQ(pool->fetch_one("SELECT sql FROM sqlite_master WHERE name = 'parent'")
                    .text("sql")
                    .find("NOT NULL") != std::string::npos,
            true);

  try {
    // The first two are recorded and do not run again, but they must stay in the list, because a
    // recorded name that is missing from it is refused.
    mig::apply_pending_migrations(*pool, list_of({{"m0001_parent", up_parent},
                                                  {"m0002_rebuild", up_rebuild},
                                                  {"m0003_bad", up_bad_rebuild}}));
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_NE(std::string(e.what()).find("foreign key check failed"), std::string::npos)
        << e.what();
  }
  // Rolled back: the parent row is still there, foreign keys are on again.
  EXPECT_EQ(pool->fetch_one("SELECT COUNT(*) AS n FROM parent").i64("n"), 1);
  EXPECT_EQ(pool->fetch_one("PRAGMA foreign_keys").i64("foreign_keys"), 1);
  EXPECT_EQ(mig::recorded_migrations(*pool).size(), 2u);
}

// A migration that adds a column, rebuilds a referenced table and then fails
// takes none of it back in: its column and rebuild roll back with it, foreign
// keys are on again, and the next run applies all of it with its record.
bool after_rebuild_fails = false;
// up_rebuild is called as a plain function on the same context, so the column, the rebuild and the
// index form one migration with one record.
void up_column_rebuild_then_step(MigrationContext& c) {
  mig::steps::common(c, "ALTER TABLE child ADD COLUMN note TEXT");
  up_rebuild(c);
  mig::steps::common(c, after_rebuild_fails ? "CREATE INDEX idx_note ON no_such_table (note)"
                                            : "CREATE INDEX idx_note ON child (note)");
}

TEST(SqliteRebuild, AMigrationStoppedAfterItsRebuildLeavesTheTablesAsTheyWere) {
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "r.sqlite";
  o.key_hex = kKey;
  o.journal_mode = "WAL";
  auto pool = db::open_sqlite_pool(o, {});
  const auto list =
      list_of({{"m0001_parent", up_parent}, {"m0002_rebuild", up_column_rebuild_then_step}});
  mig::apply_pending_migrations(*pool, list_of({{"m0001_parent", up_parent}}));
  auto parent_sql = [&] {
    return pool->fetch_one("SELECT sql FROM sqlite_master WHERE name = 'parent'").text("sql");
  };
  auto child_has_note = [&] {
    return pool->fetch_one(
                   "SELECT COUNT(*) AS n FROM pragma_table_info('child') WHERE name = "
                   "'note'")
               .i64("n") == 1;
  };

  after_rebuild_fails = true;
  EXPECT_THROW(mig::apply_pending_migrations(*pool, list), db::Error);
  after_rebuild_fails = false;
  // Parent has its first definition again, although the rebuild had finished before the index step
  // failed.
  EXPECT_EQ(parent_sql().find("NOT NULL"), std::string::npos);
  EXPECT_FALSE(child_has_note());
  EXPECT_EQ(mig::recorded_migrations(*pool), std::vector<std::string>{"m0001_parent"});
  EXPECT_EQ(pool->fetch_one("PRAGMA foreign_keys").i64("foreign_keys"), 1);

  EXPECT_EQ(mig::apply_pending_migrations(*pool, list).applied,
            std::vector<std::string>{"m0002_rebuild"});
  EXPECT_NE(parent_sql().find("NOT NULL"), std::string::npos);
  EXPECT_TRUE(child_has_note());
  EXPECT_EQ(
      pool->fetch_one("SELECT COUNT(*) AS n FROM child JOIN parent ON parent.id = child.parent_id")
          .i64("n"),
      1);
  EXPECT_EQ(pool->fetch_one("PRAGMA foreign_keys").i64("foreign_keys"), 1);
  EXPECT_TRUE(pool->fetch_all("PRAGMA foreign_key_check").empty());
}

}  // namespace
