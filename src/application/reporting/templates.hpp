// The export templates' use cases: the list (which gives a fresh workspace
// its standard templates first) and the download of one template. Both need
// "report:read", checked before anything is read.
#pragma once

#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/reporting/report_templates.hpp"

namespace ferrovane::application::reporting::templates {

namespace pt = persistence::reporting::templates;
using domain::shared::Uuid;

inline constexpr std::string_view kTemplatesUseCase =
    "ferrovane_application::use_cases::reporting::templates";

// The tenant's live templates; a tenant that never had one gets `seeds`
// first (one short write transaction). Throws CustomerProgramsError.
std::vector<pt::ReportTemplate> list(persistence::db::Executor& db, const Uuid& tenant,
                                     const Uuid& user, const std::vector<pt::TemplateSeed>& seeds);
// The tenant's live template `id`: ReportTemplateNotFound otherwise.
pt::ReportTemplate download(persistence::db::Executor& db, const Uuid& tenant, const Uuid& user,
                            const Uuid& id);

}  // namespace ferrovane::application::reporting::templates
