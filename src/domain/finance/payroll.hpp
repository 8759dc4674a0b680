// Payroll runs and their items, with the rules every stored run obeys.
//
// A run's life:
//
//   draft --approve (payroll:approve)--> approved --pay (payroll:update)--> paid
//     |  \                                  |
//     |   `--cancel (payroll:update)--------+--> cancelled
//     `--delete (payroll:delete): soft-deleted
//
//   ensure_status_transition allows draft -> approved, draft -> cancelled,
//   approved -> paid and approved -> cancelled; nothing leads out of paid or
//   cancelled, and no status moves to itself. A refused move is
//   errors::DomainError InvalidStatusTransition (stored text, requested text).
//
// Only drafts change: their period, pay date, branch, notes and item list
// (update), or one item's amounts and notes (item edit). Approving draws the
// run number when the run has none; money moves only when a run is paid.
// Approving and paying are refused while one of the run's employees is also
// in another live, not cancelled run whose period overlaps it
// (application/finance/payroll).
//
// Item rules (validate_line), on the amounts as stored (four places, half
// away from zero): each of gross, allowances, overtime, deductions,
// commission, advance_deduction and net is zero or more, in that order; then
//   net = gross + allowances + overtime + commission - deductions - advance_deduction
// exactly, by value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/finance_vocabularies.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::finance {

enum class PayrollRunStatus : std::uint8_t { Draft, Approved, Paid, Cancelled };

std::string_view text_of(PayrollRunStatus status);
// Stored texts read leniently: "approved", "paid", "cancelled"; anything else is draft.
PayrollRunStatus payroll_status_from_text(std::string_view text);
// "bank" and "other" as themselves, any other text as cash.
shared::PayrollPaymentMethod payroll_method_from_text(std::string_view text);

struct PayrollItem {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid payroll_run_id;
  shared::Uuid user_id;  // the employee paid
  shared::Decimal gross_amount;
  shared::Decimal allowances_amount;
  shared::Decimal overtime_amount;
  shared::Decimal deductions_amount;
  shared::Decimal commission_amount;
  shared::Decimal advance_deduction_amount;
  shared::Decimal net_amount;
  std::optional<shared::PayrollPaymentMethod> payment_method;
  std::optional<shared::Timestamp> paid_at;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

// The figures of a run's live items, added exactly.
struct PayrollTotals {
  std::int64_t item_count = 0;
  shared::Decimal gross_total;
  shared::Decimal net_total;
};

struct PayrollRun {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<std::string> run_number;
  std::string period_start;  // "%Y-%m-%d"
  std::string period_end;
  std::string pay_date;
  std::optional<shared::Uuid> location_id;
  PayrollRunStatus status = PayrollRunStatus::Draft;
  std::optional<std::string> notes;
  shared::Uuid created_by;
  std::optional<shared::Uuid> approved_by;
  std::optional<shared::Timestamp> approved_at;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  shared::Decimal paid_amount;  // live allocations of live posted transactions, never stored
  PayrollTotals totals;         // of all its live items, whatever `items` holds
  std::vector<PayrollItem> items;
};

namespace payroll {

// Each throws errors::DomainError Validation with the rule's text.

// "<field> must be a date (YYYY-MM-DD): <text>" for a text that is not a
// calendar date in that exact form; then "period_end must be on or after
// period_start".
void validate_period(const PayrollRun& run);
// "<name> must be non-negative" for the first negative amount, then the net
// equation ("net_amount must equal gross + allowances + overtime + commission
// - deductions - advance_deduction").
void validate_line(const PayrollItem& item);
// Every amount of the item as stored (four places, half away from zero).
void round_to_stored(PayrollItem& item);
void ensure_status_transition(PayrollRunStatus from, PayrollRunStatus to);

// Whether two periods (inclusive, "%Y-%m-%d" texts) share a day.
bool periods_overlap(std::string_view start_a, std::string_view end_a, std::string_view start_b,
                     std::string_view end_b);

}  // namespace payroll

}  // namespace ferrovane::domain::finance
