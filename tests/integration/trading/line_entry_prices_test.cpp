// A price typed for a larger unit is the price of that unit: on purchase
// orders, sales orders and quotations a line sent with its entry in its unit
// (enteredQuantity of unitId at enteredPrice) is worth quantity x price
// exactly, shows the entry as typed, and keeps its stock-unit quantity and
// price (rounded per piece) for the stock and its cost. A line sent per stock
// unit, as before, is worked per stock unit, and a bad entry is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "purchase_order_fixture.hpp"
#include "sales_order_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

// A line entered in boxes of 12: the hand-worked figures of each document kind.
struct BoxCase {
  const char* name;
  const char* boxes;
  const char* box_price;
  const char* line_total;  // boxes x box price, exactly
  const char* stock_quantity;
  const char* piece_price;  // box price / 12 at four places: costs the stock
};
const std::vector<BoxCase> kBoxCases = {
    {"2 boxes at 1,700", "2", "1700", "3400.0000", "24.0000", "141.6667"},
    {"1 box at 2,300", "1", "2300", "2300.0000", "12.0000", "191.6667"},
    {"1 box at 4,999", "1", "4999", "4999.0000", "12.0000", "416.5833"},
};

json entered(json line, const domain::shared::Uuid& unit, const std::string& boxes,
             const std::string& price) {
  line["unitId"] = unit.to_string();
  line["enteredQuantity"] = boxes;
  line["enteredPrice"] = price;
  return line;
}

void expect_box_line(const json& item, const BoxCase& c, const domain::shared::Uuid& box) {
  EXPECT_EQ(item["lineTotal"], c.line_total);
  EXPECT_EQ(item["displayQuantity"], std::string(c.boxes) + ".0000");
  EXPECT_EQ(item["displayUnitPrice"], std::string(c.box_price) + ".0000");
  EXPECT_EQ(item["unitId"], box.to_string());
  EXPECT_EQ(item["quantity"], c.stock_quantity);
  EXPECT_EQ(item["unitPrice"], c.piece_price);
  EXPECT_EQ(item["enteredQuantity"], std::string(c.boxes) + ".0000");
  EXPECT_EQ(item["enteredPrice"], std::string(c.box_price) + ".0000");
}

class PurchaseOrderEntryTest : public PurchaseOrderCommands {};

TEST_F(PurchaseOrderEntryTest, ABoxLineIsWorthItsBoxesTimesTheBoxPrice) {
  for (const auto& c : kBoxCases) {
    SCOPED_TRACE(c.name);
    const std::string p = product(std::string("P-") + c.box_price);
    // The stock-unit quantity and price sent beside the entry are worked again from it.
    const auto created =
        create(request(json::array({entered(line(p, "1", "1"), unit_box, c.boxes, c.box_price)})));
    expect_box_line(created["items"][0], c, unit_box);
    EXPECT_EQ(created["amounts"]["total_amount"], c.line_total);
    expect_box_line(get(created["id"])["items"][0], c, unit_box);
  }
}

TEST_F(PurchaseOrderEntryTest, AnOrderPaidInFullOwesNothing) {
  const std::string a = product("P-A");
  const std::string b = product("P-B");
  // 2 x 1,700 + 3 x 3,600 = 14,200 (it was 14,200.0008 at 141.6667 a piece).
  const auto order =
      confirmed(json::array({entered(line(a, "24", "141.6667"), unit_box, "2", "1700"),
                             entered(line(b, "36", "300"), unit_box, "3", "3600")}));
  EXPECT_EQ(order["amounts"]["subtotal"], "14200.0000");
  EXPECT_EQ(order["amounts"]["total_amount"], "14200.0000");
  const std::string id = order["id"];
  pay(id, "14200");
  const auto paid = get(id);
  EXPECT_EQ(paid["amounts"]["paid_amount"], "14200.0000");
  EXPECT_EQ(paid["amounts"]["total_amount"], paid["amounts"]["paid_amount"]) << "nothing remains";
  // The stock comes in per piece at the rounded piece price, as before.
  receive(id, json::array({receipt_entry(paid["items"][0], "24")}));
  EXPECT_EQ(ledger(id, a), (std::vector<std::string>{"receipt 24.0000 @ 141.6667"}));
}

TEST_F(PurchaseOrderEntryTest, AnUpdateKeepsTheEntryAndAStockUnitLineIsWorkedAsBefore) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const auto created =
      create(request(json::array({entered(line(p, "24", "141.6667"), unit_box, "2", "1700")})));
  // A line sent per piece (as a peer without entries sends it) is worked per piece.
  json req = update_request(created);
  req["items"][0] = entered(line(p, "24", "141.6667"), unit_box, "2", "1700");
  req["items"].push_back(line(q, "24", "141.6667"));
  const auto updated = ok("trading_update_purchase_order", {{"id", created["id"]}, {"req", req}});
  EXPECT_EQ(updated["items"][0]["lineTotal"], "3400.0000");
  EXPECT_EQ(updated["items"][1]["lineTotal"], "3400.0008");
  EXPECT_FALSE(updated["items"][1].contains("enteredPrice"));
  EXPECT_EQ(updated["amounts"]["total_amount"], "6800.0008");
}

TEST_F(PurchaseOrderEntryTest, AnEntryThatNamesNoUnitOfTheProductIsRefused) {
  const std::string p = product("P-1");
  const Uuid other = Uuid::new_v4();
  json no_unit = line(p, "12", "1");
  no_unit["enteredQuantity"] = "1";
  no_unit["enteredPrice"] = "12";
  json price_only = entered(line(p, "12", "1"), unit_box, "1", "12");
  price_only.erase("enteredQuantity");
  struct Case {
    const char* name;
    json line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an entry without its unit", no_unit, "enteredQuantity needs the unitId it is entered in"},
      {"a price without its quantity", price_only,
       "enteredQuantity and enteredPrice must be given together"},
      {"a unit the product is not counted in", entered(line(p, "12", "1"), other, "1", "12"),
       "unitId is not one of the product's units"},
      {"no boxes", entered(line(p, "12", "1"), unit_box, "0", "12"),
       "Quantity must be greater than zero"},
      {"a negative box price", entered(line(p, "12", "1"), unit_box, "1", "-12"),
       "Unit price cannot be negative"},
  };
  clear_outbox();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failed("trading_create_purchase_order", {{"req", request(json::array({c.line}))}}),
              error("VALIDATION", "Validation error: " + c.message));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_orders"), 0);
  EXPECT_TRUE(outbox().empty());
}

class SellingEntryTest : public SalesOrderCommands {
 protected:
  void SetUp() override {
    SalesOrderCommands::SetUp();
    auto codes = kSalesOrderCodes;
    codes.insert(codes.end(),
                 {"quotation:create", "quotation:read", "quotation:update", "quotation:convert"});
    grant(codes);
    exec("UPDATE users SET default_location_id = $1 WHERE id = $2", {branch_a, user.to_string()});
  }
  json quote(json items) const {
    return {{"customerId", customer_id},
            {"quoteDate", "2026-03-01"},
            {"validUntil", "2026-03-31"},
            {"items", std::move(items)},
            {"charges", json::array()}};
  }
};

TEST_F(SellingEntryTest, ASalesOrderBoxLineIsWorthItsBoxesTimesTheBoxPrice) {
  for (const auto& c : kBoxCases) {
    SCOPED_TRACE(c.name);
    const std::string p = product(std::string("S-") + c.box_price);
    const auto created = create(request(json::array(
        {entered(line(p, c.stock_quantity, c.piece_price), unit_box, c.boxes, c.box_price)})));
    expect_box_line(created["items"][0], c, unit_box);
    EXPECT_EQ(created["amounts"]["total_amount"], c.line_total);
    const auto read = get(created["id"]);
    expect_box_line(read["items"][0], c, unit_box);
    // Sent back as the editor sends an untouched line, the entry stays.
    json edit = update(read, json::object());
    edit["items"][0] = entered(edit["items"][0], unit_box, c.boxes, c.box_price);
    const auto updated = ok("trading_update_sales_order", {{"id", created["id"]}, {"req", edit}});
    expect_box_line(updated["items"][0], c, unit_box);
    EXPECT_EQ(updated["amounts"]["total_amount"], c.line_total);
  }
}

TEST_F(SellingEntryTest, AQuotationBoxLineIsWorthItsBoxesTimesTheBoxPriceAndSoIsItsOrder) {
  for (const auto& c : kBoxCases) {
    SCOPED_TRACE(c.name);
    const std::string p = product(std::string("Q-") + c.box_price);
    const auto created = ok(
        "trading_create_quotation",
        {{"req", quote(json::array({entered(line(p, c.stock_quantity, c.piece_price, "0", "0", ""),
                                            unit_box, c.boxes, c.box_price)}))}});
    expect_box_line(created["items"][0], c, unit_box);
    EXPECT_EQ(created["amounts"]["total_amount"], c.line_total);
    exec("UPDATE quotations SET status = 'accepted' WHERE id = $1",
         {created["id"].get<std::string>()});
    const auto converted = ok("trading_convert_quotation_to_so", {{"id", created["id"]}});
    const auto order = get(converted["convertedToSoId"]);
    expect_box_line(order["items"][0], c, unit_box);
    EXPECT_EQ(order["amounts"]["total_amount"], c.line_total);
  }
}

TEST_F(SellingEntryTest, ACustomLineTakesNoEntry) {
  json custom{{"customName", "Delivery crate"},
              {"quantity", "1"},
              {"unitPrice", "50"},
              {"taxRate", "0"},
              {"discountRate", "0"},
              {"billReference", "B-1"},
              {"enteredQuantity", "1"},
              {"enteredPrice", "50"}};
  EXPECT_EQ(failed("trading_create_sales_order", {{"req", request(json::array({custom}))}}),
            error("VALIDATION", "Validation error: enteredQuantity is for a line of a product"));
}

}  // namespace
}  // namespace ferrovane::testing
