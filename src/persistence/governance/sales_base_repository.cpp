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

}  // namespace

std::vector<domain::governance::PeriodSalesBase> period_bases(
    db::Executor& tx, const domain::shared::Uuid& tenant_id, domain::governance::PlanScope scope,
    const std::optional<domain::shared::Uuid>& location_id,
    const std::vector<domain::shared::Uuid>& product_ids,
    const std::vector<domain::governance::AccrualPeriod>& periods) {
  using domain::governance::PlanScope;
  const auto zero = domain::shared::Decimal::rescale(domain::shared::Decimal(), 4);
  std::vector<domain::governance::PeriodSalesBase> out(
      periods.size(),
      domain::governance::PeriodSalesBase{zero, zero, zero, zero, zero, zero, zero});
  if (periods.empty() || (scope == PlanScope::Location && !location_id) ||
      (scope == PlanScope::Product && product_ids.empty()))
    return out;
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
    throw GovernanceError(e.variant() == domain::errors::CustomerProgramsError::Variant::Validation
                              ? GovernanceError::Variant::Validation
                              : GovernanceError::Variant::Repository,
                          e.payload().empty() ? e.message() : e.payload_text());
  }
  std::sort(days.begin(), days.end(),
            [](const pnl::PnlDay& a, const pnl::PnlDay& b) { return a.date < b.date; });
  for (std::size_t i = 0; i < periods.size(); ++i) {
    auto at =
        std::lower_bound(days.begin(), days.end(), periods[i].start,
                         [](const pnl::PnlDay& d, const std::string& day) { return d.date < day; });
    for (; at != days.end() && at->date <= periods[i].end; ++at) add_base_day(out[i], at->totals);
  }
  return out;
}

}  // namespace ferrovane::persistence::governance
