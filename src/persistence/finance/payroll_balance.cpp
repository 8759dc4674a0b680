#include "persistence/finance/payroll_balance.hpp"

#include <string>

#include "persistence/db/binders.hpp"
#include "persistence/finance/transaction_repository.hpp"

namespace ferrovane::persistence::finance {

std::optional<PayrollBalance> payroll_run_balance(db::Executor& tx,
                                                  const domain::shared::Uuid& tenant_id,
                                                  const domain::shared::Uuid& run_id) {
  const auto b = tx.backend();
  const std::string sql =
      "SELECT (SELECT " + joined_amounts(b, "pi.net_amount") +
      " FROM payroll_items pi WHERE pi.tenant_id = pr.tenant_id AND pi.payroll_run_id = pr.id AND "
      "pi.deleted_at IS NULL) AS owed, (SELECT " +
      joined_amounts(b, "ta.amount") +
      " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id "
      "= ta.transaction_id WHERE ta.tenant_id = pr.tenant_id AND ta.applies_to_type = 'payroll' "
      "AND ta.applies_to_id = pr.id AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND "
      "t.status = 'posted') AS paid FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.id = $2 "
      "AND pr.deleted_at IS NULL";
  auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, run_id)});
  if (!row) return std::nullopt;
  return PayrollBalance{sum_joined_amounts(row->optional_text("owed")),
                        sum_joined_amounts(row->optional_text("paid"))};
}

}  // namespace ferrovane::persistence::finance
