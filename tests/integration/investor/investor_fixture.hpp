// The investor area's command tests: the catalogue fixture's signed-in user
// on a migrated SQLCipher file, granted every investor, share class and
// equity holder code, with helpers for the drawn codes of this year.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "../catalog/catalog_fixture.hpp"
#include "support/start_together.hpp"

namespace ferrovane::testing {

inline constexpr std::string_view kInvestorGeneric =
    "An unexpected error occurred. Please contact support if this persists.";
inline constexpr std::string_view kInvestorTaken =
    "A record with this unique identifier or value already exists.";

class InvestorCommands : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant(all_codes());
  }
  void TearDown() override {
    CatalogCommands::TearDown();
    if (together_) together_->join();
  }

  // From here on the engine's tasks run on two threads that `together()` can hold at their start
  // (the calls of a race test, made to overlap for certain).
  StartTogether& together() {
    if (!together_) {
      engine_->join();
      together_ = std::make_unique<StartTogether>(2);
      desktop::commands::EngineServices services{[this] { return state_; }};
      services.spawn = together_->spawn();
      engine_ = std::make_unique<desktop::commands::Engine>(desktop::commands::command_table(),
                                                            std::move(services), 2);
    }
    return *together_;
  }

  static std::vector<std::string> all_codes() {
    std::vector<std::string> codes;
    for (const char* resource :
         {"investor", "share_class", "equity_holder", "investment_plan", "investment_ledger"})
      for (const char* action : {"list", "read", "create", "update", "delete"})
        codes.push_back(std::string(resource) + ":" + action);
    for (const char* resource : {"equity_transaction", "investment"})
      for (const char* action : {"list", "read", "create", "update", "delete", "approve"})
        codes.push_back(std::string(resource) + ":" + action);
    return codes;
  }

  // "INV", 3 -> "INV-<this year>-00003".
  std::string drawn(const std::string& prefix, int n) {
    std::string seq = std::to_string(n);
    return prefix + "-" + business_year() + "-" + std::string(5 - seq.size(), '0') + seq;
  }

  json new_investor(const std::string& name, const std::string& type = "individual") {
    return ok("investor_create", {{"req", {{"name", name}, {"investorType", type}}}});
  }
  json new_share_class(const std::string& name, const std::string& par = "1") {
    return ok("share_class_create", {{"req", {{"name", name}, {"parValue", par}}}});
  }
  json new_holder(const std::string& name, const std::string& type = "person") {
    return ok("equity_holder_create",
              {{"req", {{"name", name}, {"holderType", type}, {"isCofounder", false}}}});
  }

  // A draft; `from`/`to` empty for none.
  json draft(const std::string& type, const json& share_class, const std::string& from,
             const std::string& to, const std::string& shares,
             const std::string& date = "2026-01-01") {
    json req{{"txType", type},
             {"txDate", date},
             {"shareClassId", share_class["id"]},
             {"shares", shares}};
    if (!from.empty()) req["fromHolderId"] = from;
    if (!to.empty()) req["toHolderId"] = to;
    return ok("equity_transaction_create", {{"req", req}});
  }
  json approve(const json& t) {
    return ok("equity_transaction_approve",
              {{"req", {{"id", t["id"]}, {"version", t["version"]}}}});
  }

  // The investor as an update request that changes nothing.
  static json investor_update_of(const json& investor) {
    json req{{"id", investor["id"]},         {"code", investor["code"]},
             {"name", investor["name"]},     {"investorType", investor["investorType"]},
             {"status", investor["status"]}, {"version", investor["version"]}};
    for (const char* key : {"phone", "email", "address", "notes"})
      if (investor.contains(key)) req[key] = investor[key];
    return req;
  }

  // A location and a product of the tenant, written directly.
  std::string new_location(const std::string& code) {
    const std::string id = Uuid::now_v7().to_string();
    exec("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, $3, $3)",
         {id, tenant.to_string(), code});
    return id;
  }
  std::string new_product(const std::string& sku) {
    const std::string id = Uuid::now_v7().to_string();
    exec(
        "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, status, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, $3, '1.0000', '2.0000', 'active', 0, "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {id, tenant.to_string(), sku});
    return id;
  }

  // The outbox row of one record: "<action>@<base version>", or "" when none.
  std::string outbox_of(const std::string& table, const std::string& id) {
    persistence::db::Values values{persistence::db::Value::text(table),
                                   persistence::db::Value::text(id)};
    auto row = pool_->fetch_optional(
        "SELECT action, base_version FROM sync_outbox WHERE table_name = $1 AND record_id = $2 "
        "ORDER BY created_at DESC LIMIT 1",
        values);
    if (!row) return "";
    return row->text("action") + "@" + std::to_string(row->i64("base_version"));
  }

 private:
  std::unique_ptr<StartTogether> together_;
};

}  // namespace ferrovane::testing
