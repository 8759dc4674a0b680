// The finance command tests' fixture: the party fixture's signed-in user
// with two branches, every transaction permission, and helpers that seed the
// orders, expenses and payroll runs transactions are allocated to.
#pragma once

#include <string>
#include <vector>

#include "../trading/party_fixture.hpp"

namespace ferrovane::testing {

// Orders and expenses are inserted straight into their tables, so a test can allocate to them
// without first running the commands that create such documents. The helpers receipt and
// allocation only build request JSON and touch no table. A seeding helper returns the new row's
// id, which the test then passes on as an allocation's target.
class FinanceCommands : public PartyCommands {
 protected:
  // Kept as a member so that a derived fixture can copy the list, append its own codes and grant
  // the longer list.
  const std::vector<std::string> kAllTransactionCodes = {
      "transaction:create",  "transaction:update", "transaction:delete",
      "transaction:reverse", "transaction:read",   "transaction:list",
      "customer:create",     "supplier:create",    "employee:create"};

  // Derived fixtures call this before their own grant, because a later grant replaces the codes
  // given here instead of adding to them.
  void SetUp() override {
    PartyCommands::SetUp();
    sign_in();
    grant(kAllTransactionCodes);
  }

  // A confirmed sales order of the customer in the branch; returns its id.
  std::string order(const std::string& customer, const std::string& location,
                    const std::string& total, const std::string& number = "") {
    const std::string id = Uuid::new_v4().to_string();
    // NULLIF turns the default empty number into NULL, so an order seeded without a number stores
    // none instead of an empty text.
    exec(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, total_amount, created_by) VALUES ($1, $2, NULLIF($3, ''), $4, $5, "
        "'confirmed', '2026-01-02', $6, $7)",
        {id, tenant.to_string(), number, customer, location, total, user.to_string()});
    return id;
  }
  std::string purchase(const std::string& supplier, const std::string& location,
                       const std::string& total) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO purchase_orders (id, tenant_id, supplier_id, location_id, status, order_date, "
        "total_amount, created_by) VALUES ($1, $2, $3, $4, 'confirmed', '2026-01-02', $5, $6)",
        {id, tenant.to_string(), supplier, location, total, user.to_string()});
    return id;
  }
  std::string category(const std::string& code, const std::string& name) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO expense_categories (id, tenant_id, code, name, status, version, created_at, "
        "updated_at) VALUES ($1, $2, $3, $4, 'active', 0, '2026-01-01T00:00:00+00:00', "
        "'2026-01-01T00:00:00+00:00')",
        {id, tenant.to_string(), code, name});
    return id;
  }
  std::string expense(const std::string& total, const std::string& status = "approved") {
    // The category code ends in the first eight characters of a fresh UUID, so several expenses
    // seeded in one test do not share a code.
    const std::string cat = category("C-" + Uuid::new_v4().to_string().substr(0, 8), "General");
    const std::string id = Uuid::new_v4().to_string();
    // $4 fills both the subtotal and the total while the tax is '0', so the stored figures agree
    // for any total. The expense number takes the first eight characters of the id: an id starting
    // 3f2a9c10 gives EXP-3f2a9c10.
    exec(
        "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, category_id, "
        "payee_name, subtotal_amount, tax_amount, total_amount, status, created_by, version, "
        "created_at, updated_at) VALUES ($1, $2, 'EXP-' || substr($1, 1, 8), '2026-01-02', $3, "
        "'Landlord', $4, '0', $4, $5, $6, 0, '2026-01-01T00:00:00+00:00', "
        "'2026-01-01T00:00:00+00:00')",
        {id, tenant.to_string(), cat, total, status, user.to_string()});
    return id;
  }

  json customer(const std::string& name) { return new_customer(name); }

  // A request for a posted customer receipt in branch A.
  json receipt(const std::string& customer, const std::string& amount, json allocations,
               bool post = true) {
    // The branch is fixed to branch_a, so an order named in the allocations is normally seeded
    // there too.
    return {{"txType", "in"},
            {"txDate", "2026-02-01"},
            {"partyType", "customer"},
            {"partyId", customer},
            {"locationId", branch_a},
            {"amount", amount},
            {"method", "cash"},
            {"allocations", std::move(allocations)},
            {"post", post}};
  }
  static json allocation(const std::string& type, const std::string& id,
                         const std::string& amount) {
    return {{"appliesToType", type}, {"appliesToId", id}, {"amount", amount}};
  }

  // "<total allocated by posted transactions>" of an order, added exactly.
  std::string column(const std::string& sql, const std::vector<std::string>& params = {}) {
    // The query must name its result v.
    persistence::db::Values values;
    for (const auto& p : params) values.push_back(persistence::db::Value::text(p));
    const auto row = pool_->fetch_optional(sql, values);
    // A missing row and a NULL value both come back as "-", so a caller cannot tell the two apart.
    if (!row || row->is_null("v")) return "-";
    return row->text("v");
  }
};

}  // namespace ferrovane::testing
