#include "persistence/db/exact_functions.hpp"

#include <gtest/gtest.h>

#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace ferrovane::persistence::db {
namespace {

std::unique_ptr<SqliteConnection> open_memory() {
  SqliteOptions options;
  options.path = ":memory:";
  return SqliteConnection::open(options);
}

// Every connection works decimals out exactly where SQLite's own arithmetic
// is binary floating point, compares them as numbers (not as texts), and
// rounds a scaled amount half away from zero, as a stored amount is.
TEST(ExactFunctions, ArithmeticIsDecimalAndNullsAndZeroDivisorsGiveNull) {
  auto db = open_memory();
  for (const auto& [expression, expected] : std::vector<std::pair<std::string, std::string>>{
           {"exact_add('0.1', '0.2')", "0.3"},
           {"exact_sub('100.0000', '0.0001')", "99.9999"},
           {"exact_mul('123456789012.3456', 3)", "370370367037.0368"},
           {"exact_div(1, 3)", "0.3333333333333333333333333333"},
           {"exact_div(exact_mul(100, 1), 3)", "33.333333333333333333333333333"},
           {"exact_div('5', '0.0000')", "NULL"},
           {"exact_add(NULL, '1')", "NULL"},
           {"exact_cmp('10', '9.5')", "1"},
           {"exact_cmp('2.50', '2.5')", "0"},
           {"exact_cmp('-1', 0)", "-1"},
           {"exact_scaled('12.34565')", "123457"},
           {"exact_scaled('-0.00005')", "-1"},
           {"exact_scaled('0.00004')", "0"},
           // Stored amounts, read directly up to fourteen integer digits and
           // through a Decimal beyond, alike.
           {"exact_scaled('987654321012.0001')", "9876543210120001"},
           {"exact_scaled('-98765432101234.5678')", "-987654321012345678"},
           {"exact_scaled('123456789012345.6789')", "1234567890123456789"},
           {"exact_scaled('-0.5')", "-5000"},
           {"exact_scaled('7')", "70000"},
           {"exact_scaled(-7)", "-70000"},
           {"exact_scaled('0.12344')", "1234"},
       }) {
    const auto row = db->fetch_one("SELECT CAST(" + expression + " AS TEXT) AS v");
    EXPECT_EQ(row.optional_text("v").value_or("NULL"), expected) << expression;
  }
}

TEST(ExactFunctions, TheSumIsExactAndNullOverNoValue) {
  auto db = open_memory();
  db->execute("CREATE TABLE t (g INTEGER, x)");
  for (int i = 0; i < 10; ++i) db->execute("INSERT INTO t VALUES (1, '0.1')");
  db->execute("INSERT INTO t VALUES (2, '123456789012.3456'), (2, '100'), (2, NULL), (3, NULL)");
  const auto rows = db->fetch_all(
      "SELECT g, CAST(exact_sum(x) AS TEXT) AS s, CAST(SUM(x) AS TEXT) AS floating FROM t GROUP "
      "BY g ORDER BY g");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text("s"), "1");
  EXPECT_EQ(rows[1].text("s"), "123456789112.3456");
  // What SQLite's own sum makes of the same rows.
  EXPECT_NE(rows[1].text("floating"), "123456789112.3456");
  EXPECT_TRUE(rows[2].is_null("s"));
  EXPECT_TRUE(db->fetch_one("SELECT exact_sum(x) AS s FROM t WHERE g = 9").is_null("s"));
}

TEST(ExactFunctions, ATextThatIsNoDecimalFailsTheStatement) {
  auto db = open_memory();
  for (const char* sql : {"SELECT exact_add('1,5', 1)", "SELECT exact_scaled('-')",
                          "SELECT exact_sum(x) FROM (SELECT 'abc' AS x)",
                          "SELECT exact_mul('79228162514264337593543950335', 10)"})
    EXPECT_THROW(db->fetch_one(sql), Error) << sql;
}

}  // namespace
}  // namespace ferrovane::persistence::db
