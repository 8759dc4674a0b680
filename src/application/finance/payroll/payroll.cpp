/*
 * Runs the hand-entry side of payroll: it builds a run's lines, checks them, writes them and moves
 * the run from draft to approved or cancelled. Lines become domain items already rounded, and the
 * line checks and the repository then work on those same items. Each writing path reads the run
 * back inside its transaction, so both the audit row and the answer show the stored state. A
 * failure leaves by exception before the commit. The overlap check at the end is shared: line
 * entry and approval both call it, on the run's period and its employees.
 */
#include "application/finance/payroll/payroll.hpp"

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "application/finance/payroll/payroll_internal.hpp"
#include "application/finance/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "records/record.hpp"

namespace ferrovane::application::finance::payroll {

namespace {

namespace df = domain::finance;
namespace rf = records::finance;
namespace pf = persistence::finance;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using persistence::db::Transaction;

constexpr std::string_view kItemResource = "payroll_item";

using detail::audit;
using detail::begin;
using detail::domain_rule;
using detail::invalid;
using detail::kRunResource;
using detail::require;
using detail::value_of;
using detail::who;

// The item of a line, its amounts as stored.
df::PayrollItem item_of(const rf::PayrollItemInput& line, const Uuid& tenant_id, const Uuid& run_id,
                        const Uuid& id, const Timestamp& now) {
  // The request's amounts go in unrounded and are rounded together at the end, so later checks see
  // what will be stored. With four places, half away from zero, a gross of 10.00005 is checked and
  // kept as 10.0001.
  df::PayrollItem item;
  item.id = id;
  item.tenant_id = tenant_id;
  item.payroll_run_id = run_id;
  item.user_id = line.user_id;
  item.gross_amount = line.gross_amount;
  item.allowances_amount = line.allowances_amount;
  item.overtime_amount = line.overtime_amount;
  item.deductions_amount = line.deductions_amount;
  item.advance_deduction_amount = line.advance_deduction_amount;
  item.net_amount = line.net_amount;
  item.notes = line.notes;
  item.created_at = now;
  item.updated_at = now;
  df::payroll::round_to_stored(item);
  return item;
}

// The items of the lines: an employee who had items takes their ids first
// come, first served; the rest get new ids.
std::vector<df::PayrollItem> build_items(const FinanceServices& s, const Uuid& tenant_id,
                                         const Uuid& run_id,
                                         const std::vector<rf::PayrollItemInput>& lines,
                                         const std::vector<df::PayrollItem>& existing) {
  // Ids are handed out in line order. If A had one item with id 1, the lines A, B, A get 1, a new
  // id and another new id; the second A is refused later by check_lines, not here.
  detail::ItemIds ids(existing);
  // Read once, so all items of one build carry the same time.
  const Timestamp now = s.clock.now();
  std::vector<df::PayrollItem> items;
  items.reserve(lines.size());
  for (const auto& line : lines) {
    const Uuid id = ids.take(line.user_id, s.ids);
    items.push_back(item_of(line, tenant_id, run_id, id, now));
  }
  return items;
}

// The rules of a run's lines that need the employees, each failure naming
// the employee (see payroll.hpp).
void check_lines(const FinanceServices& s, Transaction& tx, const df::PayrollRun& run,
                 const std::vector<df::PayrollItem>& items) {
  // All employees are fetched in one lookup before the loop, so a long run does not cost one query
  // per line.
  std::vector<Uuid> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.user_id);
  const auto employees = s.payroll.employees(tx, run.tenant_id, ids);
  std::unordered_set<Uuid> seen;
  // Lines are judged in request order and the first failure ends the check. Within a line the
  // order is existence, duplicate, branch, amounts; the later messages need the employee found by
  // the first step.
  for (const auto& item : items) {
    const auto found = employees.find(item.user_id);
    if (found == employees.end()) invalid("employee not found: " + item.user_id.to_string());
    const auto& employee = found->second;
    if (!seen.insert(item.user_id).second)
      invalid("employee " + who(employee) + " appears more than once in this payroll run");
    // Both sides are optional. A run without a branch skips this test, while an employee without a
    // branch compares unequal to any set branch and is refused with the second wording.
    if (run.location_id && employee.location_id != run.location_id)
      invalid("employee " + who(employee) +
              (employee.location_id ? " belongs to another branch than this payroll run"
                                    : " has no branch and can only be paid in a payroll run of "
                                      "all branches"));
    // The suffix is a temporary string passed as a view. It lives until this whole statement ends,
    // which covers the rule and its error message; domain_rule must not keep the view beyond the
    // call.
    domain_rule([&] { df::payroll::validate_line(item); }, " for employee " + who(employee));
  }
  detail::refuse_overlapping_runs(s, tx, run, items);
}

// One status move of a run in one transaction, audited with the run before and after.
template <class Check, class Moved>
PayrollRunRecord move_status(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                             const Uuid& id, std::int64_t version, std::string_view action,
                             df::PayrollRunStatus status, const pf::PayrollStatusChange& change,
                             Check&& check, Moved&& moved) {
  // The order matters: `stored` is read before the change because it is the audit's before value.
  // `check` can refuse before anything is written, and `moved` runs once set_status has accepted
  // the version and status. A throw from either skips the audit row and the commit.
  Transaction tx = begin(s);
  const df::PayrollRun stored = s.payroll.find_by_id(tx, tenant_id, id);
  check(stored);
  s.payroll.set_status(tx, tenant_id, id, version, status, change);
  moved(tx, stored);
  auto result = rf::to_dto(s.payroll.find_by_id(tx, tenant_id, id));
  audit(s, tx, tenant_id, user_id, action, kRunResource, id, value_of(rf::to_dto(stored)),
        value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

}  // namespace

PayrollRunRecord create(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const rf::CreatePayrollRunRequest& r) {
  require(s, kCreate);
  // Refused here because the per-line checks would pass an empty list without complaint.
  if (r.items.empty()) invalid("payroll run must include at least one line");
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
  // The period is checked before the transaction opens, so a bad one costs no database work.
  domain_rule([&] { df::payroll::validate_period(run); });
  // There are no earlier items to match, so every line gets a new id.
  const auto items = build_items(s, tenant_id, run.id, r.items, {});
  Transaction tx = begin(s);
  check_lines(s, tx, run, items);
  s.payroll.create(tx, run, items);
  // Read back rather than converted from `run`, which was built here without a run number.
  auto result = rf::to_dto(s.payroll.find_by_id(tx, tenant_id, run.id));
  audit(s, tx, tenant_id, user_id, kCreate, kRunResource, run.id, std::nullopt, value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

PayrollRunRecord update(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const rf::UpdatePayrollRunRequest& r) {
  require(s, kUpdate);
  if (r.items.empty()) invalid("payroll run must include at least one line");
  Transaction tx = begin(s);
  const df::PayrollRun stored = s.payroll.find_by_id(tx, tenant_id, r.id);
  // `stored` stays untouched as the audit's before value and the source of the item ids; only the
  // copy is edited. The new items travel separately, so the copy's own list is emptied.
  df::PayrollRun run = stored;
  run.items.clear();
  run.period_start = r.period_start;
  run.period_end = r.period_end;
  run.pay_date = r.pay_date;
  run.location_id = r.location_id;
  run.notes = r.notes;
  run.version = r.version;
  domain_rule([&] { df::payroll::validate_period(run); });
  const auto items = build_items(s, tenant_id, r.id, r.items, stored.items);
  // The overlap test inside uses the new period, not the stored one. Line errors are reported
  // ahead of the status and version errors below: a request with a negative amount on an approved
  // run is answered with the amount.
  check_lines(s, tx, run, items);
  if (stored.status != df::PayrollRunStatus::Draft)
    invalid("only draft payroll runs can be updated");
  if (stored.version != r.version)
    throw FinanceError(FinanceError::Variant::Conflict,
                       std::string("version mismatch or payroll run not found"));
  s.payroll.update(tx, run, items);
  auto result = rf::to_dto(s.payroll.find_by_id(tx, tenant_id, r.id));
  audit(s, tx, tenant_id, user_id, kUpdate, kRunResource, r.id, value_of(rf::to_dto(stored)),
        value_of(result));
  steps::commit<FinanceError>(tx);
  return result;
}

PayrollRunRecord update_item(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                             const rf::UpdatePayrollItemRequest& r) {
  require(s, kUpdate);
  Transaction tx = begin(s);
  const df::PayrollRun run = s.payroll.find_by_id(tx, tenant_id, r.payroll_run_id);
  if (run.status != df::PayrollRunStatus::Draft)
    invalid("payroll run must be in Draft status to edit items; current status: " +
            std::string(df::text_of(run.status)));
  // Points into run.items and is used again for the audit below, so `run` must stay alive and
  // unchanged until then. Searching only this run's items means an item id of another run is
  // answered as not found.
  const df::PayrollItem* stored = nullptr;
  for (const auto& item : run.items) {
    if (item.id == r.item_id) {
      stored = &item;
      break;
    }
  }
  if (stored == nullptr) throw FinanceError(FinanceError::Variant::PayrollRunNotFound);
  df::PayrollItem item = *stored;
  item.gross_amount = r.gross_amount;
  item.allowances_amount = r.allowances_amount;
  item.overtime_amount = r.overtime_amount;
  item.deductions_amount = r.deductions_amount;
  item.advance_deduction_amount = r.advance_deduction_amount;
  item.net_amount = r.net_amount;
  item.notes = r.notes;
  // The version the caller read replaces the stored one; this is the only place where it enters
  // the edit.
  item.version = r.item_version;
  item.updated_at = s.clock.now();
  df::payroll::round_to_stored(item);
  // The lookup only serves the error text. If the employee is no longer found, the suffix is empty
  // and the rule's failure is passed on without a name.
  const auto employees = s.payroll.employees(tx, tenant_id, {item.user_id});
  const auto employee = employees.find(item.user_id);
  const std::string suffix =
      employee == employees.end() ? std::string() : " for employee " + who(employee->second);
  domain_rule([&] { df::payroll::validate_line(item); }, suffix);
  s.payroll.update_item(tx, item);
  // Uses the run version read in this transaction, since the request brings a version for the item
  // only.
  s.payroll.touch(tx, tenant_id, run.id, run.version);
  const df::PayrollRun after = s.payroll.find_by_id(tx, tenant_id, run.id);
  nlohmann::json item_after;
  for (const auto& i : after.items)
    if (i.id == item.id) item_after = records::to_value(rf::to_dto(i));
  // The item before and after (only what changed is kept): a run's whole item
  // list twice over would make one edit's audit row as large as the run.
  audit(s, tx, tenant_id, user_id, kUpdateItemAction, kItemResource, item.id,
        records::to_value(rf::to_dto(*stored)), std::move(item_after));
  steps::commit<FinanceError>(tx);
  return rf::to_dto(after);
}

PayrollRunRecord approve(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                         const Uuid& id, std::int64_t version) {
  require(s, kApprove);
  const Timestamp now = s.clock.now();
  return move_status(
      s, tenant_id, user_id, id, version, kApprove, df::PayrollRunStatus::Approved,
      {.approved_by = user_id, .approved_at = now},
      [](const df::PayrollRun& run) {
        // Runs before set_status, so an empty run is reported as such even when the version sent
        // is stale.
        if (run.items.empty()) invalid("approve requires at least one payroll item");
      },
      [&](Transaction& tx, const df::PayrollRun& run) {
        // Runs after the status was set but before the commit, so a refusal here leaves the
        // approval uncommitted.
        detail::refuse_overlapping_runs(s, tx, run, run.items);
      });
}

PayrollRunRecord cancel(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const Uuid& id, std::int64_t version) {
  require(s, kUpdate);
  // The empty change carries no approver or approval time. A cancelled run no longer counts as
  // overlapping, so its employees can be entered in another run of the same period.
  return move_status(
      s, tenant_id, user_id, id, version, kCancelAction, df::PayrollRunStatus::Cancelled, {},
      [](const df::PayrollRun&) {}, [](Transaction&, const df::PayrollRun&) {});
}

void remove(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  require(s, kDelete);
  Transaction tx = begin(s);
  // Read before the delete, because the audit row has no after value and this is its only record
  // of the run.
  const df::PayrollRun stored = s.payroll.find_by_id(tx, tenant_id, id);
  s.payroll.soft_delete(tx, tenant_id, id, version);
  audit(s, tx, tenant_id, user_id, kDelete, kRunResource, id, value_of(rf::to_dto(stored)),
        std::nullopt);
  steps::commit<FinanceError>(tx);
}

std::optional<Uuid> run_location(const FinanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  Transaction tx = begin(s);
  // Nothing here calls `require`, so callers must do their own permission check before showing the
  // result to a user.
  const auto stored = s.payroll.find_run(tx, tenant_id, id);
  steps::commit<FinanceError>(tx);
  return stored.location_id;
}

PayrollRunRecord get(const FinanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  Transaction tx = begin(s);
  auto found = s.payroll.find_by_id(tx, tenant_id, id);
  steps::commit<FinanceError>(tx);
  return rf::to_dto(found);
}

PayrollRunRecord get(const FinanceServices& s, const Uuid& tenant_id, const Uuid& id,
                     const std::function<void(const rf::PayrollItemRecord&)>& item) {
  require(s, kRead);
  Transaction tx = begin(s);
  rf::PayrollItemRecord record;
  // One record is reused for all items, so the callback must copy what it wants to keep: the next
  // item overwrites it. The callback runs while the transaction is open, and an exception from it
  // skips the commit.
  const auto found = s.payroll.find_by_id(tx, tenant_id, id, [&](const df::PayrollItem& i) {
    record = rf::to_dto(i);
    item(record);
  });
  steps::commit<FinanceError>(tx);
  return rf::to_dto(found);
}

std::vector<PayrollRunRecord> list(const FinanceServices& s, const Uuid& tenant_id,
                                   const std::optional<Uuid>& location,
                                   const std::optional<Uuid>& employee) {
  require(s, kList);
  Transaction tx = begin(s);
  // The branch filter goes to both queries, so asking for one employee does not widen the list
  // beyond the branch.
  const auto found = employee ? s.payroll.list_for_employee(tx, tenant_id, *employee, location)
                              : s.payroll.list(tx, tenant_id, location);
  steps::commit<FinanceError>(tx);
  std::vector<PayrollRunRecord> out;
  out.reserve(found.size());
  for (const auto& run : found) out.push_back(rf::to_dto(run));
  return out;
}

namespace detail {

void refuse_overlapping_runs(const FinanceServices& s, Transaction& tx, const df::PayrollRun& run,
                             const std::vector<df::PayrollItem>& items) {
  // A set of this run's employees, so each row of the other runs is matched by one lookup. With no
  // items nothing matches and the check passes.
  std::unordered_set<Uuid> paid;
  for (const auto& item : items) paid.insert(item.user_id);
  for (const auto& other : s.payroll.employees_in_overlapping_runs(
           tx, run.tenant_id, run.id, run.period_start, run.period_end)) {
    if (!paid.contains(other.employee_id)) continue;
    // Looked up inside the loop, yet at most once, because `invalid` throws on the first match.
    // Approval gets here without check_lines, so the employee may be missing and the id then
    // stands in for the name, as the run id does for a missing run number.
    const auto found = s.payroll.employees(tx, run.tenant_id, {other.employee_id});
    const auto employee = found.find(other.employee_id);
    invalid("employee " +
            (employee == found.end() ? other.employee_id.to_string() : who(employee->second)) +
            " is already in payroll run " + other.run_number.value_or(other.run_id.to_string()) +
            " (" + other.period_start + " to " + other.period_end +
            "), whose period overlaps this one");
  }
}

}  // namespace detail

}  // namespace ferrovane::application::finance::payroll
