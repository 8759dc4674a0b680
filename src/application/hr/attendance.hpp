// The attendance use cases: one day of one employee, a whole day for many
// employees, the delete, and the reads (one row, a period's rows, a period's
// totals per employee).
//
// Each checks its permission first ("attendance:manage" for the three
// writes, "attendance:read" for the reads; a denial is HrError Unauthorized
// carrying the code, a failed lookup Internal "repository error: ..."). Then
// the request is checked before anything is written (HrError Validation,
// the text naming the field):
//   - days are calendar days, stored as "YYYY-MM-DD" ("2024-3-1" is
//     2024-03-01), so one day is one text everywhere it is compared;
//   - check-in and check-out are clock times, stored "HH:MM" or "HH:MM:SS";
//     an empty text is no time;
//   - hours worked and overtime lie within 0..24 at their four stored places;
//   - notes hold no NUL;
//   - a day names each employee once.
// Writes run with their audit rows in one transaction (the command records
// their outbox rows in its own write transaction, around this one).
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/hr/attendance_repository.hpp"
#include "records/hr/attendance_records.hpp"
#include "records/shared/list_window.hpp"

namespace ferrovane::application::hr::attendance {

inline constexpr std::string_view kRead = "attendance:read";
inline constexpr std::string_view kManage = domain::foundation::kAttendanceManage;

struct AttendanceServices {
  const persistence::hr::AttendanceRepository& attendance;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// The tenant's live row; AttendanceRecordNotFound otherwise.
records::hr::AttendanceRecord get(const AttendanceServices& s,
                                  const domain::shared::Uuid& tenant_id,
                                  const domain::shared::Uuid& id);
// The live rows of the range (both days inclusive, any day form the writes
// accept), by day, then employee id; an end before the start gives none.
std::vector<records::hr::AttendanceRecord> list_for_period(
    const AttendanceServices& s, const domain::shared::Uuid& tenant_id,
    const records::hr::AttendancePeriodQuery& query);
// One row per employee with live rows in the range (the query's employee
// does not narrow it), by employee id; exact sums.
std::vector<records::hr::AttendanceSummaryRow> period_summary(
    const AttendanceServices& s, const domain::shared::Uuid& tenant_id,
    const records::hr::AttendancePeriodQuery& query);
// A window of those rows (records/shared/list_window.hpp), by the employee's
// name, then id, of the employees kept at `location` when given.
std::vector<records::hr::AttendanceSummaryRow> period_summary_window(
    const AttendanceServices& s, const domain::shared::Uuid& tenant_id,
    const records::hr::AttendancePeriodQuery& query,
    const std::optional<domain::shared::Uuid>& location, const records::ListWindow& window);

// Writes the employee's day (a field left out clears the stored one; no
// status is "present") and answers the row as stored: its first id and
// created_at. The audit row "attendance:upsert" holds the live row it
// replaced, if any, as its before state.
records::hr::AttendanceRecord upsert(const AttendanceServices& s,
                                     const domain::shared::Uuid& tenant_id,
                                     const domain::shared::Uuid& user_id,
                                     const records::hr::UpsertAttendanceRequest& request);
// Every entry on the request's day, in entry order, with one audit row
// "attendance:bulk_upsert_day" each; employees left out are not touched. One
// failing entry writes nothing at all.
std::vector<records::hr::AttendanceRecord> bulk_upsert_day(
    const AttendanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::hr::BulkUpsertDayRequest& request);
// AttendanceRecordNotFound (nothing written) unless a live row has the id;
// then the soft delete, its tombstone and the audit row "attendance:delete"
// with the row as before state.
void remove(const AttendanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id);

}  // namespace ferrovane::application::hr::attendance
