// The payroll_runs and payroll_items tables as the payroll use cases read and
// write them, and what those use cases ask of the employees.
//
// Every run read carries its paid amount (the live allocations of live
// posted transactions that apply to it, added exactly here, never by SQL
// SUM) and the figures of its live items (count, gross and net totals,
// likewise added here). A read of one run holds its items too; the list
// holds none (its figures come from one correlated read per run), and the
// list of one employee's runs holds only that employee's items.
//
// Every operation runs on the executor it is given and never begins or
// commits. Failures are FinanceError: PayrollRunNotFound (a missing run, or
// a missing item of a run), Conflict with the operation's text,
// Validation ("validation failed: " + the rule's text, or the draft guards),
// InvalidStatusTransition, and Repository with the database text. Amounts
// are written as stored money (four places, half away from zero).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/finance/payroll.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row_stream.hpp"

namespace ferrovane::persistence::finance {

// What a status change writes along with the status; absent values keep the stored ones.
struct PayrollStatusChange {
  std::optional<std::string> run_number;
  std::optional<domain::shared::Uuid> approved_by;
  std::optional<domain::shared::Timestamp> approved_at;
};

// An employee as a payroll line names it.
struct PayrollEmployee {
  domain::shared::Uuid id;
  std::string code;
  std::string full_name;
  std::optional<domain::shared::Uuid> location_id;
};

// One employee's item in another live, non-cancelled run.
struct PayrollEmployeeRun {
  domain::shared::Uuid employee_id;
  domain::shared::Uuid run_id;
  std::optional<std::string> run_number;
  std::string period_start;
  std::string period_end;
};

class PayrollRepository {
 public:
  explicit PayrollRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The live run without its items (no figures either); PayrollRunNotFound without one.
  domain::finance::PayrollRun find_run(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                       const domain::shared::Uuid& id) const;
  // The live run with its live items (by creation, then id); PayrollRunNotFound without one.
  domain::finance::PayrollRun find_by_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& id) const;
  // The same run with its figures, its items handed to `item` in that order
  // as they are read (one item object reused between them) instead of kept:
  // the run returned holds none.
  domain::finance::PayrollRun find_by_id(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& id,
      const std::function<void(const domain::finance::PayrollItem&)>& item) const;
  // The live runs, newest period first (then newest number), without items;
  // with a location, only that location's runs.
  std::vector<domain::finance::PayrollRun> list(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& location_id) const;
  // The live runs holding a live item of the employee, each with only that
  // employee's items, in the order of `list`.
  std::vector<domain::finance::PayrollRun> list_for_employee(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& employee_id,
      const std::optional<domain::shared::Uuid>& location_id) const;

  // The live draft of exactly this period and branch (none: the run of all
  // branches), the first by number when there are several: its id and version.
  struct DraftRef {
    domain::shared::Uuid id;
    std::int64_t version = 0;
  };
  std::optional<DraftRef> find_matching_draft(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, const std::string& period_start,
      const std::string& period_end, const std::optional<domain::shared::Uuid>& location_id) const;

  // Checks the period, that there are items and every item's rule; draws the
  // "payroll" number when the run has none; inserts the run and its items at
  // version 0.
  void create(db::Executor& tx, const domain::finance::PayrollRun& run,
              const std::vector<domain::finance::PayrollItem>& items) const;
  // Checks the period, that the run is a draft and every item's rule; writes
  // the run where its stored version is the run's (version + 1), then makes
  // its live items equal to `items`: an item whose id is stored is rewritten
  // (version + 1, its created_at kept), a new one inserted at version 0, a
  // stored one left out soft-deleted (version + 1). Returns the new version.
  std::int64_t update(db::Executor& tx, const domain::finance::PayrollRun& run,
                      const std::vector<domain::finance::PayrollItem>& items) const;
  // Rewrites one live item's amounts and notes where its stored version is
  // the item's (version + 1); PayrollRunNotFound without the item, Conflict
  // "version mismatch" for another version.
  void update_item(db::Executor& tx, const domain::finance::PayrollItem& item) const;
  // Raises the run's version (an item of it changed) where it is still `expected_version`.
  void touch(db::Executor& tx, const domain::shared::Uuid& tenant_id,
             const domain::shared::Uuid& id, std::int64_t expected_version) const;
  // Checks the version and the transition, draws a number on approval when
  // there is none, and writes the status.
  void set_status(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                  const domain::shared::Uuid& id, std::int64_t expected_version,
                  domain::finance::PayrollRunStatus status,
                  const PayrollStatusChange& change) const;
  // Soft-deletes a draft (version + 1); its items stay as they are.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

  // The tenant's live employees among `ids`, by id.
  std::unordered_map<domain::shared::Uuid, PayrollEmployee> employees(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::vector<domain::shared::Uuid>& ids) const;
  // The live items of live, non-cancelled runs other than `except_run` whose
  // period shares a day with [period_start, period_end].
  std::vector<PayrollEmployeeRun> employees_in_overlapping_runs(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& except_run, const std::string& period_start,
      const std::string& period_end) const;

 private:
  const domain::shared::Clock& clock_;
};

// The position of every column of a payroll_items row, found once per
// statement; payment_method and notes may be absent (read as NULL).
struct PayrollItemColumns {
  explicit PayrollItemColumns(const db::RowView& row);
  std::size_t id, tenant_id, payroll_run_id, user_id, gross_amount, allowances_amount,
      overtime_amount, deductions_amount, commission_amount, advance_deduction_amount, net_amount;
  std::optional<std::size_t> payment_method;
  std::size_t paid_at;
  std::optional<std::size_t> notes;
  std::size_t version, deleted_at, created_at, updated_at;
};
// Reads the row into `item`, every field written (its notes' buffer reused).
void read_payroll_item(const db::RowView& row, const PayrollItemColumns& at,
                       domain::finance::PayrollItem& item);
domain::finance::PayrollItem payroll_item_from_row(const db::Row& row);

}  // namespace ferrovane::persistence::finance
