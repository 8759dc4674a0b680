// The customer and supplier command tests' fixture: the catalogue fixture's
// signed-in user on a migrated SQLCipher file, with two branches and helpers
// that seed the documents and money movements the balances are made of.
#pragma once

#include <string>

#include "../catalog/catalog_fixture.hpp"

namespace ferrovane::testing {

// Seeds two branches on top of the inherited setup, then offers helpers that fill in parties and
// their balances. Customers and suppliers are created through the trading commands, so they pass
// through the command path, while orders and money movements are inserted straight into their
// tables with whatever status and total the test gives. A test usually creates a party first, then
// passes its id to the document and money helpers.
class PartyCommands : public CatalogCommands {
 protected:
  // Both ids are fixed and differ in the last group alone (0a01 against 0b01); SetUp gives each a
  // row in locations.
  const std::string branch_a = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810a01";
  const std::string branch_b = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810b01";

  void SetUp() override {
    // The base setup has to come first, because the inserts below use the inherited exec and
    // tenant.
    CatalogCommands::SetUp();
    for (const auto& [id, code] : {std::pair{branch_a, "A"}, std::pair{branch_b, "B"}}) {
      // $3 is bound once and used twice, so the name equals the code: branch_a is named "A" with
      // code "A".
      exec("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, $3, $3)",
           {id, tenant.to_string(), code});
    }
  }

  // Binds the signed-in user to one branch.
  void bind_to(const std::string& location) {
    // There is no WHERE clause, so every cached profile row is bound. Clearing all_locations goes
    // together with setting the default branch.
    exec("UPDATE user_profile_cache SET all_locations = 0, default_location_id = $1", {location});
  }

  // With an empty phone the contact is sent as {} with no phone key, rather than as a phone
  // holding an empty string.
  json new_customer(const std::string& name, const std::string& phone = "") {
    json contact = json::object();
    if (!phone.empty()) contact["phone"] = phone;
    return ok("trading_create_customer", {{"req",
                                           {{"name", name},
                                            {"customerType", "retail"},
                                            {"contact", contact},
                                            {"invoiceNumbers", json::array()},
                                            {"creditLimit", "0"}}}});
  }
  json new_supplier(const std::string& name, const std::string& phone = "") {
    json contact = json::object();
    if (!phone.empty()) contact["phone"] = phone;
    return ok("trading_create_supplier", {{"req",
                                           {{"name", name},
                                            {"contact", contact},
                                            {"paymentTermsDays", 30},
                                            {"currencyCode", "PKR"}}}});
  }

  // The total is passed as text, and the order date is the same for every order, so orders can't
  // be told apart by date.
  void sales_order(const std::string& customer, const std::string& location,
                   const std::string& status, const std::string& total) {
    exec(
        "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, status, order_date, "
        "total_amount, created_by) VALUES ($1, $2, $3, $4, $5, '2026-01-02', $6, $7)",
        {Uuid::new_v4().to_string(), tenant.to_string(), customer, location, status, total,
         user.to_string()});
  }
  void purchase_order(const std::string& supplier, const std::string& location,
                      const std::string& status, const std::string& total) {
    exec(
        "INSERT INTO purchase_orders (id, tenant_id, supplier_id, location_id, status, order_date, "
        "total_amount, created_by) VALUES ($1, $2, $3, $4, $5, '2026-01-02', $6, $7)",
        {Uuid::new_v4().to_string(), tenant.to_string(), supplier, location, status, total,
         user.to_string()});
  }
  // A money movement of a party; returns its id.
  std::string money(const std::string& party_type, const std::string& party,
                    const std::string& direction, const std::string& amount,
                    const std::string& reference_type = "payment",
                    const std::string& status = "posted", const std::string& location = "") {
    // The id is made here rather than inside the parameter list so that it can be returned after
    // the insert.
    const std::string id = Uuid::new_v4().to_string();
    // The direction is stored as tx_type and is bound before party_type, unlike the order of the
    // arguments. NULLIF turns the default empty location into NULL, giving a movement tied to no
    // branch, while passing branch_a stores that id.
    exec(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, amount, "
        "reference_type, status, created_by, location_id) VALUES ($1, $2, $3, '2026-01-02', $4, "
        "$5, $6, $7, $8, $9, NULLIF($10, ''))",
        {id, tenant.to_string(), direction, party_type, party, amount, reference_type, status,
         user.to_string(), location});
    return id;
  }
};

}  // namespace ferrovane::testing
