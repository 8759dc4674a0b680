// The stock command tests' fixture: the catalogue fixture's signed-in user on
// a migrated SQLCipher database, with products whose units are PC (the stock
// unit) and BOX (12 PC), locations made through the real commands, and reads
// of the ledger, snapshot and outbox rows the commands leave behind.
#pragma once

#include <string>
#include <vector>

#include "../catalog/catalog_fixture.hpp"

namespace ferrovane::testing {

class StockCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
  }

  // A product with the units PC (factor 1, stock unit) and BOX (factor 12).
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
    return id;
  }

  // A location made through inv_create_location (the caller's grants must allow it).
  std::string location(const std::string& code, bool is_default = false,
                       const std::string& name = "") {
    auto made = ok("inv_create_location", {{"req",
                                            {{"name", name.empty() ? "Store " + code : name},
                                             {"code", code},
                                             {"locationType", "store"},
                                             {"isActive", true},
                                             {"isDefault", is_default}}}});
    return made["id"].get<std::string>();
  }

  json adjustment(const std::string& product_id, const std::string& location_id,
                  const std::string& type, const std::string& quantity, const Uuid& unit,
                  const std::string& note = "count") {
    return json{{"productId", product_id}, {"locationId", location_id},  {"adjustmentType", type},
                {"quantity", quantity},    {"unitId", unit.to_string()}, {"auditNote", note}};
  }

  // The snapshot's stored quantity_on_hand text, or "" without a row.
  std::string on_hand(const std::string& product_id, const std::string& location_id) {
    auto row = pool_->fetch_optional(
        "SELECT quantity_on_hand FROM stock_snapshots WHERE product_id = $1 AND location_id = $2",
        {persistence::db::Value::text(product_id), persistence::db::Value::text(location_id)});
    return row ? row->text("quantity_on_hand") : std::string();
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

  // The signed-in user bound to one branch (no access to all locations).
  void bind_to_branch(const std::string& location_id) {
    exec("UPDATE user_profile_cache SET all_locations = 0, default_location_id = $1",
         {location_id});
  }
};

}  // namespace ferrovane::testing
