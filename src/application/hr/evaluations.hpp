// The evaluation use cases: the scheme (categories and grade bands), and the
// employee evaluations scored against it.
//
// Each checks its permission first (a denial is HrError Unauthorized carrying
// the code, a failed lookup Internal "repository error: ..."), then the
// request's own rules, then reads and writes with their audit rows in one
// transaction. What the server's columns would refuse is refused here with a
// validation message naming the field: texts longer than their VARCHAR or
// holding NUL, decimals outside DECIMAL(19,4) (amounts are taken at their
// stored four places before they are compared), dates that are not real
// "YYYY-MM-DD" days (one- or two-digit months and days are written in full,
// so "2024-3-1" and "2024-03-01" are one day).
//
// Lifecycle of an evaluation (one per employee and period):
//   (none) --upsert_evaluation--> live (version 0)
//   live --upsert_evaluation--> live (version + 1, daily results merged, marks rewritten)
//   live --delete_evaluation--> deleted (version + 1, marks deleted, tombstone)
//   deleted --upsert_evaluation--> live again under its old id (nothing merged from before)
// A delete or get of no live evaluation is EmployeeEvaluationNotFound and writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/hr/employee_repository.hpp"
#include "persistence/hr/evaluation_repository.hpp"
#include "records/hr/evaluation_records.hpp"

namespace ferrovane::application::hr::evaluations {

inline constexpr std::string_view kList = "evaluation:list";
inline constexpr std::string_view kRead = "evaluation:read";
inline constexpr std::string_view kCreate = domain::foundation::kEvaluationCreate;
inline constexpr std::string_view kDelete = domain::foundation::kEvaluationDelete;
inline constexpr std::string_view kConfigure = domain::foundation::kEvaluationConfigure;

struct EvaluationServices {
  const persistence::hr::EvaluationRepository& evaluations;
  const persistence::hr::EmployeeRepository& employees;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

using domain::shared::Uuid;
namespace rh = records::hr;

std::vector<rh::EvaluationCategoryRecord> list_categories(const EvaluationServices& s,
                                                          const Uuid& tenant_id);
// A new category (no id) at version 0, or the stored one rewritten when its
// version is the request's ("category version mismatch: expected <v> but
// found <stored>" otherwise). The name is stored as given; a second live
// category of the same name fails on the database's unique index.
rh::EvaluationCategoryRecord upsert_category(const EvaluationServices& s, const Uuid& tenant_id,
                                             const Uuid& user_id,
                                             const rh::UpsertEvaluationCategoryRequest& request);
void delete_category(const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                     const Uuid& id);

std::vector<rh::EvaluationGradeBandRecord> list_grade_bands(const EvaluationServices& s,
                                                            const Uuid& tenant_id);
rh::EvaluationGradeBandRecord upsert_grade_band(
    const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
    const rh::UpsertEvaluationGradeBandRequest& request);
void delete_grade_band(const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                       const Uuid& id);

// Handed to `sink` one record at a time as the rows are stepped; `count`
// learns their number before the first.
void list_evaluations(const EvaluationServices& s, const Uuid& tenant_id,
                      const rh::EvaluationPeriodQuery& query,
                      const std::function<void(std::size_t)>& count,
                      const std::function<void(const rh::EmployeeEvaluationRecord&)>& sink);
// The same evaluations of the employees named alone (the query's employee,
// when given, narrows them further): by employee id, then newest period first.
void list_evaluations_of(const EvaluationServices& s, const Uuid& tenant_id,
                         const rh::EvaluationPeriodQuery& query, std::vector<Uuid> employee_ids,
                         const std::function<void(const rh::EmployeeEvaluationRecord&)>& sink);
rh::EmployeeEvaluationRecord get_evaluation(const EvaluationServices& s, const Uuid& tenant_id,
                                            const Uuid& id);
// The evaluation and its marks, soft-deleted together, with one tombstone.
void delete_evaluation(const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                       const Uuid& id);

// A written evaluation as stored.
struct SavedEvaluation {
  rh::EmployeeEvaluationRecord evaluation;
};

SavedEvaluation upsert_evaluation(const EvaluationServices& s, const Uuid& tenant_id,
                                  const Uuid& user_id,
                                  const rh::UpsertEmployeeEvaluationRequest& request);
// Every entry, with the day's period in place of its own, in one transaction:
// the first entry that fails keeps nothing of any. An employee named twice is
// refused before anything is read.
std::vector<SavedEvaluation> bulk_upsert_evaluation_day(
    const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
    const rh::BulkUpsertEvaluationDayRequest& request);

}  // namespace ferrovane::application::hr::evaluations
