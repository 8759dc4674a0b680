// The employee register's commands.
//
// Create and update apply the branch rule: a user bound to one branch may
// only name that branch ("FORBIDDEN", "You can only create records for your
// own branch."); a new employee of such a user without a location joins the
// branch, and an update without a location keeps the employee's own. Every
// failure is logged once as an ERROR event of the module's target with the
// field error = "[code]: message".
#pragma once

#include <memory>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/hr/employee_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::hr {

inline constexpr std::string_view kEmployeesTarget = "desktop_app_lib::commands::hr::employees";

Answer hr_list_employees(Engine&, const Call&, StatePtr state,
                         std::optional<std::string> location_id);
Answer hr_get_employee(Engine&, const Call&, StatePtr state, std::string id);
Answer hr_get_active_employees(Engine&, const Call&, StatePtr state,
                               std::optional<std::string> location_id);
Answer hr_create_employee(Engine&, const Call&, StatePtr state,
                          records::hr::CreateEmployeeRequest req);
Answer hr_update_employee(Engine&, const Call&, StatePtr state, std::string id,
                          records::hr::UpdateEmployeeRequest req);
Answer hr_delete_employee(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::hr
