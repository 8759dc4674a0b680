/*
 * Reads one live payroll run in a single statement and returns what it owes and what has been paid
 * on it. Two subqueries bring the amounts back as joined text, and sum_joined_amounts adds them
 * here instead of in SQL. The item table, parent column and amount column come from the payroll
 * allocation rule, while the tenant and run ids go in as parameters.
 */
#include "persistence/finance/payroll_balance.hpp"

#include <string>

#include "domain/finance/transaction.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/finance/transaction_repository.hpp"

namespace ferrovane::persistence::finance {

std::optional<PayrollBalance> payroll_run_balance(db::Executor& tx,
                                                  const domain::shared::Uuid& tenant_id,
                                                  const domain::shared::Uuid& run_id) {
  const auto b = tx.backend();
  // What the run owes, as its allocation rule declares it for the server's
  // check of a push too: the declared share of each of its live items.
  using domain::shared::AllocationKind;
  const auto& rule = domain::finance::transaction::allocation_rule(AllocationKind::Payroll);
  const std::string items(rule.items.table);
  const std::string kind(domain::shared::to_text(AllocationKind::Payroll));
  // Two separate subqueries, not one join: with 3 items and 2 payments a join would give 6 rows
  // and count amounts more than once.
  const std::string sql =
      "SELECT (SELECT " + joined_amounts(b, "pi." + std::string(rule.items.amount)) + " FROM " +
      items + " pi WHERE pi.tenant_id = pr.tenant_id AND pi." + std::string(rule.items.parent) +
      " = pr.id AND pi.deleted_at IS NULL) AS owed, (SELECT " + joined_amounts(b, "ta.amount") +
      " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id "
      "= ta.transaction_id WHERE ta.tenant_id = pr.tenant_id AND ta.applies_to_type = '" +
      kind +
      "' AND ta.applies_to_id = pr.id AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND "
      "t.status = 'posted') AS paid FROM " +
      std::string(rule.table) +
      " pr WHERE pr.tenant_id = $1 AND pr.id = $2 AND pr.deleted_at IS NULL";
  auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, run_id)});
  // A run with no items or payments still gives a row, so no row means no live run.
  if (!row) return std::nullopt;
  return PayrollBalance{sum_joined_amounts(row->optional_text("owed")),
                        sum_joined_amounts(row->optional_text("paid"))};
}

}  // namespace ferrovane::persistence::finance
