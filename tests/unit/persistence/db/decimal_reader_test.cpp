// Decimals read back from whatever form the engine stored them in.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "persistence/db/error.hpp"
#include "persistence/db/pg_connection.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/utils/column_reads.hpp"
#include "support.hpp"

namespace db = ferrovane::persistence::db;

namespace {

struct DecimalReadCase {
  const char* select;    // one column named d
  const char* expected;  // decimal text, or the error text after "Custom Error: "
  bool fails;
};

// The decimal text, or the error text after "Custom Error: " behind a "!".
std::string outcome(const std::function<db::Decimal()>& read) {
  try {
    return db::Decimal::to_text(read());
  } catch (const db::Error& e) {
    return "!" + std::string(e.what());
  }
}

// Each case read by the column's name and, where the row has it, by its
// position as the list reads do, from the row and from the engine's own cells
// as a stepped read sees them: the same decimal or the same error.
void run_cases(db::Executor& ex, const std::vector<DecimalReadCase>& cases) {
  namespace utils = ferrovane::persistence::utils;
  for (const auto& c : cases) {
    const std::string expected =
        c.fails ? "!Custom Error: " + std::string(c.expected) : std::string(c.expected);
    const auto row = ex.fetch_one(c.select);
    EXPECT_EQ(outcome([&] { return db::decimal_column(row, "d"); }), expected) << c.select;
    const auto at = row.find("d");
    if (!at) continue;
    EXPECT_EQ(outcome([&] { return utils::decimal_at(row, *at); }), expected) << c.select;
    db::for_each_row_view(ex, c.select, {}, [&](const db::RowView& view) {
      EXPECT_EQ(outcome([&] { return utils::decimal_at(view, *at); }), expected) << c.select;
    });
  }
}

TEST(DecimalReader, SqliteStoredForms) {
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  run_cases(*conn, {
                       {"SELECT '12.5000' AS d", "12.5000", false},
                       {"SELECT '12.5' AS d", "12.5", false},
                       {"SELECT 7 AS d", "7", false},
                       {"SELECT -7 AS d", "-7", false},
                       {"SELECT 0.1 AS d", "0.1", false},
                       {"SELECT 1234.5678 AS d", "1234.5678", false},
                       {"SELECT -0.0005 AS d", "-0.0005", false},
                       {"SELECT 0.1 + 0.2 AS d", "0.30000000000000004", false},
                       {"SELECT 1e30 AS d",
                        "d: f64 1000000000000000000000000000000 out of Decimal range", true},
                       {"SELECT '1e3' AS d", "1000", false},
                       {"SELECT '' AS d", "d: Invalid decimal: empty", true},
                       {"SELECT NULL AS d", "d: unable to decode as Decimal", true},
                       {"SELECT 1 AS other", "d: unable to decode as Decimal", true},
                   });
  const auto abc = conn->fetch_one("SELECT 'abc' AS d");
  try {
    (void)db::decimal_column(abc, "d");
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Custom Error: d: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(db::optional_decimal_column(conn->fetch_one("SELECT NULL AS d"), "d"), std::nullopt);
  EXPECT_EQ(db::optional_decimal_column(conn->fetch_one("SELECT 1 AS other"), "d"), std::nullopt);
  EXPECT_EQ(db::Decimal::to_text(
                *db::optional_decimal_column(conn->fetch_one("SELECT '2.50' AS d"), "d")),
            "2.50");
  EXPECT_EQ(
      db::Decimal::to_text(*db::optional_decimal_column(conn->fetch_one("SELECT -9 AS d"), "d")),
      "-9");
}

TEST(DecimalReader, PostgresStoredForms) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase pg;
  auto conn = db::PgConnection::open(pg.conninfo());
  run_cases(*conn,
            {
                {"SELECT 12.5::numeric(19,4) AS d", "12.5000", false},
                {"SELECT '3.25'::text AS d", "3.25", false},
                {"SELECT 42::bigint AS d", "42", false},
                {"SELECT 2.5::double precision AS d", "2.5", false},
                {"SELECT 1e30::double precision AS d",
                 "d: f64 1000000000000000000000000000000 out of Decimal range", true},
                {"SELECT 'NaN'::double precision AS d", "d: f64 NaN out of Decimal range", true},
            });
}

}  // namespace
