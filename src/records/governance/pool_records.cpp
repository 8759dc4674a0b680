/*
 * Copies pools and pool periods from the domain types into the records the commands answer, and
 * turns member allocations both ways. Converting a period goes through to_records for its
 * allocations, and from_records is the way back. Figures are copied as they stand, and lists keep
 * their order.
 */
#include "records/governance/pool_records.hpp"

namespace ferrovane::records::governance {

InvestmentPoolRecord to_record(const domain::governance::ProfitPool& p) {
  InvestmentPoolRecord r;
  r.id = p.id;
  r.tenant_id = p.tenant_id;
  r.name = p.name;
  r.scope = p.scope;
  r.location_id = p.location_id;
  r.product_ids = p.product_ids;
  r.retained_percent = p.retained_percent;
  r.period = p.period;
  r.start_date = p.start_date;
  r.end_date = p.end_date;
  r.status = p.status;
  r.notes = p.notes;
  for (const auto& m : p.members)
    r.members.push_back(PoolMemberRecord{m.id, m.investment_id, m.share_percent});
  r.version = p.version;
  r.created_at = p.created_at;
  r.updated_at = p.updated_at;
  return r;
}

std::vector<PoolMemberAllocationRecord> to_records(
    const std::vector<domain::governance::PoolMemberAllocation>& allocations) {
  std::vector<PoolMemberAllocationRecord> out;
  out.reserve(allocations.size());
  // The braces fill the members by position. share_percent and amount are both Decimal, so
  // swapping them here or in either struct would still compile and mix up the figures.
  for (const auto& a : allocations)
    out.push_back({a.investment_id, a.share_percent, a.amount, a.ledger_entry_id});
  return out;
}

std::vector<domain::governance::PoolMemberAllocation> from_records(
    const std::vector<PoolMemberAllocationRecord>& allocations) {
  std::vector<domain::governance::PoolMemberAllocation> out;
  out.reserve(allocations.size());
  // Uses the same positions as to_records, so both loops have to change together.
  for (const auto& a : allocations)
    out.push_back({a.investment_id, a.share_percent, a.amount, a.ledger_entry_id});
  return out;
}

PoolPeriodRecord to_record(const domain::governance::PoolPeriod& p) {
  // Also filled by position, with eight Decimal values in a row from revenue to
  // distributable_amount: the order must match the struct's, because the compiler cannot tell them
  // apart.
  return PoolPeriodRecord{p.id,
                          p.pool_id,
                          p.pool_name,
                          p.period_start,
                          p.period_end,
                          p.revenue,
                          p.returns,
                          p.cogs,
                          p.returned_cost,
                          p.gross_profit,
                          p.retained_percent,
                          p.retained_amount,
                          p.distributable_amount,
                          p.computed_at,
                          to_records(p.allocations)};
}

}  // namespace ferrovane::records::governance
