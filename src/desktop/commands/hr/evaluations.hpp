// The evaluation commands: the scheme (categories and grade bands) and the
// employee evaluations scored against it.
//
// Evaluations are tenant-wide (no branch rule). Ids are parsed before the
// session is looked at and recorded in their stored form. A save records the
// evaluation, every mark row of it and the new audit rows in the outbox; a
// delete records the evaluation's deletion and its mark rows, which the delete
// takes with it. Every failure is logged once as an ERROR event of the
// module's target with the field error = "[code]: message".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/hr/evaluation_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::hr {

inline constexpr std::string_view kEvaluationsTarget = "desktop_app_lib::commands::hr::evaluations";

Answer hr_list_evaluation_categories(Engine&, const Call&, StatePtr state);
Answer hr_upsert_evaluation_category(Engine&, const Call&, StatePtr state,
                                     records::hr::UpsertEvaluationCategoryRequest req);
Answer hr_delete_evaluation_category(Engine&, const Call&, StatePtr state, std::string id);
Answer hr_list_evaluation_grade_bands(Engine&, const Call&, StatePtr state);
Answer hr_upsert_evaluation_grade_band(Engine&, const Call&, StatePtr state,
                                       records::hr::UpsertEvaluationGradeBandRequest req);
Answer hr_delete_evaluation_grade_band(Engine&, const Call&, StatePtr state, std::string id);
// "locationId": the evaluations of the location's employees only.
// "employeeIds": the evaluations of those employees only (at most
// kMostEvaluatedEmployees of them: the employees of one page), by employee id, then
// newest period first.
inline constexpr std::size_t kMostEvaluatedEmployees = 1000;
Answer hr_list_evaluations(
    Engine&, const Call&, StatePtr state, records::hr::EvaluationPeriodQuery query,
    std::optional<std::string> location_id,
    std::optional<std::vector<domain::shared::Uuid>> employee_ids = std::nullopt);
Answer hr_get_evaluation(Engine&, const Call&, StatePtr state, std::string id);
Answer hr_upsert_evaluation(Engine&, const Call&, StatePtr state,
                            records::hr::UpsertEmployeeEvaluationRequest req);
Answer hr_bulk_upsert_evaluation_day(Engine&, const Call&, StatePtr state,
                                     records::hr::BulkUpsertEvaluationDayRequest req);
Answer hr_delete_evaluation(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::hr
