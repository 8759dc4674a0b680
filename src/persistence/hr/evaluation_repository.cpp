/*
 * Stores employee evaluations with their marks, and the categories and grade bands they refer to,
 * as rows kept per tenant. An evaluation and its marks live in two tables: the reads fetch the
 * evaluation rows first or the marks first and join them in memory by evaluation id, and the
 * upsert writes the evaluations, learns their stored ids, clears the old marks and then writes the
 * new ones. Categories and bands are updated against an expected version, while evaluations are
 * written over by employee and period. Deletes only set deleted_at, and the upserts bring such
 * rows back. Reads use db_, writes the caller's executor.
 */
#include "persistence/hr/evaluation_repository.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/transaction.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/tombstones.hpp"

namespace ferrovane::persistence::hr {

namespace {

using domain::errors::HrError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// The evaluations of a list whose marks are read in one statement.
constexpr std::size_t kMarksBatch = 500;
namespace rh = records::hr;

// Absent and empty stay apart: no value is bound as a null of kind text, never as an empty text.
db::Value evaluation_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
db::Value decimal(const Decimal& value) {
  return db::Value::decimal(value);
}
db::Value evaluation_decimal_or_null(const std::optional<Decimal>& value) {
  return value ? decimal(*value) : db::Value::null(db::ValueKind::decimal);
}
db::Value evaluation_when(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
Timestamp evaluation_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}
std::int32_t i32(const db::Row& row, std::string_view column) {
  return static_cast<std::int32_t>(row.i64(column));
}

rh::EvaluationCategoryRecord category_from_row(const db::Row& row) {
  rh::EvaluationCategoryRecord c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.created_at = evaluation_utc(row.timestamp("created_at"));
  c.updated_at = evaluation_utc(row.timestamp("updated_at"));
  c.name = row.text("name");
  c.max_marks = db::decimal_column(row, "max_marks");
  c.sort_order = i32(row, "sort_order");
  c.is_active = row.boolean("is_active");
  c.version = row.i64("version");
  return c;
}

// max_score and meaning may be null in the row and stay empty optionals in the record; the other
// bounds and percentages have to be present.
rh::EvaluationGradeBandRecord grade_band_from_row(const db::Row& row) {
  rh::EvaluationGradeBandRecord b;
  b.id = db::uuid_column(row, "id");
  b.tenant_id = db::uuid_column(row, "tenant_id");
  b.created_at = evaluation_utc(row.timestamp("created_at"));
  b.updated_at = evaluation_utc(row.timestamp("updated_at"));
  b.label = row.text("label");
  b.min_score = db::decimal_column(row, "min_score");
  b.max_score = db::optional_decimal_column(row, "max_score");
  b.meaning = row.optional_text("meaning");
  b.bonus_percentage = db::decimal_column(row, "bonus_percentage");
  b.sort_order = i32(row, "sort_order");
  b.version = row.i64("version");
  return b;
}

// The marks are left empty, since they lie in another table; the caller attaches them before
// handing the record out.
rh::EmployeeEvaluationRecord evaluation_from_row(const db::Row& row) {
  rh::EmployeeEvaluationRecord e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.employee_id = db::uuid_column(row, "employee_id");
  e.evaluator_user_id = db::optional_uuid_column(row, "evaluator_user_id");
  e.grade_band_id = db::optional_uuid_column(row, "grade_band_id");
  e.created_at = evaluation_utc(row.timestamp("created_at"));
  e.updated_at = evaluation_utc(row.timestamp("updated_at"));
  // Period dates stay texts and the statements compare them as texts. That gives the order of
  // dates as long as they are written year-month-day with leading zeros, the form SQLite's date()
  // returns for the earliest day.
  e.period_start = row.text("period_start");
  e.period_end = row.text("period_end");
  e.working_days = db::decimal_column(row, "working_days");
  e.total_score = db::decimal_column(row, "total_score");
  // The label and the bonus percentage are the evaluation's own columns, not looked up through
  // grade_band_id, so a later update of the band does not alter an evaluation already stored.
  e.grade_label_snapshot = row.text("grade_label_snapshot");
  e.bonus_percentage = db::decimal_column(row, "bonus_percentage");
  e.bonus_amount = db::decimal_column(row, "bonus_amount");
  e.notes = row.optional_text("notes");
  e.version = row.i64("version");
  return e;
}

// The label and the maximum come from the mark's own row, so renaming a category or changing its
// max_marks leaves earlier marks as they were.
rh::EvaluationMarkRecord mark_from_row(const db::Row& row) {
  rh::EvaluationMarkRecord m;
  m.category_id = db::uuid_column(row, "category_id");
  m.category_label_snapshot = row.text("category_label_snapshot");
  m.max_marks_snapshot = db::decimal_column(row, "max_marks_snapshot");
  m.marks_awarded = db::decimal_column(row, "marks_awarded");
  auto results = rh::read_daily_results_json(row.text("daily_results_json"));
  // A text that does not parse fails the whole read, with the column's name in front of the
  // reason, instead of yielding a mark without its daily results.
  if (!results) throw db::Error::custom("daily_results_json: " + results.error());
  m.daily_results = std::move(results).value();
  return m;
}

// Gives each evaluation its marks from rows of (evaluation_id, mark columns).
void attach_marks(std::vector<rh::EmployeeEvaluationRecord>& evaluations,
                  const std::vector<db::Row>& rows) {
  // Maps an id to its place in the vector, so the rows may come in any order and mix evaluations.
  // Each evaluation's marks keep the order the rows came in, and a row for an evaluation not in
  // the vector is passed over.
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(evaluations.size());
  for (std::size_t i = 0; i < evaluations.size(); ++i) at.emplace(evaluations[i].id.to_string(), i);
  for (const auto& row : rows) {
    const auto it = at.find(db::uuid_column(row, "evaluation_id").to_string());
    if (it != at.end()) evaluations[it->second].marks.push_back(mark_from_row(row));
  }
}

// The earliest period_start an evaluation overlapping the period from $2 to
// $3 can have, as a WITH clause "earliest (day)" left open for more: $2 less
// the longest period kept, in days (read from the desktop's index of period
// lengths). Without any evaluation it is the empty text, before every date.
constexpr std::string_view kOverlapsFrom =
    "WITH earliest (day) AS (SELECT COALESCE(date($2, '-' || (SELECT CAST(julianday(period_end) "
    "- julianday(period_start) AS INTEGER) FROM employee_evaluations WHERE tenant_id = $1 AND "
    "deleted_at IS NULL ORDER BY julianday(period_end) - julianday(period_start) DESC LIMIT 1) "
    "|| ' days'), '')), ";

// insert_category pairs this list with its VALUES by position: the literal 0 stands at version,
// and $7 fills both created_at and updated_at. Reordering the names means reordering the values
// there.
constexpr std::string_view kCategoryFields =
    "id, tenant_id, name, max_marks, sort_order, is_active, version, created_at, updated_at";

}  // namespace

// Inactive categories are listed too, since only deleted ones are filtered out; is_active is in
// the record for the caller to judge. Equal sort_order values fall back to the name.
std::vector<rh::EvaluationCategoryRecord> EvaluationRepository::list_categories(
    const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM evaluation_categories WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "sort_order, name";
  return repo_call<HrError>([&] {
    std::vector<rh::EvaluationCategoryRecord> out;
    for (const auto& row : db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}))
      out.push_back(category_from_row(row));
    return out;
  });
}

// Bands come in their sort_order, not by min_score, so a caller must not take the list to be
// ascending in score.
std::vector<rh::EvaluationGradeBandRecord> EvaluationRepository::list_grade_bands(
    const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM evaluation_grade_bands WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "sort_order, label";
  return repo_call<HrError>([&] {
    std::vector<rh::EvaluationGradeBandRecord> out;
    for (const auto& row : db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}))
      out.push_back(grade_band_from_row(row));
    return out;
  });
}

rh::EvaluationCategoryRecord EvaluationRepository::find_category(const Uuid& tenant_id,
                                                                 const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM evaluation_categories WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // The statement looks for a live row of this tenant, so a deleted category and another
    // tenant's are both reported as not found.
    if (!row) throw HrError(HrError::Variant::EvaluationCategoryNotFound);
    return category_from_row(*row);
  });
}

rh::EvaluationGradeBandRecord EvaluationRepository::find_grade_band(const Uuid& tenant_id,
                                                                    const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM evaluation_grade_bands WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
      "NULL";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw HrError(HrError::Variant::EvaluationGradeBandNotFound);
    return grade_band_from_row(*row);
  });
}

// The record's version and updated_at are not read: a new row starts at version 0 with both stamps
// equal to created_at.
void EvaluationRepository::insert_category(db::Executor& tx,
                                           const rh::EvaluationCategoryRecord& c) const {
  static const std::string sql = "INSERT INTO evaluation_categories (" +
                                 std::string(kCategoryFields) +
                                 ") VALUES ($1, $2, $3, $4, $5, $6, 0, $7, $7)";
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, c.id), db::uuid_value(b, c.tenant_id),
                     db::Value::text(c.name), decimal(c.max_marks), db::Value::i64(c.sort_order),
                     db::Value::boolean(c.is_active), evaluation_when(b, c.created_at)});
  });
}

void EvaluationRepository::update_category(db::Executor& tx, const rh::EvaluationCategoryRecord& c,
                                           std::int64_t expected_version) const {
  // The version condition closes the window between the caller's version
  // check and this write: a concurrent update makes this one change nothing.
  static const std::string sql =
      "UPDATE evaluation_categories SET name = $3, max_marks = $4, sort_order = $5, is_active = "
      "$6, updated_at = $7, version = version + 1 WHERE tenant_id = $1 AND id = $2 AND deleted_at "
      "IS NULL AND version = $8";
  // The expected version is the argument, not the record's own version field, and updated_at is
  // the record's, so the caller has to set it before the call. With expected version 2 the row is
  // matched only while it holds 2, and then holds 3.
  const auto changed = repo_call<HrError>([&] {
    const auto b = tx.backend();
    return tx.execute(
        sql, {db::uuid_value(b, c.tenant_id), db::uuid_value(b, c.id), db::Value::text(c.name),
              decimal(c.max_marks), db::Value::i64(c.sort_order), db::Value::boolean(c.is_active),
              evaluation_when(b, c.updated_at), db::Value::i64(expected_version)});
  });
  // The count is zero as well when the category was deleted in the meantime or the id is not this
  // tenant's, and the message is then the same.
  expect_changed<HrError>(changed, "category version mismatch: expected " +
                                       std::to_string(expected_version) +
                                       " but found a newer version");
}

void EvaluationRepository::insert_grade_band(db::Executor& tx,
                                             const rh::EvaluationGradeBandRecord& g) const {
  static const std::string sql =
      "INSERT INTO evaluation_grade_bands (id, tenant_id, label, min_score, max_score, meaning, "
      "bonus_percentage, sort_order, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, "
      "$6, $7, $8, 0, $9, $9)";
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    tx.execute(sql,
               {db::uuid_value(b, g.id), db::uuid_value(b, g.tenant_id), db::Value::text(g.label),
                decimal(g.min_score), evaluation_decimal_or_null(g.max_score),
                evaluation_text_or_null(g.meaning), decimal(g.bonus_percentage),
                db::Value::i64(g.sort_order), evaluation_when(b, g.created_at)});
  });
}

// Works as update_category does, with the expected version as $10. A band given without max_score
// or meaning writes null over the earlier value, since each column is set in every update.
void EvaluationRepository::update_grade_band(db::Executor& tx,
                                             const rh::EvaluationGradeBandRecord& g,
                                             std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE evaluation_grade_bands SET label = $3, min_score = $4, max_score = $5, meaning = $6, "
      "bonus_percentage = $7, sort_order = $8, updated_at = $9, version = version + 1 WHERE "
      "tenant_id = $1 AND id = $2 AND deleted_at IS NULL AND version = $10";
  const auto changed = repo_call<HrError>([&] {
    const auto b = tx.backend();
    return tx.execute(
        sql, {db::uuid_value(b, g.tenant_id), db::uuid_value(b, g.id), db::Value::text(g.label),
              decimal(g.min_score), evaluation_decimal_or_null(g.max_score),
              evaluation_text_or_null(g.meaning), decimal(g.bonus_percentage),
              db::Value::i64(g.sort_order), evaluation_when(b, g.updated_at),
              db::Value::i64(expected_version)});
  });
  expect_changed<HrError>(changed, "grade band version mismatch: expected " +
                                       std::to_string(expected_version) +
                                       " but found a newer version");
}

rh::EmployeeEvaluationRecord EvaluationRepository::find_evaluation(const Uuid& tenant_id,
                                                                   const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM employee_evaluations WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  static const std::string marks =
      "SELECT * FROM employee_evaluation_marks WHERE tenant_id = $1 AND evaluation_id = $2 AND "
      "deleted_at IS NULL";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    // Both statements take the tenant as $1 and this id as $2, so one list of values serves them.
    const db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
    auto row = db_.fetch_optional(sql, values);
    if (!row) throw HrError(HrError::Variant::EmployeeEvaluationNotFound);
    // attach_marks works on a vector, so the single evaluation is wrapped in one and moved out
    // again at the end.
    std::vector<rh::EmployeeEvaluationRecord> one{evaluation_from_row(*row)};
    attach_marks(one, db_.fetch_all(marks, values));
    return std::move(one.front());
  });
}

// Tells count the number of evaluations overlapping the period, then hands them to sink one at a
// time with their marks; sink must be callable, count may be empty. The record given to sink is
// dropped or reused afterwards, so what is needed later must be copied. The bound on the walk, by
// example: if the longest evaluation kept runs from 1 to 31 January, 30 days, and the period
// starts on 2024-03-01, the walk starts at 2024-01-31.
void EvaluationRepository::list_evaluations(
    const Uuid& tenant_id, const std::string& period_start, const std::string& period_end,
    const std::optional<Uuid>& employee_id, const std::function<void(std::size_t)>& count,
    const std::function<void(const rh::EmployeeEvaluationRecord&)>& sink) const {
  // Every employee's evaluations are gathered first by the period index and
  // then sorted: sorted in the same statement, the planner may walk the
  // employee index instead and visit every evaluation ever kept. The walk
  // is bounded on both sides: no evaluation lasts longer than the longest
  // one kept (found at the end of the desktop's index of period lengths),
  // so one overlapping the period began at most that many days before its
  // start. With daily scorecards the walk reads the period's days alone.
  // The index gives the rows' places first, and the rows are then read in
  // the order they lie in the file: read in date order, a month's rows are
  // fetched from pages all over it, each many times over.
  static const std::string found =
      std::string(kOverlapsFrom) +
      "found AS MATERIALIZED (SELECT rowid AS at FROM "
      "employee_evaluations WHERE tenant_id = $1 AND deleted_at IS "
      "NULL AND period_start >= (SELECT day FROM earliest) AND "
      "period_start <= $3 AND period_end >= $2 ORDER BY rowid LIMIT -1) ";
  // Two SQLite habits hold the order of the steps. CROSS JOIN keeps found as the outer loop, so
  // rows are fetched in the order of their rowids, and LIMIT -1, which means no limit, keeps the
  // ORDER BY inside found from being dropped as needless.
  static const std::string all =
      found +
      ", listed AS MATERIALIZED (SELECT e.* FROM found f CROSS JOIN employee_evaluations e ON "
      "e.rowid = f.at) SELECT * FROM listed ORDER BY employee_id, period_start DESC";
  // $4 is the employee; the statements for all employees stop at $3, so the list of values must
  // match the statement chosen.
  static const std::string one =
      "SELECT * FROM employee_evaluations WHERE tenant_id = $1 AND deleted_at IS NULL AND "
      "period_start <= $3 AND period_end >= $2 AND employee_id = $4 ORDER BY period_start DESC";
  // The marks of every employee's evaluations are read a batch of evaluations
  // at a time as the evaluations are stepped, so no more than one batch's
  // marks are ever held: the marks' index searched by the batch's ids, the
  // marks then read in the order they lie (which keeps each evaluation's in
  // the order of its index entries). A short batch binds NULL for the ids it
  // lacks, which match no mark, so there is one statement text.
  static const std::string batch_marks = [] {
    // Gives "($2), ($3)" and so on to "($501)", one row of VALUES per id, $1 being the tenant.
    std::string ids;
    for (std::size_t i = 0; i < kMarksBatch; ++i)
      ids += (i == 0 ? "($" : ", ($") + std::to_string(i + 2) + ")";
    // As in the evaluations' statement, CROSS JOIN fixes which side is the outer loop and LIMIT -1
    // protects the sort by rowid.
    return "WITH ids(id) AS MATERIALIZED (VALUES " + ids +
           "), marked AS MATERIALIZED (SELECT m.rowid AS at FROM ids i CROSS JOIN "
           "employee_evaluation_marks m WHERE m.tenant_id = $1 AND m.evaluation_id = i.id AND "
           "m.deleted_at IS NULL ORDER BY m.rowid LIMIT -1) SELECT m.* FROM marked k CROSS JOIN "
           "employee_evaluation_marks m ON m.rowid = k.at";
  }();
  // Counts over the same found clause the listing starts from, so the number told and the rows
  // handed out follow one condition.
  static const std::string all_count = found + "SELECT COUNT(*) AS n FROM found";
  // The conditions here, in one and in one_marks must stay the same: a difference would give a
  // wrong count or evaluations without their marks.
  static const std::string one_count =
      "SELECT COUNT(*) AS n FROM employee_evaluations WHERE tenant_id = $1 AND deleted_at IS NULL "
      "AND period_start <= $3 AND period_end >= $2 AND employee_id = $4";
  static const std::string one_marks =
      "SELECT m.* FROM employee_evaluations e JOIN employee_evaluation_marks m ON m.tenant_id = "
      "e.tenant_id AND m.evaluation_id = e.id AND m.deleted_at IS NULL WHERE e.tenant_id = $1 AND "
      "e.deleted_at IS NULL AND e.period_start <= $3 AND e.period_end >= $2 AND e.employee_id = $4";
  repo_call<HrError>([&] {
    // One read transaction spans the count, the evaluations and the marks, which are separate
    // statements. In SQLite such a transaction sees a single state of the database, so a write in
    // between cannot make the count and the rows disagree.
    auto read = db::begin_read(db_);
    const auto b = read.backend();
    db::Values values{db::uuid_value(b, tenant_id), db::Value::text(period_start),
                      db::Value::text(period_end)};
    if (employee_id) values.push_back(db::uuid_value(b, *employee_id));
    const auto n = read.fetch_one(employee_id ? one_count : all_count, values).i64("n");
    // Called before any evaluation is handed out, and for an empty period too, with 0.
    if (count) count(static_cast<std::size_t>(n));
    if (n == 0) return;
    if (employee_id) {
      // One employee's evaluations of the period: few, their marks read
      // first by evaluation, each evaluation's in the order read.
      std::unordered_map<Uuid, std::vector<rh::EvaluationMarkRecord>> marks;
      db::for_each_row(read, one_marks, values, [&](const db::Row& row) {
        marks[db::uuid_column(row, "evaluation_id")].push_back(mark_from_row(row));
      });
      db::for_each_row(read, one, values, [&](const db::Row& row) {
        auto evaluation = evaluation_from_row(row);
        // Moving is enough, since an evaluation's id comes up once in this walk. An evaluation
        // without marks is not in the map and keeps its empty list.
        if (auto it = marks.find(evaluation.id); it != marks.end())
          evaluation.marks = std::move(it->second);
        sink(evaluation);
      });
      read.commit();
      return;
    }
    // The marks statement is prepared before the evaluations are stepped:
    // a full statement cache is emptied to make room for a new statement,
    // which would finalise the evaluations' statement in the middle of its
    // walk. Either it is still cached when the batches read it, or preparing
    // the evaluations' statement emptied the cache and there is room.
    db::Values batch_values(kMarksBatch + 1, db::Value::null());
    // Place 0 is $1, the tenant, and places 1 to 500 are $2 to $501, the ids. Only the ids change
    // from batch to batch.
    batch_values[0] = values[0];
    // All ids are NULL here, and a comparison with NULL is never true, so no row arrives and the
    // callback has nothing to do.
    db::for_each_row(read, batch_marks, batch_values, [](const db::Row&) {});
    std::vector<rh::EmployeeEvaluationRecord> batch;
    batch.reserve(kMarksBatch);
    // Binds the ids of the batch, adds the marks to its evaluations, hands these to sink and
    // empties the batch. It runs inside the walk over the evaluations each time 500 have gathered,
    // and once after it.
    const auto flush = [&] {
      // With exactly 1000 evaluations the walk itself flushes twice, and the last call finds
      // nothing left.
      if (batch.empty()) return;
      std::unordered_map<Uuid, std::size_t> at;
      at.reserve(batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) {
        at.emplace(batch[i].id, i);
        batch_values[i + 1] = db::uuid_value(b, batch[i].id);
      }
      // Clears the ids an earlier, fuller batch left behind. With 700 evaluations the second batch
      // has 200, and without this the places 201 to 500 would still name evaluations of the first,
      // whose marks would be read again for nothing.
      for (std::size_t i = batch.size(); i < kMarksBatch; ++i)
        batch_values[i + 1] = db::Value::null();
      // Marks come by rowid, with evaluations mixed, so each is placed by its evaluation_id.
      db::for_each_row(read, batch_marks, batch_values, [&](const db::Row& row) {
        if (auto it = at.find(db::uuid_column(row, "evaluation_id")); it != at.end())
          batch[it->second].marks.push_back(mark_from_row(row));
      });
      // The batch was filled in the order of the walk, so sink sees employees by id and each one's
      // latest period first, across batches as well.
      for (const auto& evaluation : batch) sink(evaluation);
      batch.clear();
    };
    db::for_each_row(read, all, values, [&](const db::Row& row) {
      batch.push_back(evaluation_from_row(row));
      if (batch.size() == kMarksBatch) flush();
    });
    // Hands out the last batch, which is short unless the number is a multiple of 500; without it
    // those evaluations would be counted but not delivered.
    flush();
    read.commit();
  });
}

std::unordered_map<Uuid, domain::shared::Decimal> EvaluationRepository::bonus_percentages(
    const Uuid& tenant_id, const std::string& period_start, const std::string& period_end) const {
  // The overlapping evaluations are found from the end of their periods
  // (the desktop keeps an index that starts there), so the walk covers the
  // periods ending on or after this one's start and never the years before;
  // gathered first, they are then sorted, so the planner has no reason to walk
  // the employee index across the whole history instead.
  static const std::string sql =
      "WITH overlapping AS MATERIALIZED (SELECT employee_id, period_start, bonus_percentage "
      "FROM employee_evaluations WHERE tenant_id = $1 AND deleted_at IS NULL AND "
      "period_end >= $2 AND period_start <= $3) "
      "SELECT employee_id, bonus_percentage FROM overlapping ORDER BY employee_id, "
      "period_start DESC";
  return repo_call<HrError>([&] {
    std::unordered_map<Uuid, domain::shared::Decimal> out;
    // Rows come by employee with the latest period_start first, and try_emplace keeps the first,
    // so the latest starting evaluation decides. If two overlap the period, one from 2024-03-01
    // with 5 and one from 2024-02-15 with 3, the result is 5. An employee without an overlapping
    // evaluation is not in the map.
    for (const auto& row :
         db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id),
                             db::Value::text(period_start), db::Value::text(period_end)}))
      out.try_emplace(db::uuid_column(row, "employee_id"),
                      db::decimal_column(row, "bonus_percentage"));
    return out;
  });
}

std::optional<rh::EmployeeEvaluationRecord> EvaluationRepository::find_for_period(
    const Uuid& tenant_id, const Uuid& employee_id, const std::string& period_start,
    const std::string& period_end) const {
  // Both dates must match exactly; overlapping is not enough. The upsert's conflict key is tenant,
  // employee, start and end, so at most one row can fit.
  static const std::string sql =
      "SELECT * FROM employee_evaluations WHERE tenant_id = $1 AND employee_id = $2 AND "
      "period_start = $3 AND period_end = $4 AND deleted_at IS NULL";
  static const std::string marks =
      "SELECT * FROM employee_evaluation_marks WHERE tenant_id = $1 AND evaluation_id = $2 AND "
      "deleted_at IS NULL";
  // The return type is written out because the two returns, nullopt and a record, would give the
  // lambda different types. Here a missing evaluation is an ordinary answer, not an error as in
  // find_evaluation.
  return repo_call<HrError>([&]() -> std::optional<rh::EmployeeEvaluationRecord> {
    const auto b = db_.backend();
    auto row =
        db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, employee_id),
                                 db::Value::text(period_start), db::Value::text(period_end)});
    if (!row) return std::nullopt;
    std::vector<rh::EmployeeEvaluationRecord> one{evaluation_from_row(*row)};
    attach_marks(
        one, db_.fetch_all(marks, {db::uuid_value(b, tenant_id), db::uuid_value(b, one[0].id)}));
    return std::move(one.front());
  });
}

std::unordered_map<Uuid, Uuid> EvaluationRepository::evaluation_ids_of_period(
    const Uuid& tenant_id, const std::string& period_start, const std::string& period_end) const {
  // $2 is the start and $3 the end, though the end is tested first in the text; the values below
  // follow the numbers. The match is exact, so each employee has at most one id here.
  static const std::string sql =
      "SELECT employee_id, id FROM employee_evaluations WHERE tenant_id = $1 AND period_end = $3 "
      "AND period_start = $2 AND deleted_at IS NULL";
  return repo_call<HrError>([&] {
    std::unordered_map<Uuid, Uuid> out;
    for (const auto& row :
         db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id),
                             db::Value::text(period_start), db::Value::text(period_end)}))
      out.emplace(db::uuid_column(row, "employee_id"), db::uuid_column(row, "id"));
    return out;
  });
}

// Gives one record per requested id, in the order of ids. Unlike a filter, it fails as a whole
// with EmployeeEvaluationNotFound when one id has no live row. An empty list runs no statement and
// returns an empty vector.
std::vector<rh::EmployeeEvaluationRecord> EvaluationRepository::find_evaluations(
    const Uuid& tenant_id, const std::vector<Uuid>& ids) const {
  // The marks of each evaluation by the same condition find_evaluation reads
  // them with, so they come in the same order.
  constexpr std::size_t kIds = 500;
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    std::unordered_map<std::string, rh::EmployeeEvaluationRecord> found;
    for (std::size_t first = 0; first < ids.size(); first += kIds) {
      const std::size_t n = std::min(kIds, ids.size() - first);
      db::Values values{db::uuid_value(b, tenant_id)};
      std::string list;
      for (std::size_t i = 0; i < n; ++i) {
        // The same list and values go into both statements below, which works because each has the
        // tenant as $1 and the ids from $2 on.
        list += (i > 0 ? ", $" : "$") + std::to_string(i + 2);
        values.push_back(db::uuid_value(b, ids[first + i]));
      }
      std::vector<rh::EmployeeEvaluationRecord> part;
      for (const auto& row : db_.fetch_all("SELECT * FROM employee_evaluations WHERE tenant_id = "
                                           "$1 AND id IN (" +
                                               list + ") AND deleted_at IS NULL",
                                           values))
        part.push_back(evaluation_from_row(row));
      attach_marks(part, db_.fetch_all("SELECT * FROM employee_evaluation_marks WHERE tenant_id = "
                                       "$1 AND evaluation_id IN (" +
                                           list + ") AND deleted_at IS NULL",
                                       values));
      for (auto& e : part) {
        // The key is taken before the record is moved into the map. An id repeated in a later part
        // is read again, and the first record stays.
        std::string key = e.id.to_string();
        found.emplace(std::move(key), std::move(e));
      }
    }
    std::vector<rh::EmployeeEvaluationRecord> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
      auto it = found.find(id.to_string());
      if (it == found.end()) throw HrError(HrError::Variant::EmployeeEvaluationNotFound);
      // Copied, not moved, because ids may name the same evaluation twice and the second use needs
      // the marks as well.
      out.push_back(it->second);
    }
    return out;
  });
}

namespace {

// "(..), (..)" of `rows` rows of `width` values each, numbered from $1, each
// row's values given by `row(first)` with `first` its first number.
template <class Row>
std::string value_rows(std::size_t rows, std::size_t width, Row&& row) {
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    out += r > 0 ? ", (" : "(";
    // The first number of row r is r * width + 1: with 14 values a row, the rows start at $1, $15
    // and $29. The callback may use its numbers in any order or more than once, but must stay
    // within its own 14.
    out += row(r * width + 1);
    out += ")";
  }
  return out;
}

std::string p(std::size_t n) {
  return "$" + std::to_string(n);
}

}  // namespace

// One record in gives one id out, so front() has an element; a failure throws before it is
// reached.
Uuid EvaluationRepository::upsert_evaluation(db::Executor& tx,
                                             const rh::EmployeeEvaluationRecord& e) const {
  return upsert_evaluations(tx, {e}).front();
}

// Writes evaluations and replaces their marks, returning the stored ids in the order given. A
// stored id differs from the record's when the employee already had a row for that exact period,
// since that row keeps its id. All records must belong to one tenant, and no two may share
// employee and period. An empty list writes nothing and returns an empty vector.
std::vector<Uuid> EvaluationRepository::upsert_evaluations(
    db::Executor& tx, const std::vector<rh::EmployeeEvaluationRecord>& evaluations) const {
  static const std::string evaluation_head =
      "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, period_end, "
      "evaluator_user_id, total_score, grade_band_id, grade_label_snapshot, bonus_percentage, "
      "bonus_amount, notes, working_days, version, created_at, updated_at) VALUES ";
  // id and created_at are not in the SET list, so an existing row keeps both, while deleted_at =
  // NULL brings back a deleted one. RETURNING gives the key along with the id, so that rows can be
  // matched.
  static const std::string evaluation_tail =
      " ON CONFLICT (tenant_id, employee_id, period_start, period_end) DO UPDATE SET "
      "evaluator_user_id = excluded.evaluator_user_id, total_score = excluded.total_score, "
      "grade_band_id = excluded.grade_band_id, grade_label_snapshot = "
      "excluded.grade_label_snapshot, bonus_percentage = excluded.bonus_percentage, bonus_amount "
      "= excluded.bonus_amount, notes = excluded.notes, working_days = excluded.working_days, "
      "updated_at = excluded.updated_at, deleted_at = NULL, version = "
      "employee_evaluations.version + 1 RETURNING id, employee_id, period_start, period_end";
  static const std::string mark_head =
      "INSERT INTO employee_evaluation_marks (id, tenant_id, evaluation_id, category_id, "
      "category_label_snapshot, max_marks_snapshot, marks_awarded, daily_results_json, version, "
      "created_at, updated_at) VALUES ";
  // A mark already stored keeps its id and gains two versions in one save: one when it is cleared
  // below, one here. At version 4 it goes to 5 and then to 6.
  static const std::string mark_tail =
      " ON CONFLICT (tenant_id, evaluation_id, category_id) DO UPDATE SET category_label_snapshot "
      "= excluded.category_label_snapshot, max_marks_snapshot = excluded.max_marks_snapshot, "
      "marks_awarded = excluded.marks_awarded, daily_results_json = excluded.daily_results_json, "
      "updated_at = excluded.updated_at, deleted_at = NULL, version = "
      "employee_evaluation_marks.version + 1";
  // Rows a statement: well within every back end's limit of bound values.
  constexpr std::size_t kEvaluations = 50;  // 14 values each
  // At most 900 bound values in a marks statement, against 700 for 50 evaluations and 502 for the
  // statement that clears marks. Another column in either insert changes these products, the width
  // given to value_rows and the numbers in its callback.
  constexpr std::size_t kMarks = 100;       // 9 values each
  constexpr std::size_t kIds = 500;
  return repo_call<HrError>([&] {
    const auto b = tx.backend();
    std::vector<Uuid> out(evaluations.size());
    // Records which evaluations got an id back, since an id left at its default would not show it.
    std::vector<bool> found(evaluations.size(), false);
    for (std::size_t first = 0; first < evaluations.size(); first += kEvaluations) {
      const std::size_t n = std::min(kEvaluations, evaluations.size() - first);
      db::Values values;
      values.reserve(n * 14);
      // Returned rows come in no promised order: each is matched to its
      // evaluation by employee and period, unique within the call.
      std::map<std::tuple<std::string, std::string, std::string>, std::size_t> at;
      for (std::size_t i = first; i < first + n; ++i) {
        const auto& e = evaluations[i];
        // created_at is the thirteenth value and working_days the fourteenth, the reverse of the
        // column order; the placeholders below put them right.
        for (auto v :
             {db::uuid_value(b, e.id), db::uuid_value(b, e.tenant_id),
              db::uuid_value(b, e.employee_id), db::Value::text(e.period_start),
              db::Value::text(e.period_end), db::optional_uuid_value(b, e.evaluator_user_id),
              decimal(e.total_score), db::optional_uuid_value(b, e.grade_band_id),
              db::Value::text(e.grade_label_snapshot), decimal(e.bonus_percentage),
              decimal(e.bonus_amount), evaluation_text_or_null(e.notes),
              evaluation_when(b, e.created_at), decimal(e.working_days)})
          values.push_back(std::move(v));
        // The value is the place in the whole list, not in this batch, so it can index out and
        // found directly. Of two records with the same key only the first is entered, and the
        // second would end in the error below.
        at.emplace(std::tuple{e.employee_id.to_string(), e.period_start, e.period_end}, i);
      }
      const std::string sql =
          evaluation_head +
          value_rows(n, 14,
                     [](std::size_t f) {
                       // For the first row this reads "$1" to "$12", then "$14, 0, $13, $13":
                       // working_days, version, created_at and updated_at. One value thus serves
                       // both stamps, and when a row is written over, its updated_at becomes the
                       // record's created_at.
                       return p(f) + ", " + p(f + 1) + ", " + p(f + 2) + ", " + p(f + 3) + ", " +
                              p(f + 4) + ", " + p(f + 5) + ", " + p(f + 6) + ", " + p(f + 7) +
                              ", " + p(f + 8) + ", " + p(f + 9) + ", " + p(f + 10) + ", " +
                              p(f + 11) + ", " + p(f + 13) + ", 0, " + p(f + 12) + ", " + p(f + 12);
                     }) +
          evaluation_tail;
      for (const auto& row : tx.fetch_all(sql, values)) {
        const auto it = at.find(std::tuple{db::uuid_column(row, "employee_id").to_string(),
                                           row.text("period_start"), row.text("period_end")});
        if (it == at.end()) continue;
        // This is the id the marks must point to; the record's own id would be wrong for a row
        // that already existed.
        out[it->second] = db::uuid_column(row, "id");
        found[it->second] = true;
      }
    }
    // Checked before any mark is touched, as the marks below are cleared and written by the ids in
    // out.
    for (bool f : found)
      if (!f) throw HrError(HrError::Variant::Repository, "evaluation upsert returned no row");

    // One reading for the clearing and the writing of all marks in the call. The evaluations'
    // stamps come from their records instead.
    const Timestamp now = clock_.now();
    for (std::size_t first = 0; first < out.size(); first += kIds) {
      const std::size_t n = std::min(kIds, out.size() - first);
      // $1 is the tenant and $2 the moment, so the ids start at $3. The tenant is taken from the
      // first evaluation, and marks under another tenant would not be cleared. front() is reached
      // only when there is at least one evaluation.
      db::Values values{db::uuid_value(b, evaluations.front().tenant_id), evaluation_when(b, now)};
      std::string list;
      for (std::size_t i = 0; i < n; ++i) {
        list += (i > 0 ? ", $" : "$") + std::to_string(i + 3);
        values.push_back(db::uuid_value(b, out[first + i]));
      }
      // Clearing comes first because the upsert below touches only the categories it is given. If
      // an evaluation had marks for three categories and is saved with two, the two are brought
      // back and the third stays deleted. Done afterwards, this would delete the new marks too.
      tx.execute(
          "UPDATE employee_evaluation_marks SET deleted_at = $2, updated_at = $2, version = "
          "version + 1 WHERE tenant_id = $1 AND evaluation_id IN (" +
              list + ") AND deleted_at IS NULL",
          values);
    }

    // The marks of all evaluations in one flat list, each with the place of its evaluation, so a
    // statement can hold marks of several: three evaluations of 40 marks make 120, written as 100
    // and 20. The pointers refer into the caller's vector, which is not changed here.
    std::vector<std::pair<std::size_t, const rh::EvaluationMarkRecord*>> marks;
    for (std::size_t i = 0; i < evaluations.size(); ++i)
      for (const auto& m : evaluations[i].marks) marks.emplace_back(i, &m);
    for (std::size_t first = 0; first < marks.size(); first += kMarks) {
      const std::size_t n = std::min(kMarks, marks.size() - first);
      db::Values values;
      values.reserve(n * 9);
      for (std::size_t r = first; r < first + n; ++r) {
        const auto& [i, m] = marks[r];
        // The new id is used only if the evaluation has no row for the category yet. The
        // evaluation's id is the stored one from out, and the moment is bound before the daily
        // results, unlike in the column list.
        for (auto v :
             {db::uuid_value(b, ids_.new_v7()), db::uuid_value(b, evaluations[i].tenant_id),
              db::uuid_value(b, out[i]), db::uuid_value(b, m->category_id),
              db::Value::text(m->category_label_snapshot), decimal(m->max_marks_snapshot),
              decimal(m->marks_awarded), evaluation_when(b, now),
              db::Value::text(rh::daily_results_json(m->daily_results))})
          values.push_back(std::move(v));
      }
      tx.execute(mark_head +
                     value_rows(n, 9,
                                [](std::size_t f) {
                                  // The first row reads "$1" to "$7", then "$9, 0, $8, $8": the
                                  // daily results, version 0, and the moment as both created_at
                                  // and updated_at.
                                  return p(f) + ", " + p(f + 1) + ", " + p(f + 2) + ", " +
                                         p(f + 3) + ", " + p(f + 4) + ", " + p(f + 5) + ", " +
                                         p(f + 6) + ", " + p(f + 8) + ", 0, " + p(f + 7) + ", " +
                                         p(f + 7);
                                }) +
                     mark_tail,
                 values);
    }
    return out;
  });
}

// Marks a row deleted and writes its tombstone with the same moment, both on the caller's
// transaction. A table name cannot be a bound value, so it is joined into the text; the callers
// here pass literals.
void EvaluationRepository::soft_delete_with_tombstone(db::Executor& tx, std::string_view table,
                                                      const Uuid& tenant_id, const Uuid& id) const {
  // Built on each call and not kept static like the others, because the text depends on the table.
  const std::string sql = "UPDATE " + std::string(table) +
                          " SET deleted_at = $3, updated_at = $3, version = version + 1 WHERE "
                          "tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  const Timestamp now = clock_.now();
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id), evaluation_when(b, now)});
    utils::write_tombstone(tx, ids_.new_v7(), tenant_id, table, id, now);
  });
}

void EvaluationRepository::soft_delete_category(db::Executor& tx, const Uuid& tenant_id,
                                                const Uuid& id) const {
  soft_delete_with_tombstone(tx, "evaluation_categories", tenant_id, id);
}

void EvaluationRepository::soft_delete_grade_band(db::Executor& tx, const Uuid& tenant_id,
                                                  const Uuid& id) const {
  soft_delete_with_tombstone(tx, "evaluation_grade_bands", tenant_id, id);
}

// Deletes the marks along with their evaluation, on the same transaction; a tombstone is written
// for the evaluation, not for each mark. A later upsert for the same employee and period brings
// the evaluation back under its old id, with the marks given then.
void EvaluationRepository::soft_delete_evaluation(db::Executor& tx, const Uuid& tenant_id,
                                                  const Uuid& id) const {
  static const std::string marks =
      "UPDATE employee_evaluation_marks SET deleted_at = $3, updated_at = $3, version = version + "
      "1 WHERE tenant_id = $1 AND evaluation_id = $2 AND deleted_at IS NULL";
  // The marks are found by evaluation_id, so an evaluation without any changes nothing here and
  // the delete goes on.
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    tx.execute(marks, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                       evaluation_when(b, clock_.now())});
  });
  soft_delete_with_tombstone(tx, "employee_evaluations", tenant_id, id);
}

}  // namespace ferrovane::persistence::hr
