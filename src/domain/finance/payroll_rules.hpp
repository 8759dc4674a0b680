// The pay rules of a generated payroll item, pure functions of the staff data
// of one employee and one period, and the rules a payment settles an item by.
//
// Building an item (see application/finance/payroll/generate.hpp):
//   gross, absence deduction   compute_base_pay
//   overtime                   compute_overtime_pay (four places, no premium)
//   advance deduction          plan_advance_recovery over gross - deduction
//   commission                 the unpaid entries, clawbacks negative
//   allowances                 gross x bonus percentage / 100, two places
//   net                        gross - deduction + overtime + commission
//                              + allowances - advance deduction
//   notes                      compose_item_notes
// Rounding is half to even; every result has at most four places, so the
// item is stored as computed.
//
// Paying an item (application/finance/payroll/pay.hpp) settles what was
// built: settle_advance_deduction spreads the item's advance deduction over
// the employee's open advances as the plan did, and commission_entries_paid
// finds the unpaid entries whose signed sum the item carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::finance::payroll {

enum class PayBasis : std::uint8_t { Monthly, Daily, Hourly };

// What an employee is paid on.
struct PayTerms {
  PayBasis basis = PayBasis::Monthly;
  std::optional<shared::Decimal> base_rate;              // none: 0
  std::optional<shared::Decimal> standard_working_days;  // none or 0 and below: 26
};

// An employee's attendance over the period; a half day counts 0.5 present and 0.5 absent.
struct PeriodAttendance {
  shared::Decimal present_days;
  shared::Decimal absent_days;
  shared::Decimal total_hours;
  shared::Decimal overtime_hours;
};

struct BasePay {
  shared::Decimal gross;
  shared::Decimal absence_deduction;
};

// Daily: rate x present days; hourly: rate x hours; both two places, no
// deduction. Monthly: the rate at two places, less (rate / working days) x
// absent days at two places, the deduction never above the gross.
BasePay compute_base_pay(const PayTerms& terms, const std::optional<PeriodAttendance>& attendance);
// Overtime hours at the plain hourly rate (daily rate / 8; monthly rate /
// working days / 8), four places; 0 without overtime.
shared::Decimal compute_overtime_pay(const PayTerms& terms,
                                     const std::optional<PeriodAttendance>& attendance);

// An open salary advance of the employee, in recovery order (oldest first).
struct OpenAdvance {
  shared::Uuid id;
  std::string advance_number;
  shared::Decimal outstanding;
  std::optional<shared::Decimal> recovery_per_period;  // none: up to the whole outstanding
};

// The amount taken from advances[advance]; always above zero.
struct Recovery {
  std::size_t advance = 0;
  shared::Decimal amount;
};

// Walks the advances in order while something of `available` is left, each
// giving the smaller of what is left and its limit (the recovery per period
// when set, never more than the outstanding amount).
std::vector<Recovery> plan_advance_recovery(const std::vector<OpenAdvance>& advances,
                                            const shared::Decimal& available);

// "Absent <days> day|days: <deduction>", then "Advance <number>: <amount>"
// per recovery, then "Advance pending: <rest>" when some outstanding amount
// stays; joined with " · ", numbers without trailing zeros. None without parts.
std::optional<std::string> compose_item_notes(const shared::Decimal& absent_days,
                                              const shared::Decimal& absence_deduction,
                                              const std::vector<OpenAdvance>& advances,
                                              const std::vector<Recovery>& plan,
                                              const shared::Decimal& total_outstanding);

// The recoveries that settle `deduction` against the advances as they are
// now: the plan first (per-period limits kept, so an unchanged item recovers
// exactly what its notes say), then what is still owed from each advance's
// remaining outstanding amount, oldest first. `unrecovered` is what the
// advances could not cover.
struct Settlement {
  std::vector<Recovery> recoveries;  // at most one per advance, in advance order
  shared::Decimal unrecovered;
};
Settlement settle_advance_deduction(const std::vector<OpenAdvance>& advances,
                                    const shared::Decimal& deduction);

// One unpaid commission entry, in earning order.
struct CommissionAmount {
  shared::Decimal amount;  // as stored, never negative
  bool clawback = false;
};
// The signed sum of the entries (clawbacks subtract).
shared::Decimal commission_total(const std::vector<CommissionAmount>& entries);
// What a run pays of the entries: their signed sum, or zero when clawbacks
// written after earlier pay outweigh what is earned. The entries then stay
// unpaid, and what they owe is netted against later earnings.
shared::Decimal commission_for_run(const std::vector<CommissionAmount>& entries);
// How many entries, from the first, add up (signed) to `commission`: the
// longest such run, so entries that cancel out are settled with the rest.
// None when no run of the entries adds up to it (entries changed since the
// item was built).
std::optional<std::size_t> commission_entries_paid(const std::vector<CommissionAmount>& entries,
                                                   const shared::Decimal& commission);

}  // namespace ferrovane::domain::finance::payroll
