/*
 * Computes base pay, overtime, commission and advance recovery purely from its arguments, keeping
 * no state between calls. plan_advance_recovery respects each advance's limit per period, and
 * compose_item_notes words such a plan for the item. settle_advance_deduction starts from the same
 * plan, then goes past the limits to place the rest of a given deduction. Recoveries name advances
 * by index, so a plan is valid only with the list it was made from, in the same order.
 */
#include "domain/finance/payroll_rules.hpp"

#include <algorithm>

namespace ferrovane::domain::finance::payroll {

namespace {

using shared::Decimal;

Decimal rate_of(const PayTerms& terms) {
  return terms.base_rate.value_or(Decimal());
}

// A missing, zero or negative day count falls back to 26, which keeps the divisor in the monthly
// formulas positive.
Decimal working_days(const PayTerms& terms) {
  if (terms.standard_working_days && *terms.standard_working_days > Decimal())
    return *terms.standard_working_days;
  return Decimal(26);
}

// Ties go to the even digit: 0.125 becomes 0.12 and 0.135 becomes 0.14.
Decimal round2(const Decimal& v) {
  return Decimal::round_half_even(v, 2);
}
Decimal round4(const Decimal& v) {
  return Decimal::round_half_even(v, 4);
}

// Plain notation without trailing fraction zeros: 1500.00 -> 1500, 0.50 -> 0.5.
std::string plain(const Decimal& v) {
  return Decimal::to_text(v.normalized());
}

}  // namespace

BasePay compute_base_pay(const PayTerms& terms, const std::optional<PeriodAttendance>& attendance) {
  const PeriodAttendance a = attendance.value_or(PeriodAttendance{});
  const Decimal rate = rate_of(terms);
  switch (terms.basis) {
    // Daily and hourly terms pay for attended time only, so their absence deduction stays zero.
    case PayBasis::Daily:
      return {round2(rate * a.present_days), Decimal()};
    case PayBasis::Hourly:
      return {round2(rate * a.total_hours), Decimal()};
    case PayBasis::Monthly:
      break;
  }
  const Decimal gross = round2(rate);
  Decimal deduction;
  // A rate of 2600 over 26 days with 2 absent days deducts 200. With 30 absent days the result
  // would be 3000, and the cap below holds it at the gross of 2600.
  if (a.absent_days > Decimal()) deduction = round2(rate / working_days(terms) * a.absent_days);
  return {gross, std::min(deduction, gross)};
}

Decimal compute_overtime_pay(const PayTerms& terms,
                             const std::optional<PeriodAttendance>& attendance) {
  const Decimal hours = attendance ? attendance->overtime_hours : Decimal();
  if (hours <= Decimal()) return Decimal();
  const Decimal rate = rate_of(terms);
  switch (terms.basis) {
    case PayBasis::Hourly:
      return round4(rate * hours);
    case PayBasis::Daily:
      return round4(rate / Decimal(8) * hours);
    case PayBasis::Monthly:
      break;
  }
  // Overtime is paid at the plain hourly rate of an eight-hour day: 2600 / 26 / 8 * 4 hours gives
  // 50. It keeps four places, where base pay keeps two.
  return round4(rate / working_days(terms) / Decimal(8) * hours);
}

std::vector<Recovery> plan_advance_recovery(const std::vector<OpenAdvance>& advances,
                                            const Decimal& available) {
  std::vector<Recovery> plan;
  Decimal remaining = available;
  // Earlier advances are served first. With 500 available, an advance of 300 limited to 100 gets
  // 100, and an unlimited one of 600 gets the other 400.
  for (std::size_t i = 0; i < advances.size(); ++i) {
    if (remaining <= Decimal()) break;
    const auto& a = advances[i];
    const Decimal limit =
        a.recovery_per_period ? std::min(*a.recovery_per_period, a.outstanding) : a.outstanding;
    // The floor at zero keeps a negative balance or limit from adding to what remains.
    const Decimal amount = std::max(std::min(limit, remaining), Decimal());
    if (amount > Decimal()) {
      plan.push_back({i, amount});
      remaining -= amount;
    }
  }
  return plan;
}

std::optional<std::string> compose_item_notes(const Decimal& absent_days,
                                              const Decimal& absence_deduction,
                                              const std::vector<OpenAdvance>& advances,
                                              const std::vector<Recovery>& plan,
                                              const Decimal& total_outstanding) {
  std::vector<std::string> parts;
  if (absence_deduction > Decimal()) {
    parts.push_back("Absent " + plain(absent_days) +
                    (absent_days == Decimal(1) ? " day: " : " days: ") +
                    plain(round2(absence_deduction)));
  }
  Decimal planned;
  for (const auto& r : plan) {
    parts.push_back("Advance " + advances[r.advance].advance_number + ": " +
                    plain(round2(r.amount)));
    planned += r.amount;
  }
  // What stays owed once the plan is taken; a total at or below the planned sum adds no note.
  const Decimal pending = total_outstanding - planned;
  if (pending > Decimal()) parts.push_back("Advance pending: " + plain(round2(pending)));
  if (parts.empty()) return std::nullopt;
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += " \u00B7 " + parts[i];
  return out;
}

Settlement settle_advance_deduction(const std::vector<OpenAdvance>& advances,
                                    const Decimal& deduction) {
  std::vector<Decimal> taken(advances.size());
  Decimal remaining = deduction;
  for (const auto& r : plan_advance_recovery(advances, deduction)) {
    taken[r.advance] = r.amount;
    remaining -= r.amount;
  }
  // Second pass, ignoring the limits. Take a deduction of 600 against balances of 300 (limit 100)
  // and 250 (limit 200): the plan takes 100 and 200, this pass adds 200 and 50, and 50 ends as
  // unrecovered.
  for (std::size_t i = 0; i < advances.size() && remaining > Decimal(); ++i) {
    const Decimal more = std::min(advances[i].outstanding - taken[i], remaining);
    if (more <= Decimal()) continue;
    taken[i] += more;
    remaining -= more;
  }
  Settlement s;
  // Rebuilding from the per-advance sums gives one recovery per advance, in list order, even when
  // both passes took from it.
  for (std::size_t i = 0; i < advances.size(); ++i)
    if (taken[i] > Decimal()) s.recoveries.push_back({i, taken[i]});
  s.unrecovered = std::max(remaining, Decimal());
  return s;
}

Decimal commission_total(const std::vector<CommissionAmount>& entries) {
  Decimal total;
  for (const auto& e : entries) total = e.clawback ? total - e.amount : total + e.amount;
  return total;
}

Decimal commission_for_run(const std::vector<CommissionAmount>& entries) {
  const Decimal total = commission_total(entries);
  // Clawbacks above the earned amounts give zero, not a negative commission.
  return total.is_negative() ? Decimal() : total;
}

std::optional<std::size_t> commission_entries_paid(const std::vector<CommissionAmount>& entries,
                                                   const Decimal& commission) {
  std::optional<std::size_t> found;
  Decimal sum;
  if (sum == commission) found = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    sum = entries[i].clawback ? sum - entries[i].amount : sum + entries[i].amount;
    // Later matches overwrite earlier ones, so the longest matching prefix wins. For 100, 50 and a
    // clawback of 50, a commission of 100 matches after one entry and again after three, giving 3;
    // 120 matches nowhere and gives nullopt.
    if (sum == commission) found = i + 1;
  }
  return found;
}

}  // namespace ferrovane::domain::finance::payroll
