/*
 * Checks how enum members standing for tables and columns become SQL text: bare, quoted, qualified
 * by table, or appended to a statement being built. It also pins the numeric values and sizes of
 * several sets, since two modules describe the same table with enums of their own.
 */
#include "persistence/utils/identifiers.hpp"

#include <gtest/gtest.h>

#include "persistence/catalog/uom_identifiers.hpp"
#include "persistence/inventory/display_identifiers.hpp"
#include "persistence/inventory/stock_snapshot_identifiers.hpp"

namespace ferrovane::persistence::utils {
namespace {

namespace uom = catalog::uom;
namespace snap = inventory::stocksnapshot;
namespace disp = inventory::display;

TEST(Identifiers, MembersWriteTheirTextsQuoted) {
  // Checked at compile time: an identifier takes one byte.
  static_assert(sizeof(disp::DisplayPositionsIdent) == 1);
  EXPECT_EQ(unquoted(disp::DisplayPositionsIdent::Table), "display_positions");
  EXPECT_EQ(quoted(disp::DisplayPositionsIdent::Table), "\"display_positions\"");
  EXPECT_EQ(to_string(snap::SalesOrderItemsIdent::SoId), "so_id");
  EXPECT_EQ(static_cast<int>(snap::SalesOrderItemsIdent::SoId), 2);
  EXPECT_EQ(qualified(disp::ProductDisplayEventsIdent::EventAt),
            "\"product_display_events\".\"event_at\"");
  std::string sink = "SELECT ";
  // Appends to the text already in sink and does not replace it.
  prepare(sink, uom::ProductUomEdgeIdent::ToStockFactor);
  EXPECT_EQ(sink, "SELECT \"to_stock_factor\"");
  // A quote inside a name is doubled, so it cannot end the quoted identifier early.
  EXPECT_EQ(quote_identifier("we\"ird"), "\"we\"\"ird\"");
}

// The two sets number the same columns differently: ProductId is 1 in uom and 2 in snap. A number
// taken from one set would name another column in the other, so the values must not be mixed.
TEST(Identifiers, SetsOfTheSameTableDifferPerModule) {
  EXPECT_EQ(unquoted(uom::ProductUomProfileIdent::ProductId), "product_id");
  EXPECT_EQ(static_cast<int>(uom::ProductUomProfileIdent::ProductId), 1);
  EXPECT_EQ(static_cast<int>(uom::ProductUomProfileIdent::TenantId), 2);
  EXPECT_EQ(static_cast<int>(snap::ProductUomProfileIdent::TenantId), 1);
  EXPECT_EQ(static_cast<int>(snap::ProductUomProfileIdent::ProductId), 2);
  EXPECT_EQ(snap::kProductUomProfileIdentTexts.size(), 4u);  // no default units
  EXPECT_EQ(uom::kProductUomProfileIdentTexts.size(), 12u);
}

}  // namespace
}  // namespace ferrovane::persistence::utils
