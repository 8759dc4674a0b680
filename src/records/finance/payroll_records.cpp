/*
 * Copies payroll runs and their items from the domain types into the records that commands answer
 * with, member by member and with no arithmetic; the run overload calls the item overload for each
 * item it holds.
 */
#include "records/finance/payroll_records.hpp"

namespace ferrovane::records::finance {

PayrollItemRecord to_dto(const domain::finance::PayrollItem& i) {
  PayrollItemRecord r;
  r.id = i.id;
  r.user_id = i.user_id;
  r.gross_amount = i.gross_amount;
  r.allowances_amount = i.allowances_amount;
  r.overtime_amount = i.overtime_amount;
  r.deductions_amount = i.deductions_amount;
  r.commission_amount = i.commission_amount;
  r.advance_deduction_amount = i.advance_deduction_amount;
  r.net_amount = i.net_amount;
  r.payment_method = i.payment_method;
  r.paid_at = i.paid_at;
  r.notes = i.notes;
  r.version = i.version;
  r.created_at = i.created_at;
  r.updated_at = i.updated_at;
  return r;
}

PayrollRunRecord to_dto(const domain::finance::PayrollRun& run) {
  PayrollRunRecord r;
  r.id = run.id;
  r.run_number = run.run_number;
  r.period_start = run.period_start;
  r.period_end = run.period_end;
  r.pay_date = run.pay_date;
  r.location_id = run.location_id;
  r.paid_amount = run.paid_amount;
  r.status = run.status;
  r.notes = run.notes;
  r.created_by = run.created_by;
  r.approved_by = run.approved_by;
  r.approved_at = run.approved_at;
  r.version = run.version;
  r.created_at = run.created_at;
  r.updated_at = run.updated_at;
  // The count and sums come from the run's totals, not from the items vector, so a run with a
  // total of 12 items and an empty vector still gives item_count 12 and no item records.
  r.item_count = run.totals.item_count;
  r.total_gross = run.totals.gross_total;
  r.total_net = run.totals.net_total;
  r.items.reserve(run.items.size());
  for (const auto& item : run.items) r.items.push_back(to_dto(item));
  return r;
}

}  // namespace ferrovane::records::finance
