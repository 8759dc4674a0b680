/*
 * Records and reads employee attendance by calendar day. Both upserts pass their input through
 * checked_record, which turns a request into a fully checked record in stored form before any
 * transaction begins. After the write, take_stored replaces the provisional id and creation time
 * with those the repository reports, and only then are the audit rows built. That order matters,
 * because an upsert may land on a row that already has its own identity. Reads normalise their
 * dates the same way, so they compare with the stored texts.
 */
#include "application/hr/attendance.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include "application/finance/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/hr/attendance.hpp"
#include "domain/shared/column_text.hpp"
#include "records/record.hpp"

namespace ferrovane::application::hr::attendance {

namespace {

namespace steps = finance::steps;
namespace rh = records::hr;
using domain::errors::HrError;
using domain::shared::Decimal;
using domain::shared::Uuid;
using persistence::db::Transaction;

constexpr std::string_view kResource = "attendance";

// Being noreturn, it lets the helpers below end in a refusal without returning a value.
[[noreturn]] void refuse(std::string text) {
  throw HrError(HrError::Variant::Validation, std::move(text));
}

// Gives back the normalised text, not the caller's, so later lookups and writes use one form. The
// field name is the request's own and appears in the error text.
std::string day_or_refuse(std::string_view field, const std::string& text) {
  if (auto day = domain::hr::normalise_day(text)) return *day;
  refuse("invalid " + std::string(field) + ": expected a date as YYYY-MM-DD, got \"" + text + "\"");
}

// There are three outcomes: absent, empty or blank text means no time, a readable time comes back
// normalised, and anything else is refused. Only spaces and tabs count as blank here.
std::optional<std::string> time_or_refuse(const std::string& field,
                                          const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (text->find_first_not_of(" \t") == std::string::npos) return std::nullopt;  // no time given
  if (auto time = domain::hr::normalise_clock_time(*text)) return time;
  refuse("invalid " + field + ": expected a time as HH:MM, got \"" + *text + "\"");
}

std::optional<Decimal> hours_or_refuse(const std::string& field,
                                       const std::optional<Decimal>& hours) {
  if (!hours) return std::nullopt;
  // The condition tests whether a value came back, not its size, so zero hours is kept as zero and
  // stays distinct from hours not given.
  if (auto stored = domain::hr::day_hours(*hours)) return stored;
  refuse(field + " must be between 0 and 24");
}

// The record one entry writes, on `day`, its fields checked and in their
// stored forms; `prefix` names the entry in a bulk day ("entries[2].").
rh::AttendanceRecord checked_record(const AttendanceServices& s, const Uuid& tenant_id,
                                    const rh::UpsertAttendanceRequest& r, std::string day,
                                    const std::string& prefix,
                                    const domain::shared::Timestamp& now) {
  rh::AttendanceRecord a;
  // This id is provisional: if the employee already has a row for the day, take_stored later swaps
  // in that row's id.
  a.id = s.ids.new_v7();
  a.tenant_id = tenant_id;
  a.employee_id = r.employee_id;
  a.attendance_date = std::move(day);
  a.status = r.status;
  // Fields are checked in this order and the first bad one throws, so a request with several
  // mistakes reports only one of them.
  a.check_in = time_or_refuse(prefix + "checkIn", r.check_in);
  a.check_out = time_or_refuse(prefix + "checkOut", r.check_out);
  a.hours_worked = hours_or_refuse(prefix + "hoursWorked", r.hours_worked);
  a.overtime_hours = hours_or_refuse(prefix + "overtimeHours", r.overtime_hours);
  if (r.notes) {
    if (auto failure = domain::shared::column_text_failure(prefix + "notes", *r.notes, 0))
      refuse(*failure);
  }
  a.notes = r.notes;
  a.created_at = now;
  a.updated_at = now;
  return a;
}

void audit(const AttendanceServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string_view action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  steps::audit<HrError>({s.audit, s.clock, s.ids}, tx, tenant_id, user_id, action, kResource, id,
                        std::move(before), std::move(after));
}

// Takes what the write left stored: an existing row keeps its id and first
// created_at.
void take_stored(rh::AttendanceRecord& a, const persistence::hr::AttendanceRepository::Stored& s) {
  // Must run before the record is audited or returned. Otherwise both would carry the freshly
  // drawn id although the table kept the older one.
  a.id = s.id;
  a.created_at = s.created_at;
}

}  // namespace

rh::AttendanceRecord get(const AttendanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require<HrError>(s.check, kRead);
  return s.attendance.find_by_id(tenant_id, id);
}

std::vector<rh::AttendanceRecord> list_for_period(const AttendanceServices& s,
                                                  const Uuid& tenant_id,
                                                  const rh::AttendancePeriodQuery& q) {
  steps::require<HrError>(s.check, kRead);
  // Both dates are normalised while the arguments are built, so a bad one throws before the
  // repository is called. C++ leaves argument order open, so when both are bad either may be the
  // one named.
  return s.attendance.list_for_period(tenant_id, day_or_refuse("startDate", q.start_date),
                                      day_or_refuse("endDate", q.end_date), q.employee_id);
}

std::vector<rh::AttendanceSummaryRow> period_summary(const AttendanceServices& s,
                                                     const Uuid& tenant_id,
                                                     const rh::AttendancePeriodQuery& q) {
  steps::require<HrError>(s.check, kRead);
  return s.attendance.period_summary(tenant_id, day_or_refuse("startDate", q.start_date),
                                     day_or_refuse("endDate", q.end_date));
}

std::vector<rh::AttendanceSummaryRow> period_summary_window(const AttendanceServices& s,
                                                            const Uuid& tenant_id,
                                                            const rh::AttendancePeriodQuery& q,
                                                            const std::optional<Uuid>& location,
                                                            const records::ListWindow& window) {
  steps::require<HrError>(s.check, kRead);
  // The location and window go to the repository as given; only the dates are checked here.
  return s.attendance.period_summary_window(tenant_id, day_or_refuse("startDate", q.start_date),
                                            day_or_refuse("endDate", q.end_date), location, window);
}

rh::AttendanceRecord upsert(const AttendanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rh::UpsertAttendanceRequest& r) {
  steps::require<HrError>(s.check, kManage);
  const auto now = s.clock.now();
  // The empty prefix makes errors name the plain field, such as "checkIn". All checks finish here,
  // before the transaction begins.
  rh::AttendanceRecord a =
      checked_record(s, tenant_id, r, day_or_refuse("attendanceDate", r.attendance_date), "", now);

  Transaction tx = steps::begin<HrError>(s.transactions);
  // Stays empty when the employee had no row for the day, which marks the audit row as a creation.
  // The lookup uses the normalised date, so a request for "2024-3-1" finds the row stored under
  // "2024-03-01". It has to precede the upsert, which overwrites the values it captures.
  std::optional<nlohmann::json> before;
  if (auto current = s.attendance.find_for_day(tenant_id, a.employee_id, a.attendance_date))
    before = records::to_value(*current);
  take_stored(a, s.attendance.upsert(tx, a));
  audit(s, tx, tenant_id, user_id, "attendance:upsert", a.id, std::move(before),
        records::to_value(a));
  steps::commit<HrError>(tx);
  return a;
}

std::vector<rh::AttendanceRecord> bulk_upsert_day(const AttendanceServices& s,
                                                  const Uuid& tenant_id, const Uuid& user_id,
                                                  const rh::BulkUpsertDayRequest& r) {
  steps::require<HrError>(s.check, kManage);
  const auto now = s.clock.now();
  // One day is normalised for the whole request and handed to checked_record, which never reads
  // the date inside an entry.
  const std::string day = day_or_refuse("attendanceDate", r.attendance_date);
  std::vector<rh::AttendanceRecord> out;
  out.reserve(r.entries.size());
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < r.entries.size(); ++i) {
    const auto& entry = r.entries[i];
    // Two entries for one employee would write the row twice in one change:
    // which one the user meant is not ours to guess.
    if (!seen.insert(entry.employee_id.to_string()).second)
      refuse("entries[" + std::to_string(i) + "].employeeId: employee " +
             entry.employee_id.to_string() + " appears more than once in the day");
    // The index counts from zero, so a bad check-in on the third entry is reported as
    // "entries[2].checkIn". A refusal at any entry ends the call while nothing has been written,
    // even for the entries already checked.
    out.push_back(
        checked_record(s, tenant_id, entry, day, "entries[" + std::to_string(i) + "].", now));
  }

  Transaction tx = steps::begin<HrError>(s.transactions);
  // The results are matched to the records by position below, so upsert_all has to answer one item
  // per record in the order given. An empty request still reaches this point and returns an empty
  // list.
  const auto stored = s.attendance.upsert_all(tx, out);
  std::vector<steps::AuditedRow> audited;
  audited.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    take_stored(out[i], stored[i]);
    // The before state is left empty even when a row was replaced, unlike in the single upsert:
    // the rows are not read beforehand. The id and snapshot are taken after take_stored, so they
    // describe the stored row.
    audited.push_back({out[i].id, std::nullopt, records::to_value(out[i])});
  }
  steps::audit_all<HrError>({s.audit, s.clock, s.ids}, tx, tenant_id, user_id,
                            "attendance:bulk_upsert_day", kResource, std::move(audited));
  steps::commit<HrError>(tx);
  return out;
}

void remove(const AttendanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& id) {
  steps::require<HrError>(s.check, kManage);
  // Read before the delete for two reasons: a missing row stops the call before a transaction
  // begins, and the copy becomes the audit row's before state.
  const rh::AttendanceRecord a = s.attendance.find_by_id(tenant_id, id);
  Transaction tx = steps::begin<HrError>(s.transactions);
  s.attendance.soft_delete(tx, tenant_id, id);
  audit(s, tx, tenant_id, user_id, "attendance:delete", id, records::to_value(a), std::nullopt);
  steps::commit<HrError>(tx);
}

}  // namespace ferrovane::application::hr::attendance
