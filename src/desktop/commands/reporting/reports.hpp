// The report commands: run, export, the run history and the catalogue.
//
// `reporting_run_report` and `reporting_export_report`: the report id parsed
// first ("INVALID_ID", "Invalid identifier: <as sent>"), then the
// parameters step (`scoped_report_parameters`: absent or null parameters are
// {}, anything but an object "VALIDATION" "parameters must be an object"; a
// profile whose branch cannot be read "INTERNAL"; a user bound to one branch
// has had "location_id" set to that branch by the branch wall), the
// command context, the use case (application/reporting/run) with the
// reporting error mapping. The export renders first and records its run,
// then asks where to save (export.hpp: the rendering runs on the blocking
// pool, the answer comes through a deferred reply).
//
// `reporting_kept_tables_progress`: how far the filling of the kept tables
// a start made empty got (migrations/local/desktop_indexes.hpp), for the
// reports pages' notice while the reports read the documents: "preparing",
// "percent" (0-99 while preparing, 100 when not), "secondsLeft" (at the
// pace so far; null before the first chunk) and per table "table", "done",
// "total" (sales orders) and "finished". Signed in is enough: it tells no
// figure.
//
// `reporting_list_report_runs` takes an optional "limit" (default 50, at
// most 500) and "offset": the history pages newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/engine.hpp"
#include "records/reporting/report_records.hpp"

namespace ferrovane::desktop::commands::reporting {

inline constexpr std::string_view kRunTarget = "desktop_app_lib::commands::reporting::run";
inline constexpr std::string_view kRunsTarget = "desktop_app_lib::commands::reporting::runs";
inline constexpr std::string_view kKeptTablesTarget =
    "desktop_app_lib::commands::reporting::kept_tables";
inline constexpr std::string_view kDefinitionsTarget =
    "desktop_app_lib::commands::customer_programs::reports";

// The parameters object of a run or export, or the failure that ends it.
std::optional<error::CommandError> scoped_report_parameters(
    const CommandState& state, const std::optional<nlohmann::json>& given, nlohmann::json& out);

Answer reporting_run_report(Engine&, const Call& call, StatePtr state,
                            records::reporting::RunReportInput input);
std::optional<Answer> reporting_export_report(Engine& engine, const Call& call, StatePtr state,
                                              records::reporting::ExportReportInput input);
Answer reporting_list_report_runs(Engine&, const Call& call, StatePtr state,
                                  std::optional<std::int64_t> limit,
                                  std::optional<std::int64_t> offset);
Answer reporting_kept_tables_progress(Engine&, const Call& call, StatePtr state);
Answer customer_programs_report_definition_list(Engine&, const Call& call, StatePtr state);
Answer customer_programs_report_definition_get(Engine&, const Call& call, StatePtr state,
                                               std::string id);

}  // namespace ferrovane::desktop::commands::reporting
