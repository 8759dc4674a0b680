/*
 * Spells values and reading failures as text. A double is split into sign, shortest digits and
 * decimal exponent, then laid out in plain or exponent form; the two public float formatters
 * differ just in the plus sign of a positive exponent. Quoted text is decoded one UTF-8 sequence
 * at a time, and each code point is copied or escaped. The functions in `found` describe a value
 * that was met, and their result fits the `found` argument of the mismatch texts in `message`. No
 * state is kept between calls.
 */
#include "records/engine/messages.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace ferrovane::records {

namespace {

// 12.5 is held as digits "125" with exponent 1: the decimal point is implied after the first
// digit.
struct Shortest {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros
  int exponent = 0;    // value = d.ddd x 10^exponent
};

// std::to_chars without a precision picks the fewest digits that read back as the same double; its
// scientific text is then taken apart, so -1.5e-07 gives negative, digits "15" and exponent -7.
// The value must be finite, because "inf" and "nan" have no exponent part to split off.
Shortest shortest(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  Shortest s;
  if (!text.empty() && text.front() == '-') {
    s.negative = true;
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  std::string_view exp = text.substr(e + 1);
  for (char c : mantissa) {
    if (c != '.') s.digits.push_back(c);
  }
  // std::from_chars accepts a minus sign but no plus, so "+16" would fail to parse and leave the
  // exponent at 0.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), s.exponent);
  while (s.digits.size() > 1 && s.digits.back() == '0') s.digits.pop_back();
  return s;
}

std::string format_float_impl(double value, bool plus_in_exponent) {
  // -0.0 compares equal to 0.0, so the sign of a zero has to come from signbit.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  Shortest s = shortest(value);
  std::string out;
  if (s.negative) out.push_back('-');
  const int e = s.exponent;
  const auto n = static_cast<int>(s.digits.size());
  if (e >= 0 && e <= 15) {
    // All digits lie before the point: 1500 has digits "15" and exponent 3, so 4 - 2 = 2 zeros are
    // added, then ".0" to keep it readable as a float.
    if (n <= e + 1) {
      out += s.digits;
      out.append(static_cast<std::size_t>(e + 1 - n), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 12.5 has exponent 1, so two digits go before the point
      // and the rest after it.
      out.append(s.digits, 0, static_cast<std::size_t>(e + 1));
      out.push_back('.');
      out.append(s.digits, static_cast<std::size_t>(e + 1));
    }
  } else if (e >= -5 && e < 0) {
    out += "0.";
    // 0.00012 has digits "12" and exponent -4, which puts three zeros between the point and the
    // digits.
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out += s.digits;
  } else {
    // Exponents below -5 or above 15 end up here. A single digit gets no point, so 1e16 prints as
    // 1e+16 or 1e16, while digits "15" with exponent -7 print as 1.5e-7.
    out.push_back(s.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(s.digits, 1);
    }
    out.push_back('e');
    if (e < 0) {
      out.push_back('-');
    } else if (plus_in_exponent) {
      out.push_back('+');
    }
    out += std::to_string(e < 0 ? -e : e);
  }
  return out;
}

// Decodes one UTF-8 sequence; returns the code point or -1 for a malformed byte.
long decode_utf8(std::string_view text, std::size_t& i) {
  // The lead byte's high bits give the length and its low bits the start of the code point: C3 A9
  // begins as 0x03 and ends as (0x03 << 6) | 0x29 = 0xE9. `i` must be inside the text; it moves
  // only on success and stays on the lead byte when -1 is returned.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  long cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  // A sequence cut short by the end of the text counts as malformed; this check also keeps the
  // loop below within the text.
  if (i + static_cast<std::size_t>(len) > text.size()) return -1;
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// Both ends are inclusive.
struct Range {
  long lo;
  long hi;
};

// Combining marks (grapheme extenders) of the scripts our users write, and
// the invisible format characters; both print escaped so that a debug text
// shows exactly what the value holds.
constexpr Range kEscapedRanges[] = {
    {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0605},   {0x0610, 0x061A},
    {0x061C, 0x061C}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DD},   {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902}, {0x093A, 0x093A},   {0x093C, 0x093C},
    {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF},
};

bool needs_unicode_escape(long cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  for (const auto& r : kEscapedRanges) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return false;
}

}  // namespace

std::string format_float(double value) {
  return format_float_impl(value, true);
}

std::string format_float_for_message(double value) {
  return format_float_impl(value, false);
}

void append_debug_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const long cp = decode_utf8(text, i);
    // Each `continue` goes on with the outer while loop; decode_utf8 has already moved `i` past
    // the character.
    switch (cp) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    // This must be tested before needs_unicode_escape, which would take -1 for a control
    // character. Just the one bad byte is printed, as \xff for 0xFF, and decoding resumes at the
    // byte after it.
    if (cp < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
      i = start + 1;
    } else if (needs_unicode_escape(cp)) {
      out += fmt::format("\\u{{{:x}}}", cp);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
}

namespace found {
std::string null_value(bool buffered) {
  return buffered ? "unit value" : "null";
}
std::string boolean(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}
std::string integer(std::int64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string integer(std::uint64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string floating(double value) {
  // Infinities and NaN go to fmt directly, since the shortest-digits layout works for finite
  // values only.
  if (!std::isfinite(value)) return fmt::format("floating point `{}`", value);
  return fmt::format("floating point `{}`", format_float_for_message(value));
}
std::string string(std::string_view value) {
  std::string out = "string \"";
  append_debug_escaped(out, value);
  out.push_back('"');
  return out;
}
}  // namespace found

namespace message {
// With found::integer of 5 and "a string" this reads: invalid type: integer `5`, expected a
// string.
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
std::string unknown_variant(std::string_view given, std::span<const std::string_view> texts) {
  std::string out = fmt::format("unknown variant `{}`, expected ", given);
  if (texts.empty()) {
    out += "no variants";
  } else if (texts.size() == 1) {
    out += fmt::format("`{}`", texts[0]);
  } else if (texts.size() == 2) {
    out += fmt::format("`{}` or `{}`", texts[0], texts[1]);
  } else {
    // Three or more texts are joined by commas with no "or": one of `a`, `b`, `c`.
    out += "one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ", ";
      out += fmt::format("`{}`", texts[i]);
    }
  }
  return out;
}
std::string struct_with_elements(std::string_view prefix, std::string_view name,
                                 std::size_t count) {
  return fmt::format("{} {} with {} {}", prefix, name, count, count == 1 ? "element" : "elements");
}
}  // namespace message

}  // namespace ferrovane::records
