// The sales-order command tests' fixture: the finance fixture's signed-in
// user with two branches and every sales-order permission, products with the
// units PC (stock unit, also the sales unit) and BOX (12 PC), a stock
// snapshot per product in branch A, and helpers that build requests and read
// back the rows the commands leave.
#pragma once

#include <string>
#include <vector>

#include "../finance/finance_fixture.hpp"

namespace ferrovane::testing {

class SalesOrderCommands : public FinanceCommands {
 protected:
  const std::vector<std::string> kSalesOrderCodes = {
      "sales_order:create", "sales_order:update", "sales_order:cancel", "sales_order:delete",
      "sales_order:read",   "sales_order:list",   "transaction:create", "transaction:read",
      "transaction:update", "customer:create",    "customer:read"};

  void SetUp() override {
    FinanceCommands::SetUp();
    grant(kSalesOrderCodes);
    customer_id = customer("Bilal Traders")["id"].get<std::string>();
  }

  // A product with PC (factor 1, stock) and BOX (factor 12), PC its sales
  // unit, and an empty snapshot in branch A.
  std::string product(const std::string& sku) {
    const std::string id = Uuid::new_v4().to_string();
    exec("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $4)",
         {id, tenant.to_string(), sku, "Product " + sku});
    exec(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, default_sales_unit_id) VALUES ($1, $2, $3, $3, $3)",
        {id, tenant.to_string(), unit_pc.to_string()});
    for (const auto& [unit, factor, is_stock] :
         {std::tuple{unit_pc, "1", "1"}, std::tuple{unit_box, "12", "0"}}) {
      exec(
          "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
          "is_stock, is_sales) VALUES ($1, $2, $3, $4, $5, $6, 1)",
          {Uuid::new_v4().to_string(), tenant.to_string(), id, unit.to_string(), factor, is_stock});
    }
    exec(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "quantity_reserved) VALUES ($1, $2, $3, $4, '100.0000', '0.0000')",
        {Uuid::new_v4().to_string(), tenant.to_string(), id, branch_a});
    return id;
  }

  static json line(const std::string& product_id, const std::string& quantity,
                   const std::string& price, const std::string& tax = "0",
                   const std::string& discount = "0", const std::string& bill = "B-1") {
    json l{{"productId", product_id},
           {"quantity", quantity},
           {"unitPrice", price},
           {"taxRate", tax},
           {"discountRate", discount}};
    if (!bill.empty()) l["billReference"] = bill;
    return l;
  }
  static json charge(const std::string& kind, const std::string& amount, bool taxable,
                     const std::string& billed_to = "customer") {
    return {
        {"chargeKind", kind}, {"amount", amount}, {"taxable", taxable}, {"billedTo", billed_to}};
  }
  json request(json items, json charges = json::array(), const std::string& shipping = "0",
               const std::string& location = "") const {
    return {{"customerId", customer_id}, {"locationId", location.empty() ? branch_a : location},
            {"orderDate", "2026-03-01"}, {"shippingAmount", shipping},
            {"items", std::move(items)}, {"charges", std::move(charges)}};
  }
  json create(json req) { return ok("trading_create_sales_order", {{"req", std::move(req)}}); }
  json get(const std::string& id) { return ok("trading_get_sales_order", {{"id", id}}); }
  // The update request of an order as read back, with `changes` merged in.
  json update(const json& order, json changes) {
    json req = request(json::array());
    json items = json::array();
    for (const auto& i : order.value("items", json::array())) {
      json item{{"id", i["id"]},
                {"quantity", i["quantity"]},
                {"unitPrice", i["unitPrice"]},
                {"taxRate", i["taxRate"]},
                {"discountRate", i["discountRate"]}};
      if (i.contains("productId")) item["productId"] = i["productId"];
      if (i.contains("customName")) item["customName"] = i["customName"];
      if (!i["billReference"].is_null()) item["billReference"] = i["billReference"];
      items.push_back(item);
    }
    req["items"] = items;
    req["charges"] = order.value("charges", json::array());
    req["shippingAmount"] = order["amounts"]["shipping_amount"];
    req["locationId"] = order["locationId"];
    req["version"] = order["version"];
    if (changes.is_object()) req.merge_patch(changes);
    return req;
  }

  // The stored reserved quantity of a product in branch A.
  std::string reserved(const std::string& product_id) {
    return column(
        "SELECT quantity_reserved AS v FROM stock_snapshots WHERE product_id = $1 AND "
        "location_id = $2",
        {product_id, branch_a});
  }
  // (table, action, base version) of the outbox rows, oldest first.
  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    for (const auto& row : pool_->fetch_all("SELECT table_name, action, base_version FROM "
                                            "sync_outbox ORDER BY created_at, rowid")) {
      out.push_back(row.text("table_name") + " " + row.text("action") + " " +
                    std::to_string(row.i64("base_version")));
    }
    return out;
  }
  void clear_outbox() { exec("DELETE FROM sync_outbox"); }

  // A posted receipt of `amount` allocated to the order.
  void pay(const std::string& order_id, const std::string& amount) {
    ok("finance_create_transaction",
       {{"req", receipt(customer_id, amount,
                        json::array({allocation("sales_order", order_id, amount)}))}});
  }

  std::string customer_id;
};

}  // namespace ferrovane::testing
