#pragma once
// Date and time texts as the SQL access layer writes and reads them.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::persistence::db {

using Date = std::chrono::year_month_day;
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant together with the offset it was written with ("date-time with
// offset"). Equality compares the instant and the offset.
struct DateTime {
  UtcTime utc{};
  std::chrono::minutes offset{0};
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// "%Y-%m-%d": month and day of one or two digits, the whole text consumed,
// the date must exist in the calendar.
std::optional<Date> parse_date_text(std::string_view text);
// Four-digit year (sign and at least five characters outside 0..9999).
std::string format_date(Date date);

// Midnight UTC of a day. The nanosecond clock holds about 1677-09-21 to
// 2262-04-11; a day outside it gives the clock's nearest instant instead of
// wrapping into an unrelated one, so a range ending on 9999-12-31 still
// reaches every instant the clock can hold.
UtcTime day_start_utc(std::chrono::sys_days day);

// RFC 3339: date, "T"/"t"/" ", HH:MM:SS, optional fraction, "Z" or +hh:mm.
std::optional<DateTime> parse_rfc3339(std::string_view text);
// Also accepts the forms PostgreSQL and SQLite print: "YYYY-MM-DD HH:MM:SS[.f]"
// with an offset of "+hh", "+hh:mm" or none (read as UTC).
std::optional<DateTime> parse_timestamp_text(std::string_view text);

// The text of a day column the server keeps as a time stamp (a transaction's
// or an expense's date): a device writes the day ("2026-03-02") and the
// server, holding the day's first moment in UTC, sends it back as
// "2026-03-02T00:00:00+00:00". A text that is exactly such a first moment at
// offset zero (in any form parse_timestamp_text reads) is its day again, so
// every device reads the day it was written as, and a page west of UTC does
// not show the evening before; any other text is returned unchanged.
std::string stored_day_text(std::string text);

// The part of a stored instant's text that already is the JSON form of the
// instant it holds (Timestamp::write_json_text without its "Z"): the text is
// "YYYY-MM-DDTHH:MM:SS" of a year from 1678 to 2261 (what a nanosecond
// clock holds), a fraction of 3, 6 or 9 digits only when the fewer would
// not be exact, then "Z", "+00:00" or nothing. Empty for any
// other text, which is then read and written anew; a reply can copy the
// usual stored form without reading it.
std::string_view utc_json_stem(std::string_view text);

// The instant in the given offset: date "T" time, a fraction only when the
// nanoseconds are not zero (3, 6 or 9 digits, the fewest that are exact), and
// the offset as +hh:mm (never "Z").
std::string format_rfc3339(const DateTime& value);
// The same text written to `out`, which has room for kRfc3339Room
// characters; returns its length.
inline constexpr std::size_t kRfc3339Room = 96;
std::size_t write_rfc3339(const DateTime& value, char* out);
inline std::string format_rfc3339_utc(UtcTime utc) {
  return format_rfc3339(DateTime{utc, {}});
}

// SQLite ORDER BY keys that order a stored instant's text (any form above)
// by its full time: datetime() gives the second in UTC but drops the
// fraction, so the fraction, which no offset changes, follows as a number
// (".5" and ".500" equal). `direction` ("ASC" or "DESC") goes after each key.
std::string sqlite_instant_order(std::string_view column, std::string_view direction);
// The second key alone: the fraction of a second as a REAL, 0.0 without one.
std::string sqlite_instant_fraction(std::string_view column);

// The current UTC time in the form above.
std::string now_rfc3339();

}  // namespace ferrovane::persistence::db
