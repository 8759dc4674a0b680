/*
 * Keeps one attendance row per tenant, employee and day, and sums those rows by period. Writes go
 * through a multi-row upsert that inserts a day or overwrites the existing one, then hands back
 * the stored id and creation time, which may differ from those in the record. Deleting marks the
 * row and leaves a tombstone in the same transaction, and a later upsert of that day brings the
 * row back. Record reads share one column list and one decoder; the two summaries share one set of
 * sums and differ in grouping, order and paging.
 */
#include "persistence/hr/attendance_repository.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/list_window.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/scaled_decimal.hpp"
#include "persistence/utils/tombstones.hpp"

namespace ferrovane::persistence::hr {

namespace {

using domain::errors::HrError;
using domain::shared::Decimal;
using domain::shared::Timestamp;

db::Value attendance_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
// Missing hours are bound as a NULL of decimal kind, not as zero, so "not recorded" survives a
// round trip.
db::Value attendance_decimal_or_null(const std::optional<Decimal>& value) {
  return value ? db::Value::decimal(*value) : db::Value::null(db::ValueKind::decimal);
}
Timestamp attendance_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// The columns every read decodes; the hours through their text.
constexpr std::string_view kColumns =
    "id, tenant_id, employee_id, attendance_date, status, check_in, check_out, "
    "CAST(hours_worked AS TEXT) AS hours_worked, CAST(overtime_hours AS TEXT) AS overtime_hours, "
    "notes, created_at, updated_at";

// Joins the shared column list to a caller's WHERE and ORDER BY, so every query built here returns
// what attendance_from_row needs. The text goes into the SQL as it is; values belong in
// placeholders.
std::string select(std::string_view rest) {
  return "SELECT " + std::string(kColumns) + " FROM employee_attendance " + std::string(rest);
}

using utils::decimal_from_scaled;

}  // namespace

// Reads by name, so the aliases in kColumns must stay: without them the cast hour columns would
// not be found under these names.
AttendanceRecord attendance_from_row(const db::Row& row) {
  AttendanceRecord a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.employee_id = db::uuid_column(row, "employee_id");
  a.attendance_date = db::date_column(row, "attendance_date");
  a.status = records::hr::attendance_status_from_text(row.text("status"));
  a.check_in = row.optional_text("check_in");
  a.check_out = row.optional_text("check_out");
  a.hours_worked = db::optional_decimal_column(row, "hours_worked");
  a.overtime_hours = db::optional_decimal_column(row, "overtime_hours");
  a.notes = row.optional_text("notes");
  a.created_at = attendance_utc(row.timestamp("created_at"));
  a.updated_at = attendance_utc(row.timestamp("updated_at"));
  return a;
}

namespace {

// Thirteen columns, whose order is matched by upsert_rows for the placeholders and by bind_upsert
// for the values. A new column has to be added in all three places, and in the update list below
// if an overwrite should change it.
constexpr std::string_view kUpsertHead =
    "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, status, "
    "check_in, check_out, hours_worked, overtime_hours, notes, version, created_at, updated_at) "
    "VALUES ";
// id and created_at are left out of the SET list, so an existing day keeps both and RETURNING
// gives the stored ones, not those just bound. Clearing deleted_at revives a soft-deleted day
// under its old id. The version grows from the stored row's, so a day at version 2 becomes 3,
// while a new day starts at 0. Employee and day are returned so that rows can be matched to
// records.
constexpr std::string_view kUpsertTail =
    " ON CONFLICT (tenant_id, employee_id, attendance_date) DO UPDATE SET status = "
    "excluded.status, check_in = excluded.check_in, check_out = excluded.check_out, hours_worked "
    "= excluded.hours_worked, overtime_hours = excluded.overtime_hours, notes = excluded.notes, "
    "updated_at = excluded.updated_at, deleted_at = NULL, version = employee_attendance.version "
    "+ 1 RETURNING id, employee_id, attendance_date, created_at";
// Eleven values fill the thirteen columns, because the version is a literal 0 and one timestamp
// serves both created_at and updated_at. bind_upsert must push exactly this many.
constexpr std::size_t kUpsertValues = 11;
// Rows of one multi-row upsert: well within every back end's limit of bound
// values, and few enough statement texts (one per size met) to keep prepared.
constexpr std::size_t kUpsertRows = 100;

// "(..), (..)" of `rows` rows of kUpsertValues values each, numbered from $1.
std::string upsert_rows(std::size_t rows) {
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    // Values used by the rows before this one. For the second row it is 11, so that row reads
    // "($12, ..., $21, 0, $22, $22)" after a first row of "($1, ..., $10, 0, $11, $11)".
    const std::size_t b = r * kUpsertValues;
    out += r > 0 ? ", (" : "(";
    for (std::size_t c = 1; c <= 10; ++c) out += "$" + std::to_string(b + c) + ", ";
    const std::string at = "$" + std::to_string(b + kUpsertValues);
    out += "0, " + at + ", " + at + ")";
  }
  return out;
}

// Pushes one row's values in the column order of kUpsertHead. Only updated_at is bound: a new row
// takes it as its creation time too, and the record's own created_at is not used.
void bind_upsert(db::Values& values, db::BackendKind b, const AttendanceRecord& r) {
  values.push_back(db::uuid_value(b, r.id));
  values.push_back(db::uuid_value(b, r.tenant_id));
  values.push_back(db::uuid_value(b, r.employee_id));
  values.push_back(db::Value::text(r.attendance_date));
  values.push_back(db::Value::text(std::string(records::hr::text_of(r.status))));
  values.push_back(attendance_text_or_null(r.check_in));
  values.push_back(attendance_text_or_null(r.check_out));
  values.push_back(attendance_decimal_or_null(r.hours_worked));
  values.push_back(attendance_decimal_or_null(r.overtime_hours));
  values.push_back(attendance_text_or_null(r.notes));
  values.push_back(db::timestamp_value(b, r.updated_at.to_sys_time()));
}

}  // namespace

AttendanceRepository::Stored AttendanceRepository::upsert(db::Executor& tx,
                                                          const AttendanceRecord& r) const {
  // upsert_all either throws or returns one entry per record, so front() has an element here.
  auto stored = upsert_all(tx, {r});
  return stored.front();
}

std::vector<AttendanceRepository::Stored> AttendanceRepository::upsert_all(
    db::Executor& tx, const std::vector<AttendanceRecord>& records) const {
  return repo_call<HrError>([&] {
    const auto b = tx.backend();
    // Sized up front so that results can be placed by record index, whatever order the rows arrive
    // in; found tells filled entries from default ones.
    std::vector<Stored> out(records.size());
    std::vector<bool> found(records.size(), false);
    // 250 records run as statements of 100, 100 and 50 rows. An empty list runs none and returns
    // an empty result.
    for (std::size_t first = 0; first < records.size(); first += kUpsertRows) {
      const std::size_t n = std::min(kUpsertRows, records.size() - first);
      db::Values values;
      values.reserve(n * kUpsertValues);
      // The rows a statement returns come in no promised order: each is
      // matched to its record by employee and day, unique within the call.
      std::map<std::pair<std::string, std::string>, std::size_t> at;
      for (std::size_t i = first; i < first + n; ++i) {
        bind_upsert(values, b, records[i]);
        // emplace keeps the first index for a key. A second record for the same employee and day
        // in one chunk would never be marked found, so the call would end in an error.
        at.emplace(std::pair{records[i].employee_id.to_string(), records[i].attendance_date}, i);
      }
      const std::string sql = std::string(kUpsertHead) + upsert_rows(n) + std::string(kUpsertTail);
      for (const auto& row : tx.fetch_all(sql, values)) {
        // The id is compared in the text form of a parsed Uuid on both sides. The day is compared
        // as text, so a record's attendance_date must be spelled just as date_column returns it.
        const auto it = at.find(std::pair{db::uuid_column(row, "employee_id").to_string(),
                                          db::date_column(row, "attendance_date")});
        // A row that matches no record is passed over here; the record it should have answered
        // stays unmarked and is caught by the check after the loop.
        if (it == at.end()) continue;
        out[it->second] =
            Stored{db::uuid_column(row, "id"), attendance_utc(row.timestamp("created_at"))};
        found[it->second] = true;
      }
    }
    // Checked once all chunks have run, so that no caller receives a default id for a day that was
    // not confirmed. The rows written by then remain in the transaction for the caller to roll
    // back.
    for (bool f : found) {
      if (!f)
        throw HrError(HrError::Variant::Repository,
                      std::string("attendance upsert returned no row"));
    }
    return out;
  });
}

void AttendanceRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                       const Uuid& id) const {
  static const std::string sql =
      "UPDATE employee_attendance SET deleted_at = $3, updated_at = $3, version = version + 1 "
      "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  // Read once so that the row's deleted_at and the tombstone carry the same instant.
  const Timestamp now = clock_.now();
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    const auto changed = tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                                          db::timestamp_value(b, now.to_sys_time())});
    // Nothing deleted, nothing to tell the server.
    if (changed == 0) throw HrError(HrError::Variant::AttendanceRecordNotFound);
    // Written on the caller's transaction after the row is marked, so the deletion and its
    // tombstone are kept or undone together. Deleting the same row again stops at the check above
    // and adds no second tombstone.
    utils::write_tombstone(tx, ids_.new_v7(), tenant_id, "employee_attendance", id, now);
  });
}

AttendanceRecord AttendanceRepository::find_by_id(const Uuid& tenant_id, const Uuid& id) const {
  static const std::string sql = select("WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL");
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw HrError(HrError::Variant::AttendanceRecordNotFound);
    return attendance_from_row(*row);
  });
}

std::optional<AttendanceRecord> AttendanceRepository::find_for_day(const Uuid& tenant_id,
                                                                   const Uuid& employee_id,
                                                                   const std::string& day) const {
  static const std::string sql = select(
      "WHERE tenant_id = $1 AND employee_id = $2 AND attendance_date = $3 AND deleted_at IS NULL");
  // A day without a record is an ordinary answer here, not an error as in find_by_id. The return
  // type is spelled out because the two returns have different types and the compiler could not
  // deduce one.
  return repo_call<HrError>([&]() -> std::optional<AttendanceRecord> {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(
        sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, employee_id), db::Value::text(day)});
    if (!row) return std::nullopt;
    return attendance_from_row(*row);
  });
}

// Both end days are included, so passing the same day as start and end reads that day. Rows come
// by day and then by employee id, which fixes the order within a day.
std::vector<AttendanceRecord> AttendanceRepository::list_for_period(
    const Uuid& tenant_id, const std::string& start, const std::string& end,
    const std::optional<Uuid>& employee_id) const {
  static const std::string all = select(
      "WHERE tenant_id = $1 AND deleted_at IS NULL AND attendance_date >= $2 AND "
      "attendance_date <= $3 ORDER BY attendance_date, employee_id");
  static const std::string one = select(
      "WHERE tenant_id = $1 AND deleted_at IS NULL AND attendance_date >= $2 AND "
      "attendance_date <= $3 AND employee_id = $4 ORDER BY attendance_date, employee_id");
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    db::Values values{db::uuid_value(b, tenant_id), db::Value::text(start), db::Value::text(end)};
    // The fourth value is bound only when the statement with $4 is chosen below; the two
    // conditions must stay the same, or the number of values would not fit the statement.
    if (employee_id) values.push_back(db::uuid_value(b, *employee_id));
    std::vector<AttendanceRecord> out;
    for (const auto& row : db_.fetch_all(employee_id ? one : all, values))
      out.push_back(attendance_from_row(row));
    return out;
  });
}

namespace {

// The sums of one employee's days: day counts in half days, hours in
// ten-thousandths (each stored value has at most four places, so the rounding
// only undoes REAL storage).
constexpr std::string_view kSummarySums =
    "SELECT e.id AS employee_id, "
    "SUM(CASE a.status WHEN 'present' THEN 2 WHEN 'half_day' THEN 1 ELSE 0 END) AS "
    "present_halves, "
    "SUM(CASE a.status WHEN 'absent' THEN 2 WHEN 'half_day' THEN 1 ELSE 0 END) AS "
    "absent_halves, "
    "SUM(CASE a.status WHEN 'leave' THEN 1 ELSE 0 END) AS leave_days, "
    "SUM(CASE WHEN a.status IN ('present', 'half_day') AND a.hours_worked IS NOT NULL THEN "
    "CAST(ROUND(a.hours_worked * 10000) AS BIGINT) ELSE 0 END) AS hours_e4, "
    "SUM(CASE WHEN a.status IN ('present', 'half_day') AND a.overtime_hours IS NOT NULL THEN "
    "CAST(ROUND(a.overtime_hours * 10000) AS BIGINT) ELSE 0 END) AS overtime_e4 "
    "FROM employees e CROSS JOIN employee_attendance a WHERE e.tenant_id = $1 AND "
    "a.tenant_id = $1 AND a.employee_id = e.id AND a.attendance_date >= $2 AND "
    "a.attendance_date <= $3 AND a.deleted_at IS NULL";

// Runs a statement built on kSummarySums and turns its whole-number sums into decimals, so no
// floating-point total is ever formed. Hours count only on present and half days, and missing
// hours add 0. An employee with no attendance in the period has no joined row and therefore does
// not appear at all.
std::vector<AttendanceSummaryRow> summary_rows(db::Executor& db, const std::string& sql,
                                               const db::Values& values) {
  std::vector<AttendanceSummaryRow> out;
  for (const auto& row : db.fetch_all(sql, values)) {
    // A half day adds one half to both present and absent. Three present days and one half day
    // give 7 and 1 halves; times 5 that is 35 and 5 tenths, so 3.5 and 0.5 days. Leave is counted
    // in whole days, hence times 10: 2 days become 20 tenths, 2.0. An hours sum of 75000
    // ten-thousandths is 7.5.
    out.push_back({db::uuid_column(row, "employee_id"),
                   decimal_from_scaled(row.i64("present_halves") * 5, 1),
                   decimal_from_scaled(row.i64("absent_halves") * 5, 1),
                   decimal_from_scaled(row.i64("leave_days") * 10, 1),
                   decimal_from_scaled(row.i64("hours_e4"), 4),
                   decimal_from_scaled(row.i64("overtime_e4"), 4)});
  }
  return out;
}

}  // namespace

std::vector<AttendanceSummaryRow> AttendanceRepository::period_summary(
    const Uuid& tenant_id, const std::string& start, const std::string& end) const {
  // The employees are walked in id order and each one's days of the period
  // read by employee and date (the desktop's index holding the summed
  // columns, or the day key): the rows come grouped and in order, with no
  // gathering and no sort. Every attendance row has its employee, so the join
  // drops none.
  static const std::string sql = std::string(kSummarySums) + " GROUP BY e.id ORDER BY e.id";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    return summary_rows(
        db_, sql, {db::uuid_value(b, tenant_id), db::Value::text(start), db::Value::text(end)});
  });
}

// The same sums as period_summary, but one page of them, ordered by name. The window applies after
// grouping, so it counts employees with attendance in the period, not attendance rows or all
// employees.
std::vector<AttendanceSummaryRow> AttendanceRepository::period_summary_window(
    const Uuid& tenant_id, const std::string& start, const std::string& end,
    const std::optional<Uuid>& location, const records::ListWindow& window) const {
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    db::Values values{db::uuid_value(b, tenant_id), db::Value::text(start), db::Value::text(end)};
    std::string sql(kSummarySums);
    // The location tested is the employee's own, not one stored with the day, so all days of the
    // period follow the employee's present location. Its value is pushed fourth to match $4.
    if (location) {
      values.push_back(db::uuid_value(b, *location));
      sql += " AND e.location_id = $4";
    }
    // full_name is grouped because the ordering uses it; the id already fixes the name, so no
    // group is split. The id breaks ties between equal names and keeps pages from overlapping. The
    // window clause is built after the location is bound, since it is given the values collected
    // so far.
    sql += " GROUP BY e.id, e.full_name ORDER BY lower(e.full_name), e.id" +
           db::window_clause(window, values);
    return summary_rows(db_, sql, values);
  });
}

}  // namespace ferrovane::persistence::hr
