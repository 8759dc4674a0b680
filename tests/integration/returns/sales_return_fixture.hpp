// The sales-return command tests' fixture: the delivery fixture's signed-in
// user with every sales-return permission, and one confirmed order of 24 P
// and 6 Q at 10 a piece of which 20 P and all 6 Q have shipped; helpers that
// draft, move and list returns and read back the outbox.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "../logistics/delivery_fixture.hpp"

namespace ferrovane::testing {

using nlohmann::json;

inline const std::string kGeneric =
    "An unexpected error occurred. Please contact support if this persists.";

class SalesReturnTest : public DeliveryCommands {
 protected:
  void SetUp() override {
    DeliveryCommands::SetUp();
    grant_returns();
    p = product("P-1");
    q = product("P-2");
    // 24 P and 6 Q at 10 a piece; 20 P and all 6 Q shipped.
    auto o = create(request(json::array({line(p, "24", "10"), line(q, "6", "10")})));
    order = ok("trading_confirm_sales_order", {{"id", o["id"]}});
    line_p = order["items"][0]["id"].get<std::string>();
    line_q = order["items"][1]["id"].get<std::string>();
    ship(line_p, "20");
    ship(line_q, "6");
  }

  void grant_returns(const std::vector<std::string>& only = {}) {
    std::vector<std::string> codes = kSalesOrderCodes;
    if (only.empty()) {
      for (const char* c : {"sales_return:create", "sales_return:update", "sales_return:read",
                            "sales_return:list", "sales_return:approve", "sales_return:cancel",
                            "sales_return:process", "sales_return:refund"})
        codes.emplace_back(c);
    } else {
      codes.insert(codes.end(), only.begin(), only.end());
    }
    grant(codes);
  }

  // What a delivery leaves on an order line once it is dispatched.
  void ship(const std::string& order_line, const std::string& quantity) {
    exec(
        "UPDATE sales_order_items SET shipped_stock_quantity = $2, shipped_quantity = $2 WHERE "
        "id = $1",
        {order_line, quantity});
  }

  static json item(const std::string& product_id, const std::string& quantity,
                   const std::string& price, const std::string& order_line = "",
                   const std::string& unit = "") {
    json i{{"productId", product_id},
           {"stockQuantity", quantity},
           {"unitPrice", price},
           {"condition", "good"},
           {"restockAction", "restock"}};
    if (!order_line.empty()) i["salesOrderItemId"] = order_line;
    if (!unit.empty()) i["unitId"] = unit;
    return i;
  }
  json return_request(json items) const {
    return {{"customerId", customer_id},
            {"locationId", branch_a},
            {"returnDate", "2026-03-10"},
            {"reason", "Wrong size"},
            {"items", std::move(items)}};
  }
  json create_return(json req) {
    return ok("returns_create_sales_return", {{"req", std::move(req)}});
  }
  json act(const std::string& command, const std::string& id) {
    return ok("returns_" + command + "_sales_return", {{"id", id}});
  }
  json returnable(const std::string& exclude = "") {
    json args{{"customerId", customer_id}};
    if (!exclude.empty()) args["excludeReturnId"] = exclude;
    return ok("returns_list_returnable_sales_lines", args);
  }
  static json line_of(const json& lines, const std::string& order_item) {
    for (const auto& l : lines) {
      if (l["orderItemId"] == order_item) return l;
    }
    return nullptr;
  }
  std::set<std::string> recorded_set() {
    const auto rows = outbox();
    return {rows.begin(), rows.end()};
  }

  std::string p;
  std::string q;
  json order;
  std::string line_p;
  std::string line_q;
};

}  // namespace ferrovane::testing
