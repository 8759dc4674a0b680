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
           // Beyond SQLite's integers, the whole number's text.
           {"exact_scaled('999999999999999.9999')", "9999999999999999999"},
           {"typeof(exact_scaled('999999999999999.9999'))", "text"},
           {"exact_scaled('-922337203685477.5808')", "-9223372036854775808"},
           {"typeof(exact_scaled('922337203685477.5807'))", "integer"},
           {"scaled_add(9223372036854775807, 1)", "9223372036854775808"},
           {"scaled_sub('9223372036854775808', 1)", "9223372036854775807"},
           {"typeof(scaled_sub('9223372036854775808', 1))", "integer"},
           {"scaled_add(NULL, 1)", "NULL"},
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

// Scaled amounts add up exactly past SQLite's integers, where its SUM
// fails, and come back to an integer where the total fits again.
TEST(ExactFunctions, ScaledAmountsAddUpBeyondTheIntegers) {
  auto db = open_memory();
  db->execute("CREATE TABLE t (g INTEGER, x)");
  db->execute(
      "INSERT INTO t VALUES (1, exact_scaled('999999999999999.9999')), (1, "
      "exact_scaled('999999999999999.9999')), (1, 2), (2, exact_scaled('999999999999999.9999')), "
      "(2, exact_scaled('-999999999999999.9999')), (2, 5), (2, 2.0), (3, NULL)");
  const auto rows = db->fetch_all(
      "SELECT g, CAST(scaled_total(x) AS TEXT) AS s, typeof(scaled_total(x)) AS kind FROM t GROUP "
      "BY g ORDER BY g");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text("s"), "20000000000000000000");
  EXPECT_EQ(rows[1].text("s"), "7");
  EXPECT_EQ(rows[1].text("kind"), "integer");
  EXPECT_TRUE(rows[2].is_null("s"));
  // SQLite's own: floating point over the texts, an error over integers.
  EXPECT_NE(db->fetch_one("SELECT CAST(SUM(x) AS TEXT) AS s FROM t WHERE g = 1").text("s"),
            "20000000000000000000");
  EXPECT_THROW(db->fetch_one("SELECT SUM(x) FROM (SELECT 9223372036854775807 AS x UNION ALL "
                             "SELECT 1)"),
               Error);
  // Largest first, the texts beyond the integers among the numbers.
  db->execute("CREATE TABLE o (x)");
  db->execute(
      "INSERT INTO o VALUES (exact_scaled('-999999999999999.9999')), (3), "
      "(exact_scaled('999999999999999.9999')), (exact_scaled('999999999999999.9998')), (-3)");
  std::vector<std::string> order;
  for (const auto& row : db->fetch_all("SELECT CAST(x AS TEXT) AS x FROM o ORDER BY CAST(x AS "
                                       "REAL) DESC, x DESC"))
    order.push_back(row.text("x"));
  EXPECT_EQ(order, (std::vector<std::string>{"9999999999999999999", "9999999999999999998", "3",
                                             "-3", "-9999999999999999999"}));
}

TEST(ExactFunctions, ATextThatIsNoDecimalFailsTheStatement) {
  auto db = open_memory();
  for (const char* sql :
       {"SELECT exact_add('1,5', 1)", "SELECT exact_scaled('-')",
        "SELECT exact_sum(x) FROM (SELECT 'abc' AS x)",
        "SELECT exact_mul('79228162514264337593543950335', 10)",
        "SELECT scaled_total(x) FROM (SELECT '12.5' AS x)", "SELECT scaled_add(1e300, 1)"})
    EXPECT_THROW(db->fetch_one(sql), Error) << sql;
}

}  // namespace
}  // namespace ferrovane::persistence::db
