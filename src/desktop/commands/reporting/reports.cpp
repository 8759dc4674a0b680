/*
 * Answers the desktop commands that run a report, export it, list its past runs, read report
 * definitions and tell how far the kept tables are built. Apart from the export, each command does
 * its work inside run_frame, which hands the body the resolved context and the database, and
 * returns its answer directly. The export opens its own span and resolves its context by hand,
 * because its work goes on in the blocking pool after the command has returned, and a deferred
 * reply carries the outcome. Both ways of running a report bring the parameters to a JSON object
 * first and take the business day from the workspace.
 */
#include "desktop/commands/reporting/reports.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "application/reporting/run.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/reporting/export.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/clock.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/business_day.hpp"
#include "platform/logging/logger.hpp"

namespace ferrovane::desktop::commands::reporting {

namespace {

namespace ar = application::reporting::run;
namespace rr = records::reporting;
using domain::shared::BusinessDate;
using domain::shared::Uuid;
using error::CommandError;

// The run reads the branch scope in its frame, from the same profile read as the context.
constexpr FrameSpec kRunFrame{kRunTarget, Area::CustomerPrograms, {}, true};
// Serves only to log failures: the export never enters run_frame, so the branch scope is checked
// through scoped_report_parameters instead of by a flag here.
constexpr FrameSpec kReportExportFrame{kExportTarget, Area::CustomerPrograms};
constexpr FrameSpec kRunsFrame{kRunsTarget, Area::CustomerPrograms};
// Shared by the list and the single read of definitions.
constexpr FrameSpec kDefinitionsFrame{kDefinitionsTarget, Area::CustomerPrograms};
constexpr FrameSpec kKeptTablesFrame{kKeptTablesTarget, Area::CustomerPrograms};

// The day a report without an end date ends on: the workspace's business day
// now, in its own zone.
BusinessDate business_today(persistence::db::Executor& db, const Uuid& tenant) {
  return persistence::db::tenant_business_day(db, tenant, domain::shared::SystemClock().now());
}

// The values are matched to the record's fields by position. Two neighbours of the same type put
// in the wrong order would still compile, so a field added to the record needs its value at the
// same place here.
rr::ReportDefinitionRecord definition_record(const ar::catalog::ReportDefinition& d) {
  return {d.id.to_string(), d.tenant_id.to_string(),
          d.code,           d.name,
          d.description,    d.parameters_schema,
          d.export_formats, d.required_permission,
          d.status,         d.version,
          d.created_at,     d.updated_at};
}

// Gives no fields when the target's span is off, which saves turning the three ids into text on a
// call nobody traces.
SpanFields use_case_fields(std::string_view target, const FrameRun& run, const Uuid& report) {
  if (!span_enabled(target)) return {};
  return {{"tenant_id", run.context.tenant_id.to_string()},
          {"user_id", run.context.user_id.to_string()},
          {"report_id", report.to_string()}};
}

}  // namespace

namespace {
// The parameters as sent: absent or null is {}, anything but an object is refused.
std::optional<CommandError> report_parameters_object(std::optional<nlohmann::json> given,
                                                     nlohmann::json& out) {
  // `out` is written only on the two accepted paths. A list such as [1] or a bare string is
  // refused and leaves `out` as it was.
  if (!given || given->is_null())
    out = nlohmann::json::object();
  else if (given->is_object())
    out = std::move(*given);
  else
    return CommandError{"VALIDATION", "parameters must be an object"};
  return std::nullopt;
}
}  // namespace

// Checks the shape first, then that the branch scope can be read. The scope's value is not used,
// only its failure counts. `given` is copied, so the caller's input stays whole. When the scope
// fails `out` is already filled, so callers must go by the returned error and not by `out`.
std::optional<CommandError> scoped_report_parameters(const CommandState& state,
                                                     const std::optional<nlohmann::json>& given,
                                                     nlohmann::json& out) {
  if (auto refused = report_parameters_object(given, out)) return refused;
  // The location of a user bound to one branch is set by the branch wall
  // before the command; a profile whose branch cannot be read runs nothing.
  const auto scope = resolve_branch_scope(state);
  if (!scope) return error::internal(scope.error());
  return std::nullopt;
}

// A list report stopped at its row cap: a warning naming the report and the
// rows kept (the result says so too; its figures count every row).
namespace {
// The callback keeps a view of the target and not a copy, and the export calls it later from the
// pool. Pass a constant that lives as long as the program, as both callers do.
std::function<void(std::string_view, std::size_t)> log_row_cap(std::string_view target) {
  return [target](std::string_view code, std::size_t rows) {
    platform::logging::warn(target, "report rows capped",
                            {{"report_code", std::string(code)}, {"rows", std::to_string(rows)}});
  };
}
}  // namespace

Answer reporting_run_report(Engine&, const Call& call, StatePtr state, rr::RunReportInput input) {
  // The spans' fields are written only where a span is entered.
  SpanFields fields;
  if (span_enabled(kRunFrame)) fields = {{"report_id", input.report_id}};
  Uuid report;
  // A malformed id ends the call here, before the parameters are looked at or the frame is
  // entered.
  if (auto failed = invalid_id(kRunFrame, call.name, input.report_id, report, fields))
    return *failed;
  nlohmann::json parameters;
  // Only the shape is checked at this point, since the frame itself reads the branch scope.
  if (auto refused = report_parameters_object(std::move(input.parameters), parameters)) {
    // The frame has not been entered yet, so this early refusal opens the command's span itself to
    // have its failure event logged inside one.
    platform::logging::SpanScope span(platform::logging::Level::info, kRunTarget,
                                      std::string(call.name), fields);
    detail::write_failure_event(kRunFrame, call.name, *refused);
    return Answer::failure(*refused);
  }
  return run_frame(
      kRunFrame, call.name, *state,
      [&](FrameRun& run) {
        // A user bound to one branch reads that branch's figures only: the
        // branch wall has set the location before the command.
        return in_use_case_span(
            ar::kRunUseCase, "execute", use_case_fields(ar::kRunUseCase, run, report), [&] {
              // Workspace and user come from the resolved context, never from the payload. The
              // parameters are moved out, so this body can do its work only once.
              return ar::run_report(
                  *run.state.db,
                  {run.context.tenant_id, run.context.user_id, report, std::move(parameters),
                   business_today(*run.state.db, run.context.tenant_id), log_row_cap(kRunTarget)});
            });
      },
      std::move(fields));
}

// A refusal found before the job is queued is returned as an answer at once. From the queueing on,
// the outcome goes through `reply`.
std::optional<Answer> reporting_export_report(Engine& engine, const Call& call, StatePtr state,
                                              rr::ExportReportInput input) {
  const SpanFields fields{{"report_id", input.report_id}};
  platform::logging::SpanScope span(platform::logging::Level::info, kExportTarget,
                                    std::string(call.name), fields);
  const auto refuse = [&](const CommandError& e) {
    detail::write_failure_event(kReportExportFrame, call.name, e);
    return Answer::failure(e);
  };
  auto report = Uuid::parse(input.report_id);
  if (!report) return refuse({"INVALID_ID", "Invalid identifier: " + input.report_id});
  // A missing format means csv. A given one is passed on unchecked to the export.
  const std::string format = input.format.value_or("csv");
  nlohmann::json parameters;
  if (auto refused = scoped_report_parameters(*state, input.parameters, parameters))
    return refuse(*refused);
  auto context = resolve_command_context(*state);
  if (!context) return refuse(error::internal(context.error()));

  // The report runs and renders on the blocking pool; then the dialog.
  const std::string span_name(call.name);
  // The callback holds its own copy of the span name, because it may run after this function and
  // its `call` reference are gone.
  const DeferredReply reply(engine, call, "dialog channel closed",
                            [span_name](const CommandError& e) {
                              detail::write_failure_event(kReportExportFrame, span_name, e);
                            });
  Engine* engine_ptr = &engine;
  // Everything taken from the context is fixed before queueing, the business day included: a job
  // that waits past midnight still reports on the day of the call.
  const ar::RunInput run_input{context.value().tenant_id,
                               context.value().user_id,
                               report.value(),
                               std::move(parameters),
                               business_today(*state->db, context.value().tenant_id),
                               log_row_cap(kExportTarget)};
  std::optional<ar::ShownTable> shown;
  if (input.shown)
    shown = ar::ShownTable{std::move(input.shown->title), std::move(input.shown->columns),
                           std::move(input.shown->rows)};
  // The closure owns copies of what it needs, as the locals end with the command. The engine is
  // held by plain pointer and must outlive the job.
  engine.spawn_blocking([engine_ptr, reply, state, run_input, format, span_name,
                         shown = std::move(shown)] {
    // The command's own span closes when it returns, so the job opens another of the same name for
    // its events.
    platform::logging::SpanScope inner(platform::logging::Level::info, kExportTarget, span_name);
    application::reporting::export_render::RenderedExport rendered;
    std::optional<CommandError> failed;
    try {
      SpanFields f;
      if (span_enabled(ar::kExportUseCase))
        f = {{"format", format},
             {"tenant_id", run_input.tenant.to_string()},
             {"user_id", run_input.user.to_string()},
             {"report_id", run_input.report_id.to_string()}};
      rendered = in_use_case_span(ar::kExportUseCase, "execute", std::move(f), [&] {
        // The pointer leads into the closure's own table, which lives until the job ends. Null
        // means the page sent no table.
        return ar::export_report(*state->db, run_input, format, {}, shown ? &*shown : nullptr);
      });
    } catch (const domain::errors::CustomerProgramsError& e) {
      // Reporting errors are caught ahead of the general handler to get their own mapping.
      failed = error::map_reporting_error(e);
    } catch (const std::exception& e) {
      failed = error::map_failure(e);
    }
    if (failed) {
      detail::write_failure_event(kReportExportFrame, span_name, *failed);
      reply.reject(*failed);
      return;
    }
    // The dialog's format is the file name's ending, so "stock.v2.pdf" gives "pdf". It must be
    // read before the name is moved away below.
    std::string lower = rendered.file_name.substr(rendered.file_name.rfind('.') + 1);
    save_export_file(*engine_ptr, state, reply, std::move(rendered.bytes),
                     std::move(rendered.file_name), std::move(lower), span_name);
  });
  // No answer yet: the deferred reply brings it.
  return std::nullopt;
}

Answer reporting_list_report_runs(Engine&, const Call& call, StatePtr state,
                                  std::optional<std::int64_t> limit,
                                  std::optional<std::int64_t> offset) {
  return run_frame(kRunsFrame, call.name, *state, [&](FrameRun& run) {
    records::TextWriter out;
    execute_use_case(run, ar::kListRunsUseCase, [&] {
      // Without arguments the first 50 runs are written. The runs go straight into the text
      // writer, with no list of records in between.
      ar::write_runs(*run.state.db, run.context.tenant_id, run.context.user_id, limit.value_or(50),
                     offset.value_or(0), out);
    });
    return out.take();
  });
}

// Sums the builds into one percentage and a time left. Say one build is finished with 100 of 100
// and another has made 50 of 200 in 10 seconds: done is 150 of 300, so percent is 50, and 10 / 50
// * 150 gives 30 seconds left.
nlohmann::json kept_tables_progress(const std::vector<migrations::local::KeptBuild>& builds) {
  std::int64_t done = 0;
  std::int64_t total = 0;
  double seconds = 0;
  std::int64_t timed = 0;  // the orders the seconds were spent on
  nlohmann::json tables = nlohmann::json::array();
  bool preparing = false;
  for (const auto& b : builds) {
    // Orders added meanwhile may take a build past its total.
    const std::int64_t made = b.finished ? b.total : std::min(b.done, b.total);
    done += made;
    total += b.total;
    if (!b.finished) {
      preparing = true;
      // Only unfinished builds set the pace. The rest to do needs no such split, since a finished
      // build adds the same number to `done` and `total`.
      seconds += b.seconds;
      timed += b.done;
    }
    tables.push_back(
        {{"table", b.table}, {"done", made}, {"total", b.total}, {"finished", b.finished}});
  }
  // 999 of 1000 gives 99, and an unfinished build with a total of zero gives 0 instead of dividing
  // by it. With no builds at all nothing is preparing, so percent is 100.
  nlohmann::json out{{"preparing", preparing}, {"tables", tables}};
  // Never 100 before the last chunk is made.
  out["percent"] = !preparing   ? 100
                   : total == 0 ? 0
                                : std::min<std::int64_t>(99, done * 100 / total);
  // The time left at the pace the unfinished builds went so far.
  if (preparing && timed > 0)
    out["secondsLeft"] = static_cast<std::int64_t>(seconds / static_cast<double>(timed) *
                                                   static_cast<double>(total - done));
  else
    out["secondsLeft"] = nullptr;
  return out;
}

Answer reporting_kept_tables_progress(Engine&, const Call& call, StatePtr state) {
  return run_frame(kKeptTablesFrame, call.name, *state, [&](FrameRun& run) {
    const auto builds = execute_use_case(run, kKeptTablesTarget, [&] {
      // Kept builds are read on SQLite alone. Another backend yields an empty list, which reads as
      // complete: percent 100, no tables and a null time left.
      return run.state.db->backend() == persistence::db::BackendKind::Sqlite
                 ? migrations::local::kept_builds(*run.state.db)
                 : std::vector<migrations::local::KeptBuild>{};
    });
    return kept_tables_progress(builds).dump();
  });
}

Answer customer_programs_report_definition_list(Engine&, const Call& call, StatePtr state) {
  return run_frame(kDefinitionsFrame, call.name, *state,
                   [&](FrameRun& run) {
                     const auto defs = execute_use_case(run, ar::kDefinitionsUseCase, [&] {
                       return ar::list_definitions(*run.state.db, run.context.tenant_id,
                                                   run.context.user_id);
                     });
                     std::vector<rr::ReportDefinitionRecord> out;
                     out.reserve(defs.size());
                     for (const auto& d : defs) out.push_back(definition_record(d));
                     return records::write_text(out);
                   },
                   {{"tenant_id", ""}});
}

Answer customer_programs_report_definition_get(Engine&, const Call& call, StatePtr state,
                                               std::string id) {
  Uuid parsed;
  // An id that does not parse is answered before the frame, so no definition is looked up.
  if (auto failed =
          invalid_id(kDefinitionsFrame, call.name, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_frame(kDefinitionsFrame, call.name, *state,
                   [&](FrameRun& run) {
                     const auto d = execute_use_case(run, ar::kDefinitionsUseCase, [&] {
                       return ar::get_definition(*run.state.db, run.context.tenant_id,
                                                 run.context.user_id, parsed);
                     });
                     return records::write_text(definition_record(d));
                   },
                   {{"id", id}, {"tenant_id", ""}});
}

}  // namespace ferrovane::desktop::commands::reporting

namespace ferrovane::desktop::commands {

// Explicit instantiation compiles the reader for this record here. It has to stand in a namespace
// enclosing the template, hence outside `reporting`, and may appear only once in the program for
// each record.
template struct ArgumentReader<records::reporting::RunReportInput>;
template struct ArgumentReader<records::reporting::ExportReportInput>;

}  // namespace ferrovane::desktop::commands
