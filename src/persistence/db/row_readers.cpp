#include "persistence/db/row_readers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "persistence/db/error.hpp"
#include "persistence/logging.hpp"

namespace ferrovane::persistence::db {
namespace {

// Runs a typed read, turning any db::Error into "no value".
template <class F>
auto attempt(F&& read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const Error&) {
    return std::nullopt;
  }
}

Uuid parse_uuid_or_throw(std::string_view column, const std::string& text) {
  auto u = Uuid::parse(text);
  if (u) return *u;
  throw Error::custom(fmt::format("{}: {}", column, u.error()));
}

// The shortest text that reads back to the same double, in plain notation
// (1e30 is written as a 1 and thirty zeros).
std::string plain_double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const std::string shortest = fmt::format("{}", value);
  const auto e = shortest.find_first_of("eE");
  if (e == std::string::npos) return shortest;
  std::string mantissa = shortest.substr(0, e);
  const int exponent = std::stoi(shortest.substr(e + 1));
  std::string sign;
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  auto dot = mantissa.find('.');
  int int_digits = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) mantissa.erase(dot, 1);
  int_digits += exponent;
  if (int_digits <= 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-int_digits), '0') + mantissa;
  if (static_cast<std::size_t>(int_digits) >= mantissa.size())
    return sign + mantissa +
           std::string(static_cast<std::size_t>(int_digits) - mantissa.size(), '0');
  return sign + mantissa.substr(0, static_cast<std::size_t>(int_digits)) + "." +
         mantissa.substr(static_cast<std::size_t>(int_digits));
}

// The row readers' log target.
constexpr std::string_view kRowLogTarget = "ferrovane_persistence::utils::row";

void warn_float(std::string_view column) {
  logging::write(logging::Level::warn, kRowLogTarget,
                 "Decimal decoded from floating-point storage (column={})", column);
}

Decimal from_float(std::string_view column, double value) {
  // 79228162514264337593543950335 is the largest magnitude of the 96-bit decimal.
  if (!std::isfinite(value) || std::fabs(value) > 7.9228162514264337593543950335e28)
    throw Error::custom(
        fmt::format("{}: f64 {} out of Decimal range", column, plain_double_text(value)));
  if (value == 0) return Decimal::from_parts(0, 0, std::signbit(value));
  auto converted = Decimal::from_double(value);
  if (!converted)
    throw Error::custom(
        fmt::format("{}: f64 {} out of Decimal range", column, plain_double_text(value)));
  return *converted;
}

Decimal parse_or_throw(std::string_view column, const std::string& text) {
  auto parsed = parse_decimal_text(text);
  if (!parsed) throw Error::custom(fmt::format("{}: {}", column, parsed.error()));
  return *parsed;
}

// A text cell of a SQLite row (no PostgreSQL type). The typed uuid and
// decimal reads never accept one, so the readers below go straight to its
// text instead of through a failed typed read: the same value or the same
// error, without an exception thrown and caught for every row.
const Cell* sqlite_text_cell(const Row& row, std::string_view column) {
  const auto i = row.find(column);
  if (!i) return nullptr;
  const Cell& c = row.cell(*i);
  return c.storage == Storage::Text && c.pg_type == 0 ? &c : nullptr;
}

// An integer cell (SQLite hands back a NUMERIC column's whole values as
// integers; PostgreSQL integer types arrive as integers too). A decimal read
// of one is its value: found here without the typed reads' exceptions.
const Cell* integer_cell(const Row& row, std::string_view column) {
  const auto i = row.find(column);
  if (!i) return nullptr;
  const Cell& c = row.cell(*i);
  return c.storage == Storage::Integer ? &c : nullptr;
}

}  // namespace

domain::shared::Result<Decimal> parse_decimal_text(std::string_view text) {
  // The decimal facility reads plain and scientific notation in one parser.
  return Decimal::parse_text(text);
}

bool is_written_decimal_text(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const auto digit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  const std::size_t whole = i;
  while (i < text.size() && digit(i)) ++i;
  const std::size_t whole_digits = i - whole;
  if (whole_digits == 0 || (whole_digits > 1 && text[whole] == '0')) return false;
  bool nonzero = whole_digits > 1 || text[whole] != '0';
  std::size_t digits = whole_digits;
  if (i < text.size()) {
    if (text[i] != '.') return false;
    const std::size_t fraction = ++i;
    while (i < text.size() && digit(i)) {
      nonzero |= text[i] != '0';
      ++i;
    }
    if (i != text.size() || i == fraction) return false;
    digits += i - fraction;
  }
  // 28 digits always fit the 96 bits of the value; a zero is written unsigned.
  return digits <= 28 && (nonzero || !negative);
}

Decimal decimal_column(const Row& row, std::string_view column) {
  if (const Cell* c = sqlite_text_cell(row, column)) return parse_or_throw(column, c->text);
  if (const Cell* c = integer_cell(row, column)) return Decimal(c->integer);
  if (auto v = attempt([&] { return row.decimal(column); })) return *v;
  if (auto t = attempt([&] { return row.text(column); })) return parse_or_throw(column, *t);
  if (auto i = attempt([&] { return row.i64(column); })) return Decimal(*i);
  if (auto d = attempt([&] { return row.real(column); })) {
    warn_float(column);
    return from_float(column, *d);
  }
  throw Error::custom(fmt::format("{}: unable to decode as Decimal", column));
}

std::optional<Decimal> optional_decimal_column(const Row& row, std::string_view column) {
  if (const Cell* c = sqlite_text_cell(row, column)) return parse_or_throw(column, c->text);
  if (const Cell* c = integer_cell(row, column)) return Decimal(c->integer);
  if (auto v = attempt([&] { return row.optional_decimal(column); })) return *v;
  if (auto t = attempt([&] { return row.optional_text(column); })) {
    if (!*t) return std::nullopt;
    return parse_or_throw(column, **t);
  }
  if (auto i = attempt([&] { return row.i64(column); })) return Decimal(*i);
  if (auto d = attempt([&] { return row.real(column); })) {
    warn_float(column);
    return from_float(column, *d);
  }
  throw Error::custom(fmt::format("{}: unable to decode as Decimal", column));
}

Uuid uuid_column(const Row& row, std::string_view column) {
  if (const Cell* c = sqlite_text_cell(row, column)) return parse_uuid_or_throw(column, c->text);
  if (auto v = attempt([&] { return row.uuid(column); })) return *v;
  return parse_uuid_or_throw(column, row.text(column));
}

std::optional<Uuid> optional_uuid_column(const Row& row, std::string_view column) {
  if (const Cell* c = sqlite_text_cell(row, column)) return parse_uuid_or_throw(column, c->text);
  if (auto v = attempt([&] { return row.optional_uuid(column); })) return *v;
  auto t = row.optional_text(column);
  if (!t) return std::nullopt;
  return parse_uuid_or_throw(column, *t);
}

std::string date_column(const Row& row, std::string_view column) {
  if (auto d = attempt([&] { return row.date(column); })) return format_date(*d);
  return row.text(column);
}

}  // namespace ferrovane::persistence::db
