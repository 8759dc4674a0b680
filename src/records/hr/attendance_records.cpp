/*
 * Converts attendance statuses to and from text through one shared table, using the enum value as
 * the index both ways.
 */
#include "records/hr/attendance_records.hpp"

namespace ferrovane::records::hr {

std::string_view text_of(AttendanceStatus status) {
  // HalfDay is 2, which gives "half_day".
  return kAttendanceStatusTexts[static_cast<std::size_t>(status)];
}

AttendanceStatus attendance_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kAttendanceStatusTexts.size(); ++i) {
    if (kAttendanceStatusTexts[i] == text) return static_cast<AttendanceStatus>(i);
  }
  return AttendanceStatus::Absent;
}

}  // namespace ferrovane::records::hr
