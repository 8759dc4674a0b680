/*
 * Turns UUID, date, timestamp and decimal texts into domain values, and reads those values from
 * parsed nodes. Each text-based `read` checks the node's kind, hands its string to a parser and
 * reports a failure at the node's offset. The date and the timestamp parser share `Scanner`, which
 * moves an index over the text and keeps the first error, and both pass the result through
 * `valid_ymd` before building a value. No reader assigns its output from a text that failed to
 * parse.
 */
#include "records/engine/domain_forms.hpp"

#include <fmt/format.h>

#include "records/engine/messages.hpp"

namespace ferrovane::records {

namespace {

// Accepts both cases and gives -1 for anything else, so a character must be checked before its
// value is used in arithmetic.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The character at byte `i` for a message: the whole UTF-8 sequence.
std::string_view char_at(std::string_view s, std::size_t i) {
  // The lead byte decides the length: 0xC3 starts two bytes, 0xE2 three. ASCII and stray
  // continuation bytes count as one.
  std::size_t len = 1;
  const auto b = static_cast<unsigned char>(s[i]);
  if (b >= 0xF0)
    len = 4;
  else if (b >= 0xE0)
    len = 3;
  else if (b >= 0xC0)
    len = 2;
  // A lead byte near the end can promise more bytes than remain; the result then stops at the end
  // of `s`.
  return s.substr(i, std::min(len, s.size() - i));
}

// Reads the digits of a date or time component: at least `min`, at most `max`.
// Fails with the chrono-style reasons.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;
  std::string error;

  // Returns false so that a check can end in `return fail(...)`. A later failure does not replace
  // the first reason.
  bool fail(std::string_view reason) {
    if (error.empty()) error = reason;
    return false;
  }
  bool at_end() const { return i >= s.size(); }
  // Stops after `max` digits even when more follow and leaves the surplus to the next check: in
  // "2024-123-01" the month takes 12 and the following `literal('-')` fails on the 3. Callers pass
  // at most 9 as `max`, which keeps `out` far from overflow.
  bool number(std::size_t min, std::size_t max, long long& out) {
    std::size_t n = 0;
    out = 0;
    while (i < s.size() && n < max && is_digit(s[i])) {
      out = out * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n >= min) return true;
    return fail(at_end() ? "premature end of input" : "input contains invalid characters");
  }
  bool literal(char c) {
    if (at_end()) return fail("premature end of input");
    if (s[i] != c) return fail("input contains invalid characters");
    ++i;
    return true;
  }
  // Checks the shape only: month 13 passes here and is refused by `valid_ymd`. The scan stops
  // right after the day, so the caller decides what may follow.
  bool date(long long& y, long long& m, long long& d) {
    bool negative = false;
    if (!at_end() && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      ++i;
    }
    if (!number(1, 9, y)) return false;
    if (negative) y = -y;
    return literal('-') && number(1, 2, m) && literal('-') && number(1, 2, d);
  }
};

bool valid_ymd(long long y, long long m, long long d) {
  // The month has to be in range before it indexes `kDays` below.
  if (y < -32767 || y > 32767 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year through the 400 rule and 1900 is not, so 1900-02-29 is refused.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int last = m == 2 && leap ? 29 : kDays[m - 1];
  return d <= last;
}

}  // namespace

// Strips a `urn:uuid:` prefix or a pair of braces when the total length leaves a 36-character
// body, then reads 32 bare hex digits or five hyphenated groups. At any other length the wrapper
// stays and fails as an invalid character.
ds::Result<ds::Uuid> parse_uuid_text(std::string_view input) {
  std::string_view s = input;
  std::size_t offset = 0;
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") {
    s.remove_prefix(9);
    offset = 9;
  } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, 36);
    offset = 1;
  }
  ds::Uuid::Bytes bytes{};
  // Positions are 1-based bytes of the original input, so `offset` adds back what was stripped:
  // index 0 inside braces is reported as 2.
  auto bad_char = [&](std::size_t i) {
    return ds::fail(fmt::format("invalid character: found `{}` at {}", char_at(input, offset + i),
                                offset + i + 1));
  };
  if (s.find('-') == std::string_view::npos) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (hex_value(s[i]) < 0) return bad_char(i);
    }
    // Characters are checked before the length, so "xyz" reports its `x`, while the all-hex "abc"
    // reports a length of 3.
    if (s.size() != 32) return ds::fail(fmt::format("invalid length: found {}", s.size()));
    for (std::size_t k = 0; k < 16; ++k) {
      bytes[k] = static_cast<std::uint8_t>(hex_value(s[2 * k]) * 16 + hex_value(s[2 * k + 1]));
    }
    return ds::Uuid(bytes);
  }
  static constexpr std::size_t kGroupLen[] = {8, 4, 4, 4, 12};
  std::size_t groups = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '-') {
      ++groups;
    } else if (hex_value(s[i]) < 0) {
      return bad_char(i);
    }
  }
  // Exactly five groups keep `group` inside `kGroupLen` in the next loop.
  if (groups != 5)
    return ds::fail(fmt::format("invalid group count: expected 5, found {}", groups));
  std::size_t group = 0, len = 0;
  std::string hex;
  // Runs one step past the last character so that the final group, which no hyphen closes, is
  // measured too. Group numbers in the message start at 0.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '-') {
      if (len != kGroupLen[group]) {
        return ds::fail(fmt::format("invalid group length in group {}: expected {}, found {}",
                                    group, kGroupLen[group], len));
      }
      ++group;
      len = 0;
    } else {
      hex.push_back(s[i]);
      ++len;
    }
  }
  // The group lengths add up to 32, so `hex` holds two digits for each byte: "a7" becomes 10 * 16
  // + 7 = 167.
  for (std::size_t k = 0; k < 16; ++k) {
    bytes[k] = static_cast<std::uint8_t>(hex_value(hex[2 * k]) * 16 + hex_value(hex[2 * k + 1]));
  }
  return ds::Uuid(bytes);
}

ds::Result<ds::BusinessDate> parse_date_text(std::string_view text) {
  Scanner sc{text};
  long long y = 0, m = 0, d = 0;
  if (!sc.date(y, m, d)) return ds::fail(sc.error);
  // Leftover text is reported before range, so "2024-13-01x" fails as trailing input.
  if (!sc.at_end()) return ds::fail("trailing input");
  // The scanner lets through years of up to nine digits; this check comes before the narrowing
  // casts.
  if (!valid_ymd(y, m, d)) return ds::fail("input is out of range");
  auto date = ds::BusinessDate::from_ymd(static_cast<int>(y), static_cast<unsigned>(m),
                                         static_cast<unsigned>(d));
  if (!date) return ds::fail("input is out of range");
  return date.value();
}

// Converts a local time with a required zone to a UTC instant. The syntax is checked to the end
// before the calendar and clock ranges, so trailing text is reported ahead of an impossible date;
// only the zone offset is range-checked on the way.
ds::Result<ds::Timestamp> parse_date_time_text(std::string_view text) {
  Scanner sc{text};
  long long y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (!sc.date(y, mo, d)) return ds::fail(sc.error);
  if (sc.at_end()) return ds::fail("premature end of input");
  const char sep = text[sc.i];
  if (sep != 'T' && sep != 't' && sep != ' ') return ds::fail("input contains invalid characters");
  ++sc.i;
  if (!sc.number(2, 2, h) || !sc.literal(':') || !sc.number(2, 2, mi) || !sc.literal(':') ||
      !sc.number(2, 2, se)) {
    return ds::fail(sc.error);
  }
  std::uint32_t nanos = 0;
  if (!sc.at_end() && text[sc.i] == '.') {
    ++sc.i;
    std::size_t digits = 0;
    while (!sc.at_end() && is_digit(text[sc.i])) {
      // Digits after the ninth are consumed but dropped without rounding, which also keeps `nanos`
      // below one billion.
      if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[sc.i] - '0');
      ++digits;
      ++sc.i;
    }
    if (digits == 0)
      return ds::fail(sc.at_end() ? "premature end of input" : "input contains invalid characters");
    // Scales short fractions to nanoseconds: ".25" gives 25 and then seven zeros, 250000000.
    for (std::size_t k = digits; k < 9; ++k) nanos *= 10;
  }
  while (!sc.at_end() && (text[sc.i] == ' ' || text[sc.i] == '\t')) ++sc.i;
  if (sc.at_end()) return ds::fail("premature end of input");
  long long offset_minutes = 0;
  const char z = text[sc.i];
  if (z == 'Z' || z == 'z') {
    ++sc.i;
  } else if (text.size() - sc.i >= 3 && (text[sc.i] == 'U' || text[sc.i] == 'u') &&
             (text[sc.i + 1] == 'T' || text[sc.i + 1] == 't') &&
             (text[sc.i + 2] == 'C' || text[sc.i + 2] == 'c')) {
    sc.i += 3;
  } else if (z == '+' || z == '-') {
    ++sc.i;
    long long oh = 0, om = 0;
    if (!sc.number(2, 2, oh)) return ds::fail(sc.error);
    // The colon is optional, so "+05:30" and "+0530" read alike.
    if (!sc.at_end() && text[sc.i] == ':') ++sc.i;
    if (!sc.number(2, 2, om)) return ds::fail(sc.error);
    if (oh > 23 || om > 59) return ds::fail("input is out of range");
    // "+05:30" gives 330 and "-05:30" gives -330.
    offset_minutes = (oh * 60 + om) * (z == '-' ? -1 : 1);
  } else {
    return ds::fail("input contains invalid characters");
  }
  while (!sc.at_end() &&
         (text[sc.i] == ' ' || text[sc.i] == '\t' || text[sc.i] == '\n' || text[sc.i] == '\r'))
    ++sc.i;
  if (!sc.at_end()) return ds::fail("trailing input");
  if (!valid_ymd(y, mo, d) || h > 23 || mi > 59 || se > 60)
    return ds::fail("input is out of range");
  // Second 60 is built as second 59 with a billion added to the nanoseconds. With a full fraction
  // the sum is 1,999,999,999, which still fits 32 bits.
  const bool leap = se == 60;
  try {
    ds::Timestamp t = ds::Timestamp::from_utc(static_cast<int>(y), static_cast<unsigned>(mo),
                                              static_cast<unsigned>(d), static_cast<unsigned>(h),
                                              static_cast<unsigned>(mi),
                                              static_cast<unsigned>(leap ? 59 : se), 0);
    // Local time is ahead of UTC for a positive offset, hence the subtraction: 05:00 at +05:00
    // loses 18000 seconds and becomes 00:00 UTC.
    return ds::Timestamp::from_unix(t.unix_seconds() - offset_minutes * 60,
                                    nanos + (leap ? 1'000'000'000u : 0u));
  } catch (const std::exception&) {
    return ds::fail("input is out of range");
  }
}

ds::Result<ds::Decimal> parse_money_text(std::string_view text) {
  if (text.empty()) return ds::fail("Invalid decimal: empty");
  // Any e or E sends the text this way, so "hello" fails with "Failed to parse" and not as an
  // unknown character.
  if (text.find_first_of("eE") != std::string_view::npos) {
    auto sci = ds::Decimal::parse_text(text);
    if (!sci) return ds::fail("Failed to parse");
    return sci.value();
  }
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') i = 1;
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      digit = true;
    } else if (c == '.') {
      if (point) return ds::fail("Invalid decimal: two decimal points");
      point = true;
    } else {
      return ds::fail("Invalid decimal: unknown character");
    }
  }
  // Texts such as "-." pass the loop without holding a digit.
  if (!digit) return ds::fail("Invalid decimal: no digits found");
  auto value = ds::Decimal::parse_text(text);
  if (!value) return ds::fail(value.error());
  return value.value();
}

std::string decimal_text(const ds::Decimal& value) {
  // The domain's decimal never carries a sign on zero, so "-0.0000" cannot
  // arise; every other value keeps its digits and scale exactly.
  return ds::Decimal::to_text(value);
}

// Strings go straight to the decimal parser, and a bad one is reported against `expected`; the
// detailed reasons of `parse_money_text` appear only in the money form.
bool Form<ds::Decimal>::read(const Node& n, ds::Decimal& v, ReadCtx& c) {
  switch (n.kind()) {
    case NodeKind::unsigned_int:
      v = ds::Decimal::from_u64(n.unsigned_int());
      return true;
    case NodeKind::signed_int:
      v = ds::Decimal(n.signed_int());
      return true;
    case NodeKind::floating: {
      auto r = ds::Decimal::from_double(n.floating());
      if (!r) return c.invalid_value(n, expected);
      v = r.value();
      return true;
    }
    case NodeKind::string: {
      auto r = ds::Decimal::parse_text(n.string());
      if (!r) return c.invalid_value(n, expected);
      v = r.value();
      return true;
    }
    default:
      return c.invalid_type(n, expected);
  }
}

bool Form<money>::read(const Node& n, ds::Decimal& v, ReadCtx& c) {
  if (n.kind() == NodeKind::string) {
    auto r = parse_money_text(n.string());
    if (!r) return c.fail(r.error(), ReadCtx::after(n));
    v = r.value();
    return true;
  }
  if (n.kind() != NodeKind::object) return c.invalid_type(n, expected);
  bool seen = false;
  // The walk goes on after `amount` is found so that a second one is caught. Other keys,
  // `currency` among them, are skipped unread.
  for (Node::Members m(n); !m.done(); m.next()) {
    if (m.key() != "amount") continue;
    if (seen) return c.fail(message::duplicate_field("amount"), m.key_end());
    const Node amount = m.value();
    if (amount.kind() != NodeKind::string) return c.invalid_type(amount, "a string");
    auto r = parse_money_text(amount.string());
    if (!r) return c.fail(r.error(), ReadCtx::after(amount));
    v = r.value();
    seen = true;
  }
  if (!seen) return c.fail(message::missing_field("amount"), ReadCtx::end_of(n));
  return true;
}

bool Form<ds::Money>::debug(DebugWriter& d, const ds::Money& v) {
  // An empty currency prints as PKR. The chain stops at the first call that returns false.
  return d.begin_record("Money", true) && d.field("amount") &&
         Form<ds::Decimal>::debug(d, v.amount) && d.field("currency") &&
         d.write(v.currency.empty() ? "PKR" : v.currency) && d.end_record();
}

bool Form<ds::Uuid>::read(const Node& n, ds::Uuid& v, ReadCtx& c) {
  if (n.kind() != NodeKind::string) return c.invalid_type(n, expected);
  auto r = parse_uuid_text(n.string());
  if (!r) return c.fail("UUID parsing failed: " + r.error(), ReadCtx::after(n));
  v = r.value();
  return true;
}

bool Form<ds::BusinessDate>::read(const Node& n, ds::BusinessDate& v, ReadCtx& c) {
  if (n.kind() != NodeKind::string) return c.invalid_type(n, expected);
  auto r = parse_date_text(n.string());
  if (!r) return c.fail(r.error(), ReadCtx::after(n));
  v = r.value();
  return true;
}

bool Form<ds::Timestamp>::read(const Node& n, ds::Timestamp& v, ReadCtx& c) {
  if (n.kind() != NodeKind::string) return c.invalid_type(n, expected);
  auto r = parse_date_time_text(n.string());
  if (!r) return c.fail(r.error(), ReadCtx::after(n));
  v = r.value();
  return true;
}

}  // namespace ferrovane::records
