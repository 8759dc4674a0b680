// The export template commands: `reporting_list_export_templates` answers
// the tenant's live templates (a fresh workspace gets the three standard
// ones on its first list), `reporting_download_export_template` one of them
// as {"format", "name", "success": true}. Neither renders or saves a file.
//
// Both need "report:read" ("FORBIDDEN" "unauthorized: report:read"); a
// missing context answers "INTERNAL" with its text. The download first
// refuses a templateId that is empty after trimming white space
// ("VALIDATION" "templateId is required", before the session is looked at),
// then parses the id as sent ("INVALID_ID" "Invalid identifier: templateId"),
// and a template that is not the tenant's or is deleted answers "NOT_FOUND".
// Status and required_permission of a template are not consulted. Failures
// are logged once, as an ERROR event of the target below.
#pragma once

#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/reporting/export_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::reporting {

inline constexpr std::string_view kTemplatesTarget =
    "desktop_app_lib::commands::reporting::templates";

Answer reporting_list_export_templates(Engine&, const Call& call, StatePtr state);
Answer reporting_download_export_template(Engine&, const Call& call, StatePtr state,
                                          records::reporting::DownloadTemplateInput input);

}  // namespace ferrovane::desktop::commands::reporting
