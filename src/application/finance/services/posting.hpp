// The services that post the money side of other documents into finance,
// inside the caller's open transaction (they never commit):
//
//   - sync_expense_transaction: the one posted money-out transaction that
//     mirrors a paid expense, reversed when the expense leaves the paid state;
//   - sync_charge_expenses: one draft expense per sales-order charge billed
//     to the company, kept equal to the charge while it is a draft;
//   - post_advance_expense / cancel_advance_expense: a salary advance booked
//     as a paid expense with its mirror, and cancelled with it;
//   - ensure_expense_category: a category found by code, created on first use.
//
// Records they make carry a marker in their notes ("auto_from_expense:",
// "auto_from_sales_order_charge:", "auto_from_salary_advance:").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/finance/expense.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::application::finance::services {

// What the posters work with: the storages, the caller's open transaction,
// the clock and the id source.
struct PostingContext {
  persistence::db::Executor& tx;
  const persistence::finance::TransactionRepository& transactions;
  const persistence::finance::ExpenseRepository& expenses;
  const persistence::finance::ExpenseCategoryRepository& categories;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// The document a mirror transaction's allocation names.
struct AllocationTarget {
  std::string applies_to_type;
  domain::shared::Uuid applies_to_id;
};

inline constexpr std::string_view kExpenseMarker = "auto_from_expense:";
inline constexpr std::string_view kChargeMarker = "auto_from_sales_order_charge:";
inline constexpr std::string_view kAdvanceMarker = "auto_from_salary_advance:";

// Paid and without mirror: creates the posted "out" transaction (referencing
// the expense, one allocation to `target` when given). Paid with a mirror:
// adds the target's allocation when missing. Not paid: reverses a posted
// mirror. Throws FinanceError (Validation for a paid expense whose total is
// not above zero, and whatever the storage refuses).
void sync_expense_transaction(const PostingContext& c, const domain::shared::Uuid& tenant_id,
                              const domain::shared::Uuid& user_id,
                              const domain::finance::Expense& expense,
                              const std::optional<AllocationTarget>& target);

// The notes of a mirror: "<label>: <detail> (auto_from_expense:<label>)",
// label the expense number (else "Expense"), detail the trimmed description,
// else the trimmed payee, else left out with its ": ".
std::string mirror_notes(const domain::finance::Expense& expense);

// Payee and description of a charge's expense, from its label and kind.
std::pair<std::string, std::string> party_label(const std::optional<std::string>& label,
                                                domain::shared::ChargeKind kind);

// The code and name of the category of the charges' expenses.
inline constexpr std::string_view kFreightCategoryCode = "DELIVERY_FREIGHT";
inline constexpr std::string_view kFreightCategoryName = "Delivery Freight";

// Keeps one DELIVERY_FREIGHT expense per company-billed charge (not
// round-off); the category is found, or created (active, "Delivery
// Freight") in the caller's transaction when the tenant has none yet.
// Throws TradingError: Conflict "linked expense <id> is <status>; reverse it
// before removing the charge", Repository with a finance error's text.
void sync_charge_expenses(const PostingContext& c, const domain::shared::Uuid& tenant_id,
                          const domain::shared::Uuid& created_by,
                          const std::vector<records::trading::SalesOrderChargeRecord>& charges,
                          const std::vector<domain::shared::Uuid>& removed_charge_ids,
                          const std::optional<domain::shared::Uuid>& location_id);

// The id of the live category with `code` (whatever its name and status),
// created active with `name` when there is none. Throws FinanceError.
domain::shared::Uuid ensure_expense_category(const PostingContext& c,
                                             const domain::shared::Uuid& tenant_id,
                                             std::string_view code, std::string_view name);

// A paid SAL-ADV expense of the advance with its mirror; returns its id.
// Throws HrError Repository with the finance error's text.
domain::shared::Uuid post_advance_expense(
    const PostingContext& c, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& created_by, const domain::shared::Decimal& amount,
    std::string_view advance_label, const std::optional<std::string>& employee_name,
    std::string_view payment_method, std::string_view expense_date);
// Cancels the advance's expense (a missing or already cancelled one is left
// alone) and with it reverses its mirror. Throws HrError Repository.
void cancel_advance_expense(const PostingContext& c, const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& expense_id);

}  // namespace ferrovane::application::finance::services
