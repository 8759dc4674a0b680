// The salary advance use cases: pay one out, cancel it, read and list them.
//
// Paying out stores the advance (outstanding, nothing recovered, a drawn
// "advance" number), books the payout as a paid "SAL-ADV" expense with its
// posted money-out transaction and links that expense, all in one
// transaction. Cancelling is allowed only while nothing is recovered
// (status outstanding and outstanding amount equal to the amount); it
// cancels the expense and reverses its transaction in the same transaction.
// Failures are HrError; permission first, as in every use case.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/hr/advance_repository.hpp"
#include "records/hr/advance_records.hpp"

namespace ferrovane::application::hr::advances {

inline constexpr std::string_view kRead = "advance:read";
inline constexpr std::string_view kCreate = "advance:create";
inline constexpr std::string_view kCancel = domain::foundation::kAdvanceCancel;

struct AdvanceServices {
  const persistence::hr::AdvanceRepository& advances;
  const persistence::finance::TransactionRepository& transaction_repo;
  const persistence::finance::ExpenseRepository& expenses;
  const persistence::finance::ExpenseCategoryRepository& categories;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

using records::hr::SalaryAdvanceRecord;

// The advance as created (version 0, expense linked) and the category of its expense.
struct CreatedAdvance {
  SalaryAdvanceRecord advance;
  domain::shared::Uuid category_id;
};

// Validation "advance amount must be greater than zero"; "invalid
// advance_date: <text>" for a date that is neither a business date nor an
// RFC 3339 date-time.
CreatedAdvance create(const AdvanceServices& s, const domain::shared::Uuid& tenant_id,
                      const domain::shared::Uuid& user_id,
                      const records::hr::CreateAdvanceRequest& request);
// Conflict "advance version mismatch: expected <v> but found <stored>";
// Validation "advance can only be cancelled before any recovery is posted".
// Returns the advance as stored after the cancellation.
SalaryAdvanceRecord cancel(const AdvanceServices& s, const domain::shared::Uuid& tenant_id,
                           const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
                           std::int64_t version);
SalaryAdvanceRecord get(const AdvanceServices& s, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& id);
// The advance as stored, read ahead of its cancellation (for the payments it
// will reverse): needs the cancel permission only, not the read permission.
SalaryAdvanceRecord find_for_cancel(const AdvanceServices& s, const domain::shared::Uuid& tenant_id,
                                    const domain::shared::Uuid& id);
std::vector<SalaryAdvanceRecord> list(const AdvanceServices& s,
                                      const domain::shared::Uuid& tenant_id);

}  // namespace ferrovane::application::hr::advances
