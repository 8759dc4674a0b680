// The attendance register (employee_attendance): one row per employee and
// day text, for ever; a later write of the same employee and day updates that
// row (reviving it when it was deleted) and keeps its id and created_at.
//
// Reads run on the handle the repository was built over (the command's write
// transaction for the write commands); writes take the caller's transaction.
// Failures are HrError: AttendanceRecordNotFound for a missing or deleted row;
// Repository with the database text for every database or decoding failure
// (an unknown employee arrives as the foreign-key failure and is named by the
// error mapping).
//
// Hours are kept at numeric affinity, so SQLite may hold them as REAL: they
// are read back through their text (exact for the four places they are
// written with) and summed as integers of ten-thousandths, never as floating
// point.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/hr/attendance_records.hpp"
#include "records/shared/list_window.hpp"

namespace ferrovane::persistence::hr {

using domain::shared::Uuid;
using records::hr::AttendanceRecord;
using records::hr::AttendanceSummaryRow;

AttendanceRecord attendance_from_row(const db::Row& row);

class AttendanceRepository {
 public:
  AttendanceRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                       domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // What the write left stored: the row's id and first created_at.
  struct Stored {
    Uuid id;
    domain::shared::Timestamp created_at;
  };
  // Inserts the record (version 0, created_at = updated_at = the record's
  // updated_at) or, when the employee already has a row for the day, writes
  // its values over that row: deleted_at cleared, version + 1.
  Stored upsert(db::Executor& tx, const AttendanceRecord& record) const;
  // The same for many records in multi-row statements; one Stored per
  // record, in the records' order. No two records may name the same employee
  // and day.
  std::vector<Stored> upsert_all(db::Executor& tx,
                                 const std::vector<AttendanceRecord>& records) const;
  // deleted_at and updated_at now, version + 1, and the row's tombstone;
  // AttendanceRecordNotFound (and no tombstone) when no live row has the id.
  void soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;

  AttendanceRecord find_by_id(const Uuid& tenant_id, const Uuid& id) const;
  // The employee's live row of the day.
  std::optional<AttendanceRecord> find_for_day(const Uuid& tenant_id, const Uuid& employee_id,
                                               const std::string& day) const;
  // Live rows with start <= day <= end (day texts), by day, then employee id.
  std::vector<AttendanceRecord> list_for_period(const Uuid& tenant_id, const std::string& start,
                                                const std::string& end,
                                                const std::optional<Uuid>& employee_id) const;
  // One row per employee with a live row in the range, by employee id; one
  // grouped statement whose sums are integers (half days, ten-thousandths of
  // an hour), made exact decimals here.
  std::vector<AttendanceSummaryRow> period_summary(const Uuid& tenant_id, const std::string& start,
                                                   const std::string& end) const;
  // A window of those rows (records/shared/list_window.hpp) by the
  // employee's name (ASCII letters of either case together), then id,
  // narrowed to the employees kept at `location` when given: the same sums,
  // the window cut in the statement.
  std::vector<AttendanceSummaryRow> period_summary_window(const Uuid& tenant_id,
                                                          const std::string& start,
                                                          const std::string& end,
                                                          const std::optional<Uuid>& location,
                                                          const records::ListWindow& window) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::hr
