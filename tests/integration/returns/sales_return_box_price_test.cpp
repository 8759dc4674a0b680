// A sales return line priced for a box is worth its boxes times the box
// price: 1 box at 2,300 is 2,300 (not 12 x 191.6667 = 2,300.0004). A stock
// quantity that is no exact number of boxes is worked per piece. The
// returnable line offers the box price the order line was sold at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sales_return_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

TEST_F(SalesReturnTest, ABoxLineIsWorthItsBoxesTimesTheBoxPrice) {
  const std::string box = unit_box.to_string();
  struct Case {
    const char* name;
    const char* pieces;
    const char* box_price;
    const char* line_total;
    json entered_price;  // null: worked per piece
  };
  const std::vector<Case> cases = {
      {"1 box at 2,300", "12", "2300", "2300.0000", "2300.0000"},
      {"1 box at 4,999", "12", "4999", "4999.0000", "4999.0000"},
      {"half a box at 2,300", "6", "2300", "1150.0000", "2300.0000"},
      {"5 pieces of a box at 2,300: 5 x 191.6667", "5", "2300", "958.3335", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string product_id = product(std::string("R-") + c.pieces + "-" + c.box_price);
    json sold = line(product_id, "12", c.box_price);
    sold["unitId"] = box;
    sold["enteredQuantity"] = "1";
    sold["enteredPrice"] = c.box_price;
    const auto o = create(request(json::array({sold})));
    const auto confirmed = ok("trading_confirm_sales_order", {{"id", o["id"]}});
    const std::string order_line = confirmed["items"][0]["id"];
    ship(order_line, "12");
    // A return in boxes starts at the box price the line was sold at.
    EXPECT_EQ(line_of(returnable(), order_line)["enteredPrice"],
              std::string(c.box_price) + ".0000");
    const auto created = create_return(
        return_request(json::array({item(product_id, c.pieces, c.box_price, order_line, box)})));
    EXPECT_EQ(created["items"][0]["lineTotal"], c.line_total);
    EXPECT_EQ(created["refundTotal"], c.line_total);
    if (c.entered_price.is_null()) {
      EXPECT_FALSE(created["items"][0].contains("enteredPrice"));
    } else {
      EXPECT_EQ(created["items"][0]["enteredPrice"], c.entered_price);
    }
  }
}

}  // namespace
}  // namespace ferrovane::testing
