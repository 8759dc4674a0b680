/*
 * Turns expense and category states into their stored texts and back, and checks an expense's
 * totals, its status moves and a category's labels. The checks take their records as const and
 * either return or throw DomainError, so they never correct a value. A status move is judged on
 * the texts that text_of gives, which ties the text table here to the lifecycle table it is looked
 * up in.
 */
#include "domain/finance/expense.hpp"

#include <array>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::finance {

using errors::DomainError;

namespace {
// Indexed by the enum's numeric value, so the order must follow ExpenseStatus. The assertions
// below pin only Draft and Paid; Approved and Cancelled depend on care when either list changes.
constexpr std::array<std::string_view, 4> kExpenseStatusTexts = {"draft", "approved", "paid",
                                                                 "cancelled"};
// An expense is created a draft, or paid at once (a salary advance's payout,
// a payroll run's pay): the states the server judges a new one's moves from.
static_assert(kExpenseStatusTexts[static_cast<std::size_t>(ExpenseStatus::Draft)] ==
                  shared::lifecycle::kExpense.states.front() &&
              kExpenseStatusTexts[static_cast<std::size_t>(ExpenseStatus::Paid)] ==
                  foundation::kExpensePaid);

[[noreturn]] void invalid(const char* text) {
  throw DomainError(DomainError::Variant::Validation, std::string(text));
}
}  // namespace

std::string_view text_of(ExpenseStatus status) {
  return kExpenseStatusTexts[static_cast<std::size_t>(status)];
}

std::string_view text_of(ExpenseCategoryStatus status) {
  return status == ExpenseCategoryStatus::Inactive ? "inactive" : "active";
}

// Matching is exact, so "Paid" with a capital reads as Draft, as does an empty text; nothing is
// reported.
ExpenseStatus expense_status_from_text(std::string_view text) {
  if (text == "approved") return ExpenseStatus::Approved;
  if (text == "paid") return ExpenseStatus::Paid;
  if (text == "cancelled") return ExpenseStatus::Cancelled;
  return ExpenseStatus::Draft;
}

ExpenseCategoryStatus expense_category_status_from_text(std::string_view text) {
  return text == "inactive" ? ExpenseCategoryStatus::Inactive : ExpenseCategoryStatus::Active;
}

namespace expense {

void validate_totals(const Expense& e) {
  if (e.subtotal_amount.is_negative() || e.tax_amount.is_negative())
    invalid("subtotal and tax must be non-negative");
  if (e.total_amount.is_negative()) invalid("total must be non-negative");
  // The comparison has no tolerance: 100.00 plus 15.00 needs 115.00, and 115.01 is refused.
  if (e.total_amount != e.subtotal_amount + e.tax_amount)
    invalid("total_amount must equal subtotal_amount + tax_amount");
}

void ensure_status_transition(ExpenseStatus from, ExpenseStatus to) {
  if (!shared::lifecycle::allows(shared::lifecycle::kExpense, text_of(from), text_of(to)))
    throw DomainError(DomainError::Variant::InvalidStatusTransition, std::string(text_of(from)),
                      std::string(text_of(to)));
}

}  // namespace expense

namespace expense_category {

void validate(const ExpenseCategory& category) {
  // Trimming serves the test only: " A1 " passes and keeps its blanks in the record.
  if (shared::trim_white_space(category.code).empty()) invalid("category code must not be empty");
  if (shared::trim_white_space(category.name).empty()) invalid("category name must not be empty");
}

}  // namespace expense_category

}  // namespace ferrovane::domain::finance
