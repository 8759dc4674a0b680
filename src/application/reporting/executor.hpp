// The report executor's entry: one report of the catalogue, by its exact
// code, for one tenant over a closed range of days with the run's filters.
// Every report keeps the rules of persistence/reporting/rules.hpp (rule 6:
// it only reads, outside any transaction).
//
// The 44 codes of the catalogue are known; a code whose executor is not
// built yet (reports_not_built.hpp) fails with Validation "report <code> is
// not available in this build"; any other text fails with Validation
// "unknown report code: <code>". Other failures are the executors' own
// CustomerProgramsError (Repository for the database).
#pragma once

#include <span>
#include <string_view>

#include "application/reporting/declared.hpp"
#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application::reporting::executor {

bool is_catalogue_code(std::string_view code);
bool is_built(std::string_view code);
// Every built report's declaration, in the dispatch's order.
std::span<const declared::Report* const> declarations();

shaping::ReportContent execute(persistence::db::Executor& db, const domain::shared::Uuid& tenant,
                               std::string_view code, const params::ReportParams& params);

}  // namespace ferrovane::application::reporting::executor
