/*
 * Lists a tenant's export templates and answers a single one by id, both under the same FrameSpec.
 * The list hands the standard templates to the use case along with the tenant and user, then maps
 * the rows to records and writes them as text. The download refuses a blank id before the frame
 * opens, parses the id inside it and answers a small JSON object.
 */
#include "desktop/commands/reporting/templates.hpp"

#include <nlohmann/json.hpp>

#include "application/reporting/templates.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "domain/shared/white_space.hpp"
#include "migrations/shared/report_seeds.hpp"

namespace ferrovane::desktop::commands::reporting {

namespace {

namespace at = application::reporting::templates;
namespace pt = persistence::reporting::templates;
using domain::shared::Uuid;

constexpr FrameSpec kTemplatesFrame{kTemplatesTarget, Area::CustomerPrograms};

// Built on the first call and shared by reference afterwards. A local static is initialised once
// even when several threads arrive together, so no lock is needed.
const std::vector<pt::TemplateSeed>& standard_templates() {
  static const std::vector<pt::TemplateSeed> seeds = [] {
    std::vector<pt::TemplateSeed> out;
    // Copies the migrations' seed table, so the standard templates are worded in one place.
    for (const auto& s : migrations::shared::kSeedReportTemplates)
      out.push_back({s.code, s.name, s.description, s.format});
    return out;
  }();
  return seeds;
}

// The values are matched to the record by position, so their order must follow the record's
// fields. A template without a description gets "", which a reader cannot tell from an empty one.
records::reporting::ExportTemplateRecord template_record(const pt::ReportTemplate& t) {
  return {t.id.to_string(), t.tenant_id.to_string(),    t.name,
          t.format,         t.description.value_or(""), t.version};
}

}  // namespace

Answer reporting_list_export_templates(Engine&, const Call& call, StatePtr state) {
  return run_frame(kTemplatesFrame, call.name, *state, [&](FrameRun& run) {
    const auto rows = execute_use_case(run, at::kTemplatesUseCase, [&] {
      return at::list(*run.state.db, run.context.tenant_id, run.context.user_id,
                      standard_templates());
    });
    std::vector<records::reporting::ExportTemplateRecord> out;
    out.reserve(rows.size());
    for (const auto& t : rows) out.push_back(template_record(t));
    return records::write_text(out);
  });
}

Answer reporting_download_export_template(Engine&, const Call& call, StatePtr state,
                                          records::reporting::DownloadTemplateInput input) {
  const SpanFields fields{{"template_id", input.template_id}};
  // Trimming serves this test alone: "  " is refused here, while an id with spaces around it
  // passes and is parsed below with its spaces.
  if (domain::shared::trim_white_space(input.template_id).empty()) {
    // This refusal comes before run_frame, so it opens its own span and writes its own failure
    // event. The span has to be open before the event is written for the event to fall inside it.
    platform::logging::SpanScope span(platform::logging::Level::info, kTemplatesTarget,
                                      std::string(call.name), fields);
    const error::CommandError e{"VALIDATION", "templateId is required"};
    detail::write_failure_event(kTemplatesFrame, call.name, e);
    return Answer::failure(e);
  }
  return run_frame(
      kTemplatesFrame, call.name, *state,
      [&](FrameRun& run) {
        const auto id = Uuid::parse(input.template_id);
        if (!id) throw error::CommandError{"INVALID_ID", "Invalid identifier: templateId"};
        SpanFields use_case_fields;
        if (span_enabled(at::kTemplatesUseCase)) {
          use_case_fields = {{"tenant_id", run.context.tenant_id.to_string()},
                             {"user_id", run.context.user_id.to_string()},
                             {"id", id.value().to_string()}};
        }
        const auto t = in_use_case_span(at::kTemplatesUseCase, "execute", use_case_fields, [&] {
          return at::download(*run.state.db, run.context.tenant_id, run.context.user_id,
                              id.value());
        });
        // nlohmann::json sorts object keys by default, so the text reads format, name, success
        // whatever order is written here.
        nlohmann::json reply = {{"format", t.format}, {"name", t.name}, {"success", true}};
        return reply.dump();
      },
      fields);
}

}  // namespace ferrovane::desktop::commands::reporting

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::reporting::DownloadTemplateInput>;

}  // namespace ferrovane::desktop::commands
