// The payroll commands: hand entry, generation from the staff data, the
// run's life cycle and its payment.
//
// The writes run in one write transaction (command_write.hpp): each runs its
// use case of application/finance/payroll, which checks its own permission;
// the write records every changed row in the outbox before the commit (the
// run, every item the change created, rewrote or removed, the new audit
// rows), each on the version it had before; a deleted run goes out as a
// delete. Creating and replacing a run apply the
// user's branch to the request's location first ("FORBIDDEN", "You can only
// create records for your own branch."); the list shows a branch-bound user
// that branch's runs only. Every failure is logged once as an ERROR event of
// the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/finance/payroll_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::finance {

inline constexpr std::string_view kPayrollTarget = "desktop_app_lib::commands::finance::payroll";

// With "employeeId", the runs holding that employee with only that employee's items.
Answer finance_list_payroll_runs(Engine&, const Call&, StatePtr state,
                                 std::optional<std::string> location_id,
                                 std::optional<std::string> employee_id);
Answer finance_get_payroll_run(Engine&, const Call&, StatePtr state, std::string id);
Answer finance_create_payroll_run(Engine&, const Call&, StatePtr state,
                                  records::finance::CreatePayrollRunRequest req);
Answer finance_update_payroll_run(Engine&, const Call&, StatePtr state,
                                  records::finance::UpdatePayrollRunRequest req);
Answer finance_update_payroll_item(Engine&, const Call&, StatePtr state,
                                   records::finance::UpdatePayrollItemRequest req);
Answer finance_approve_payroll_run(Engine&, const Call&, StatePtr state, std::string id,
                                   std::int64_t version);
Answer finance_cancel_payroll_run(Engine&, const Call&, StatePtr state, std::string id,
                                  std::int64_t version);
// Builds a draft from the staff data (or re-runs the matching draft); the
// request's location is settled by the caller's branch first.
Answer finance_generate_payroll_run(Engine&, const Call&, StatePtr state,
                                    records::finance::GeneratePayrollRunRequest req);
Answer finance_regenerate_payroll_run(Engine&, const Call&, StatePtr state, std::string id,
                                      std::int64_t version);
// The expense, its transaction and allocation, the advances recovered and
// the commission linked are captured with the run, like every changed row.
Answer finance_pay_payroll_run(Engine&, const Call&, StatePtr state, std::string id,
                               std::int64_t version);
Answer finance_delete_payroll_run(Engine&, const Call&, StatePtr state, std::string id,
                                  std::int64_t version);

}  // namespace ferrovane::desktop::commands::finance
