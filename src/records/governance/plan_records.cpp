/*
 * Converts the domain's earning plan into the record the commands answer, by copying member by
 * member with no checks or computing.
 */
#include "records/governance/plan_records.hpp"

namespace ferrovane::records::governance {

InvestmentPlanRecord to_record(const domain::governance::InvestmentEarningPlan& p) {
  // warnings is the only member not assigned below, so it comes back empty and a caller with
  // warnings adds them to the returned record.
  InvestmentPlanRecord r;
  r.id = p.id;
  r.investment_id = p.investment_id;
  r.method = p.method;
  r.period = p.period;
  r.scope = p.scope;
  r.location_id = p.location_id;
  r.profit_basis = p.profit_basis;
  r.profit_share_percent = p.profit_share_percent;
  r.rate_percent = p.rate_percent;
  r.fixed_amount = p.fixed_amount;
  r.display_name = p.display_name;
  r.target_amount = p.target_amount;
  r.notes = p.notes;
  r.start_date = p.start_date;
  r.end_date = p.end_date;
  r.status = p.status;
  r.version = p.version;
  r.created_at = p.created_at;
  r.updated_at = p.updated_at;
  r.product_ids = p.product_ids;
  return r;
}

}  // namespace ferrovane::records::governance
