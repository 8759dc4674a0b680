// Texts of the reading failures shared by every record reader, and the small
// number formatters they and the writers need.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ferrovane::records {

// Shortest decimal digits of a finite double that read back to the same value,
// laid out the way the JSON writer spells floating-point numbers: 1.0, 12.5,
// 0.00001, 1e+16, 1.5e-7, and 0.0 / -0.0 for zeros.
std::string format_float(double value);

// The same layout with the exponent written without a plus sign (1e300): the
// spelling used inside failure messages ("floating point `1e300`").
std::string format_float_for_message(double value);

// Appends `text` escaped the way debug texts and failure messages quote texts:
// backslash, double quote, tab, CR, LF and NUL get short escapes; other control
// characters, non-printables and combining marks print as \u{hex}.
void append_debug_escaped(std::string& out, std::string_view text);

namespace found {
std::string null_value(bool buffered);
std::string boolean(bool value);
std::string integer(std::int64_t value);
std::string integer(std::uint64_t value);
std::string floating(double value);
std::string string(std::string_view value);
inline constexpr std::string_view sequence = "sequence";
inline constexpr std::string_view map = "map";
}  // namespace found

namespace message {
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected `a` or `b`" with the list rules for one, two
// and three or more texts.
std::string unknown_variant(std::string_view given, std::span<const std::string_view> texts);
// "struct Name with N elements" ("element" for a single field).
std::string struct_with_elements(std::string_view prefix, std::string_view name, std::size_t count);
}  // namespace message

}  // namespace ferrovane::records
