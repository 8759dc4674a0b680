/*
 * Converts between a seconds-plus-nanoseconds instant and Unix counts, chrono time, calendar dates
 * and text. Counts are split by flooring, so times before 1970 land in the right second and day.
 * Text goes out through format_into, which the string and JSON writers share, and comes in through
 * parse_rfc3339, which shifts the local time to UTC before storing it. A parsed leap second is
 * stored as second 59 with an extra second of nanoseconds; date and format_into keep it in its own
 * minute, while unix_millis, to_sys_time and plus fold it into the following second.
 */
#include "domain/shared/timestamp.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ferrovane::domain::shared {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Rounds toward negative infinity, where plain division rounds toward zero: for second -1 and
// 86400 the quotient is 0 with a remainder and the signs differ, so the result is day -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

Timestamp Timestamp::from_unix(std::int64_t seconds, std::uint32_t nanos) {
  if (nanos >= 2 * kNanosPerSecond) throw std::invalid_argument("nanosecond field out of range");
  Timestamp t;
  t.seconds_ = seconds;
  t.nanos_ = nanos;
  return t;
}

Timestamp Timestamp::from_unix_nanos(std::int64_t nanos) noexcept {
  Timestamp t;
  t.seconds_ = floor_div(nanos, kNanosPerSecond);
  t.nanos_ = static_cast<std::uint32_t>(nanos - t.seconds_ * kNanosPerSecond);
  return t;
}

Timestamp Timestamp::from_unix_millis(std::int64_t millis) noexcept {
  Timestamp t;
  t.seconds_ = floor_div(millis, 1000);
  t.nanos_ = static_cast<std::uint32_t>(millis - t.seconds_ * 1000) * 1'000'000U;
  return t;
}

Timestamp Timestamp::from_utc(int year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second, std::uint32_t nanos) {
  auto date = BusinessDate::from_ymd(year, month, day);
  if (!date) throw std::invalid_argument(date.error());
  // Second 60 is refused here, unlike in parse_rfc3339; a leap second can be given as second 59
  // with nanos of 1e9 or more, which from_unix accepts.
  if (hour > 23 || minute > 59 || second > 59) throw std::invalid_argument("invalid time of day");
  Timestamp t = from_date(date.value());
  return from_unix(t.seconds_ + hour * 3600LL + minute * 60LL + second, nanos);
}

Timestamp Timestamp::from_date(const BusinessDate& date) noexcept {
  Timestamp t;
  t.seconds_ = static_cast<std::int64_t>(date.days().time_since_epoch().count()) * kSecondsPerDay;
  return t;
}

std::int64_t Timestamp::unix_millis() const noexcept {
  // The nanosecond part counts upward from the second even before 1970: second -1 with 999999999
  // ns gives -1000 + 999 = -1.
  return seconds_ * 1000 + nanos_ / 1'000'000;
}

std::chrono::sys_time<std::chrono::nanoseconds> Timestamp::to_sys_time() const noexcept {
  // Two seconds are held back because nanos_ can add almost two more; without that margin the sum
  // below could overflow at the upper limit.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 2;
  const std::int64_t s = std::clamp(seconds_, -kLimit, kLimit);
  return std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(s * kNanosPerSecond + nanos_));
}

BusinessDate Timestamp::date() const noexcept {
  return BusinessDate(
      std::chrono::sys_days(std::chrono::days(floor_div(seconds_, kSecondsPerDay))));
}

Timestamp Timestamp::plus(std::chrono::nanoseconds d) const noexcept {
  // The remainder of d keeps its sign, so this sum can be negative. From nanos_ 0, minus 1 ns
  // gives -1; flooring then borrows one second and leaves 999999999 ns. The resulting field is
  // below 1e9, even when nanos_ carried a leap second.
  const std::int64_t total = static_cast<std::int64_t>(nanos_) + d.count() % kNanosPerSecond;
  Timestamp t;
  t.seconds_ = seconds_ + d.count() / kNanosPerSecond + floor_div(total, kNanosPerSecond);
  t.nanos_ =
      static_cast<std::uint32_t>(total - floor_div(total, kNanosPerSecond) * kNanosPerSecond);
  return t;
}

namespace {
// Two digits of 0..99.
char* two_digits(char* out, std::int64_t value) noexcept {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}
// The lowest `width` digits of `value`, leading zeros kept.
char* fixed_digits(char* out, std::uint32_t value, int width) noexcept {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}
char* append(char* out, std::string_view text) noexcept {
  for (char c : text) *out++ = c;
  return out;
}
}  // namespace

char* Timestamp::format_into(char* out, std::string_view date_time_sep,
                             std::string_view offset) const noexcept {
  const std::int64_t days = floor_div(seconds_, kSecondsPerDay);
  const std::int64_t secs_of_day = seconds_ - days * kSecondsPerDay;
  const BusinessDate date{std::chrono::sys_days(std::chrono::days(days))};
  const auto hour = secs_of_day / 3600;
  const auto minute = secs_of_day % 3600 / 60;
  auto second = secs_of_day % 60;
  std::uint32_t nanos = nanos_;
  if (nanos >= kNanosPerSecond) {  // leap second
    // Second 59 with 1500000000 ns becomes second 60 with 500000000 ns. The subtraction must come
    // before the fraction is written, since that has room for nine digits at most.
    second += 1;
    nanos -= kNanosPerSecond;
  }
  out = date.write_text(out);
  out = append(out, date_time_sep);
  out = two_digits(out, hour);
  *out++ = ':';
  out = two_digits(out, minute);
  *out++ = ':';
  out = two_digits(out, second);
  // Picks the shortest of the widths that loses nothing: 120000000 ns is written .120, 1000 ns
  // .000001 and 1500 ns .000001500.
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    *out++ = '.';
    out = fixed_digits(out, nanos / 1'000'000, 3);
  } else if (nanos % 1'000 == 0) {
    *out++ = '.';
    out = fixed_digits(out, nanos / 1'000, 6);
  } else {
    *out++ = '.';
    out = fixed_digits(out, nanos, 9);
  }
  return append(out, offset);
}

char* Timestamp::write_json_text(char* out) const noexcept {
  return format_into(out, "T", "Z");
}

std::string Timestamp::format(std::string_view date_time_sep, std::string_view offset) const {
  char text[kMaxTextSize];
  // format_into writes no terminating zero, so the length comes from the end pointer it returns.
  return std::string(text, format_into(text, date_time_sep, offset));
}

std::string Timestamp::to_rfc3339() const {
  return format("T", "+00:00");
}
std::string Timestamp::to_json_text() const {
  return format("T", "Z");
}
std::string Timestamp::to_utc_text() const {
  return format(" ", " UTC");
}

namespace {
// On failure pos and out keep their old values; they change once every digit has been read.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}
bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}
}  // namespace

Result<Timestamp> Timestamp::parse_rfc3339(std::string_view text) {
  const auto bad = [] { return fail("invalid RFC 3339 date-time"); };
  const auto sep = text.find_first_of("Tt ");
  if (sep == std::string_view::npos) return bad();
  auto date = BusinessDate::parse(text.substr(0, sep));
  if (!date) return fail(date.error());
  std::size_t pos = sep + 1;
  int hour = 0, minute = 0, second = 0;
  if (!digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, second)) {
    return bad();
  }
  if (hour > 23 || minute > 59 || second > 60) return bad();
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are dropped without rounding but still counted, so the padding loop
      // below does not run for them. ".12" reads as 12 and is then multiplied by ten seven times,
      // giving 120000000.
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++n;
      ++pos;
    }
    if (n == 0) return bad();
    for (; n < 9; ++n) nanos *= 10;
  }
  int offset_seconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    ++pos;
    int oh = 0, om = 0;
    if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') || !digits(text, pos, 2, om))
      return bad();
    if (oh > 23 || om > 59) return bad();
    offset_seconds = (oh * 3600 + om * 60) * (negative ? -1 : 1);
  } else {
    return bad();
  }
  if (pos != text.size()) return bad();
  if (second == 60) {  // leap second: kept in the nanosecond field
    second = 59;
    // At most 999999999 is in the field already, so the sum stays below the 2e9 at which from_unix
    // throws.
    nanos += kNanosPerSecond;
  }
  // The text holds local time, so the offset is subtracted: 12:00:00+02:00 becomes 10:00:00 UTC.
  // Working in plain seconds lets the result cross into a neighbouring day.
  const std::int64_t secs =
      from_date(date.value()).seconds_ + hour * 3600LL + minute * 60LL + second - offset_seconds;
  return from_unix(secs, nanos);
}

}  // namespace ferrovane::domain::shared
