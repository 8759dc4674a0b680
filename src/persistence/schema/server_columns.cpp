/*
 * Checks JSON values against a compile-time table of the server's columns and says, as text naming
 * the field, why the server would refuse one. row_failure walks a row's members, finds each rule
 * with find_server_column, and column_value_failure turns the value into a CellValue and picks the
 * check by column kind. inexact_failure makes a separate pass for decimals that lost digits in
 * float storage. An empty optional means nothing to refuse, which is also the answer for a column
 * the table does not know. The only shared state is the constant kColumns, whose order the binary
 * searches depend on.
 */
#include "persistence/schema/server_columns.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "domain/shared/column_text.hpp"
#include "domain/shared/decimal.hpp"

namespace ferrovane::persistence::schema {
namespace {

using domain::shared::Decimal;
using K = ColumnKind;

// Generated: see server_columns.hpp.
constexpr ServerColumn kColumns[] = {
#include "persistence/schema/server_columns.inc"
};

// Demands strictly rising (table, column) pairs, so a duplicate column fails as well as a
// misplaced one. The comparison is by bytes, where '_' comes after digits and before lowercase
// letters, so a list sorted by a language's collation can stop the build. Without this order the
// searches below would miss columns, and a missed column goes unchecked.
constexpr bool sorted() {
  for (std::size_t i = 1; i < std::size(kColumns); ++i) {
    const auto& a = kColumns[i - 1];
    const auto& b = kColumns[i];
    if (a.table > b.table || (a.table == b.table && a.column >= b.column)) return false;
  }
  return true;
}
static_assert(sorted(), "server_columns.inc must be sorted by table, then column");

// Empty text is not a number here, which the callers rely on to refuse "" and a lone sign. The
// cast is needed because isdigit is undefined for a negative char.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// A plain decimal literal: optional sign, digits, at most one point.
bool looks_decimal(std::string_view text) {
  // One sign at most is taken off, so "+-5" fails on the second one.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const auto point = text.find('.');
  if (point == std::string_view::npos) return all_digits(text);
  const auto whole = text.substr(0, point);
  const auto fraction = text.substr(point + 1);
  // Either side of the point may be empty but not both: "5." and ".5" pass, "." does not. A second
  // point ends up in the fraction and fails there, as "1.2.3" leaves "2.3".
  return (whole.empty() || all_digits(whole)) && (fraction.empty() || all_digits(fraction)) &&
         !(whole.empty() && fraction.empty());
}

// The month must already be 1 to 12, as it indexes the array. Century years are leap years only
// when divisible by 400: February has 28 days in 1900 and 29 in 2000.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

// "YYYY-MM-DD" with year 1 .. 9999, then the end or a time part.
bool valid_date_prefix(std::string_view text, bool timestamp) {
  // The length test comes first so that the fixed positions read below lie within the text.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  if (!all_digits(text.substr(0, 4)) || !all_digits(text.substr(5, 2)) ||
      !all_digits(text.substr(8, 2)))
    return false;
  // Works on bare characters, so it may run only after the digit checks above.
  const auto number = [&](std::size_t from, std::size_t digits) {
    int n = 0;
    for (std::size_t i = from; i < from + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  // The order matters: the month's range is settled before days_in_month uses it as an index.
  // "2023-02-29" fails here, as that month has 28 days.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return false;
  // A Date column must end at the tenth character; only a Timestamp may go on, after a 'T' or a
  // space.
  if (text.size() == 10) return true;
  return timestamp && (text[10] == 'T' || text[10] == ' ');
}

// Searches keys as well as values, at every depth of nested objects and arrays.
bool json_has_nul(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (key.find('\0') != std::string::npos || json_has_nul(member)) return true;
    return false;
  }
  if (value.is_array()) return std::any_of(value.begin(), value.end(), json_has_nul);
  return false;
}

using Cell = CellValue::Type;

// Floats are judged as doubles; whole numbers and texts go through Decimal, so their digits are
// compared exactly.
std::optional<std::string> numeric_failure(const ServerColumn& c, const CellValue& value) {
  // The room before the point: numeric(12,2) leaves 10 digits.
  const std::uint32_t whole_digits = c.precision - c.scale;
  auto out_of_range = [&] {
    return field_name(c.column) + " is out of range: at most " + std::to_string(whole_digits) +
           " digits before the decimal point";
  };
  if (value.type == Cell::Float) {
    const double d = value.number;
    // Must precede the range test: a NaN compares false with everything and would pass it.
    if (!std::isfinite(d)) return field_name(c.column) + " must be a number";
    if (c.precision != 0 && std::fabs(d) >= std::pow(10.0, whole_digits)) return out_of_range();
    return std::nullopt;
  }
  std::optional<Decimal> parsed;
  if (value.type == Cell::Unsigned) {
    parsed = Decimal(value.unsigned_integer);
  } else if (value.type == Cell::Integer) {
    parsed = Decimal(value.integer);
  } else if (value.type == Cell::String) {
    const std::string_view text = value.text;
    auto result = Decimal::parse_text(text);
    if (!result) {
      // Digits that do not fit the 96-bit decimal at all are out of range.
      if (looks_decimal(text))
        return c.precision != 0 ? out_of_range() : field_name(c.column) + " is too large";
      return field_name(c.column) + " must be a number";
    }
    parsed = result.value();
  } else {
    return field_name(c.column) + " must be a number";
  }
  // An unconstrained numeric takes whatever parsed. Going on would make the limit 10^0 and refuse
  // every value from 1 up.
  if (c.precision == 0) return std::nullopt;
  Decimal stored;
  try {
    // The rounding comes before the range test because it can add a digit. In numeric(5,2),
    // 999.994 becomes 999.99 and fits, while 999.995 becomes 1000.00 and is refused.
    stored = Decimal::round_half_away_from_zero(*parsed, c.scale);
  } catch (const std::exception&) {
    return out_of_range();
  }
  // 10^(p-s): the first magnitude the column cannot hold.
  domain::shared::uint128_t limit = 1;
  // With no whole digits, as in numeric(2,2), the loop does not run and the limit stays 1, so only
  // fractions below 1 fit.
  for (std::uint32_t i = 0; i < whole_digits; ++i) limit *= 10;
  if (stored.abs() >= Decimal::from_parts(limit, 0, false)) return out_of_range();
  return std::nullopt;
}

std::optional<std::string> integer_failure(const ServerColumn& c, const CellValue& value) {
  // The 64-bit limits stand for BigInt; the two narrower kinds replace them.
  std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  if (c.kind == K::SmallInt) {
    lo = std::numeric_limits<std::int16_t>::min();
    hi = std::numeric_limits<std::int16_t>::max();
  } else if (c.kind == K::Integer) {
    lo = std::numeric_limits<std::int32_t>::min();
    hi = std::numeric_limits<std::int32_t>::max();
  }
  const auto out_of_range = [&] {
    return field_name(c.column) + " is out of range: between " + std::to_string(lo) + " and " +
           std::to_string(hi);
  };
  if (value.type == Cell::Boolean) return std::nullopt;
  if (value.type == Cell::Unsigned) {
    // The limit is widened to unsigned rather than the value narrowed to signed, as a value above
    // the 64-bit signed maximum could turn negative and slip under it.
    if (value.unsigned_integer > static_cast<std::uint64_t>(hi)) return out_of_range();
    return std::nullopt;
  }
  if (value.type == Cell::Integer) {
    const auto v = value.integer;
    if (v < lo || v > hi) return out_of_range();
    return std::nullopt;
  }
  if (value.type == Cell::Float) return out_of_range();  // an integer column never holds a fraction
  if (value.type == Cell::String) {
    std::string_view text = value.text;
    const bool negative = !text.empty() && text.front() == '-';
    // The sign is remembered and removed before the digit check, so "-" alone leaves an empty text
    // and is refused.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (!all_digits(text)) return field_name(c.column) + " must be a whole number";
    // Eighteen digits are at most 10^18 - 1, which fits 64 bits, so neither stoll nor the negation
    // below can overflow. Leading zeros count towards the length.
    if (text.size() > 18) return out_of_range();
    const auto magnitude = std::stoll(std::string(text));
    const auto v = negative ? -magnitude : magnitude;
    if (v < lo || v > hi) return out_of_range();
    return std::nullopt;
  }
  return field_name(c.column) + " must be a whole number";
}

}  // namespace

std::span<const ServerColumn> server_columns() {
  return kColumns;
}

std::span<const ServerColumn> server_columns_of(std::string_view table) {
  const auto [first, last] = std::equal_range(
      std::begin(kColumns), std::end(kColumns), table, [](const auto& a, const auto& b) {
        // equal_range calls the comparison with the row on the left in one search and on the right
        // in the other, so both argument orders must compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, ServerColumn>) {
          return a.table < b;
        } else {
          return a < b.table;
        }
      });
  return {first, last};
}

const ServerColumn* find_server_column(std::string_view table, std::string_view column) {
  const auto it = std::lower_bound(
      std::begin(kColumns), std::end(kColumns), std::pair{table, column},
      [](const ServerColumn& c, const std::pair<std::string_view, std::string_view>& key) {
        return c.table < key.first || (c.table == key.first && c.column < key.second);
      });
  // lower_bound gives the first entry not before the key, which may be another column or the end,
  // so the match must be confirmed. The pointer returned leads into the constant table and stays
  // valid for the whole run.
  if (it == std::end(kColumns) || it->table != table || it->column != column) return nullptr;
  return &*it;
}

std::string field_name(std::string_view column) {
  std::string out;
  out.reserve(column.size());
  bool upper = false;
  for (char c : column) {
    if (c == '_') {
      // An underscore before any output raises nothing, so "_id" gives "id". Repeated underscores
      // count as one and a trailing one disappears.
      upper = !out.empty();
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// The cell's text is a view into `value`, so `value` must outlive the cell. A kind that no branch
// takes stays Null, which every column accepts.
CellValue cell_of(const nlohmann::json& value) {
  CellValue cell;
  if (value.is_boolean()) {
    cell.type = Cell::Boolean;
  } else if (value.is_number_unsigned()) {
    cell.type = Cell::Unsigned;
    cell.unsigned_integer = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    cell.type = Cell::Integer;
    cell.integer = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    cell.type = Cell::Float;
    cell.number = value.get<double>();
  } else if (value.is_string()) {
    cell.type = Cell::String;
    cell.text = value.get_ref<const std::string&>();
  } else if (value.is_structured()) {
    cell.type = Cell::Structured;
    cell.has_nul = json_has_nul(value);
  }
  return cell;
}

std::optional<std::string> column_value_failure(const ServerColumn& column,
                                                const nlohmann::json& value) {
  return column_value_failure(column, cell_of(value));
}

std::optional<std::string> column_value_failure(const ServerColumn& column,
                                                const CellValue& value) {
  if (value.type == Cell::Null) return std::nullopt;
  const auto field = [&] { return field_name(column.column); };
  const bool is_string = value.type == Cell::String;
  switch (column.kind) {
    case K::Text:
    case K::Varchar:
    case K::Char:
      // Only strings are measured; a number or boolean bound for a text column passes.
      if (!is_string) return std::nullopt;
      // Bytes are the cheap first test. In UTF-8 "été" takes five bytes, so for a length of 3 it
      // goes on to column_text_failure although it has three characters.
      if (column.length == 0 || value.text.size() <= column.length) {
        // Fits by its bytes alone (a character is at least one byte): only NUL can fail.
        if (value.text.find('\0') == std::string_view::npos) return std::nullopt;
      }
      return domain::shared::column_text_failure(field(), value.text, column.length);
    case K::Numeric:
      return numeric_failure(column, value);
    case K::SmallInt:
    case K::Integer:
    case K::BigInt:
      return integer_failure(column, value);
    case K::Date:
    case K::Timestamp:
      // A value that is not a string, such as a number, is refused for a date column too.
      if (is_string && valid_date_prefix(value.text, column.kind == K::Timestamp))
        return std::nullopt;
      return field() + " must be a date between 0001-01-01 and 9999-12-31";
    case K::Json:
      // A structured value was already searched by cell_of, which left its answer in has_nul; a
      // string is searched here.
      if (value.type == Cell::Structured
              ? value.has_nul
              : is_string && value.text.find('\0') != std::string_view::npos)
        return field() + " cannot contain NUL characters";
      return std::nullopt;
    case K::Real:
      if (value.type == Cell::Float && !std::isfinite(value.number))
        return field() + " must be a number";
      return std::nullopt;
    case K::Time:
    case K::Uuid:
    case K::Boolean:
    case K::Other:
      if (is_string && value.text.find('\0') != std::string_view::npos)
        return field() + " cannot contain NUL characters";
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<RowFault> inexact_failure(std::string_view table, const nlohmann::json& row,
                                        std::span<const std::string> inexact) {
  if (inexact.empty() || !row.is_object()) return std::nullopt;
  std::vector<double> given;
  given.reserve(inexact.size());
  for (const auto& text : inexact) given.push_back(std::strtod(text.c_str(), nullptr));
  // The stored float, and its snapshot at 15 digits, differ from what was
  // given by less than one unit in the 15th digit.
  const auto near = [](double stored, double wanted) {
    // The tolerance is relative to the given number. For 1234567890.1234567 it is about 0.000012,
    // so the 15-digit 1234567890.12346, off by about 0.000003, counts as the same number.
    return std::fabs(stored - wanted) <= std::fabs(wanted) * 1e-14;
  };
  for (const auto& [name, value] : row.items()) {
    if (!value.is_number()) continue;
    const ServerColumn* column = find_server_column(table, name);
    if (column == nullptr || column->kind != ColumnKind::Numeric) continue;
    const double stored = value.get<double>();
    // The texts do not say which column they were written to, so each stored decimal is compared
    // with all of them.
    if (std::any_of(given.begin(), given.end(), [&](double g) { return near(stored, g); }))
      return RowFault{name, field_name(name) +
                                " has more than 15 significant digits, more than this device "
                                "keeps exactly"};
  }
  return std::nullopt;
}

std::optional<RowFault> row_failure(std::string_view table, const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  // Stops at the first refusal, so a row with several bad values reports one.
  for (const auto& [name, value] : row.items()) {
    const ServerColumn* column = find_server_column(table, name);
    if (column == nullptr) continue;
    if (auto failure = column_value_failure(*column, value))
      return RowFault{name, std::move(*failure)};
  }
  return std::nullopt;
}

}  // namespace ferrovane::persistence::schema
