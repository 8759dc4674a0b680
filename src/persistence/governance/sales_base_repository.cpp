/*
 * Works out the sales figures that accrual periods are based on. Both public functions widen their
 * periods to one date range, ask the profit-and-loss report for daily totals over it, and then add
 * up the days of each period in memory. Results keep the order of the periods or asks passed in,
 * and a period without days gets zeros.
 */
#include "persistence/governance/sales_base_repository.hpp"

#include <algorithm>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/reporting/pnl.hpp"

namespace ferrovane::persistence::governance {

namespace {

namespace pnl = reporting::pnl;
using domain::errors::GovernanceError;

void add_base_day(domain::governance::PeriodSalesBase& b, const pnl::PnlTotals& t) {
  b.revenue += t.revenue;
  b.returns += t.returns;
  b.cogs += t.cogs;
  b.returned_cost += t.returned_cost;
  b.expenses += t.expenses;
  b.payroll += t.payroll;
  b.units += t.units;
}

// The zeros are rescaled to 4 places instead of using a plain Decimal. A count of 0 gives an empty
// vector.
std::vector<domain::governance::PeriodSalesBase> zero_period_bases(std::size_t n) {
  const auto zero = domain::shared::Decimal::rescale(domain::shared::Decimal(), 4);
  return std::vector<domain::governance::PeriodSalesBase>(
      n, domain::governance::PeriodSalesBase{zero, zero, zero, zero, zero, zero, zero});
}

// Each period's figures summed from the days it holds.
std::vector<domain::governance::PeriodSalesBase> period_bases_from_days(
    std::vector<pnl::PnlDay> days, const std::vector<domain::governance::AccrualPeriod>& periods) {
  auto out = zero_period_bases(periods.size());
  std::sort(days.begin(), days.end(),
            [](const pnl::PnlDay& a, const pnl::PnlDay& b) { return a.date < b.date; });
  // Both ends of a period are included: with days 04, 05, 07 and 08, a period from 05 to 07 adds
  // 05 and 07. Dates are compared as text, so they need a form that sorts by time. Each period
  // searches afresh, so overlapping periods both count a shared day.
  for (std::size_t i = 0; i < periods.size(); ++i) {
    auto at =
        std::lower_bound(days.begin(), days.end(), periods[i].start,
                         [](const pnl::PnlDay& d, const std::string& day) { return d.date < day; });
    for (; at != days.end() && at->date <= periods[i].end; ++at) add_base_day(out[i], at->totals);
  }
  return out;
}

// Validation stays Validation and every other variant becomes Repository. The payload is preferred
// as text, with the message used when it is empty.
[[noreturn]] void rethrow_as_governance(const domain::errors::CustomerProgramsError& e) {
  throw GovernanceError(e.variant() == domain::errors::CustomerProgramsError::Variant::Validation
                            ? GovernanceError::Variant::Validation
                            : GovernanceError::Variant::Repository,
                        e.payload().empty() ? e.message() : e.payload_text());
}

}  // namespace

std::vector<std::vector<domain::governance::PeriodSalesBase>> branch_period_bases(
    db::Executor& tx, const domain::shared::Uuid& tenant_id, const std::vector<BranchAsk>& asks) {
  std::vector<std::vector<domain::governance::PeriodSalesBase>> out;
  std::string from, to;
  for (const auto& ask : asks)
    for (const auto& p : ask.periods) {
      // An empty string means no bound yet. Periods of days 1 to 10 and 20 to 30 lead to one read
      // of 1 to 30.
      if (from.empty() || p.start < from) from = p.start;
      if (to.empty() || p.end > to) to = p.end;
    }
  // No ask has a period, so there is no range to query; each ask still gets its own entry, here an
  // empty one.
  if (from.empty()) {
    for (const auto& ask : asks) out.push_back(zero_period_bases(ask.periods.size()));
    return out;
  }
  pnl::PnlBranchDays days;
  try {
    days = pnl::pnl_by_day_and_location(tx, tx.backend(), tenant_id, from, to);
  } catch (const domain::errors::CustomerProgramsError& e) {
    rethrow_as_governance(e);
  }
  for (const auto& ask : asks) {
    // An ask without a location takes the tenant-wide days.
    if (!ask.location_id) {
      out.push_back(period_bases_from_days(days.tenant, ask.periods));
      continue;
    }
    // A location missing from the report had no days in the range, which means zeros and not an
    // error.
    const auto at = days.by_location.find(ask.location_id->to_string());
    out.push_back(at == days.by_location.end() ? zero_period_bases(ask.periods.size())
                                               : period_bases_from_days(at->second, ask.periods));
  }
  return out;
}

std::vector<domain::governance::PeriodSalesBase> period_bases(
    db::Executor& tx, const domain::shared::Uuid& tenant_id, domain::governance::PlanScope scope,
    const std::optional<domain::shared::Uuid>& location_id,
    const std::vector<domain::shared::Uuid>& product_ids,
    const std::vector<domain::governance::AccrualPeriod>& periods) {
  using domain::governance::PlanScope;
  // A location scope without a location, or a product scope without products, would leave the
  // filter with nothing to narrow by, so it yields zeros instead. The empty check also protects
  // the front() calls below.
  if (periods.empty() || (scope == PlanScope::Location && !location_id) ||
      (scope == PlanScope::Product && product_ids.empty()))
    return zero_period_bases(periods.size());
  std::string from = periods.front().start, to = periods.front().end;
  for (const auto& p : periods) {
    from = std::min(from, p.start);
    to = std::max(to, p.end);
  }
  pnl::PnlFilter filter;
  if (scope == PlanScope::Location) filter.location_id = location_id;
  if (scope == PlanScope::Product) filter.product_ids = product_ids;
  std::vector<pnl::PnlDay> days;
  try {
    days = pnl::pnl_by_day(tx, tx.backend(), tenant_id, from, to, filter);
  } catch (const domain::errors::CustomerProgramsError& e) {
    rethrow_as_governance(e);
  }
  return period_bases_from_days(std::move(days), periods);
}

}  // namespace ferrovane::persistence::governance
