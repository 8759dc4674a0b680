// What every finance use case works with: the storages, the audit log, the
// transaction provider, the caller's permission check, the clock and the ids.
#pragma once

#include <functional>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "persistence/finance/payroll_repository.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"

namespace ferrovane::application::finance {

// The caller's permission check (throws AccessError when the code is not held).
using PermissionCheck = std::function<void(std::string_view code)>;

struct FinanceServices {
  const persistence::finance::TransactionRepository& transaction_repo;
  const persistence::finance::ExpenseRepository& expenses;
  const persistence::finance::ExpenseCategoryRepository& categories;
  const persistence::finance::PayrollRepository& payroll;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

}  // namespace ferrovane::application::finance
