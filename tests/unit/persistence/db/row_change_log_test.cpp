#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::persistence::db {
namespace {

using Entries =
    std::vector<std::tuple<std::string, std::string, bool, std::optional<std::int64_t>>>;
using testing::sqlite_options;
using testing::TempDir;

// Two watched tables (one without a version column), one that is not, and
// a trigger of the schema that writes the second watched table.
class RowChangeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = SqliteConnection::open(sqlite_options(dir));
    conn->run_script(R"sql(
      CREATE TABLE items (id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, version INTEGER);
      CREATE TABLE notes (note_id TEXT PRIMARY KEY, body TEXT);
      CREATE TABLE other (id TEXT PRIMARY KEY);
      CREATE TRIGGER items_noted AFTER INSERT ON items WHEN NEW.code = 'noted'
      BEGIN INSERT INTO notes (note_id, body) VALUES ('n-' || NEW.id, 'made'); END;
    )sql");
    conn->change_log().watch({{"items", 0, 2, 3}, {"notes", 0, -1, 2}}, 1);
  }

  // (table, key, created, old version) of every entry, in order.
  Entries logged() {
    Entries out;
    const auto& log = conn->change_log();
    for (const auto& e : log.entries())
      out.emplace_back(log.tables()[e.table].name, e.key, e.created, e.old_version);
    return out;
  }

  TempDir dir;
  std::unique_ptr<SqliteConnection> conn;
};

TEST_F(RowChangeLogTest, LogsEveryWatchedChangeOnceWithTheFirstChangeWinning) {
  conn->execute(
      "INSERT INTO items VALUES ('a', 'one', 4), ('b', 'two', NULL), ('u', 'up', 7), "
      "('z', 'zed', 3)");
  conn->begin(TransactionMode::Immediate);
  conn->execute("INSERT INTO other VALUES ('x')");
  conn->execute("UPDATE items SET version = 1 WHERE id = 'z'");  // not recording yet
  conn->change_log().start();
  conn->execute("UPDATE items SET code = 'uno', version = 5 WHERE id = 'a'");
  conn->execute("UPDATE items SET code = 'again' WHERE id = 'a'");  // already logged
  conn->execute("UPDATE items SET id = 'b2' WHERE id = 'b'");       // a key change: both keys
  conn->execute("INSERT INTO items VALUES ('c', 'noted', 1)");      // with the trigger's row
  conn->execute("DELETE FROM items WHERE id = 'c'");                // made here: stays created
  conn->execute("INSERT INTO other VALUES ('y')");                  // not watched
  // An upsert's update, and a REPLACE that displaces a row by its code.
  conn->execute(
      "INSERT INTO items VALUES ('u', 'up', 9) ON CONFLICT (id) DO UPDATE SET "
      "version = 10");
  conn->execute("INSERT OR REPLACE INTO items VALUES ('e', 'zed', 1)");
  EXPECT_EQ(logged(), (Entries{{"items", "a", false, 4},
                               {"items", "b", false, std::nullopt},
                               {"items", "b2", true, std::nullopt},
                               {"items", "c", true, std::nullopt},
                               {"notes", "n-c", true, std::nullopt},
                               {"items", "u", false, 7},
                               {"items", "z", false, 1},
                               {"items", "e", true, std::nullopt}}));

  conn->commit();
  EXPECT_FALSE(conn->change_log().recording());
  EXPECT_TRUE(conn->change_log().entries().empty());
  conn->execute("INSERT INTO items VALUES ('f', 'six', 1)");
  EXPECT_TRUE(conn->change_log().entries().empty()) << "stopped by the commit";
}

TEST_F(RowChangeLogTest, WhatTheEngineTakesBackLeavesTheLog) {
  conn->execute("INSERT INTO items VALUES ('a', 'one', 1)");
  Transaction tx(*conn, TransactionMode::Immediate);
  conn->change_log().start();
  tx.execute("UPDATE items SET version = 2 WHERE id = 'a'");

  // A statement that fails after changing rows: 'b' was inserted, then 'c'
  // broke the code's uniqueness and the engine took the whole statement back.
  EXPECT_THROW(tx.execute("INSERT INTO items SELECT column1, column2, 1 FROM (VALUES ('b', "
                          "'two'), ('c', 'one'))"),
               Error);
  EXPECT_EQ(logged(), (Entries{{"items", "a", false, 1}}));

  {
    auto part = Transaction::savepoint(tx);
    part.execute("INSERT INTO items VALUES ('s', 'kept', 1)");
    part.commit();
  }
  {
    auto part = Transaction::savepoint(tx);
    part.execute("INSERT INTO items VALUES ('r', 'gone', 1)");
    part.execute("DELETE FROM items WHERE id = 'a'");  // already logged: stays
    part.rollback();
  }
  EXPECT_EQ(logged(), (Entries{{"items", "a", false, 1}, {"items", "s", true, std::nullopt}}));
  tx.rollback();
  EXPECT_TRUE(conn->change_log().entries().empty());
  EXPECT_FALSE(conn->change_log().recording());
}

TEST_F(RowChangeLogTest, AWatchedTableWhoseColumnsChangeMakesTheLogStale) {
  conn->begin(TransactionMode::Immediate);
  conn->change_log().start();
  conn->execute("INSERT INTO items VALUES ('a', 'one', 1)");
  EXPECT_FALSE(conn->change_log().stale());
  conn->execute("ALTER TABLE items ADD COLUMN extra TEXT");
  conn->execute("INSERT INTO items VALUES ('b', 'two', 1, 'x')");
  EXPECT_TRUE(conn->change_log().stale()) << "its key column can no longer be trusted";
  conn->rollback();
  EXPECT_FALSE(conn->change_log().stale());
}

}  // namespace
}  // namespace ferrovane::persistence::db
