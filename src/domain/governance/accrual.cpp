/*
 * Works out which accrual periods of an earning plan have closed, and what one period earns.
 * periods() turns date texts into from/to pairs; plan_period_amount() prices a period from the
 * plan, the principal and, where needs_base() says so, a sales base. The functions keep no state
 * between calls.
 */
#include "domain/governance/accrual.hpp"

#include <chrono>

#include "domain/shared/business_date.hpp"

namespace ferrovane::domain::governance::accrual {

namespace {

using shared::BusinessDate;
using shared::Decimal;

// Absent and unparseable text both give none.
std::optional<BusinessDate> accrual_day(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = BusinessDate::parse(*text);
  if (!parsed) return std::nullopt;
  return parsed.value();
}

// `months` calendar months after `from`, the day clamped to the target
// month's last day; none past the year 9999.
std::optional<BusinessDate> months_after(const BusinessDate& from, long long months) {
  // Counts months from year 0: November 2024 plus 3 is 24301, which gives year 2025, remainder 1,
  // so February.
  const long long index = static_cast<long long>(from.year()) * 12 + (from.month() - 1) + months;
  const long long year = index / 12;
  const unsigned month = static_cast<unsigned>(index % 12) + 1;
  if (year > 9999) return std::nullopt;
  const std::chrono::year_month_day_last last{std::chrono::year(static_cast<int>(year)) /
                                              std::chrono::month(month) / std::chrono::last};
  const unsigned day = std::min(from.day(), static_cast<unsigned>(last.day()));
  return BusinessDate(std::chrono::year_month_day(
      std::chrono::year(static_cast<int>(year)), std::chrono::month(month), std::chrono::day(day)));
}

}  // namespace

std::vector<AccrualPeriod> periods(PlanPeriod kind, const std::string& start_text,
                                   const std::optional<std::string>& end_text,
                                   const std::optional<std::string>& last_text,
                                   const std::string& as_of_text) {
  std::vector<AccrualPeriod> out;
  const auto start = accrual_day(start_text);
  const auto as_of = accrual_day(as_of_text);
  if (!start || !as_of) return out;
  const auto end = accrual_day(end_text);
  const auto last = accrual_day(last_text);
  // A custom plan has one period, start to end, due once as_of reaches the end; without an end
  // there is none.
  if (kind == PlanPeriod::Custom) {
    if (end && *as_of >= *end && (!last || *last < *end))
      out.push_back({start->to_text(), end->to_text()});
    return out;
  }
  const long long step = kind == PlanPeriod::Quarterly ? 3 : 1;
  for (int k = 0; k < kMaxPeriodSteps; ++k) {
    // Steps from the original start, not the previous period, so a clamped day recovers: 31
    // January, 29 February, 31 March.
    const auto from = months_after(*start, k * step);
    const auto next = months_after(*start, (k + 1) * step);
    if (!from || !next) break;
    // Both ends are inclusive: a monthly start on 15 January closes on 14 February.
    BusinessDate to = next->add_days(-1);
    if (end && *end < to) to = *end;
    // A period counts from its closing day on; the second test catches an end before the start.
    if (*as_of < to || (end && *end < *from)) break;
    // Periods up to `last` are skipped, but the loop goes on to later ones.
    if (!last || *last < to) out.push_back({from->to_text(), to.to_text()});
    if (end && *end < *next) break;
  }
  return out;
}

// Revenue 1000, returns 100, cost 600 and returned cost 60 give 900 - 540 = 360.
Decimal gross_profit(const PeriodSalesBase& b) {
  return (b.revenue - b.returns) - (b.cogs - b.returned_cost);
}

Decimal net_sales(const PeriodSalesBase& b) {
  return b.revenue - b.returns;
}

// Must agree with the branches of plan_period_amount() that give none without a base.
bool needs_base(const InvestmentEarningPlan& plan) {
  return plan.method == EarningMethod::ProfitShare ||
         (plan.method == EarningMethod::FixedAmount && plan.scope == PlanScope::Product);
}

// Expenses, payroll and units play no part in the comparison.
bool same_sales(const PeriodSalesBase& held, const PeriodSalesBase& now) {
  return held.revenue == now.revenue && held.returns == now.returns && held.cogs == now.cogs &&
         held.returned_cost == now.returned_cost;
}

// None means a needed input is missing, which differs from an amount of zero.
std::optional<Decimal> plan_period_amount(const InvestmentEarningPlan& plan,
                                          const Decimal& principal,
                                          const std::optional<PeriodSalesBase>& base) {
  const Decimal hundred(100);
  switch (plan.method) {
    case EarningMethod::ProfitShare: {
      if (!base || !plan.profit_share_percent) return std::nullopt;
      // Net sales stand unless the basis is Gross or Net. With gross profit 360, expenses 50 and
      // payroll 10, Net gives 300, and a 10 percent share is 30. A loss gives a negative amount.
      Decimal on = net_sales(*base);
      if (plan.profit_basis == ProfitBasis::Gross) on = gross_profit(*base);
      if (plan.profit_basis == ProfitBasis::Net)
        on = gross_profit(*base) - base->expenses - base->payroll;
      return on * *plan.profit_share_percent / hundred;
    }
    case EarningMethod::PercentPrincipal:
      if (!plan.rate_percent) return std::nullopt;
      return principal * *plan.rate_percent / hundred;
    case EarningMethod::FixedAmount:
      if (!plan.fixed_amount) return std::nullopt;
      // Outside product scope the amount is flat and needs no base.
      if (plan.scope != PlanScope::Product) return *plan.fixed_amount;
      if (!base) return std::nullopt;
      return base->units * *plan.fixed_amount;
  }
  return std::nullopt;
}

}  // namespace ferrovane::domain::governance::accrual
