// Expenses and expense categories as the finance storage and the posting
// services see them, with the totals rule every stored expense obeys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"

namespace ferrovane::domain::finance {

enum class ExpenseStatus : std::uint8_t { Draft, Approved, Paid, Cancelled };
enum class ExpenseCategoryStatus : std::uint8_t { Active, Inactive };

std::string_view text_of(ExpenseStatus status);
std::string_view text_of(ExpenseCategoryStatus status);
// Stored texts read leniently: "approved", "paid", "cancelled" (else draft);
// exactly "inactive" (else active).
ExpenseStatus expense_status_from_text(std::string_view text);
ExpenseCategoryStatus expense_category_status_from_text(std::string_view text);

struct Expense {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<std::string> expense_number;
  std::string expense_date;
  std::optional<shared::Uuid> location_id;
  shared::Uuid category_id;
  std::optional<std::string> category_name;  // display only
  std::optional<std::string> payee_name;
  std::optional<std::string> payer_name;
  std::optional<std::string> description;
  std::optional<std::string> notes;
  std::optional<std::string> source_document_type;
  std::optional<shared::Uuid> source_document_id;
  shared::Decimal subtotal_amount;
  shared::Decimal tax_amount;
  shared::Decimal total_amount;
  shared::Decimal paid_amount;  // derived from posted payments, never stored
  ExpenseStatus status = ExpenseStatus::Draft;
  std::optional<shared::TxPaymentMethod> payment_method;
  shared::Uuid created_by;
  std::optional<shared::Uuid> approved_by;
  std::optional<shared::Timestamp> approved_at;
  std::optional<shared::Timestamp> paid_at;
  std::int64_t version = 0;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  std::optional<shared::Timestamp> deleted_at;
};

struct ExpenseCategory {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::string code;
  std::string name;
  ExpenseCategoryStatus status = ExpenseCategoryStatus::Active;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

namespace expense {

// Throws errors::DomainError Validation: "subtotal and tax must be
// non-negative", "total must be non-negative", "total_amount must equal
// subtotal_amount + tax_amount", in that order.
void validate_totals(const Expense& expense);
// Draft to approved or cancelled, approved to paid or cancelled, paid to
// cancelled; anything else throws errors::DomainError InvalidStatusTransition.
void ensure_status_transition(ExpenseStatus from, ExpenseStatus to);

}  // namespace expense

namespace expense_category {
// Throws errors::DomainError Validation: "category code must not be empty",
// then "category name must not be empty" (blank after trimming).
void validate(const ExpenseCategory& category);
}  // namespace expense_category

}  // namespace ferrovane::domain::finance
