/*
 * Turns entered days and clock times into one fixed text form and bounds the hours of a day. Both
 * text readers trim blanks, then move one shared position through the text with digits and
 * separator, so the calls have to follow the order of the format. Output is built only once each
 * part has passed its checks; a refusal gives nothing.
 */
#include "domain/hr/attendance.hpp"

#include <chrono>

namespace ferrovane::domain::hr {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads `min`..`max` digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t min,
                               std::size_t max) {
  unsigned value = 0;
  std::size_t n = 0;
  // Stopping at `max` leaves further digits unread, so a field that is too long shows up as
  // leftover text for the caller to refuse.
  while (pos < text.size() && n < max && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < min) return std::nullopt;
  return value;
}

bool separator(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// `value` as exactly `width` decimal digits (it has no more).
void append_digits(std::string& out, unsigned value, int width) {
  // The year is the widest field written; a width above 4 would run past this array.
  char digits[4];
  // Filling from the right gives the leading zeros: 7 at width 2 becomes "07".
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::optional<std::string> normalise_day(std::string_view raw) {
  const std::string_view text = trimmed(raw);
  std::size_t pos = 0;
  const auto year = digits(text, pos, 4, 4);
  if (!year || !separator(text, pos, '-')) return std::nullopt;
  const auto month = digits(text, pos, 1, 2);
  if (!month || !separator(text, pos, '-')) return std::nullopt;
  const auto day = digits(text, pos, 1, 2);
  // "2024-03-011" reads day 01 and is refused here for the digit left over. Year 0 needs its own
  // test because std::chrono counts it as a valid year.
  if (!day || pos != text.size() || *year == 0) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)),
                                        std::chrono::month(*month), std::chrono::day(*day)};
  // Checks month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  if (!ymd.ok()) return std::nullopt;
  std::string out;
  append_digits(out, *year, 4);
  out += '-';
  append_digits(out, *month, 2);
  out += '-';
  append_digits(out, *day, 2);
  return out;
}

std::optional<std::string> normalise_clock_time(std::string_view raw) {
  const std::string_view text = trimmed(raw);
  std::size_t pos = 0;
  const auto hours = digits(text, pos, 1, 2);
  if (!hours || *hours > 23 || !separator(text, pos, ':')) return std::nullopt;
  const auto minutes = digits(text, pos, 2, 2);
  if (!minutes || *minutes > 59) return std::nullopt;
  std::optional<unsigned> seconds;
  // Seconds are optional but must be complete: "8:05" becomes "08:05", "08:05:00" keeps its
  // seconds, and "08:05:" is refused.
  if (pos < text.size()) {
    if (!separator(text, pos, ':')) return std::nullopt;
    seconds = digits(text, pos, 2, 2);
    if (!seconds || *seconds > 59 || pos != text.size()) return std::nullopt;
  }
  std::string out;
  append_digits(out, *hours, 2);
  out += ':';
  append_digits(out, *minutes, 2);
  if (seconds) {
    out += ':';
    append_digits(out, *seconds, 2);
  }
  return out;
}

std::optional<shared::Decimal> day_hours(const shared::Decimal& hours) {
  // Rounding comes before the bounds, so 24.00004 becomes 24 and passes, while 24.00005 becomes
  // 24.0001 and is refused.
  const auto stored = shared::Decimal::round_half_away_from_zero(hours, 4);
  if (stored.is_negative() || stored > shared::Decimal(24)) return std::nullopt;
  // Negative values have already returned, so a minus sign left here belongs to a zero, as when
  // -0.00004 is rounded; it is replaced by a plain 0.
  return stored.is_sign_negative() ? shared::Decimal(0) : stored;
}

}  // namespace ferrovane::domain::hr
