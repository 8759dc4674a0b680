// What the allocation checks read of a payroll run: what it owes (the
// shares of its live items its allocation rule declares, their net pay) and
// what live posted transactions have paid on it through live allocations,
// both added exactly.
#pragma once

#include <optional>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::finance {

struct PayrollBalance {
  domain::shared::Decimal net_total;
  domain::shared::Decimal paid_amount;
};

// The live run's balance, or nothing when there is no such run. Throws db::Error.
std::optional<PayrollBalance> payroll_run_balance(db::Executor& tx,
                                                  const domain::shared::Uuid& tenant_id,
                                                  const domain::shared::Uuid& run_id);

}  // namespace ferrovane::persistence::finance
