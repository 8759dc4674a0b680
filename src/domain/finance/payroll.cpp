/*
 * Converts payroll states and payment methods from stored texts and enforces the rules on a run's
 * dates, an item's amounts and status moves. validate_line compares exact values and does no
 * rounding, so round_to_stored has to run before it when the rule must hold for the stored
 * amounts. The date comparisons work on plain text and depend on the strict form that check_date
 * demands.
 */
#include "domain/finance/payroll.hpp"

#include <array>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::finance {

using errors::DomainError;
using shared::Decimal;

namespace {

// The position of each text is the numeric value of its PayrollRunStatus, so both lists must
// change together.
constexpr std::array<std::string_view, 4> kStatusTexts = {"draft", "approved", "paid", "cancelled"};

[[noreturn]] void invalid(std::string text) {
  throw DomainError(DomainError::Variant::Validation, std::move(text));
}

void check_date(std::string_view field, const std::string& text) {
  // Writing the parsed date back and comparing it refuses any other spelling the parser might
  // accept. The failure test comes first because value() is read only after a successful parse.
  const auto parsed = shared::BusinessDate::parse(text);
  if (!parsed || parsed.value().to_text() != text)
    invalid(std::string(field) + " must be a date (YYYY-MM-DD): " + text);
}

}  // namespace

std::string_view text_of(PayrollRunStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)];
}

PayrollRunStatus payroll_status_from_text(std::string_view text) {
  if (text == "approved") return PayrollRunStatus::Approved;
  if (text == "paid") return PayrollRunStatus::Paid;
  if (text == "cancelled") return PayrollRunStatus::Cancelled;
  return PayrollRunStatus::Draft;
}

shared::PayrollPaymentMethod payroll_method_from_text(std::string_view text) {
  if (text == "bank") return shared::PayrollPaymentMethod::Bank;
  if (text == "other") return shared::PayrollPaymentMethod::Other;
  return shared::PayrollPaymentMethod::Cash;
}

namespace payroll {

void validate_period(const PayrollRun& run) {
  check_date("period_start", run.period_start);
  check_date("period_end", run.period_end);
  // The pay date is checked for form alone; it may fall before, inside or after the period.
  check_date("pay_date", run.pay_date);
  // Canonical date texts sort as the dates do.
  if (run.period_start > run.period_end) invalid("period_end must be on or after period_start");
}

void validate_line(const PayrollItem& item) {
  // The order here decides which negative amount is named when several are. The pointers refer
  // into the item, so nothing is copied.
  const std::array<std::pair<std::string_view, const Decimal*>, 7> amounts{{
      {"gross", &item.gross_amount},
      {"allowances", &item.allowances_amount},
      {"overtime", &item.overtime_amount},
      {"deductions", &item.deductions_amount},
      {"commission", &item.commission_amount},
      {"advance_deduction", &item.advance_deduction_amount},
      {"net", &item.net_amount},
  }};
  for (const auto& [name, amount] : amounts) {
    if (amount->is_negative()) invalid(std::string(name) + " must be non-negative");
  }
  // Checked sums: amounts near the decimal's limit fail here, never wrap.
  auto step = [](const shared::Result<Decimal>& r) {
    if (!r) invalid("an amount or quantity is out of range");
    return r.value();
  };
  // Additions come before subtractions, so a sum that leaves the range is refused even if the
  // deductions would bring it back. Gross 3000, allowances 200, overtime 150 and commission 50
  // reach 3400; deductions of 100 and an advance of 300 leave 3000.
  Decimal expected = step(Decimal::checked_add(item.gross_amount, item.allowances_amount));
  expected = step(Decimal::checked_add(expected, item.overtime_amount));
  expected = step(Decimal::checked_add(expected, item.commission_amount));
  expected = step(Decimal::checked_sub(expected, item.deductions_amount));
  expected = step(Decimal::checked_sub(expected, item.advance_deduction_amount));
  // Net is already known to be non-negative, so deductions larger than the earnings cannot pass:
  // the expected figure is then negative.
  if (item.net_amount != expected)
    invalid(
        "net_amount must equal gross + allowances + overtime + commission - deductions - "
        "advance_deduction");
}

void round_to_stored(PayrollItem& item) {
  // Each amount is rounded by itself and net is not recomputed. Gross and allowances of 0.00005
  // each become 0.0001, while their net of 0.0001 stays, so an equation that held before can fail
  // afterwards.
  for (Decimal* amount :
       {&item.gross_amount, &item.allowances_amount, &item.overtime_amount, &item.deductions_amount,
        &item.commission_amount, &item.advance_deduction_amount, &item.net_amount})
    *amount = stored_money(*amount);
}

void ensure_status_transition(PayrollRunStatus from, PayrollRunStatus to) {
  if (!shared::lifecycle::allows(shared::lifecycle::kPayrollRun, text_of(from), text_of(to)))
    throw DomainError(DomainError::Variant::InvalidStatusTransition, std::string(text_of(from)),
                      std::string(text_of(to)));
}

bool periods_overlap(std::string_view start_a, std::string_view end_a, std::string_view start_b,
                     std::string_view end_b) {
  // Needs canonical dates with each start no later than its end. A period ending 2024-01-31
  // overlaps one starting that day, but not one starting 2024-02-01.
  return start_a <= end_b && start_b <= end_a;
}

}  // namespace payroll

}  // namespace ferrovane::domain::finance
