// The attendance commands. Reads need "attendance:read", the three writes
// "attendance:manage"; none applies a branch scope (attendance is
// tenant-wide). The writes record, before their commit, each written row on
// the version it had before the change and its audit rows; the delete works
// on the id in its stored form, whatever standard form it was sent in. Every
// failure is logged once as an ERROR event of the module's target with the
// field error = "[code]: message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/hr/attendance_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::hr {

inline constexpr std::string_view kAttendanceTarget = "desktop_app_lib::commands::hr::attendance";

Answer hr_get_attendance(Engine&, const Call&, StatePtr state, std::string id);
// "locationId": the attendance of the location's employees only.
Answer hr_list_attendance(Engine&, const Call&, StatePtr state,
                          records::hr::AttendancePeriodQuery query,
                          std::optional<std::string> location_id);
// "limit" and "offset" ask for a window of the rows (records/shared/list_window.hpp)
// by the employee's name (any case), then id: a month paged by employees. Without
// "limit", every row by employee id.
Answer hr_attendance_summary(Engine&, const Call&, StatePtr state,
                             records::hr::AttendancePeriodQuery query,
                             std::optional<std::string> location_id,
                             std::optional<std::uint32_t> limit = std::nullopt,
                             std::optional<std::uint32_t> offset = std::nullopt);
Answer hr_upsert_attendance(Engine&, const Call&, StatePtr state,
                            records::hr::UpsertAttendanceRequest req);
Answer hr_bulk_upsert_attendance_day(Engine&, const Call&, StatePtr state,
                                     records::hr::BulkUpsertDayRequest req);
Answer hr_delete_attendance(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::hr
