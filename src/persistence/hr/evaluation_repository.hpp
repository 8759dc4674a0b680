// The evaluation tables as the evaluation commands read and write them:
// evaluation_categories, evaluation_grade_bands, employee_evaluations and
// employee_evaluation_marks (one mark row per evaluation and category, its
// day-by-day results in daily_results_json).
//
// Reads run on the handle the repository was built over (the shared handle,
// or a command's write transaction, so a save reads what it is about to
// change in the same transaction); writes take the caller's transaction.
// Failures are HrError: the NotFound variants for a missing or soft-deleted
// row; Conflict "<what> version mismatch: expected <v> but found <stored>"
// for a versioned update that changed nothing; Repository with the database
// text for every database or decoding failure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/hr/evaluation_records.hpp"

namespace ferrovane::persistence::hr {

class EvaluationRepository {
 public:
  EvaluationRepository(db::Executor& db, const domain::shared::Clock& clock,
                       domain::shared::IdGenerator& ids)
      : db_(db), clock_(clock), ids_(ids) {}

  // Live rows, ordered by sort order, then name (label); inactive categories included.
  std::vector<records::hr::EvaluationCategoryRecord> list_categories(
      const domain::shared::Uuid& tenant_id) const;
  std::vector<records::hr::EvaluationGradeBandRecord> list_grade_bands(
      const domain::shared::Uuid& tenant_id) const;
  records::hr::EvaluationCategoryRecord find_category(const domain::shared::Uuid& tenant_id,
                                                      const domain::shared::Uuid& id) const;
  records::hr::EvaluationGradeBandRecord find_grade_band(const domain::shared::Uuid& tenant_id,
                                                         const domain::shared::Uuid& id) const;

  // Inserts at version 0 with created_at = updated_at = the record's created_at.
  void insert_category(db::Executor& tx, const records::hr::EvaluationCategoryRecord& c) const;
  // Writes the record over the live row still at `expected_version`; the row
  // becomes version + 1 with the record's updated_at.
  void update_category(db::Executor& tx, const records::hr::EvaluationCategoryRecord& c,
                       std::int64_t expected_version) const;
  void insert_grade_band(db::Executor& tx, const records::hr::EvaluationGradeBandRecord& b) const;
  void update_grade_band(db::Executor& tx, const records::hr::EvaluationGradeBandRecord& b,
                         std::int64_t expected_version) const;

  // The tenant's live evaluation with its live marks.
  records::hr::EmployeeEvaluationRecord find_evaluation(const domain::shared::Uuid& tenant_id,
                                                        const domain::shared::Uuid& id) const;
  // Live evaluations whose period overlaps [period_start, period_end] (both
  // ends inclusive, dates compared as "YYYY-MM-DD" texts), each with its live
  // marks: with an employee newest period first, else by employee, then
  // newest period first. The marks of all of them come from one statement.
  // Handed to `sink` one at a time as the evaluations are stepped (only the
  // marks are read ahead); `count` learns how many there are before the first.
  void list_evaluations(
      const domain::shared::Uuid& tenant_id, const std::string& period_start,
      const std::string& period_end, const std::optional<domain::shared::Uuid>& employee_id,
      const std::function<void(std::size_t)>& count,
      const std::function<void(const records::hr::EmployeeEvaluationRecord&)>& sink) const;
  // The bonus percentage of each employee's live evaluation overlapping
  // [period_start, period_end] with the latest period start (ties: the
  // database's order); only the two columns are read, no marks.
  std::unordered_map<domain::shared::Uuid, domain::shared::Decimal> bonus_percentages(
      const domain::shared::Uuid& tenant_id, const std::string& period_start,
      const std::string& period_end) const;
  // The live evaluation of exactly this employee and period, if any.
  std::optional<records::hr::EmployeeEvaluationRecord> find_for_period(
      const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& employee_id,
      const std::string& period_start, const std::string& period_end) const;
  // The id of each employee's live evaluation of exactly this period, by
  // employee: one statement.
  std::unordered_map<domain::shared::Uuid, domain::shared::Uuid> evaluation_ids_of_period(
      const domain::shared::Uuid& tenant_id, const std::string& period_start,
      const std::string& period_end) const;
  // The live evaluations with these ids, each with its live marks in the order
  // find_evaluation reads them, in the order of `ids`; an id without a live
  // evaluation is EmployeeEvaluationNotFound. Two statements per 500 ids.
  std::vector<records::hr::EmployeeEvaluationRecord> find_evaluations(
      const domain::shared::Uuid& tenant_id, const std::vector<domain::shared::Uuid>& ids) const;

  // Inserts the evaluation, or writes it over the row of the same employee
  // and period (live or deleted: deleted_at cleared, version + 1, id and
  // created_at kept); then soft-deletes the evaluation's live marks and
  // writes the record's marks over them (reviving a category's earlier row).
  // Returns the stored id.
  domain::shared::Uuid upsert_evaluation(db::Executor& tx,
                                         const records::hr::EmployeeEvaluationRecord& e) const;
  // The same for many evaluations in multi-row statements (the rows, the
  // retired marks, the marks); the stored ids in the order of `evaluations`.
  // No two may name the same employee and period.
  std::vector<domain::shared::Uuid> upsert_evaluations(
      db::Executor& tx,
      const std::vector<records::hr::EmployeeEvaluationRecord>& evaluations) const;

  // Soft-deletes the live row (deleted_at = updated_at = now, version + 1)
  // and writes its tombstone. The caller has found the row first.
  void soft_delete_category(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& id) const;
  void soft_delete_grade_band(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                              const domain::shared::Uuid& id) const;
  // The evaluation's live marks, then the evaluation and its tombstone.
  void soft_delete_evaluation(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                              const domain::shared::Uuid& id) const;

 private:
  void soft_delete_with_tombstone(db::Executor& tx, std::string_view table,
                                  const domain::shared::Uuid& tenant_id,
                                  const domain::shared::Uuid& id) const;

  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::hr
