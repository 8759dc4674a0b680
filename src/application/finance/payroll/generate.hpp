// Payroll runs built from the staff data: generating a draft for a period,
// and re-running a draft (its items rebuilt in place).
//
// One item per active employee of the run's branch (of every branch for a
// run of all branches; employees without a branch belong to runs of all
// branches only), leaving out employees already in another live,
// non-cancelled run whose period overlaps this one: such a period is
// already covered for them, so generating never makes a second payable run
// for it. The item of an employee (domain/finance/payroll_rules.hpp):
//   - base pay and absence deduction from the pay type, the rate and the
//     period's attendance; overtime at the plain hourly rate;
//   - commission: every unpaid commission entry, clawbacks subtracted;
//   - allowances: the bonus percentage of the employee's evaluation that
//     overlaps the period with the latest start, of the gross pay;
//   - advance deduction: the open salary advances, oldest first, each up to
//     its recovery per period, out of gross less absence deduction;
//   - net and notes (absence, each advance recovered, what stays pending).
// An item that breaks the line rule (clawbacks above the commission earned)
// fails the whole build, naming the employee. Building writes nothing: the
// advances and the commission entries are settled when the run is paid.
//
// Generating a period and branch that already has a draft re-runs that
// draft instead (its own pay date, notes and number kept). Re-running
// applies to drafts only; each employee keeps the id of their item.
#pragma once

#include <cstdint>

#include "application/finance/finance_services.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/hr/advance_repository.hpp"
#include "persistence/hr/attendance_repository.hpp"
#include "persistence/hr/employee_repository.hpp"
#include "persistence/hr/evaluation_repository.hpp"
#include "records/finance/payroll_records.hpp"

namespace ferrovane::application::finance::payroll {

inline constexpr std::string_view kGenerateAction = "payroll:generate";
inline constexpr std::string_view kRegenerateAction = "payroll:regenerate";

// Where a build reads the staff data (the handle the repositories run on).
struct StaffSources {
  persistence::db::Executor& db;
  const persistence::hr::EmployeeRepository& employees;
  const persistence::hr::AttendanceRepository& attendance;
  const persistence::hr::AdvanceRepository& advances;
  const persistence::hr::EvaluationRepository& evaluations;
};

// "payroll:create"; a matching draft is re-run under "payroll:update".
// Validation "no active employees to generate a payroll run", or "every
// active employee is already in a payroll run for this period".
records::finance::PayrollRunRecord generate(const FinanceServices& s, const StaffSources& staff,
                                            const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& user_id,
                                            const records::finance::GeneratePayrollRunRequest& r);
// "payroll:update"; Validation "only draft payroll runs can be re-run;
// current status: <status>"; Conflict "version mismatch or payroll run not
// found" for another version.
records::finance::PayrollRunRecord regenerate(const FinanceServices& s, const StaffSources& staff,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& user_id,
                                              const domain::shared::Uuid& id, std::int64_t version);

}  // namespace ferrovane::application::finance::payroll
