/*
 * Converts between date or time texts and chrono values, mostly by fixed character positions. Both
 * time stamp parsers share parse_date_time and differ only in its `lenient` flag; a text that does
 * not fit gives an empty optional, not an exception. Writing goes through write_rfc3339, which
 * shifts the instant by its offset and fills the caller's buffer. utc_json_stem recognises a
 * finished text from its characters alone, so its ranges and fraction rule have to stay in step
 * with the parser and the writer. The last two functions build SQL that sorts such texts inside
 * SQLite.
 */
#include "persistence/db/time_text.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace ferrovane::persistence::db {
namespace {

using namespace std::chrono;

bool time_text_is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
std::optional<int> read_digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Callers may pass a position past the end without checking it first; the read then fails here.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!time_text_is_digit(text[pos + i])) return std::nullopt;
    value = value * 10 + (text[pos + i] - '0');
  }
  return value;
}

std::optional<Date> make_date(int y, int m, int d) {
  // Month 13 or 30 February can be constructed without an error; only ok() tells that no such day
  // exists.
  const Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Parses "HH:MM:SS[.fraction]" at pos; advances pos.
std::optional<nanoseconds> parse_time_of_day(std::string_view text, std::size_t& pos) {
  const auto hh = read_digits(text, pos, 2);
  if (!hh || pos + 2 >= text.size() || text[pos + 2] != ':') return std::nullopt;
  const auto mm = read_digits(text, pos + 3, 2);
  if (!mm || pos + 5 >= text.size() || text[pos + 5] != ':') return std::nullopt;
  const auto ss = read_digits(text, pos + 6, 2);
  if (!ss || *hh > 23 || *mm > 59 || *ss > 60) return std::nullopt;
  pos += 8;
  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && time_text_is_digit(text[pos])) {
      // Digits after the ninth are consumed but dropped, so a long fraction is cut, not rounded.
      // Shorter ones are scaled up below: ".5" reads as 5 and is multiplied by ten eight times to
      // 500000000.
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  // A leap second (:60) is folded into the next second, as most parsers do.
  return hours{*hh} + minutes{*mm} + seconds{*ss} + nanoseconds{nanos};
}

std::optional<DateTime> parse_date_time(std::string_view text, bool lenient) {
  // YYYY-MM-DD
  const auto y = read_digits(text, 0, 4);
  // The length test comes before text[4] and text[7], since the year read only proves that four
  // characters exist.
  if (!y || text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto mo = read_digits(text, 5, 2);
  const auto d = read_digits(text, 8, 2);
  if (!mo || !d) return std::nullopt;
  const auto date = make_date(*y, *mo, *d);
  if (!date) return std::nullopt;
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
    return std::nullopt;
  std::size_t pos = 11;
  const auto tod = parse_time_of_day(text, pos);
  if (!tod) return std::nullopt;
  minutes offset{0};
  if (pos == text.size()) {
    if (!lenient) return std::nullopt;
  } else if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    const auto oh = read_digits(text, pos + 1, 2);
    if (!oh) return std::nullopt;
    pos += 3;
    int om = 0;
    // Minutes are required in the strict form; the lenient one also takes "+02" as two hours.
    if (pos < text.size() && text[pos] == ':') {
      const auto m = read_digits(text, pos + 1, 2);
      if (!m) return std::nullopt;
      om = *m;
      pos += 3;
    } else if (!lenient) {
      return std::nullopt;
    }
    if (*oh > 23 || om > 59) return std::nullopt;
    offset = minutes{sign * (*oh * 60 + om)};
  } else {
    return std::nullopt;
  }
  // Leftover characters refuse the whole text. This also turns away "+0530" in lenient mode: the
  // hours are read and "30" remains.
  if (pos != text.size()) return std::nullopt;
  // The nanosecond clock holds about 1677-09-21 to 2262-04-11. A day outside
  // that (with a day's margin for the time and the offset) would wrap into an
  // unrelated instant, so such a text is not read as an instant at all.
  constexpr auto kFirstDay = floor<days>(UtcTime::min()) + days{2};
  constexpr auto kLastDay = floor<days>(UtcTime::max()) - days{2};
  const sys_days day{*date};
  if (day < kFirstDay || day > kLastDay) return std::nullopt;
  const UtcTime local = day + *tod;
  // The text shows local time, so the offset is taken off to get UTC: 10:00+02:00 is 08:00 UTC.
  return DateTime{local - offset, offset};
}

}  // namespace

UtcTime day_start_utc(sys_days day) {
  // Rounded up, because the clock's minimum falls inside a day whose own midnight lies before it.
  // The comparison is made in days, before the conversion to nanoseconds that could overflow.
  constexpr auto kFirstDay = ceil<days>(UtcTime::min());
  constexpr auto kLastDay = floor<days>(UtcTime::max());
  if (day < kFirstDay) return UtcTime::min();
  if (day > kLastDay) return UtcTime::max();
  return UtcTime(day);
}

std::optional<Date> parse_date_text(std::string_view text) {
  // year: optional sign then digits; month/day: 1 or 2 digits
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Reads at `pos` and advances it. The digit limit keeps `v` within an int, and a digit too many
  // is left for the next check to refuse: in "2026-003-02" the month stops after "00" and the
  // following "0" is not a dash.
  auto number = [&](std::size_t max_digits) -> std::optional<int> {
    const std::size_t start = pos;
    int v = 0;
    while (pos < text.size() && time_text_is_digit(text[pos]) && pos - start < max_digits)
      v = v * 10 + (text[pos++] - '0');
    if (pos == start) return std::nullopt;
    return v;
  };
  const auto y = number(6);
  if (!y || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  const auto m = number(2);
  if (!m || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  const auto d = number(2);
  if (!d || pos != text.size()) return std::nullopt;
  return make_date(negative ? -*y : *y, *m, *d);
}

std::string format_date(Date date) {
  const int y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  // A Date can hold a month or day outside the calendar. The digit writer has room for two digits
  // each, so such values take the slower formatting below.
  if (y >= 0 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= 31) {
    // "YYYY-MM-DD" written digit by digit: dates are bound on every statement.
    std::string out = "0000-00-00";
    const auto digit = [](unsigned v) { return static_cast<char>('0' + v); };
    const auto year = static_cast<unsigned>(y);
    out[0] = digit(year / 1000);
    out[1] = digit(year / 100 % 10);
    out[2] = digit(year / 10 % 10);
    out[3] = digit(year % 10);
    out[5] = digit(m / 10);
    out[6] = digit(m % 10);
    out[8] = digit(d / 10);
    out[9] = digit(d % 10);
    return out;
  }
  if (y >= 0 && y <= 9999) return fmt::format("{:04}-{:02}-{:02}", y, m, d);
  // The width of five counts the sign: year -5 gives "-0005" and 10000 gives "+10000".
  return fmt::format("{:+05}-{:02}-{:02}", y, m, d);
}

std::optional<DateTime> parse_rfc3339(std::string_view text) {
  return parse_date_time(text, false);
}

std::optional<DateTime> parse_timestamp_text(std::string_view text) {
  return parse_date_time(text, true);
}

// A text that is already a bare day does not parse as a time stamp and comes back as it is, so
// applying this twice does no harm.
std::string stored_day_text(std::string text) {
  const auto at = parse_timestamp_text(text);
  if (!at || at->offset != std::chrono::minutes{0}) return text;
  const auto day = std::chrono::floor<std::chrono::days>(at->utc);
  // Compared at full nanosecond precision, so even a fraction after midnight keeps the text as it
  // was.
  if (at->utc != day) return text;
  return format_date(Date{day});
}

std::string_view utc_json_stem(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS": the digits in range, the date in the calendar. A
  // leap second (:60) is written as the next second, so it is not taken.
  constexpr std::size_t kSeconds = 19;
  if (text.size() < kSeconds || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':')
    return {};
  static constexpr std::array<std::uint8_t, 14> kDigitAt = {0, 1,  2,  3,  5,  6,  8,
                                                            9, 11, 12, 14, 15, 17, 18};
  unsigned bad = 0;
  // The unsigned cast makes characters below '0' very large, so one comparison catches both sides
  // of the digit range.
  for (const std::uint8_t i : kDigitAt) bad |= static_cast<unsigned>(text[i] - '0') > 9 ? 1U : 0U;
  if (bad != 0) return {};
  const auto two = [&](std::size_t i) { return (text[i] - '0') * 10 + (text[i + 1] - '0'); };
  if (two(11) > 23 || two(14) > 59 || two(17) > 59) return {};
  const int y = two(0) * 100 + two(2);
  // The years whose instants the nanosecond clock of the readers holds
  // (about 1677 to 2262): outside them a read instant is not this text.
  if (y < 1678 || y > 2261) return {};
  const int mo = two(5);
  const int d = two(8);
  // Days 1 to 28 exist in every month, so the calendar is consulted only for later days and for
  // months or days out of range.
  if (mo < 1 || mo > 12 || d < 1 || d > 28) {
    if (!make_date(y, mo, d)) return {};
  }
  std::size_t end = kSeconds;
  if (end < text.size() && text[end] == '.') {
    std::size_t digits = 0;
    while (end + 1 + digits < text.size() && time_text_is_digit(text[end + 1 + digits])) ++digits;
    if (digits != 3 && digits != 6 && digits != 9) return {};
    // The writer keeps the fewest of 3, 6 or 9 digits that are exact: the
    // last group of three may not be all zeros.
    if (text.substr(end + 1 + digits - 3, 3) == "000") return {};
    end += 1 + digits;
  }
  const std::string_view offset = text.substr(end);
  if (!offset.empty() && offset != "Z" && offset != "+00:00") return {};
  // The result is a view into `text` and lives only as long as those characters.
  // "2026-03-02T10:00:00.500+00:00" gives the part up to ".500", while a fraction of ".50" or
  // ".500000" gives an empty view.
  return text.substr(0, end);
}

std::string format_rfc3339(const DateTime& value) {
  std::array<char, kRfc3339Room> text{};
  return std::string(text.data(), write_rfc3339(value, text.data()));
}

// Writes no terminating null; the returned length is the only mark of the end.
std::size_t write_rfc3339(const DateTime& value, char* out) {
  const UtcTime local = value.utc + value.offset;
  // floor, not a cast that rounds towards zero: one hour before 1970 has to fall on 1969-12-31 at
  // 23:00, not on the next day with a negative time.
  const auto day_point = floor<days>(local);
  const Date date{day_point};
  const auto since_midnight = local - day_point;
  const auto h = duration_cast<hours>(since_midnight);
  const auto m = duration_cast<minutes>(since_midnight - h);
  const auto s = duration_cast<seconds>(since_midnight - h - m);
  const auto ns = (since_midnight - h - m - s).count();
  // The time and offset written digit by digit: every stored instant is
  // written here, two or more to a row.
  std::array<char, 64> text{};
  char* p = text.data();
  const auto two = [&p](long long v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  // Fills from the right, so leading zeros appear by themselves: 5 in three places is "005".
  const auto digits = [&p](long long v, int count) {
    for (int i = count - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += count;
  };
  *p++ = 'T';
  two(h.count());
  *p++ = ':';
  two(m.count());
  *p++ = ':';
  two(s.count());
  if (ns != 0) {
    *p++ = '.';
    // 500000000 ns is written ".500", 120000 ns ".000120" and 1500 ns ".000001500".
    if (ns % 1'000'000 == 0) {
      digits(ns / 1'000'000, 3);
    } else if (ns % 1'000 == 0) {
      digits(ns / 1'000, 6);
    } else {
      digits(ns, 9);
    }
  }
  const auto off = value.offset.count();
  const auto abs_off = off < 0 ? -off : off;
  *p++ = off < 0 ? '-' : '+';
  // Offsets read from text stay below 24 hours, but a DateTime can carry any number of minutes,
  // and two() would write a character that is no digit from 100 hours on.
  if (abs_off / 60 < 100) {
    two(abs_off / 60);
  } else {
    p = std::to_chars(p, text.data() + text.size(), abs_off / 60).ptr;
  }
  *p++ = ':';
  two(abs_off % 60);
  // The day's text is short enough to stay in the string itself.
  const std::string day = format_date(date);
  std::memcpy(out, day.data(), day.size());
  std::memcpy(out + day.size(), text.data(), static_cast<std::size_t>(p - text.data()));
  return day.size() + static_cast<std::size_t>(p - text.data());
}

std::string now_rfc3339() {
  return format_rfc3339_utc(time_point_cast<nanoseconds>(system_clock::now()));
}

// SQLite's substr counts from 1, so position 20 is the character after "YYYY-MM-DDTHH:MM:SS". The
// cast reads the leading number and stops at the offset: ".25+02:00" becomes 0.25. `column` is
// pasted in as SQL, so it has to be a valid expression.
std::string sqlite_instant_fraction(std::string_view column) {
  const std::string c(column);
  return "CASE WHEN substr(" + c + ", 20, 1) = '.' THEN CAST(substr(" + c +
         ", 20) AS REAL) ELSE 0.0 END";
}

// 10:00:00.5+02:00 and 08:00:00.25Z share the same datetime() key; the fraction then puts the
// second one first in ascending order.
std::string sqlite_instant_order(std::string_view column, std::string_view direction) {
  const std::string d(direction);
  return "datetime(" + std::string(column) + ") " + d + ", " + sqlite_instant_fraction(column) +
         " " + d;
}

}  // namespace ferrovane::persistence::db
