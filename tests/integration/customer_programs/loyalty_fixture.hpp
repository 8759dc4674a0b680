// The loyalty command tests' fixture: the catalogue fixture's signed-in user
// on a migrated SQLCipher file, holding both loyalty codes, with customers
// written straight into their table and helpers that record points and
// read back the settings row and the outbox.
#pragma once

#include <string>
#include <vector>

#include "../catalog/catalog_fixture.hpp"

namespace ferrovane::testing {

// Prepares a signed-in user and gives the loyalty tests short ways to send requests and look at
// what was stored. The static request builders lay a patch over working defaults; enable and entry
// send the result and expect success, while a test of a refusal hands the same built request to
// failed. Ledger entries and settings go through the commands, but the outbox and the row counts
// are read from the database itself.
class LoyaltyCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    // A later grant replaces this set: after granting loyalty:read alone, the tests expect an
    // update to be refused.
    grant({"loyalty:read", "loyalty:update"});
  }

  std::string customer(const std::string& code) {
    const std::string id = Uuid::new_v4().to_string();
    exec("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, $3, $3)",
         {id, tenant.to_string(), code});
    return id;
  }

  // The settings request with `changes` merged into the programme switched on.
  static json settings_request(std::int64_t version, json changes = json::object()) {
    json req{{"enabled", true},
             {"conversionMode", "fixed_value"},
             {"conversionValue", "1"},
             {"earnBasis", "post_discount_pre_tax"},
             {"version", version}};
    // A null in the patch removes its key, as a JSON merge patch does, so a null pointsExpireDays
    // sends a request without that key.
    req.merge_patch(changes);
    return req;
  }
  json enable() {
    // An update must name the current version, so it is read first; with no row yet the read
    // answers 0.
    const auto current = ok("customer_programs_loyalty_get_settings");
    return ok("customer_programs_loyalty_update_settings",
              {{"req", settings_request(current["version"].get<std::int64_t>())}});
  }

  static json entry_request(const std::string& customer_id, const std::string& type,
                            const std::string& points, const std::string& date = "2024-01-31",
                            json more = json::object()) {
    json req{
        {"customerId", customer_id}, {"entryDate", date}, {"points", points}, {"entryType", type}};
    req.merge_patch(more);
    return req;
  }
  json entry(const std::string& customer_id, const std::string& type, const std::string& points,
             const std::string& date = "2024-01-31", json more = json::object()) {
    return ok("customer_programs_points_create_entry",
              {{"req", entry_request(customer_id, type, points, date, std::move(more))}});
  }
  std::string balance(const std::string& customer_id) {
    return ok("customer_programs_points_get_balance", {{"customerId", customer_id}})
        .get<std::string>();
  }

  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    // rowid settles the order of rows written at the same created_at.
    for (const auto& row : pool_->fetch_all("SELECT table_name, action, base_version FROM "
                                            "sync_outbox ORDER BY created_at, rowid")) {
      out.push_back(row.text("table_name") + " " + row.text("action") + " " +
                    std::to_string(row.i64("base_version")));
    }
    return out;
  }
  void clear_outbox() { exec("DELETE FROM sync_outbox"); }
  std::int64_t settings_rows() {
    return count("SELECT COUNT(*) AS n FROM loyalty_program_settings");
  }
};

}  // namespace ferrovane::testing
