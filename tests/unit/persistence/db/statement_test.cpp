// The `$N` form of our SQL turned into each back end's statement.
#include <gtest/gtest.h>

#include "persistence/db/error.hpp"
#include "persistence/db/statement.hpp"

namespace db = ferrovane::persistence::db;
using db::BackendKind;
using db::Value;

namespace {

// One letter for each value, so that texts() over the bound values spells out which were bound and
// in what order.
db::Values abc() {
  return {Value::text("a"), Value::text("b"), Value::text("c")};
}

std::string texts(const db::Values& vs) {
  std::string out;
  for (const auto& v : vs) out += v.as_text();
  return out;
}

// `given` is how many values of abc() the case passes, and `expected_values` is the bound values'
// letters run together, repeats included.
struct RewriteCase {
  const char* sql;
  std::size_t given;
  const char* expected_sql;
  const char* expected_values;
};

// SQLite gets plain `?` marks, filled from left to right, so the values must be put in the order
// the placeholders appear and repeated where a number is. Given a and b, `x = $2 AND y = $1` binds
// b, then a.
TEST(BuildStatement, SqliteRewriteTable) {
  const RewriteCase cases[] = {
      {"", 0, "", ""},
      {"x = $2 AND y = $1", 2, "x = ? AND y = ?", "ba"},
      {"$1,$1,$1", 1, "?,?,?", "aaa"},
      {"$1$2", 2, "??", "ab"},
      {"$01", 1, "?", "a"},
      {"a $1 b $3", 3, "a ? b ?", "ac"},  // b is dropped
      {"cost$", 0, "cost$", ""},
      {"$a", 0, "$a", ""},
      {"é = $1 é", 1, "é = ? é", "a"},
      // Literals, quoted identifiers and comments are never touched.
      {"name = '$1' AND x = $1", 1, "name = '$1' AND x = ?", "a"},
      {"'it''s $2' || $1", 2, "'it''s $2' || ?", "a"},
      {"\"col$1\" = $1", 1, "\"col$1\" = ?", "a"},
      {"`t$1`.[c$2] = $2", 2, "`t$1`.[c$2] = ?", "b"},
      {"-- $1 here\nx = $2", 2, "-- $1 here\nx = ?", "b"},
      {"/* $1 */ x = $1 /* ? */", 1, "/* $1 */ x = ? /* ? */", "a"},
  };
  for (const auto& c : cases) {
    const auto all = abc();
    // Takes the first `given` values; a count above three would run past the end of abc().
    db::Values given(all.begin(), all.begin() + static_cast<long>(c.given));
    auto st = db::build_statement(BackendKind::Sqlite, c.sql, given);
    EXPECT_EQ(st.sql, c.expected_sql) << c.sql;
    EXPECT_EQ(texts(st.values), c.expected_values) << c.sql;
  }
}

// The number is read to its last digit: taking `$12` for `$1` would bind 1 and leave a stray 2 in
// the SQL.
TEST(BuildStatement, TwelfthValueIsNeverFirstFollowedByTwo) {
  db::Values twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(Value::i64(i));
  auto st = db::build_statement(BackendKind::Sqlite, "v = $12", twelve);
  ASSERT_EQ(st.values.size(), 1u);
  EXPECT_EQ(st.values[0].as_i64(), 12);
}

// Numbers start at 1 and may not exceed the count of values given, so `$0` is refused and so is
// `$3` with two values. A number of 25 digits, too long for a 64-bit integer, must fail the same
// way and not wrap round to a valid one. A bare `?` is refused even when a value is there for it.
TEST(BuildStatement, PlaceholdersWithoutValueAreRefused) {
  const std::pair<const char*, std::size_t> bad[] = {
      {"v = $3", 2}, {"v = $0", 1}, {"v = $1", 0}, {"v = $1234567890123456789012345", 1},
      {"v = ?", 1},
  };
  for (const auto& [sql, n] : bad) {
    const auto all = abc();
    db::Values given(all.begin(), all.begin() + static_cast<long>(n));
    try {
      db::build_statement(BackendKind::Sqlite, sql, given);
      ADD_FAILURE() << sql << " was accepted";
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Query) << sql;
    }
  }
}

// PostgreSQL reads `$N` itself, so neither the text nor the order of the values changes.
TEST(BuildStatement, PostgresKeepsTextAndValues) {
  auto st = db::build_statement(BackendKind::Postgres, "x = $2 AND y = $1", abc());
  EXPECT_EQ(st.sql, "x = $2 AND y = $1");
  EXPECT_EQ(texts(st.values), "abc");
  EXPECT_EQ(st.backend, BackendKind::Postgres);
}

}  // namespace
