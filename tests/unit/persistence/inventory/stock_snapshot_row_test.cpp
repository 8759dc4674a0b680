/*
 * Checks the mapping of a joined stock row to a snapshot, using literal SELECT statements on a
 * temporary SQLite database instead of real tables. A helper builds the row with a few replaceable
 * columns, and the table of cases feeds each variant through the mapper. Display fields and the
 * threshold tolerate bad or missing input by falling back, whereas a numeric product name or a
 * null quantity makes the whole row fail.
 */
#include "persistence/inventory/stock_snapshot_row.hpp"

#include <gtest/gtest.h>

#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::persistence::inventory {
namespace {

using domain::inventory::location::LocationType;
using domain::shared::Decimal;

// Arguments are SQL expressions, so strings carry their own quotes. The quantities stay text with
// four decimals, and reserved_qty is fixed at 12.5000.
std::string snapshot_select(const std::string& product_name, const std::string& location_type,
                            const std::string& threshold,
                            const std::string& on_hand = "'10.0000'") {
  return "SELECT " + on_hand +
         " AS quantity_on_hand, '12.5000' AS reserved_qty, "
         "'0190b7a2-0000-7000-8000-000000000001' AS id, '0190b7a2-0000-7000-8000-000000000002' AS "
         "tenant_id, "
         "'0190b7a2-0000-7000-8000-000000000003' AS product_id, " +
         product_name +
         " AS product_name, NULL AS sku, "
         "'0190b7a2-0000-7000-8000-000000000004' AS location_id, 'Main' AS location_name, " +
         location_type + " AS location_type, " + threshold +
         " AS low_stock_threshold, 'pc' AS unit_symbol, "
         "'2025-01-02T00:00:00+00:00' AS updated_at";
}

TEST(StockSnapshotRow, FallbacksForMissingAndOddValues) {
  testing::TempDir dir;
  auto conn = db::SqliteConnection::open(testing::sqlite_options(dir));
  struct Case {
    const char* what;
    std::string select;
    std::string product_name;
    LocationType type;
    std::optional<std::string> threshold;
  };
  // Location type ignores case, unlike the investor mapping: 'Store' gives Store. Unknown or null
  // types give Warehouse, and the threshold 'abc' counts as none.
  const Case cases[] = {
      {"plain", snapshot_select("'Bolt'", "'showroom'", "'5.0000'"), "Bolt", LocationType::Showroom,
       "5.0000"},
      {"capital letters", snapshot_select("'Bolt'", "'Store'", "NULL"), "Bolt", LocationType::Store,
       std::nullopt},
      {"unknown type", snapshot_select("NULL", "'garage'", "'abc'"), "N/A", LocationType::Warehouse,
       std::nullopt},
      {"null type", snapshot_select("NULL", "NULL", "'1'"), "N/A", LocationType::Warehouse, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = stock_snapshot_from_row(conn->fetch_one(c.select));
    EXPECT_EQ(s.product_name, c.product_name);
    EXPECT_EQ(s.sku, "N/A");
    EXPECT_EQ(s.location_type, c.type);
    // Compared as text so that the scale counts too: '5.0000' keeps its zeros and '1' gains none.
    EXPECT_EQ(s.low_stock_threshold ? std::optional(Decimal::to_text(*s.low_stock_threshold))
                                    : std::nullopt,
              c.threshold);
    // Available is on hand minus reserved, 10.0000 - 12.5000, and is not clamped at zero.
    EXPECT_EQ(Decimal::to_text(s.available), "-2.5000");
    EXPECT_EQ(s.unit_symbol, "pc");
    EXPECT_TRUE(s.unit_edges.empty());
    EXPECT_FALSE(s.stock_unit_id);
  }
  // A product name stored as a number is not a missing name: the row fails.
  EXPECT_THROW(stock_snapshot_from_row(conn->fetch_one(snapshot_select("7", "NULL", "NULL"))),
               db::Error);
  // A null on-hand quantity has no fallback, unlike the null threshold beside it.
  EXPECT_THROW(
      stock_snapshot_from_row(conn->fetch_one(snapshot_select("'Bolt'", "NULL", "NULL", "NULL"))),
      db::Error);
}

}  // namespace
}  // namespace ferrovane::persistence::inventory
