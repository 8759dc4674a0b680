#include "application/governance/cap_table.hpp"

#include <unordered_map>

#include "application/governance/investors.hpp"
#include "domain/governance/holdings.hpp"

namespace ferrovane::application::governance::cap_table {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::shared::Decimal;

}  // namespace

rg::CapTableOverview overview(const GovernanceServices& s, const domain::shared::Uuid& tenant_id) {
  steps::require(s, investors::kList);
  auto tx = steps::begin_read(s);
  const auto classes = s.share_classes.list(tx, tenant_id);
  const auto holders = s.holders.list(tx, tenant_id);
  const auto transactions = s.equity_transactions.list(tx, tenant_id);
  steps::commit(tx);

  const dg::EquityHoldings holdings(classes, transactions);
  rg::CapTableOverview out;
  out.total_equity_issued = holdings.total();
  std::unordered_map<std::string, std::uint64_t> holders_by_class_name;
  for (const auto& h : holders) {
    const auto stake = holdings.stake(h.id);
    if (!stake) continue;
    rg::CapTableHolder row;
    row.id = h.id;
    row.investor_id = h.investor_id;
    row.code = h.code;
    row.name = h.name;
    row.holder_type = h.holder_type;
    row.is_cofounder = h.is_cofounder;
    row.status = h.status;
    row.share_class = stake->class_name.value_or("Unknown");
    row.shares_held = stake->shares_held;
    row.equity_percent = stake->equity_percent.value_or(Decimal());
    row.value = stake->value;
    out.latest_valuation = Decimal::add(out.latest_valuation, row.value);
    ++holders_by_class_name[row.share_class];
    out.holders.push_back(std::move(row));
  }
  out.shareholder_count = out.holders.size();
  out.share_classes.reserve(classes.size());
  for (const auto& c : classes) {
    const auto count = holders_by_class_name.find(c.name);
    out.share_classes.push_back(
        rg::CapTableShareClass{c.id, c.name, holdings.issued(c.id),
                               count == holders_by_class_name.end() ? 0 : count->second});
  }
  out.equity_transactions.reserve(transactions.size());
  for (const auto& t : transactions) out.equity_transactions.push_back(rg::to_record(t));
  return out;
}

rg::CapTableExport export_table(const GovernanceServices& s,
                                const domain::shared::Uuid& tenant_id) {
  auto table = overview(s, tenant_id);
  return rg::CapTableExport{s.clock.now(), tenant_id, std::move(table)};
}

}  // namespace ferrovane::application::governance::cap_table
