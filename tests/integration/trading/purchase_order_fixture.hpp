// The purchase-order command tests' fixture: the finance fixture's signed-in
// user with two branches and every purchase-order permission, a supplier,
// products counted in PC (the stock unit) and bought in BOX (12 PC, the
// default purchase unit), and helpers that build requests and read back the
// stock, costs and outbox rows the commands leave.
#pragma once

#include <string>
#include <vector>

#include "../finance/finance_fixture.hpp"

namespace ferrovane::testing {

class PurchaseOrderCommands : public FinanceCommands {
 protected:
  const std::vector<std::string> kPurchaseOrderCodes = {
      "purchase_order:create",       "purchase_order:update",  "purchase_order:read",
      "purchase_order:list",         "purchase_order:receive", "purchase_order:cancel",
      "purchase_order:adjust_price", "transaction:create",     "transaction:read",
      "transaction:update",          "supplier:create",        "supplier:read"};

  void SetUp() override {
    FinanceCommands::SetUp();
    grant(kPurchaseOrderCodes);
    supplier_id = new_supplier("Karachi Mills")["id"].get<std::string>();
  }

  // A product in PC (factor 1, stock and sales unit) and BOX (factor 12,
  // its default purchase unit), without stock.
  std::string product(const std::string& sku) {
    const std::string id = Uuid::new_v4().to_string();
    exec("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $4)",
         {id, tenant.to_string(), sku, "Product " + sku});
    exec(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, default_sales_unit_id) VALUES ($1, $2, $3, $4, $3)",
        {id, tenant.to_string(), unit_pc.to_string(), unit_box.to_string()});
    for (const auto& [unit, factor, is_stock] :
         {std::tuple{unit_pc, "1", "1"}, std::tuple{unit_box, "12", "0"}}) {
      exec(
          "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
          "is_stock, is_sales) VALUES ($1, $2, $3, $4, $5, $6, 1)",
          {Uuid::new_v4().to_string(), tenant.to_string(), id, unit.to_string(), factor, is_stock});
    }
    return id;
  }

  // A line in stock units (PC).
  static json line(const std::string& product_id, const std::string& quantity,
                   const std::string& price, const std::string& tax = "0",
                   const std::string& discount = "0") {
    return {{"productId", product_id},
            {"quantity", quantity},
            {"unitPrice", price},
            {"taxRate", tax},
            {"discountRate", discount}};
  }
  json request(json items, const std::string& shipping = "0",
               const std::string& location = "") const {
    return {{"supplierId", supplier_id},
            {"locationId", location.empty() ? branch_a : location},
            {"orderDate", "2026-03-01"},
            {"shippingAmount", shipping},
            {"items", std::move(items)}};
  }
  json create(json req) { return ok("trading_create_purchase_order", {{"req", std::move(req)}}); }
  json get(const std::string& id) { return ok("trading_get_purchase_order", {{"id", id}}); }
  json confirm(const std::string& id) { return ok("trading_confirm_purchase_order", {{"id", id}}); }
  // A confirmed order of the lines; returns it as read back.
  json confirmed(json items) {
    const auto id = create(request(std::move(items)))["id"].get<std::string>();
    confirm(id);
    return get(id);
  }
  static json receipt_entry(const json& item, const std::string& quantity) {
    return {{"itemId", item["id"]}, {"quantity", quantity}};
  }
  json receive_call(const std::string& id, json entries) {
    return json{{"id", id}, {"req", {{"items", std::move(entries)}}}};
  }
  json receive(const std::string& id, json entries) {
    return ok("trading_receive_purchase_order", receive_call(id, std::move(entries)));
  }
  // The update request of an order as read back, with `changes` merged in.
  static json update_request(const json& order, json changes = json::object()) {
    json items = json::array();
    for (const auto& i : order.value("items", json::array())) {
      items.push_back(
          line(i["productId"], i["quantity"], i["unitPrice"], i["taxRate"], i["discountRate"]));
    }
    json req{{"supplierId", order["supplierId"]},
             {"locationId", order["locationId"]},
             {"orderDate", order["orderDate"]},
             {"shippingAmount", order["amounts"]["shipping_amount"]},
             {"items", items},
             {"version", order["version"]}};
    if (changes.is_object()) req.merge_patch(changes);
    return req;
  }

  // The on-hand quantity of a product in branch A ("-" without a snapshot).
  std::string on_hand(const std::string& product_id) {
    return column(
        "SELECT quantity_on_hand AS v FROM stock_snapshots WHERE product_id = $1 AND location_id = "
        "$2",
        {product_id, branch_a});
  }
  // "<movement type> <quantity> @ <unit cost>" of the order's live ledger
  // entries for a product, oldest first.
  std::vector<std::string> ledger(const std::string& order_id, const std::string& product_id) {
    std::vector<std::string> out;
    for (const auto& row : pool_->fetch_all(
             "SELECT movement_type, quantity, unit_cost FROM inventory_ledger WHERE reference_id "
             "= $1 AND product_id = $2 AND deleted_at IS NULL ORDER BY created_at, rowid",
             {persistence::db::Value::text(order_id), persistence::db::Value::text(product_id)})) {
      out.push_back(row.text("movement_type") + " " + row.text("quantity") + " @ " +
                    row.optional_text("unit_cost").value_or("-"));
    }
    return out;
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

  // A posted payment of `amount` to the supplier (of `paid` in all),
  // allocated to the order.
  void pay(const std::string& order_id, const std::string& amount, const std::string& paid = "") {
    ok("finance_create_transaction",
       {{"req",
         {{"txType", "out"},
          {"txDate", "2026-03-02"},
          {"partyType", "supplier"},
          {"partyId", supplier_id},
          {"locationId", branch_a},
          {"amount", paid.empty() ? amount : paid},
          {"method", "cash"},
          {"allocations", json::array({allocation("purchase_order", order_id, amount)})},
          {"post", true}}}});
  }

  std::string supplier_id;
};

}  // namespace ferrovane::testing
