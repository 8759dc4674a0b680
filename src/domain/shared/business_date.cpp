/*
 * Converts calendar dates to and from year-month-day text. Reading runs parse through read_digits,
 * which moves a shared position along the text, and ends in from_ymd, where the year range and the
 * calendar are checked. Writing goes through write_year and write_padded, which append at a
 * pointer and return the new end without a terminating NUL, so calls chain and the string makers
 * use that end as their range.
 */
#include "domain/shared/business_date.hpp"

namespace ferrovane::domain::shared {

namespace {
// `value` in decimal, zero-padded to at least `width` digits.
char* write_padded(char* out, unsigned long long value, int width) noexcept {
  // Twenty places hold the largest 64-bit value; the loop runs at least once, so 0 still yields a
  // digit.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}
}  // namespace

char* write_year(char* out, int year) noexcept {
  if (year < 0 || year > 9999) *out++ = year < 0 ? '-' : '+';
  // Widened before negating, since the lowest int has no positive int counterpart; -44 becomes
  // "-0044".
  const auto magnitude = year < 0 ? static_cast<unsigned long long>(-static_cast<long long>(year))
                                  : static_cast<unsigned long long>(year);
  return write_padded(out, magnitude, 4);
}

std::string format_year(int year) {
  char text[11];
  return std::string(text, write_year(text, year));
}

Result<BusinessDate> BusinessDate::from_ymd(int year, unsigned month, unsigned day) {
  // Checked before the conversion because std::chrono::year cannot hold years outside this range.
  if (year < -32767 || year > 32767) return fail("date out of range");
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  if (!ymd.ok()) return fail("invalid date");
  return BusinessDate(ymd);
}

namespace {
// On failure pos and out keep their values.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, long long& out) {
  if (pos + count > text.size()) return false;
  long long v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}
}  // namespace

Result<BusinessDate> BusinessDate::parse(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    pos = 1;
  }
  // The search starts past the sign, so a leading minus is not taken for the separator: in
  // "-0044-03-15" pos is 1, dash 5 and year_len 4.
  const auto dash = text.find('-', pos);
  if (dash == std::string_view::npos) return fail("invalid date: expected YYYY-MM-DD");
  const std::size_t year_len = dash - pos;
  if (year_len < 4 || year_len > 5) return fail("invalid date: expected YYYY-MM-DD");
  long long year = 0, month = 0, day = 0;
  if (!read_digits(text, pos, year_len, year)) return fail("invalid date: expected YYYY-MM-DD");
  if (pos >= text.size() || text[pos] != '-') return fail("invalid date: expected YYYY-MM-DD");
  ++pos;
  if (!read_digits(text, pos, 2, month)) return fail("invalid date: expected YYYY-MM-DD");
  if (pos >= text.size() || text[pos] != '-') return fail("invalid date: expected YYYY-MM-DD");
  ++pos;
  if (!read_digits(text, pos, 2, day) || pos != text.size())
    return fail("invalid date: expected YYYY-MM-DD");
  if (negative) year = -year;
  // Five digits can still pass the year limit: 40000 is refused in from_ymd.
  return from_ymd(static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day));
}

char* BusinessDate::write_text(char* out) const noexcept {
  const auto d = ymd();
  out = write_year(out, static_cast<int>(d.year()));
  *out++ = '-';
  out = write_padded(out, static_cast<unsigned>(d.month()), 2);
  *out++ = '-';
  return write_padded(out, static_cast<unsigned>(d.day()), 2);
}

std::string BusinessDate::to_text() const {
  char text[kMaxTextSize];
  return std::string(text, write_text(text));
}

}  // namespace ferrovane::domain::shared
