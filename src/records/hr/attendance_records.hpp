// Daily attendance: the stored day of one employee (every attendance command
// answers with it; it is also the audit state), the requests that record one
// day or a whole day for many employees, the period query and the per-employee
// totals of a period.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::hr {

// In the period totals: present one present day, half_day half a present and
// half an absent day, absent one absent day, leave one leave day; holiday and
// off count nowhere. Hours count on present and half days only.
enum class AttendanceStatus : std::uint8_t { Present, Absent, HalfDay, Leave, Holiday, Off };

inline constexpr std::array<std::string_view, 6> kAttendanceStatusTexts = {
    "present", "absent", "half_day", "leave", "holiday", "off"};
std::string_view text_of(AttendanceStatus status);
// Exact texts; anything else (a different case included) reads as absent.
AttendanceStatus attendance_status_from_text(std::string_view text);

struct AttendanceRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid employee_id;
  std::string attendance_date;  // "YYYY-MM-DD"
  AttendanceStatus status = AttendanceStatus::Present;
  std::optional<std::string> check_in;
  std::optional<std::string> check_out;
  std::optional<domain::shared::Decimal> hours_worked;
  std::optional<domain::shared::Decimal> overtime_hours;
  std::optional<std::string> notes;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

struct UpsertAttendanceRequest {
  domain::shared::Uuid employee_id;
  std::string attendance_date;
  AttendanceStatus status = AttendanceStatus::Present;  // left out: present
  std::optional<std::string> check_in;
  std::optional<std::string> check_out;
  std::optional<domain::shared::Decimal> hours_worked;
  std::optional<domain::shared::Decimal> overtime_hours;
  std::optional<std::string> notes;
};

// Every entry is stored on the request's day, whatever day the entry names.
struct BulkUpsertDayRequest {
  std::string attendance_date;
  std::vector<UpsertAttendanceRequest> entries;
};

// Both days inclusive; the employee narrows the list (not the totals).
struct AttendancePeriodQuery {
  std::string start_date;
  std::string end_date;
  std::optional<domain::shared::Uuid> employee_id;
};

struct AttendanceSummaryRow {
  domain::shared::Uuid employee_id;
  domain::shared::Decimal present_days;
  domain::shared::Decimal absent_days;
  domain::shared::Decimal leave_days;
  domain::shared::Decimal total_hours;
  domain::shared::Decimal overtime_hours;
};

}  // namespace ferrovane::records::hr

namespace ferrovane::records {

namespace hrt_ = hr;

template <>
inline constexpr auto describe_enum<hrt_::AttendanceStatus> =
    enumeration<hrt_::AttendanceStatus>({{"present", "Present"},
                                         {"absent", "Absent"},
                                         {"half_day", "HalfDay"},
                                         {"leave", "Leave"},
                                         {"holiday", "Holiday"},
                                         {"off", "Off"}});
static_assert(describe_enum<hrt_::AttendanceStatus>.texts == hrt_::kAttendanceStatusTexts);

inline constexpr FieldOpts kAttendanceOmitted{.absence = Absence::omitted};

template <>
inline constexpr auto describe<hrt_::AttendanceRecord> = record<hrt_::AttendanceRecord>(
    "AttendanceRecord", req<&hrt_::AttendanceRecord::id>("id"),
    req<&hrt_::AttendanceRecord::tenant_id>("tenantId"),
    req<&hrt_::AttendanceRecord::employee_id>("employeeId"),
    req<&hrt_::AttendanceRecord::attendance_date>("attendanceDate"),
    req<&hrt_::AttendanceRecord::status>("status"),
    opt<&hrt_::AttendanceRecord::check_in>("checkIn", kAttendanceOmitted),
    opt<&hrt_::AttendanceRecord::check_out>("checkOut", kAttendanceOmitted),
    opt<&hrt_::AttendanceRecord::hours_worked>("hoursWorked", kAttendanceOmitted),
    opt<&hrt_::AttendanceRecord::overtime_hours>("overtimeHours", kAttendanceOmitted),
    opt<&hrt_::AttendanceRecord::notes>("notes", kAttendanceOmitted),
    req<&hrt_::AttendanceRecord::created_at>("createdAt"),
    req<&hrt_::AttendanceRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<hrt_::UpsertAttendanceRequest> =
    record<hrt_::UpsertAttendanceRequest>(
        "UpsertAttendanceRequest",
        req<&hrt_::UpsertAttendanceRequest::employee_id>("employeeId",
                                                         {.meaning = names_record("employees")}),
        req<&hrt_::UpsertAttendanceRequest::attendance_date>("attendanceDate"),
        def<&hrt_::UpsertAttendanceRequest::status>("status"),
        opt<&hrt_::UpsertAttendanceRequest::check_in>("checkIn"),
        opt<&hrt_::UpsertAttendanceRequest::check_out>("checkOut"),
        opt<&hrt_::UpsertAttendanceRequest::hours_worked>("hoursWorked"),
        opt<&hrt_::UpsertAttendanceRequest::overtime_hours>("overtimeHours"),
        opt<&hrt_::UpsertAttendanceRequest::notes>("notes"));

template <>
inline constexpr auto describe<hrt_::BulkUpsertDayRequest> = record<hrt_::BulkUpsertDayRequest>(
    "BulkUpsertDayRequest", req<&hrt_::BulkUpsertDayRequest::attendance_date>("attendanceDate"),
    def<&hrt_::BulkUpsertDayRequest::entries>("entries"));

template <>
inline constexpr auto describe<hrt_::AttendancePeriodQuery> = record<hrt_::AttendancePeriodQuery>(
    "AttendancePeriodQuery", req<&hrt_::AttendancePeriodQuery::start_date>("startDate"),
    req<&hrt_::AttendancePeriodQuery::end_date>("endDate"),
    opt<&hrt_::AttendancePeriodQuery::employee_id>("employeeId",
                                                   {.meaning = names_record("employees")}));

template <>
inline constexpr auto describe<hrt_::AttendanceSummaryRow> = record<hrt_::AttendanceSummaryRow>(
    "AttendanceSummaryRow", req<&hrt_::AttendanceSummaryRow::employee_id>("employeeId"),
    req<&hrt_::AttendanceSummaryRow::present_days>("presentDays"),
    req<&hrt_::AttendanceSummaryRow::absent_days>("absentDays"),
    req<&hrt_::AttendanceSummaryRow::leave_days>("leaveDays"),
    req<&hrt_::AttendanceSummaryRow::total_hours>("totalHours"),
    req<&hrt_::AttendanceSummaryRow::overtime_hours>("overtimeHours"));

}  // namespace ferrovane::records
