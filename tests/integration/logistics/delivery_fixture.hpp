// The delivery command tests' fixture: the sales-order fixture's signed-in
// user with two branches, every delivery and driver permission, and helpers
// that make a confirmed order, build delivery requests and read back the
// rows and outbox entries the commands leave.
#pragma once

#include <string>
#include <vector>

#include "../trading/sales_order_fixture.hpp"

namespace ferrovane::testing {

class DeliveryCommands : public SalesOrderCommands {
 protected:
  void SetUp() override {
    SalesOrderCommands::SetUp();
    grant_all();
  }

  void grant_all(const std::vector<std::string>& without = {}) {
    std::vector<std::string> codes = kSalesOrderCodes;
    for (const char* code :
         {"delivery:read", "delivery:list", "delivery:create", "delivery:update", "driver:read",
          "driver:list", "driver:create", "driver:update", "driver:delete"}) {
      if (std::find(without.begin(), without.end(), code) == without.end()) codes.push_back(code);
    }
    grant(codes);
  }

  // A confirmed order in branch A with one line per (product, quantity).
  json confirmed_order(const std::vector<std::pair<std::string, std::string>>& lines,
                       json charges = json::array(), const std::string& location = "") {
    json items = json::array();
    for (const auto& [p, q] : lines) items.push_back(line(p, q, "50"));
    const auto created = create(request(items, std::move(charges), "0", location));
    return ok("trading_confirm_sales_order", {{"id", created["id"]}});
  }
  // A delivery line for the order's line `i`.
  static json item(const json& order, std::size_t i, const std::string& quantity) {
    const auto& l = order["items"][i];
    return {{"productId", l["productId"]},
            {"unitId", l["unitId"]},
            {"salesOrderItemId", l["id"]},
            {"stockQuantity", quantity}};
  }
  json delivery_request(const json& order, json items, const std::string& location = "") const {
    return {{"salesOrderId", order["id"]},
            {"customerId", order["customerId"]},
            {"fromLocationId", location.empty() ? branch_a : location},
            {"items", std::move(items)}};
  }
  json deliver(json req) { return ok("logistics_create_delivery", {{"req", std::move(req)}}); }
  json get_delivery(const std::string& id) { return ok("logistics_get_delivery", {{"id", id}}); }
  // The update request of a delivery as read back, with `changes` merged in.
  static json header(const json& d, json changes = json::object()) {
    json req{{"id", d["id"]}, {"fromLocationId", d["fromLocationId"]}};
    for (const char* key :
         {"scheduledDate", "deliveryAddress", "reference", "vehicleNumber", "notes", "driverId",
          "deliveryChargeAmount", "deliveryChargeBilledTo", "deliveryChargeNote"}) {
      if (d.contains(key)) req[key] = d[key];
    }
    req.merge_patch(changes);
    return req;
  }
  json driver(const std::string& name, json more = json::object()) {
    json req{{"name", name}};
    req.merge_patch(more);
    return ok("logistics_create_driver", {{"req", req}});
  }
  // The outbox rows as (table, action, base version), sorted: the rows one
  // change records, whatever order the scans meet them in.
  std::vector<std::string> recorded() {
    auto rows = outbox();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::vector<std::string> sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The stored order amounts and version.
  std::string order_total(const std::string& id) {
    return column("SELECT total_amount AS v FROM sales_orders WHERE id = $1", {id});
  }
  std::int64_t order_version(const std::string& id) {
    return count("SELECT version AS n FROM sales_orders WHERE id = $1", {id});
  }
};

}  // namespace ferrovane::testing
