/*
 * Builds the pay items of a payroll run from staff records and stores them with the run. Both
 * entry points check the permission, open a transaction, call build_payroll_items, write the run,
 * read it back, add an audit row and commit. The builder first settles which employees are paid,
 * then loads their attendance, advances, commission entries and bonuses in bulk, and only then
 * computes item by item. An exception at any step leaves before the commit. When a draft already
 * matches the period and branch, generate closes its own transaction and hands over to regenerate,
 * which opens another.
 */
#include "application/finance/payroll/generate.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "application/finance/payroll/payroll.hpp"
#include "application/finance/payroll/payroll_internal.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/payroll.hpp"
#include "domain/finance/payroll_rules.hpp"
#include "persistence/trading/commission_entries.hpp"

namespace ferrovane::application::finance::payroll {

namespace {

namespace df = domain::finance;
namespace dp = domain::finance::payroll;
namespace rf = records::finance;
namespace rh = records::hr;
using domain::errors::FinanceError;
using domain::errors::HrError;
using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using persistence::db::Transaction;

using detail::invalid;

// A staff read's failure as the payroll use cases report it.
template <class Read>
decltype(auto) staff_read(Read&& read) {
  try {
    return read();
  } catch (const HrError& e) {
    // Keeps the mapping to FinanceError::from, while a trading failure below always becomes
    // Repository with its message. Other exceptions pass through unchanged.
    throw FinanceError::from(e);
  } catch (const TradingError& e) {
    throw FinanceError(FinanceError::Variant::Repository, e.message());
  }
}

// Monthly shares the return after the switch, so a value outside the three cases is also paid as
// monthly.
dp::PayBasis basis_of(rh::PayType type) {
  switch (type) {
    case rh::PayType::Daily:
      return dp::PayBasis::Daily;
    case rh::PayType::Hourly:
      return dp::PayBasis::Hourly;
    case rh::PayType::Monthly:
      break;
  }
  return dp::PayBasis::Monthly;
}

// What a build is for: the run, its period and branch, and its stored items.
struct BuildFor {
  Uuid tenant_id;
  Uuid run_id;
  std::string period_start;
  std::string period_end;
  std::optional<Uuid> location_id;
  // Null for a first build. Otherwise it must outlive the build call, as only the pointer is held.
  const std::vector<df::PayrollItem>* stored = nullptr;  // ids to keep, per employee
};

// The items of the run, in the employees' order (code, then full name).
std::vector<df::PayrollItem> build_payroll_items(const FinanceServices& s,
                                                 const StaffSources& staff, Transaction& tx,
                                                 const BuildFor& b, const Timestamp& now) {
  const auto employees = staff_read([&] { return staff.employees.list(b.tenant_id); });
  std::unordered_set<Uuid> covered;
  // The run's own id goes into the query so that a re-run is not blocked by the items it already
  // has.
  for (const auto& other : s.payroll.employees_in_overlapping_runs(tx, b.tenant_id, b.run_id,
                                                                   b.period_start, b.period_end))
    covered.insert(other.employee_id);

  // Points into employees, which therefore must stay alive and unchanged until the items are
  // built. ids holds the same people in the same order for the bulk reads.
  std::vector<const rh::EmployeeRecord*> paid;
  std::vector<Uuid> ids;
  bool any_active = false;
  for (const auto& e : employees) {
    // An employee without a branch holds an empty optional, which differs from any set branch, so
    // a branch run skips them.
    if (b.location_id && e.location_id != b.location_id) continue;
    if (e.status != rh::EmployeeStatus::Active) continue;
    // Set before the overlap test, so the two refusals below stay distinct: with three active
    // employees all covered, the second message is raised, not the first.
    any_active = true;
    if (covered.contains(e.id)) continue;
    paid.push_back(&e);
    ids.push_back(e.id);
  }
  if (!any_active) invalid("no active employees to generate a payroll run");
  if (paid.empty())
    invalid("every active employee is already in a payroll run whose period overlaps this one");

  std::unordered_map<Uuid, dp::PeriodAttendance> attendance;
  for (const auto& row : staff_read([&] {
         return staff.attendance.period_summary(b.tenant_id, b.period_start, b.period_end);
       }))
    attendance.emplace(row.employee_id, dp::PeriodAttendance{row.present_days, row.absent_days,
                                                             row.total_hours, row.overtime_hours});
  auto advances =
      staff_read([&] { return staff.advances.open_by_employees(staff.db, b.tenant_id, ids); });
  auto commissions = staff_read(
      [&] { return persistence::trading::unpaid_commission_entries(staff.db, b.tenant_id, ids); });
  const auto bonuses = staff_read([&] {
    return staff.evaluations.bonus_percentages(b.tenant_id, b.period_start, b.period_end);
  });

  detail::ItemIds item_ids(b.stored != nullptr ? *b.stored : std::vector<df::PayrollItem>{});
  std::vector<df::PayrollItem> items;
  items.reserve(paid.size());
  for (const rh::EmployeeRecord* e : paid) {
    const dp::PayTerms terms{basis_of(e->pay_type), e->base_rate, e->standard_working_days};
    // Stays empty when the employee has no attendance row, which the pay rules receive as such
    // rather than as zero days.
    std::optional<dp::PeriodAttendance> period;
    if (auto found = attendance.find(e->id); found != attendance.end()) period = found->second;
    const auto base = dp::compute_base_pay(terms, period);
    const Decimal overtime = dp::compute_overtime_pay(terms, period);
    // The ceiling for advance recovery. Overtime, commission and allowances are left out, so
    // advances are not recovered from them.
    const Decimal available = base.gross - base.absence_deduction;

    std::vector<dp::OpenAdvance> open;
    // Sums the full balances, not the planned recoveries, so the notes can tell what remains
    // pending.
    Decimal outstanding;
    if (auto found = advances.find(e->id); found != advances.end()) {
      for (const auto& a : found->second) {
        open.push_back({a.id, a.advance_number, a.outstanding_amount, a.recovery_per_period});
        outstanding += a.outstanding_amount;
      }
    }
    const auto plan = dp::plan_advance_recovery(open, available);
    Decimal planned;
    for (const auto& r : plan) planned += r.amount;
    // Rounded once on the sum, not per advance, so rounding differences do not add up.
    const Decimal advance_deduction = Decimal::round_half_even(planned, 4);

    std::vector<dp::CommissionAmount> entries;
    if (auto found = commissions.find(e->id); found != commissions.end()) {
      for (const auto& c : found->second)
        entries.push_back(
            {c.amount, c.entry_type == domain::trading::CommissionEntryType::Clawback});
    }
    const Decimal commission = dp::commission_for_run(entries);
    Decimal allowances;
    // With a gross of 1234.50 and a bonus of 5, the result is 61.725, which half-even rounding
    // stores as 61.72. Without a bonus entry the allowance stays zero.
    if (auto found = bonuses.find(e->id); found != bonuses.end())
      allowances = Decimal::round_half_even(base.gross * found->second / Decimal(100), 2);

    df::PayrollItem item;
    item.id = item_ids.take(e->id, s.ids);
    item.tenant_id = b.tenant_id;
    item.payroll_run_id = b.run_id;
    // Holds the employee's id, not a login's; paying a run finds the advances and commission
    // entries by this field.
    item.user_id = e->id;
    item.gross_amount = base.gross;
    item.allowances_amount = allowances;
    item.overtime_amount = overtime;
    item.deductions_amount = base.absence_deduction;
    item.commission_amount = commission;
    item.advance_deduction_amount = advance_deduction;
    // For example, gross 3000 less absence 200 gives 2800 available; plus overtime 100, commission
    // 50 and allowances 150, less an advance of 500, the net is 2600.
    item.net_amount = available + overtime + commission + allowances - advance_deduction;
    item.notes = dp::compose_item_notes(period ? period->absent_days : Decimal(),
                                        base.absence_deduction, open, plan, outstanding);
    item.created_at = now;
    item.updated_at = now;
    // Every figure has four places at most: stored as computed.
    df::payroll::round_to_stored(item);
    // Runs after the rounding, so the rule judges the same figures that are stored.
    detail::domain_rule([&] { df::payroll::validate_line(item); },
                        " for employee " + detail::who(e->code, e->full_name));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

rf::PayrollRunRecord generate(const FinanceServices& s, const StaffSources& staff,
                              const Uuid& tenant_id, const Uuid& user_id,
                              const rf::GeneratePayrollRunRequest& r) {
  detail::require(s, kCreate);
  const Timestamp now = s.clock.now();
  df::PayrollRun run;
  run.id = s.ids.new_v7();
  run.tenant_id = tenant_id;
  run.period_start = r.period_start;
  run.period_end = r.period_end;
  run.pay_date = r.pay_date;
  run.location_id = r.location_id;
  run.notes = r.notes;
  run.created_by = user_id;
  run.created_at = now;
  run.updated_at = now;
  // Checked before the transaction opens, so a bad period costs no database work.
  detail::domain_rule([&] { df::payroll::validate_period(run); });

  Transaction tx = detail::begin(s);
  if (const auto draft = s.payroll.find_matching_draft(tx, tenant_id, run.period_start,
                                                       run.period_end, run.location_id)) {
    // Ends this transaction before regenerate begins its own. If the draft changes in between, the
    // version passed along no longer matches and regenerate reports a Conflict.
    detail::commit(tx);
    return regenerate(s, staff, tenant_id, user_id, draft->id, draft->version);
  }
  const auto items = build_payroll_items(
      s, staff, tx, {tenant_id, run.id, run.period_start, run.period_end, run.location_id, nullptr},
      now);
  s.payroll.create(tx, run, items);
  auto result = rf::to_dto(s.payroll.find_by_id(tx, tenant_id, run.id));
  detail::audit(s, tx, tenant_id, user_id, kGenerateAction, detail::kRunResource, run.id,
                std::nullopt, detail::value_of(result));
  detail::commit(tx);
  return result;
}

rf::PayrollRunRecord regenerate(const FinanceServices& s, const StaffSources& staff,
                                const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                                std::int64_t version) {
  detail::require(s, kUpdate);
  Transaction tx = detail::begin(s);
  const df::PayrollRun stored = s.payroll.find_by_id(tx, tenant_id, id);
  // The status is tested before the version, so a stale request on a run that has left draft gets
  // the status message.
  if (stored.status != df::PayrollRunStatus::Draft)
    invalid("only draft payroll runs can be re-run; current status: " +
            std::string(df::text_of(stored.status)));
  if (stored.version != version)
    throw FinanceError(FinanceError::Variant::Conflict,
                       std::string("version mismatch or payroll run not found"));
  const Timestamp now = s.clock.now();
  const auto items = build_payroll_items(
      s, staff, tx,
      {tenant_id, id, stored.period_start, stored.period_end, stored.location_id, &stored.items},
      now);
  // A copy, because stored must keep the old state for the audit row's before value.
  df::PayrollRun run = stored;
  // The new items travel as a separate argument, so the old ones are dropped from the run.
  run.items.clear();
  run.version = version;
  run.updated_at = now;
  s.payroll.update(tx, run, items);
  auto result = rf::to_dto(s.payroll.find_by_id(tx, tenant_id, id));
  detail::audit(s, tx, tenant_id, user_id, kRegenerateAction, detail::kRunResource, id,
                detail::value_of(rf::to_dto(stored)), detail::value_of(result));
  detail::commit(tx);
  return result;
}

}  // namespace ferrovane::application::finance::payroll
