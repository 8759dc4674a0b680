// What an accrual run computes without the database: the periods of a plan
// or pool still to accrue, and what one plan earns in one period.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/governance/plan.hpp"
#include "domain/shared/decimal.hpp"

namespace ferrovane::domain::governance {

// The profit-and-loss figures of one period for a plan's or pool's scope.
struct PeriodSalesBase {
  shared::Decimal revenue;
  shared::Decimal returns;
  shared::Decimal cogs;
  shared::Decimal returned_cost;
  shared::Decimal expenses;
  shared::Decimal payroll;
  shared::Decimal units;
};

struct AccrualPeriod {
  std::string start;  // "%Y-%m-%d", both days included
  std::string end;
  friend bool operator==(const AccrualPeriod&, const AccrualPeriod&) = default;
};

namespace accrual {

inline constexpr int kMaxPeriodSteps = 1200;

// The periods that have ended by `as_of` and end after `last_accrued_end`,
// oldest first. Monthly and quarterly periods do not drift: period k starts
// at the start plus k steps, its day clamped from the start's own day (a
// start on 31 January gives 28 February, then 31 March); each ends the day
// before the next starts, the last one on the end date. A custom period is
// the whole plan, once it has ended. At most kMaxPeriodSteps steps from the
// start; an unreadable start or as-of date gives none, an unreadable end or
// last accrued end counts as absent.
std::vector<AccrualPeriod> periods(PlanPeriod kind, const std::string& start,
                                   const std::optional<std::string>& end,
                                   const std::optional<std::string>& last_accrued_end,
                                   const std::string& as_of);

// (revenue - returns) - (cogs - returned_cost)
shared::Decimal gross_profit(const PeriodSalesBase& base);
// revenue - returns
shared::Decimal net_sales(const PeriodSalesBase& base);
// Whether the plan's amount reads the period's sales figures.
bool needs_base(const InvestmentEarningPlan& plan);
// Whether two readings of a period's figures give a pool the same gross
// profit base: their revenue, returns, cost of goods and returned cost, the
// figures a pool period keeps, compared by value.
bool same_sales(const PeriodSalesBase& held, const PeriodSalesBase& now);
// What the plan earns in one period, unrounded; none when the value its
// method needs (or the base it needs) is absent.
std::optional<shared::Decimal> plan_period_amount(const InvestmentEarningPlan& plan,
                                                  const shared::Decimal& principal,
                                                  const std::optional<PeriodSalesBase>& base);

}  // namespace accrual

}  // namespace ferrovane::domain::governance
