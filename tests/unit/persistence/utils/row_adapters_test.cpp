/*
 * Feeds literal SELECT rows from a SQLite connection to the row decoders and checks both the
 * values and the errors that come out. decode_all and decode_all_text apply a decoder row by row
 * and give either the complete list or an exception. pnl_day_from_row pairs a date with whatever a
 * supplied decoder reads from the same row.
 */
#include "persistence/utils/row_adapters.hpp"

#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::persistence::utils {
namespace {

using domain::errors::FinanceError;
using domain::shared::Decimal;
using domain::shared::Result;

class Adapters : public ::testing::Test {
 protected:
  std::vector<db::Row> rows(const std::string& sql) { return conn_->fetch_all(sql); }
  // Must stay above conn_: members are built in this order and destroyed in reverse, so the
  // directory exists before the database opens and outlasts the connection.
  testing::TempDir dir_;
  std::unique_ptr<db::SqliteConnection> conn_ =
      db::SqliteConnection::open(testing::sqlite_options(dir_));
};

// A macro and not just a constant, because the tests below join it with further SQL by literal
// concatenation, which needs the literal itself.
#define FV_TIERS                                                                          \
  "SELECT '0190b7a2-0000-7000-8000-000000000001' AS id, '0' AS min_price, '100.0000' AS " \
  "max_price, "                                                                           \
  "'2.5000' AS amount_per_unit UNION ALL "                                                \
  "SELECT '0190b7a2-0000-7000-8000-000000000002', '100.0000', NULL, '3' "
constexpr const char* kTiers = FV_TIERS;

TEST_F(Adapters, DecodeAllKeepsOrderAndReadsOpenEndedTiers) {
  EXPECT_TRUE(decode_all(rows("SELECT 1 AS id WHERE 0"), commission_tier_from_row).empty());
  auto tiers = decode_all(rows(kTiers), commission_tier_from_row);
  ASSERT_EQ(tiers.size(), 2u);
  EXPECT_EQ(Decimal::to_text(*tiers[0].max_price), "100.0000");
  // A NULL max_price is a tier without an upper bound and stays an empty optional; it is not read
  // as zero.
  EXPECT_FALSE(tiers[1].max_price);
  // The decimal keeps the scale it was stored with: "3" is not padded to "3.0000".
  EXPECT_EQ(Decimal::to_text(tiers[1].amount_per_unit), "3");

  auto lines = decode_all(
      rows("SELECT '0190b7a2-0000-7000-8000-000000000001' AS id, "
           "'0190b7a2-0000-7000-8000-000000000002' AS input_product_id, "
           "'0190b7a2-0000-7000-8000-000000000003' AS unit_id, '1.5' AS quantity_per_unit, "
           "2 AS sort_order"),
      recipe_line_from_row);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sort_order, 2);
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. A plain narrowing would
  // turn it into 0, a believable sort order, so the decoder has to throw.
  EXPECT_THROW(
      decode_all(
          rows("SELECT '0190b7a2-0000-7000-8000-000000000001' AS id, "
               "'0190b7a2-0000-7000-8000-000000000002' AS input_product_id, "
               "'0190b7a2-0000-7000-8000-000000000003' AS unit_id, '1.5' AS quantity_per_unit, "
               "4294967296 AS sort_order"),
          recipe_line_from_row),
      db::Error);
}

TEST_F(Adapters, FirstBadRowFailsTheWholeList) {
  // Bad first row, then a bad last row: no partial list either way.
  constexpr const char* bad_first =
      "SELECT 'x' AS id, '0' AS min_price, NULL AS max_price, '1' AS amount_per_unit "
      "UNION ALL SELECT * FROM (" FV_TIERS ")";
  constexpr const char* bad_last = FV_TIERS " UNION ALL SELECT 'y', '0', NULL, '1'";
  // 'x' and 'y' are not UUIDs. With the bad row last, two tiers have already been decoded when it
  // fails, and they must not be handed back.
  for (const char* sql : {bad_first, bad_last}) {
    try {
      decode_all(rows(sql), commission_tier_from_row);
      ADD_FAILURE();
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Custom) << e.what();
    }
  }
  // Text failures become the area's Repository variant with the first row's text.
  int decoded = 0;
  // Reports failure through its Result and does not throw; counting the calls shows where decoding
  // stopped.
  auto text_decoder = [&](const db::Row& row) -> Result<std::string> {
    ++decoded;
    auto v = row.text("v");
    if (v.rfind("bad", 0) == 0) return domain::shared::fail("undecodable " + v);
    return v;
  };
  try {
    decode_all_text<FinanceError>(
        rows("SELECT 'ok' AS v UNION ALL SELECT 'bad1' UNION ALL SELECT 'bad2'"), text_decoder);
    FAIL();
  } catch (const FinanceError& e) {
    EXPECT_EQ(e.message(), "repository error: undecodable bad1");
  }
  // One call for "ok" and one for "bad1"; "bad2" is never decoded, so the error always belongs to
  // the first failing row.
  EXPECT_EQ(decoded, 2);
}

TEST_F(Adapters, ProfitAndLossDayPairsTheDateWithTheFigures) {
  // Throws a Validation error of its own, which differs from the Repository error used for a bad
  // date, so the checks below can tell which part of the row failed.
  auto figures = [](const db::Row& row) {
    if (row.is_null("revenue")) throw FinanceError(FinanceError::Variant::Validation, "no revenue");
    return row.text("revenue");
  };
  auto days = decode_all(
      rows("SELECT '2025-01-01' AS date, '5' AS revenue UNION ALL SELECT '2025-01-02', '7'"),
      [&](const db::Row& r) { return pnl_day_from_row<FinanceError>(r, figures); });
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[1], std::make_pair(std::string("2025-01-02"), std::string("7")));
  // The figures are fine here and the date is NULL, so the failure is turned into the area's
  // Repository variant.
  try {
    pnl_day_from_row<FinanceError>(conn_->fetch_one("SELECT NULL AS date, '5' AS revenue"),
                                   figures);
    FAIL();
  } catch (const FinanceError& e) {
    EXPECT_EQ(e.variant(), FinanceError::Variant::Repository);
  }
  // Now the date is fine and the figures decoder throws. Its error must come through with the
  // variant it was thrown with, not wrapped as Repository.
  try {
    pnl_day_from_row<FinanceError>(conn_->fetch_one("SELECT '2025-01-01' AS date, NULL AS revenue"),
                                   figures);
    FAIL();
  } catch (const FinanceError& e) {
    EXPECT_EQ(e.variant(), FinanceError::Variant::Validation);
  }
}

}  // namespace
}  // namespace ferrovane::persistence::utils
