/*
 * Maintains each tenant's evaluation categories and grade bands, and scores employees against them
 * for a period. A writing call checks its permission, opens a transaction, makes its change, adds
 * the audit row to the same transaction and commits last, so a throw on the way leaves the work
 * uncommitted. Single and day saves both pass requests through checked() and build the record in
 * evaluation_to_write(); save_one() then works one employee at a time, while save_day() batches
 * its reads and writes. Small helpers turn access, transaction and audit failures into HrError.
 * Nothing is remembered between calls: services and tenant come in as arguments.
 */
#include "application/hr/evaluations.hpp"

#include <algorithm>

#include <set>
#include <utility>

#include "application/hr/evaluation_scoring.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/column_text.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/error.hpp"
#include "records/record.hpp"

namespace ferrovane::application::hr::evaluations {

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::HrError;
using domain::foundation::AuditLogEntry;
using domain::shared::Decimal;
using persistence::db::Transaction;

// The server keeps names and labels in VARCHAR(120).
constexpr std::size_t kNameChars = 120;

// Builds the error without throwing it, so that a catch block can write "throw internal(...)" and
// the compiler sees that the path ends there.
HrError internal(std::string text) {
  return HrError(HrError::Variant::Internal, std::move(text));
}
// Being noreturn, it lets callers go straight on after a failed check; day(), for one,
// dereferences its optional right after the test that refuses an empty one.
[[noreturn]] void refuse(std::string text) {
  throw HrError(HrError::Variant::Validation, std::move(text));
}

// Only AccessError is translated; anything else that the check callback throws passes through
// unchanged. Call it before any read, so that a denied user learns nothing about what is stored.
void require(const EvaluationServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw HrError::from(e);
  }
}

// Failing to open a transaction arrives as an ApplicationError, unlike a failing commit, which
// commit() below catches as a db::Error. The caller owns the result and has to pass it to commit()
// for its writes to last.
Transaction begin(const EvaluationServices& s) {
  try {
    return s.transactions.begin();
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// Goes last in each writing use case, after the audit row, because whatever is written later would
// not belong to this transaction.
void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
}

// The row goes through the caller's transaction, so the change and its audit entry are kept or
// lost together. A missing before marks a record that was not live until now, a missing after
// marks a deletion. Creating the entry sits inside the try too, so its ApplicationError is also
// reported as Internal.
void audit(const EvaluationServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string action, std::string resource_type, const Uuid& id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                             std::move(resource_type), id, std::move(before),
                                             std::move(after)));
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// column_text_failure answers with the finished message, label included, or with nothing when the
// text fits.
void require_text(std::string_view label, std::string_view text, std::size_t max_chars) {
  if (auto failure = domain::shared::column_text_failure(label, text, max_chars))
    refuse(std::move(*failure));
}
// An absent text passes. One that is present, even if empty, goes through the overload above with
// 0 as max_chars.
void require_text(std::string_view label, const std::optional<std::string>& text) {
  if (text) require_text(label, *text, 0);
}

// The value as a DECIMAL(19,4) column keeps it (four places, halves away
// from zero); one the column cannot hold is refused.
Decimal stored(std::string_view label, const Decimal& value) {
  // Parsed once, on the first call. It is the largest number with fifteen digits before the point
  // and four after, which is DECIMAL(19,4) filled with nines.
  static const Decimal kLimit = Decimal::parse_text("999999999999999.9999").value();
  // Rounding comes before the range test because it can push a value over the limit:
  // 999999999999999.99995 becomes 1000000000000000.0000 and is refused.
  const Decimal rounded = domain::finance::stored_money(value);
  if (rounded.abs() > kLimit) {
    refuse(std::string(label) + " must be between -999999999999999.9999 and 999999999999999.9999");
  }
  return rounded;
}

// Returns the date in its full ten-character form, which the period comparisons in checked()
// depend on.
std::string day(std::string_view label, std::string_view text) {
  auto normal = normalized_day(text);
  if (!normal) refuse(std::string(label) + " must be a YYYY-MM-DD date");
  return std::move(*normal);
}

// Here expected is the version the client sent and found is the stored one: a request at 3 against
// a row at 4 reads "expected 3 but found 4".
std::string version_mismatch(std::string_view what, std::int64_t expected, std::int64_t found) {
  return std::string(what) + " version mismatch: expected " + std::to_string(expected) +
         " but found " + std::to_string(found);
}

// An upsert request with its dates written in full and its decimals at their
// stored places, or the first rule it breaks.
rh::UpsertEmployeeEvaluationRequest checked(rh::UpsertEmployeeEvaluationRequest r) {
  // Both dates are normalized before they are compared, since the comparison is on plain strings.
  // In full form text order equals date order; unpadded, "2024-3-1" would sort after "2024-12-01".
  r.period_start = day("period start", r.period_start);
  r.period_end = day("period end", r.period_end);
  if (r.period_end < r.period_start) refuse("period end must be on or after period start");
  // One of the two lists is enough: marks alone, or daily results alone, make a valid request.
  if (r.marks.empty() && r.daily_results.empty())
    refuse("at least one category mark or daily result is required");
  for (auto& d : r.daily_results) {
    // Calls normalized_day directly instead of day(), so that a malformed date and one outside the
    // period give the same message, quoting the date as it was sent. Both ends of the period are
    // allowed.
    auto normal = normalized_day(d.evaluation_date);
    if (!normal || *normal < r.period_start || *normal > r.period_end) {
      refuse("daily result date " + d.evaluation_date +
             " must be a YYYY-MM-DD date within the period");
    }
    d.evaluation_date = std::move(*normal);
  }
  // Marks are only rounded and held to the column's range here; whether they lie between 0 and the
  // category's maximum is decided in score_marks, which knows the categories.
  for (auto& m : r.marks) m.marks_awarded = stored("marks awarded", m.marks_awarded);
  if (r.working_days) r.working_days = stored("working days", *r.working_days);
  require_text("notes", r.notes);
  return r;
}

// Everything one save reads besides the employee and the stored evaluation.
struct Scheme {
  std::vector<rh::EvaluationCategoryRecord> categories;
  std::vector<rh::EvaluationGradeBandRecord> bands;
};

// Read once per save, so all entries of a day are scored against the same categories and bands.
Scheme scheme(const EvaluationServices& s, const Uuid& tenant_id) {
  return {s.evaluations.list_categories(tenant_id), s.evaluations.list_grade_bands(tenant_id)};
}

// The evaluation one save writes for `employee`, over `existing` (the stored
// evaluation of the same employee and period, if any).
rh::EmployeeEvaluationRecord evaluation_to_write(
    const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
    const rh::UpsertEmployeeEvaluationRequest& r, const Scheme& scheme,
    const rh::EmployeeRecord& employee,
    const std::optional<rh::EmployeeEvaluationRecord>& existing) {
  // The first source present wins: the request, the stored evaluation, the employee's standard
  // days, then 26. A resave that names no days therefore keeps the evaluation's own figure even if
  // the employee's standard has changed since.
  static const Decimal kDefaultDays(26);
  Decimal days = kDefaultDays;
  if (r.working_days) {
    days = *r.working_days;
  } else if (existing) {
    days = existing->working_days;
  } else if (employee.standard_working_days) {
    days = *employee.standard_working_days;
  }
  // Tests the chosen value without trying the next source: a request for 0 days gives 26, even
  // when the stored evaluation holds 24.
  if (!days.is_positive()) days = kDefaultDays;

  // Needs existing as well as the request, because stored marks and daily results fill in what the
  // request leaves out. Throws when a category's marks leave their range, before anything is
  // written.
  auto scored = score_marks(scheme.categories, r.marks, existing, r.daily_results);
  const auto now = s.clock.now();
  rh::EmployeeEvaluationRecord e;
  // A fresh id on each save, even over a stored evaluation. The upsert returns the id that was
  // kept, so callers use that one and not e.id.
  e.id = s.ids.new_v7();
  e.tenant_id = tenant_id;
  e.employee_id = r.employee_id;
  e.period_start = r.period_start;
  e.period_end = r.period_end;
  e.working_days = stored("working days", days);
  // The evaluator is whoever saves, so a resave by another user replaces the earlier one.
  e.evaluator_user_id = user_id;
  e.total_score = stored("total score", scored.total);
  e.marks = std::move(scored.marks);
  // Looks the band up with the total as it will be stored, so the saved score and grade agree.
  // Label and percentage are copied into the record, so later edits to the band do not reach it
  // until the next save.
  if (const auto* band = resolve_grade_band(e.total_score, scheme.bands)) {
    e.grade_band_id = band->id;
    e.grade_label_snapshot = band->label;
    e.bonus_percentage = band->bonus_percentage;
  } else {
    e.grade_label_snapshot = std::string(kUnranked);
  }
  // An employee without a base rate counts as 0 and gets no bonus amount. Otherwise the percentage
  // is taken of the rate: 50000 at 10 percent gives 50000 x 10 / 100 = 5000.
  const Decimal base_rate = employee.base_rate.value_or(Decimal());
  e.bonus_amount = stored("bonus amount", base_rate * e.bonus_percentage / Decimal(100));
  e.notes = r.notes;
  e.created_at = now;
  e.updated_at = now;
  return e;
}

SavedEvaluation save_one(const EvaluationServices& s, Transaction& tx, const Uuid& tenant_id,
                         const Uuid& user_id, const rh::UpsertEmployeeEvaluationRequest& r,
                         const Scheme& scheme, std::string action) {
  const auto employee = s.employees.find_by_id(tenant_id, r.employee_id);
  // Has to be read before the upsert, as it supplies both the marks to merge and the audit row's
  // before value.
  const auto existing =
      s.evaluations.find_for_period(tenant_id, r.employee_id, r.period_start, r.period_end);
  const auto e = evaluation_to_write(s, tenant_id, user_id, r, scheme, employee, existing);
  const Uuid id = s.evaluations.upsert_evaluation(tx, e);
  SavedEvaluation saved;
  // The answer is the evaluation as stored: its kept id, creation time and version.
  saved.evaluation = s.evaluations.find_evaluation(tenant_id, id);
  std::optional<nlohmann::json> before;
  // Stays empty when no stored evaluation was found for the period, and the audit row then has no
  // before value.
  if (existing) before = records::to_value(*existing);
  audit(s, tx, tenant_id, user_id, std::move(action), "employee_evaluation", id, std::move(before),
        records::to_value(saved.evaluation));
  return saved;
}

// save_one for every entry of a day (one period), with the reads and writes
// of all of them together: the employees in one read, the stored
// evaluations found in one and read in full together, the evaluations and
// their marks in multi-row writes, the stored forms read back together and
// the audit rows in one write. Each entry is checked in the order given, as
// save_one would check it.
std::vector<SavedEvaluation> save_day(
    const EvaluationServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
    const std::vector<rh::UpsertEmployeeEvaluationRequest>& entries, const Scheme& scheme,
    const std::string& action) {
  std::vector<Uuid> employee_ids;
  employee_ids.reserve(entries.size());
  for (const auto& r : entries) employee_ids.push_back(r.employee_id);
  const auto employees = s.employees.find_by_ids(tenant_id, employee_ids);
  // Takes the period from the first entry for all of them. The caller must pass at least one
  // entry, all with the same period and no employee twice; bulk_upsert_evaluation_day sees to
  // this.
  const auto& first = entries.front();
  const auto stored_ids =
      s.evaluations.evaluation_ids_of_period(tenant_id, first.period_start, first.period_end);

  // The stored evaluations of the day's employees, read together (in the
  // order of the entries holding one).
  std::vector<std::optional<rh::EmployeeEvaluationRecord>> existing(entries.size());
  // resaved holds positions in entries and resaved_ids the matching evaluation ids, index for
  // index. An entry without a stored evaluation is in neither, and its slot in existing stays
  // empty.
  std::vector<std::size_t> resaved;
  std::vector<Uuid> resaved_ids;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto stored = stored_ids.find(entries[i].employee_id);
    if (stored == stored_ids.end()) continue;
    resaved.push_back(i);
    resaved_ids.push_back(stored->second);
  }
  if (!resaved.empty()) {
    auto stored = s.evaluations.find_evaluations(tenant_id, resaved_ids);
    // Relies on the records coming back in the order of resaved_ids. With entries 0 and 2 stored,
    // resaved is {0, 2}, so stored[1] lands in existing[2].
    for (std::size_t k = 0; k < resaved.size(); ++k) existing[resaved[k]] = std::move(stored[k]);
  }

  std::vector<rh::EmployeeEvaluationRecord> written;
  written.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& r = entries[i];
    const auto employee = employees.find(r.employee_id);
    // Reached before any write of the day, since the records built so far exist only in memory.
    // One unknown employee therefore fails the whole day.
    if (employee == employees.end()) throw HrError(HrError::Variant::EmployeeNotFound);
    written.push_back(
        evaluation_to_write(s, tenant_id, user_id, r, scheme, employee->second, existing[i]));
  }
  // ids run parallel to written, and so to entries; the audit rows below pair ids[i] with
  // existing[i] and stored_now[i].
  const auto ids = s.evaluations.upsert_evaluations(tx, written);
  // The answers are the evaluations as stored: their kept ids, creation times and versions.
  auto stored_now = s.evaluations.find_evaluations(tenant_id, ids);

  std::vector<AuditLogEntry> audits;
  audits.reserve(entries.size());
  std::vector<SavedEvaluation> out(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<nlohmann::json> before;
    if (existing[i]) before = records::to_value(*existing[i]);
    // The audit entry has to be made before stored_now[i] is moved into the answer below, because
    // it takes its after value from it.
    audits.push_back(AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, action,
                                           "employee_evaluation", ids[i], std::move(before),
                                           records::to_value(stored_now[i])));
    out[i].evaluation = std::move(stored_now[i]);
  }
  try {
    s.audit.insert_all(tx, std::move(audits));
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
  return out;
}

}  // namespace

std::vector<rh::EvaluationCategoryRecord> list_categories(const EvaluationServices& s,
                                                          const Uuid& tenant_id) {
  require(s, kList);
  return s.evaluations.list_categories(tenant_id);
}

rh::EvaluationCategoryRecord upsert_category(const EvaluationServices& s, const Uuid& tenant_id,
                                             const Uuid& user_id,
                                             const rh::UpsertEvaluationCategoryRequest& r) {
  require(s, kConfigure);
  // Trimming serves only this test, so a name of nothing but white space is refused while outer
  // spaces in others are kept.
  if (domain::shared::trim_white_space(r.name).empty()) refuse("category name is required");
  require_text("category name", r.name, kNameChars);
  // The sign is tested on the rounded value: 0.00004 becomes 0.0000 and is refused as not
  // positive.
  const Decimal max_marks = stored("category max marks", r.max_marks);
  if (!max_marks.is_positive()) refuse("category max marks must be positive");

  const auto now = s.clock.now();
  rh::EvaluationCategoryRecord c;
  c.tenant_id = tenant_id;
  c.name = r.name;
  c.max_marks = max_marks;
  c.sort_order = r.sort_order;
  c.is_active = r.is_active;
  c.updated_at = now;
  Transaction tx = begin(s);
  std::optional<nlohmann::json> before;
  // With an id the request edits a stored category, without one it creates one; r.version matters
  // only for an edit.
  if (r.id) {
    const auto stored_category = s.evaluations.find_category(tenant_id, *r.id);
    if (stored_category.version != r.version) {
      throw HrError(HrError::Variant::Conflict,
                    version_mismatch("category", r.version, stored_category.version));
    }
    c.id = *r.id;
    c.created_at = stored_category.created_at;
    c.version = stored_category.version + 1;
    // Passes on the version just read beside the record that already carries the next one: a
    // category at version 3 is written as 4, with 3 as the version being replaced.
    s.evaluations.update_category(tx, c, stored_category.version);
    before = records::to_value(stored_category);
  } else {
    c.id = s.ids.new_v7();
    c.created_at = now;
    s.evaluations.insert_category(tx, c);
  }
  audit(s, tx, tenant_id, user_id, "evaluation_category:upsert", "evaluation_category", c.id,
        std::move(before), records::to_value(c));
  commit(tx);
  return c;
}

// Takes no version from the caller, so unlike an edit it goes ahead whatever version the user last
// saw. The category is read first because the audit row keeps it as the before value.
void delete_category(const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                     const Uuid& id) {
  require(s, kConfigure);
  const auto c = s.evaluations.find_category(tenant_id, id);
  Transaction tx = begin(s);
  s.evaluations.soft_delete_category(tx, tenant_id, id);
  audit(s, tx, tenant_id, user_id, "evaluation_category:delete", "evaluation_category", id,
        records::to_value(c), std::nullopt);
  commit(tx);
}

std::vector<rh::EvaluationGradeBandRecord> list_grade_bands(const EvaluationServices& s,
                                                            const Uuid& tenant_id) {
  require(s, kList);
  return s.evaluations.list_grade_bands(tenant_id);
}

rh::EvaluationGradeBandRecord upsert_grade_band(const EvaluationServices& s, const Uuid& tenant_id,
                                                const Uuid& user_id,
                                                const rh::UpsertEvaluationGradeBandRequest& r) {
  require(s, kConfigure);
  if (domain::shared::trim_white_space(r.label).empty()) refuse("grade band label is required");
  require_text("grade band label", r.label, kNameChars);
  require_text("grade band meaning", r.meaning);
  // Scores and bonus are rounded first and judged afterwards, so a bonus of 100.00004 counts as
  // 100.0000 and is accepted.
  const Decimal min_score = stored("grade band min score", r.min_score);
  std::optional<Decimal> max_score;
  if (r.max_score) max_score = stored("grade band max score", *r.max_score);
  const Decimal bonus = stored("bonus percentage", r.bonus_percentage);
  if (min_score.is_negative()) refuse("grade band min score cannot be negative");
  // Equal bounds are allowed and make a band for a single score. Without a max score there is
  // nothing to compare, and the band is open upwards.
  if (max_score && *max_score < min_score) refuse("grade band max score must be >= min score");
  if (bonus.is_negative() || bonus > Decimal(100))
    refuse("bonus percentage must be between 0 and 100");

  const auto now = s.clock.now();
  rh::EvaluationGradeBandRecord g;
  g.tenant_id = tenant_id;
  g.label = r.label;
  g.min_score = min_score;
  g.max_score = max_score;
  g.meaning = r.meaning;
  g.bonus_percentage = bonus;
  g.sort_order = r.sort_order;
  g.updated_at = now;
  Transaction tx = begin(s);
  std::optional<nlohmann::json> before;
  // Same version rule as for categories: the request must carry the stored version, and the
  // rewritten band gets that version plus one while keeping its creation time.
  if (r.id) {
    const auto stored_band = s.evaluations.find_grade_band(tenant_id, *r.id);
    if (stored_band.version != r.version) {
      throw HrError(HrError::Variant::Conflict,
                    version_mismatch("grade band", r.version, stored_band.version));
    }
    g.id = *r.id;
    g.created_at = stored_band.created_at;
    g.version = stored_band.version + 1;
    s.evaluations.update_grade_band(tx, g, stored_band.version);
    before = records::to_value(stored_band);
  } else {
    g.id = s.ids.new_v7();
    g.created_at = now;
    s.evaluations.insert_grade_band(tx, g);
  }
  audit(s, tx, tenant_id, user_id, "evaluation_grade_band:upsert", "evaluation_grade_band", g.id,
        std::move(before), records::to_value(g));
  commit(tx);
  return g;
}

// Evaluations already graded with this band are not rescored here; they carry their own copy of
// its label and percentage.
void delete_grade_band(const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                       const Uuid& id) {
  require(s, kConfigure);
  const auto g = s.evaluations.find_grade_band(tenant_id, id);
  Transaction tx = begin(s);
  s.evaluations.soft_delete_grade_band(tx, tenant_id, id);
  audit(s, tx, tenant_id, user_id, "evaluation_grade_band:delete", "evaluation_grade_band", id,
        records::to_value(g), std::nullopt);
  commit(tx);
}

void list_evaluations(const EvaluationServices& s, const Uuid& tenant_id,
                      const rh::EvaluationPeriodQuery& q,
                      const std::function<void(std::size_t)>& count,
                      const std::function<void(const rh::EmployeeEvaluationRecord&)>& sink) {
  require(s, kList);
  s.evaluations.list_evaluations(tenant_id, day("period start", q.period_start),
                                 day("period end", q.period_end), q.employee_id, count, sink);
}

void list_evaluations_of(const EvaluationServices& s, const Uuid& tenant_id,
                         const rh::EvaluationPeriodQuery& q, std::vector<Uuid> employee_ids,
                         const std::function<void(const rh::EmployeeEvaluationRecord&)>& sink) {
  require(s, kList);
  const auto start = day("period start", q.period_start);
  const auto end = day("period end", q.period_end);
  // Sorting by text puts equal ids side by side, which std::unique needs to drop repeats, and it
  // sets the order in which employees reach the sink.
  std::sort(employee_ids.begin(), employee_ids.end(),
            [](const Uuid& a, const Uuid& b) { return a.to_string() < b.to_string(); });
  employee_ids.erase(std::unique(employee_ids.begin(), employee_ids.end()), employee_ids.end());
  for (const auto& id : employee_ids) {
    // The query's employee only narrows the list: if it is not among employee_ids, the sink is
    // never called.
    if (q.employee_id && *q.employee_id != id) continue;
    // One repository call per employee, with no count callback, as each call would know only its
    // own employee's number.
    s.evaluations.list_evaluations(tenant_id, start, end, id, nullptr, sink);
  }
}

rh::EmployeeEvaluationRecord get_evaluation(const EvaluationServices& s, const Uuid& tenant_id,
                                            const Uuid& id) {
  require(s, kRead);
  return s.evaluations.find_evaluation(tenant_id, id);
}

void delete_evaluation(const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                       const Uuid& id) {
  require(s, kDelete);
  // Read before the delete, since the audit row needs the evaluation as it was.
  const auto e = s.evaluations.find_evaluation(tenant_id, id);
  Transaction tx = begin(s);
  s.evaluations.soft_delete_evaluation(tx, tenant_id, id);
  audit(s, tx, tenant_id, user_id, "evaluation:delete", "employee_evaluation", id,
        records::to_value(e), std::nullopt);
  commit(tx);
}

SavedEvaluation upsert_evaluation(const EvaluationServices& s, const Uuid& tenant_id,
                                  const Uuid& user_id,
                                  const rh::UpsertEmployeeEvaluationRequest& request) {
  require(s, kCreate);
  // Runs before the transaction is opened, so a malformed request is refused without one.
  const auto r = checked(request);
  Transaction tx = begin(s);
  auto saved = save_one(s, tx, tenant_id, user_id, r, scheme(s, tenant_id), "evaluation:upsert");
  commit(tx);
  return saved;
}

std::vector<SavedEvaluation> bulk_upsert_evaluation_day(
    const EvaluationServices& s, const Uuid& tenant_id, const Uuid& user_id,
    const rh::BulkUpsertEvaluationDayRequest& request) {
  require(s, kCreate);
  std::vector<rh::UpsertEmployeeEvaluationRequest> entries;
  entries.reserve(request.entries.size());
  std::set<Uuid> seen;
  // Copies each entry, because its period is overwritten and the request is const.
  for (auto entry : request.entries) {
    // save_day reads the stored evaluations once, before it writes, so a second entry for an
    // employee would be merged with the state before the first.
    if (!seen.insert(entry.employee_id).second) {
      refuse("employee " + entry.employee_id.to_string() +
             " appears more than once; send one entry per employee");
    }
    // Set before checked() runs, so that daily results are held to the day's period and not to the
    // one the entry came with.
    entry.period_start = request.period_start;
    entry.period_end = request.period_end;
    entries.push_back(checked(std::move(entry)));
  }
  std::vector<SavedEvaluation> out;
  out.reserve(entries.size());
  Transaction tx = begin(s);
  // save_day reads entries.front() and must not get an empty list. A request without entries
  // commits an empty transaction and returns an empty list.
  if (!entries.empty()) {
    out = save_day(s, tx, tenant_id, user_id, entries, scheme(s, tenant_id),
                   "evaluation:bulk_upsert_day");
  }
  commit(tx);
  return out;
}

}  // namespace ferrovane::application::hr::evaluations
