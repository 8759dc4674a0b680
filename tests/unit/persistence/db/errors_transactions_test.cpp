// Engine failures keep their kind, constraint and verbatim message on both
// back ends; transactions commit explicitly and roll back when dropped; a
// transaction begun inside another joins it, and only an explicit savepoint
// rolls back a part of one.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "persistence/db/error.hpp"
#include "persistence/db/pg_connection.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "support.hpp"

namespace db = ferrovane::persistence::db;
using db::Value;

namespace {

class DbBackend : public ::testing::TestWithParam<db::BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == db::BackendKind::Postgres) {
      if (ferrovane::testing::pg_admin_conninfo().empty())
        GTEST_SKIP() << "PostgreSQL test cluster not available";
      pg_ = std::make_unique<ferrovane::testing::PgTestDatabase>();
      pool_ = db::open_postgres_pool(pg_->conninfo(), {});
    } else {
      pool_ = db::open_sqlite_pool(ferrovane::testing::sqlite_options(dir_), {});
    }
    pool_->run_script(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY, code TEXT NOT NULL, CONSTRAINT "
        "parent_code_unique UNIQUE (code));"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent "
        "(id),"
        " qty INTEGER NOT NULL CONSTRAINT child_qty_positive CHECK (qty > 0));"
        "INSERT INTO parent (id, code) VALUES (1, 'A')");
  }
  void TearDown() override {
    if (pool_) pool_->close();
  }

  db::Error failure_of(const std::string& sql) {
    try {
      pool_->execute(sql);
    } catch (const db::Error& e) {
      return e;
    }
    ADD_FAILURE() << sql << " succeeded";
    return db::Error(db::ErrorKind::Custom, "none");
  }

  std::int64_t count(const char* table) {
    return pool_->fetch_one(std::string("SELECT COUNT(*) AS n FROM ") + table).i64("n");
  }

  ferrovane::testing::TempDir dir_;
  std::unique_ptr<ferrovane::testing::PgTestDatabase> pg_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_P(DbBackend, ConstraintFailuresAreClassified) {
  const bool pg = GetParam() == db::BackendKind::Postgres;
  struct Case {
    const char* sql;
    db::ErrorKind kind;
    const char* pg_constraint;
    const char* sqlite_constraint;
    const char* pg_text;
    const char* sqlite_text;
  };
  const Case cases[] = {
      {"INSERT INTO parent (id, code) VALUES (2, 'A')", db::ErrorKind::UniqueViolation,
       "parent_code_unique", "parent.code",
       "duplicate key value violates unique constraint \"parent_code_unique\"",
       "UNIQUE constraint failed: parent.code"},
      {"INSERT INTO child (id, parent_id, qty) VALUES (1, 99, 1)",
       db::ErrorKind::ForeignKeyViolation, "child_parent_id_fkey", "",
       "violates foreign key constraint", "FOREIGN KEY constraint failed"},
      {"INSERT INTO child (id, parent_id, qty) VALUES (1, 1, 0)", db::ErrorKind::CheckViolation,
       "child_qty_positive", "child_qty_positive",
       "violates check constraint \"child_qty_positive\"",
       "CHECK constraint failed: child_qty_positive"},
      {"INSERT INTO parent (id, code) VALUES (3, NULL)", db::ErrorKind::NotNullViolation, "",
       "parent.code", "null value in column \"code\"", "NOT NULL constraint failed: parent.code"},
  };
  for (const auto& c : cases) {
    const auto e = failure_of(c.sql);
    EXPECT_EQ(e.kind(), c.kind) << c.sql;
    EXPECT_EQ(e.constraint(), pg ? c.pg_constraint : c.sqlite_constraint) << c.sql;
    EXPECT_NE(e.message().find(pg ? c.pg_text : c.sqlite_text), std::string::npos) << e.message();
    EXPECT_EQ(std::string(e.what()), "error returned from database: " + e.message());
    EXPECT_EQ(db::is_unique_violation(e), c.kind == db::ErrorKind::UniqueViolation) << e.what();
  }
}

// A unique index over two columns is named by its index on PostgreSQL and by
// its columns on SQLite; violates() recognises it either way and nothing else.
TEST_P(DbBackend, ViolatedIndexIsToldByItsNameOrColumn) {
  pool_->run_script(
      "CREATE TABLE item (id INTEGER PRIMARY KEY, tenant TEXT NOT NULL, code TEXT, tag TEXT);"
      "CREATE UNIQUE INDEX idx_item_tenant_code ON item (tenant, code);"
      "CREATE UNIQUE INDEX idx_item_tenant_tag ON item (tenant, tag);"
      "INSERT INTO item (id, tenant, code, tag) VALUES (1, 't', 'a', 'x')");
  const auto code =
      failure_of("INSERT INTO item (id, tenant, code, tag) VALUES (2, 't', 'a', 'y')");
  EXPECT_TRUE(code.violates("idx_item_tenant_code", "item.code")) << code.constraint();
  EXPECT_FALSE(code.violates("idx_item_tenant_tag", "item.tag")) << code.constraint();
  EXPECT_FALSE(code.violates("idx_item_tenant", "item.cod")) << code.constraint();
  const auto tag = failure_of("INSERT INTO item (id, tenant, code, tag) VALUES (3, 't', 'b', 'x')");
  EXPECT_TRUE(tag.violates("idx_item_tenant_tag", "item.tag")) << tag.constraint();
  EXPECT_FALSE(tag.violates("idx_item_tenant_code", "item.code")) << tag.constraint();
}

TEST_P(DbBackend, DroppedTransactionRollsBack) {
  {
    auto tx = pool_->begin();
    tx.execute("INSERT INTO parent (id, code) VALUES ($1, $2)", {Value::i64(2), Value::text("B")});
    tx.execute("INSERT INTO parent (id, code) VALUES ($1, $2)", {Value::i64(3), Value::text("C")});
    EXPECT_EQ(tx.fetch_one("SELECT COUNT(*) AS n FROM parent").i64("n"), 3);
  }
  EXPECT_EQ(count("parent"), 1);

  // A failure part-way through leaves nothing once the transaction is dropped.
  try {
    auto tx = pool_->begin();
    tx.execute("INSERT INTO parent (id, code) VALUES (2, 'B')");
    tx.execute("INSERT INTO parent (id, code) VALUES (3, 'A')");
    tx.commit();
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::UniqueViolation);
  }
  EXPECT_EQ(count("parent"), 1);

  auto tx = pool_->begin();
  tx.execute("INSERT INTO parent (id, code) VALUES (2, 'B')");
  tx.commit();
  EXPECT_FALSE(tx.active());
  EXPECT_EQ(count("parent"), 2);
  try {
    tx.execute("SELECT 1");
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::TransactionClosed);
  }
}

// A transaction begun inside another joins it: begin_write on a transaction,
// a provider over one and join() all give a part whose commit does nothing,
// parts of parts too. Only the outer commit makes anything durable, and
// dropping the outer one drops what its parts committed.
TEST_P(DbBackend, InnerTransactionsJoinTheOuterOne) {
  {
    auto outer = db::begin_write(*pool_);
    outer.execute("INSERT INTO parent (id, code) VALUES (2, 'B')");
    {
      auto part = db::begin_write(outer);
      part.execute("INSERT INTO parent (id, code) VALUES (3, 'C')");
      {
        auto nested = db::Transaction::join(part);
        nested.execute("INSERT INTO parent (id, code) VALUES (4, 'D')");
        nested.commit();
      }
      part.commit();
      EXPECT_FALSE(part.active());
    }
    {
      db::TransactionProvider provider(outer);
      auto part = provider.begin();
      part.execute("INSERT INTO parent (id, code) VALUES (5, 'E')");
      part.commit();
    }
    {
      // A part that only read has nothing to take back, committed or not.
      auto reader = db::Transaction::join(outer);
      EXPECT_EQ(reader.fetch_one("SELECT COUNT(*) AS n FROM parent").i64("n"), 5);
    }
    EXPECT_FALSE(outer.rollback_only());
    EXPECT_EQ(count("parent"), 1) << "nothing is visible before the outer commit";
    outer.commit();
  }
  EXPECT_EQ(count("parent"), 5);

  {
    auto outer = db::begin_write(*pool_);
    auto part = db::begin_write(outer);
    part.execute("INSERT INTO parent (id, code) VALUES (7, 'G')");
    part.commit();
  }
  EXPECT_EQ(count("parent"), 5) << "the outer transaction was dropped";
}

// A part that fails after writing cannot be taken back alone: the outer
// transaction becomes rollback-only, and its commit rolls everything back and
// says so, however the part ended.
TEST_P(DbBackend, AFailedPartMakesTheOuterTransactionRollBackOnly) {
  const bool pg = GetParam() == db::BackendKind::Postgres;
  struct Case {
    const char* name;
    std::function<void(db::Transaction&)> part;
    bool rollback_only;
  };
  const Case cases[] = {
      {"dropped after a write",
       [](db::Transaction& outer) {
         auto part = db::Transaction::join(outer);
         part.execute("INSERT INTO parent (id, code) VALUES (3, 'C')");
       },
       true},
      {"rolled back after a write",
       [](db::Transaction& outer) {
         auto part = db::begin_write(outer);
         part.execute("INSERT INTO parent (id, code) VALUES (3, 'C')");
         part.rollback();
       },
       true},
      {"failed on a constraint after a write",
       [](db::Transaction& outer) {
         try {
           db::TransactionProvider provider(outer);
           auto part = provider.begin();
           part.execute("INSERT INTO parent (id, code) VALUES (3, 'C')");
           part.execute("INSERT INTO parent (id, code) VALUES (4, 'A')");
           part.commit();
           ADD_FAILURE();
         } catch (const db::Error& e) {
           EXPECT_EQ(e.kind(), db::ErrorKind::UniqueViolation);
         }
       },
       true},
      {"a part of a committed part dropped after a write",
       [](db::Transaction& outer) {
         auto part = db::Transaction::join(outer);
         {
           auto nested = db::Transaction::join(part);
           nested.execute("INSERT INTO parent (id, code) VALUES (3, 'C')");
         }
         part.commit();
       },
       true},
      // SQLite takes back the failed statement alone, so nothing of the part
      // is left; PostgreSQL refuses every statement of the transaction after
      // a failed one, so it cannot go on.
      {"whose only statement failed",
       [](db::Transaction& outer) {
         try {
           auto part = db::Transaction::join(outer);
           part.execute("INSERT INTO parent (id, code) VALUES (4, 'A')");
           ADD_FAILURE();
         } catch (const db::Error& e) {
           EXPECT_EQ(e.kind(), db::ErrorKind::UniqueViolation);
         }
       },
       pg},
  };
  for (const auto& c : cases) {
    {
      auto outer = db::begin_write(*pool_);
      outer.execute("INSERT INTO parent (id, code) VALUES (2, 'B')");
      c.part(outer);
      EXPECT_EQ(outer.rollback_only(), c.rollback_only) << c.name;
      if (c.rollback_only) {
        try {
          outer.commit();
          ADD_FAILURE() << c.name;
        } catch (const db::Error& e) {
          EXPECT_EQ(e.kind(), db::ErrorKind::RolledBack) << c.name;
          EXPECT_NE(std::string(e.what()).find("rolled back"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(outer.active()) << c.name;
        EXPECT_EQ(count("parent"), 1) << c.name << ": nothing of the outer transaction is kept";
      } else {
        outer.commit();
        EXPECT_EQ(count("parent"), 2) << c.name;
        pool_->execute("DELETE FROM parent WHERE id = 2");
      }
    }
    // The connection is clean again for the next transaction.
    auto next = db::begin_write(*pool_);
    next.execute("INSERT INTO parent (id, code) VALUES (9, 'Z')");
    next.commit();
    EXPECT_EQ(count("parent"), 2) << c.name;
    pool_->execute("DELETE FROM parent WHERE id = 9");
  }
}

// Partial rollback is asked for by name: a savepoint's commit keeps its
// writes in the outer transaction, its rollback (or a failure in it) takes
// back only its own, and the outer one goes on, on PostgreSQL too after a
// failed statement. A part joined to a savepoint that fails makes the
// savepoint, not the outer transaction, rollback-only.
TEST_P(DbBackend, SavepointsRollBackOnlyTheirOwnPart) {
  {
    auto outer = db::begin_write(*pool_);
    outer.execute("INSERT INTO parent (id, code) VALUES (2, 'B')");
    {
      auto kept = db::Transaction::savepoint(outer);
      kept.execute("INSERT INTO parent (id, code) VALUES (3, 'C')");
      kept.commit();
    }
    {
      auto dropped = db::Transaction::savepoint(outer);
      dropped.execute("INSERT INTO parent (id, code) VALUES (4, 'D')");
    }
    try {
      auto failed = db::Transaction::savepoint(outer);
      failed.execute("INSERT INTO parent (id, code) VALUES (5, 'E')");
      failed.execute("INSERT INTO parent (id, code) VALUES (6, 'A')");
      failed.commit();
      ADD_FAILURE();
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::UniqueViolation);
    }
    {
      auto sp = db::Transaction::savepoint(outer);
      sp.execute("INSERT INTO parent (id, code) VALUES (7, 'G')");
      {
        auto part = db::Transaction::join(sp);
        part.execute("INSERT INTO parent (id, code) VALUES (8, 'H')");
      }
      EXPECT_TRUE(sp.rollback_only());
      EXPECT_FALSE(outer.rollback_only());
      try {
        sp.commit();
        ADD_FAILURE();
      } catch (const db::Error& e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::RolledBack);
      }
    }
    {
      auto sp = db::Transaction::savepoint(outer);
      auto part = db::Transaction::join(sp);
      part.execute("INSERT INTO parent (id, code) VALUES (9, 'I')");
      part.rollback();
      sp.rollback();
    }
    EXPECT_FALSE(outer.rollback_only());
    EXPECT_EQ(outer.fetch_one("SELECT COUNT(*) AS n FROM parent").i64("n"), 3);
    outer.commit();
  }
  const auto ids = pool_->fetch_all("SELECT id FROM parent ORDER BY id");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1].i64("id"), 2);
  EXPECT_EQ(ids[2].i64("id"), 3);
}

TEST_P(DbBackend, FailedCommitLeavesNothing) {
  // A deferred foreign key fails only at COMMIT.
  pool_->run_script(
      GetParam() == db::BackendKind::Postgres
          ? "CREATE TABLE late (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent (id) "
            "DEFERRABLE INITIALLY DEFERRED)"
          : "CREATE TABLE late (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent (id) "
            "DEFERRABLE INITIALLY DEFERRED)");
  // Twice, on the pool's connections as they come: a failed commit leaves
  // the connection's own COMMIT ready for its next transaction.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto tx = pool_->begin();
    tx.execute("INSERT INTO parent (id, code) VALUES (5, 'E')");
    tx.execute("INSERT INTO late (id, parent_id) VALUES (1, 42)");
    try {
      tx.commit();
      ADD_FAILURE();
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::ForeignKeyViolation) << e.what();
    }
    EXPECT_EQ(count("late"), 0);
    EXPECT_EQ(count("parent"), 1);
  }
  auto tx = pool_->begin();
  tx.execute("INSERT INTO late (id, parent_id) VALUES (1, 1)");
  tx.commit();
  EXPECT_EQ(count("late"), 1);
}

TEST_P(DbBackend, FetchVariants) {
  EXPECT_FALSE(
      pool_->fetch_optional("SELECT id FROM parent WHERE id = $1", {Value::i64(9)}).has_value());
  try {
    pool_->fetch_one("SELECT id FROM parent WHERE id = $1", {Value::i64(9)});
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::RowNotFound);
  }
  EXPECT_EQ(pool_->execute("UPDATE parent SET code = code || 'x' WHERE id >= $1", {Value::i64(0)}),
            1u);
  EXPECT_EQ(pool_->fetch_all("SELECT id FROM parent").size(), 1u);
  // A placeholder with no value is an error on both back ends, never a NULL.
  EXPECT_THROW(pool_->execute("UPDATE parent SET code = $2 WHERE id = $1", {Value::i64(1)}),
               db::Error);
  EXPECT_EQ(pool_->fetch_one("SELECT code FROM parent").text("code"), "Ax");
}

INSTANTIATE_TEST_SUITE_P(Backends, DbBackend,
                         ::testing::Values(db::BackendKind::Sqlite, db::BackendKind::Postgres),
                         [](const ::testing::TestParamInfo<db::BackendKind>& p) {
                           return p.param == db::BackendKind::Sqlite ? std::string("Sqlite")
                                                                     : std::string("Postgres");
                         });

TEST(SqliteKey, WrongKeyFailsWithTheEnginesText) {
  ferrovane::testing::TempDir dir;
  auto options = ferrovane::testing::sqlite_options(dir);
  db::SqliteConnection::open(options)->run_script("CREATE TABLE t (x)");
  options.key_hex = std::string(64, 'a');
  try {
    db::SqliteConnection::open(options);
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(std::string(e.what()), "error returned from database: file is not a database");
  }
}

// Temporary data stays off the disk (the cipher encrypts no temporary file),
// chosen at the open: the engine refuses to move it inside a transaction or
// once the temporary schema is in use, and a command's change set writes
// TEMP rows inside its write transaction.
TEST(SqliteOpen, TemporarySchemaIsInMemoryFromTheOpen) {
  ferrovane::testing::TempDir dir;
  auto options = ferrovane::testing::sqlite_options(dir);
  auto conn = db::SqliteConnection::open(options);
  EXPECT_EQ(conn->fetch_one("PRAGMA temp_store").i64("temp_store"), 2);  // 2: memory
  conn->run_script("CREATE TABLE t (x); CREATE TEMP TABLE seen (x)");
  conn->run_script(
      "BEGIN IMMEDIATE; INSERT INTO t VALUES (1); INSERT INTO temp.seen VALUES (1); COMMIT");
  EXPECT_EQ(conn->fetch_one("SELECT count(*) AS n FROM temp.seen").i64("n"), 1);

  options.temp_store = "FILE";
  EXPECT_EQ(db::SqliteConnection::open(options)->fetch_one("PRAGMA temp_store").i64("temp_store"),
            1);
  for (const std::string bad : {"memory; DROP TABLE t", "DISK", ""}) {
    options.temp_store = bad;
    try {
      db::SqliteConnection::open(options);
      ADD_FAILURE() << bad;
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Configuration) << bad;
    }
  }
}

// A cached statement keeps the plan it was prepared with when it runs again
// with other values. The engine would otherwise prepare it anew (with the
// triggers of the tables it writes) on every run whose plan looked at a bound
// value: a LIKE pattern, a value a partial index names, or any compared value
// once statistics were gathered.
TEST(SqliteOpen, CachedStatementsKeepTheirPlanAcrossValues) {
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  int stable = 0;
  ASSERT_EQ(sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_ENABLE_QPSG, -1, &stable), SQLITE_OK);
  EXPECT_EQ(stable, 1);

  conn->run_script(
      "CREATE TABLE item (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, code TEXT NOT NULL, "
      "flag INTEGER NOT NULL);"
      "CREATE INDEX item_kind ON item (kind);"
      "CREATE INDEX item_code ON item (code);"
      "CREATE INDEX item_flagged ON item (kind) WHERE flag = 1;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO item SELECT i, CASE WHEN i % 10 = 0 THEN 'rare' ELSE 'common' END, "
      "'c' || i, i % 2 FROM n;"
      "ANALYZE");
  const char* statements[] = {
      "SELECT count(*) AS n FROM item WHERE kind = $1",
      "SELECT count(*) AS n FROM item WHERE code LIKE $1",
      "SELECT count(*) AS n FROM item WHERE kind = 'common' AND flag = $1",
      "UPDATE item SET flag = flag WHERE kind = $1 AND code > $2",
  };
  for (const char* sql : statements) {
    for (const char* value : {"rare", "common", "c1%", "1", "0"})
      conn->execute(sql, {Value::text(value), Value::text(value)});
  }
  int reprepared = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn->handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn->handle(), s))
    reprepared += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
  EXPECT_EQ(reprepared, 0);
  // The values still decide the answers.
  EXPECT_EQ(conn->fetch_one(statements[0], {Value::text("rare")}).i64("n"), 30);
  EXPECT_EQ(conn->fetch_one(statements[1], {Value::text("c29%")}).i64("n"), 11);
  EXPECT_EQ(conn->fetch_one(statements[2], {Value::i64(1)}).i64("n"), 150);
}

// A read that runs other statements on its connection while it steps (a
// list reading the products its rows name) keeps stepping when they fill the
// connection's cache of statements: the cache makes room without the one
// that is stepping.
TEST(SqliteOpen, AFullStatementCacheKeepsTheStatementsStillStepping) {
  ferrovane::testing::TempDir dir;
  auto options = ferrovane::testing::sqlite_options(dir);
  options.statement_cache_capacity = 4;
  auto conn = db::SqliteConnection::open(options);
  conn->run_script(
      "CREATE TABLE t (x INTEGER PRIMARY KEY);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
      "INSERT INTO t SELECT i FROM n");
  std::vector<std::int64_t> outer;
  std::vector<std::int64_t> beside;
  conn->for_each_row("SELECT x FROM t ORDER BY x", {}, [&](const db::Row& row) {
    const auto x = row.i64("x");
    outer.push_back(x);
    const db::Values after{Value::i64(x)};
    conn->for_each_row(
        "SELECT x FROM t WHERE x > $1 ORDER BY x LIMIT 2", after, [&](const db::Row& inner) {
          // Texts of their own, more of them than the cache holds.
          const db::Values found{Value::i64(inner.i64("x"))};
          beside.push_back(
              conn->fetch_one("SELECT $1 + " + std::to_string(x) + " AS v", found).i64("v"));
        });
  });
  ASSERT_EQ(outer.size(), 40U);
  for (std::size_t i = 0; i < outer.size(); ++i)
    EXPECT_EQ(outer[i], static_cast<std::int64_t>(i) + 1);
  ASSERT_EQ(beside.size(), 39U * 2 - 1);
  EXPECT_EQ(beside.front(), 2 + 1);
  EXPECT_EQ(beside.back(), 40 + 39);
}

TEST(SqliteKey, KeyTextMustBe64LowerCaseHex) {
  ferrovane::testing::TempDir dir;
  auto options = ferrovane::testing::sqlite_options(dir);
  const std::vector<std::string> bads{
      std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'; --", std::string(64, 'g')};
  for (const auto& bad : bads) {
    options.key_hex = bad;
    try {
      db::SqliteConnection::open(options);
      ADD_FAILURE() << bad;
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Configuration);
      EXPECT_EQ(std::string(e.what()).find(bad), std::string::npos);  // never echoed
    }
  }
  EXPECT_FALSE(std::filesystem::exists(options.path));
}

}  // namespace

#include "persistence/db/repository_errors.hpp"
#include "persistence/db/transaction_provider.hpp"

namespace {

TEST(RepositoryErrors, KeepTheDatabaseTextWhole) {
  const db::Error unique(db::ErrorKind::UniqueViolation, "UNIQUE constraint failed: products.code",
                         "products.code");
  EXPECT_EQ(
      db::catalog_db_error(unique).message(),
      "Repository error: error returned from database: UNIQUE constraint failed: products.code");
  EXPECT_EQ(
      db::inventory_db_error(unique).message(),
      "Internal error: error returned from database: UNIQUE constraint failed: products.code");
  EXPECT_EQ(
      db::production_db_error(unique).message(),
      "Repository error: error returned from database: UNIQUE constraint failed: products.code");
  EXPECT_EQ(
      db::audit_log_db_error(unique).message(),
      "Repository error: error returned from database: UNIQUE constraint failed: products.code");

  const db::Error pg_unique(db::ErrorKind::UniqueViolation,
                            "duplicate key value violates unique constraint \"x\"");
  const db::Error fk(db::ErrorKind::ForeignKeyViolation, "FOREIGN KEY constraint failed");
  const db::Error capital(db::ErrorKind::Database, "Unique thing");
  EXPECT_TRUE(db::is_unique_violation(pg_unique));
  EXPECT_FALSE(db::is_unique_violation(fk));
  EXPECT_FALSE(db::is_unique_violation(capital));
}

TEST(TransactionProviderTest, BeginFailureIsAFoundationError) {
  ferrovane::testing::TempDir dir;
  auto pool = db::open_sqlite_pool(ferrovane::testing::sqlite_options(dir), {});
  db::TransactionProvider provider(pool);
  {
    auto tx = provider.begin();
    tx.run_script("CREATE TABLE t (x)");
    tx.commit();
  }
  pool->close();
  try {
    provider.begin();
    ADD_FAILURE();
  } catch (const ferrovane::domain::errors::FoundationError& e) {
    EXPECT_EQ(e.message(),
              "Internal error: Failed to begin transaction: attempted to acquire a connection on a "
              "closed pool");
  }
}

TEST(TimeText, NowIsRfc3339WithZeroOffset) {
  const auto a = db::now_rfc3339();
  const auto b = db::now_rfc3339();
  EXPECT_TRUE(a.ends_with("+00:00"));
  EXPECT_EQ(a[10], 'T');
  ASSERT_TRUE(db::parse_rfc3339(a) && db::parse_rfc3339(b));
  EXPECT_LE(db::parse_rfc3339(a)->utc, db::parse_rfc3339(b)->utc);
}

}  // namespace
