#include "persistence/schema/server_columns.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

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

constexpr bool sorted() {
  for (std::size_t i = 1; i < std::size(kColumns); ++i) {
    const auto& a = kColumns[i - 1];
    const auto& b = kColumns[i];
    if (a.table > b.table || (a.table == b.table && a.column >= b.column)) return false;
  }
  return true;
}
static_assert(sorted(), "server_columns.inc must be sorted by table, then column");

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// A plain decimal literal: optional sign, digits, at most one point.
bool looks_decimal(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const auto point = text.find('.');
  if (point == std::string_view::npos) return all_digits(text);
  const auto whole = text.substr(0, point);
  const auto fraction = text.substr(point + 1);
  return (whole.empty() || all_digits(whole)) && (fraction.empty() || all_digits(fraction)) &&
         !(whole.empty() && fraction.empty());
}

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

// "YYYY-MM-DD" with year 1 .. 9999, then the end or a time part.
bool valid_date_prefix(std::string_view text, bool timestamp) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  if (!all_digits(text.substr(0, 4)) || !all_digits(text.substr(5, 2)) ||
      !all_digits(text.substr(8, 2)))
    return false;
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  const int day = std::stoi(std::string(text.substr(8, 2)));
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return false;
  if (text.size() == 10) return true;
  return timestamp && (text[10] == 'T' || text[10] == ' ');
}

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

std::optional<std::string> numeric_failure(const ServerColumn& c, const std::string& field,
                                           const nlohmann::json& value) {
  const std::uint32_t whole_digits = c.precision - c.scale;
  auto out_of_range = [&] {
    return field + " is out of range: at most " + std::to_string(whole_digits) +
           " digits before the decimal point";
  };
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return field + " must be a number";
    if (c.precision != 0 && std::fabs(d) >= std::pow(10.0, whole_digits)) return out_of_range();
    return std::nullopt;
  }
  std::optional<Decimal> parsed;
  if (value.is_number_integer()) {
    parsed = value.is_number_unsigned() ? Decimal(value.get<std::uint64_t>())
                                        : Decimal(value.get<std::int64_t>());
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    auto result = Decimal::parse_text(text);
    if (!result) {
      // Digits that do not fit the 96-bit decimal at all are out of range.
      if (looks_decimal(text)) return c.precision != 0 ? out_of_range() : field + " is too large";
      return field + " must be a number";
    }
    parsed = result.value();
  } else {
    return field + " must be a number";
  }
  if (c.precision == 0) return std::nullopt;
  Decimal stored;
  try {
    stored = Decimal::round_half_away_from_zero(*parsed, c.scale);
  } catch (const std::exception&) {
    return out_of_range();
  }
  // 10^(p-s): the first magnitude the column cannot hold.
  domain::shared::uint128_t limit = 1;
  for (std::uint32_t i = 0; i < whole_digits; ++i) limit *= 10;
  if (stored.abs() >= Decimal::from_parts(limit, 0, false)) return out_of_range();
  return std::nullopt;
}

std::optional<std::string> integer_failure(const ServerColumn& c, const std::string& field,
                                           const nlohmann::json& value) {
  std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  if (c.kind == K::SmallInt) {
    lo = std::numeric_limits<std::int16_t>::min();
    hi = std::numeric_limits<std::int16_t>::max();
  } else if (c.kind == K::Integer) {
    lo = std::numeric_limits<std::int32_t>::min();
    hi = std::numeric_limits<std::int32_t>::max();
  }
  const std::string out_of_range =
      field + " is out of range: between " + std::to_string(lo) + " and " + std::to_string(hi);
  if (value.is_boolean()) return std::nullopt;
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) return out_of_range;
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < lo || v > hi) return out_of_range;
    return std::nullopt;
  }
  if (value.is_number_float()) return out_of_range;  // an integer column never holds a fraction
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (!all_digits(text)) return field + " must be a whole number";
    if (text.size() > 18) return out_of_range;
    const auto magnitude = std::stoll(std::string(text));
    const auto v = negative ? -magnitude : magnitude;
    if (v < lo || v > hi) return out_of_range;
    return std::nullopt;
  }
  return field + " must be a whole number";
}

}  // namespace

std::span<const ServerColumn> server_columns() {
  return kColumns;
}

const ServerColumn* find_server_column(std::string_view table, std::string_view column) {
  const auto it = std::lower_bound(
      std::begin(kColumns), std::end(kColumns), std::pair{table, column},
      [](const ServerColumn& c, const std::pair<std::string_view, std::string_view>& key) {
        return c.table < key.first || (c.table == key.first && c.column < key.second);
      });
  if (it == std::end(kColumns) || it->table != table || it->column != column) return nullptr;
  return &*it;
}

std::string field_name(std::string_view column) {
  std::string out;
  out.reserve(column.size());
  bool upper = false;
  for (char c : column) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::optional<std::string> column_value_failure(const ServerColumn& column,
                                                const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  const std::string field = field_name(column.column);
  switch (column.kind) {
    case K::Text:
    case K::Varchar:
    case K::Char:
      if (!value.is_string()) return std::nullopt;
      return domain::shared::column_text_failure(field, value.get_ref<const std::string&>(),
                                                 column.length);
    case K::Numeric:
      return numeric_failure(column, field, value);
    case K::SmallInt:
    case K::Integer:
    case K::BigInt:
      return integer_failure(column, field, value);
    case K::Date:
    case K::Timestamp:
      if (value.is_string() &&
          valid_date_prefix(value.get_ref<const std::string&>(), column.kind == K::Timestamp))
        return std::nullopt;
      return field + " must be a date between 0001-01-01 and 9999-12-31";
    case K::Json:
      if (json_has_nul(value)) return field + " cannot contain NUL characters";
      return std::nullopt;
    case K::Real:
      if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return field + " must be a number";
      return std::nullopt;
    case K::Time:
    case K::Uuid:
    case K::Boolean:
    case K::Other:
      if (value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos)
        return field + " cannot contain NUL characters";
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
    return std::fabs(stored - wanted) <= std::fabs(wanted) * 1e-14;
  };
  for (const auto& [name, value] : row.items()) {
    if (!value.is_number()) continue;
    const ServerColumn* column = find_server_column(table, name);
    if (column == nullptr || column->kind != ColumnKind::Numeric) continue;
    const double stored = value.get<double>();
    if (std::any_of(given.begin(), given.end(), [&](double g) { return near(stored, g); }))
      return RowFault{name, field_name(name) +
                                " has more than 15 significant digits, more than this device "
                                "keeps exactly"};
  }
  return std::nullopt;
}

std::optional<RowFault> row_failure(std::string_view table, const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  for (const auto& [name, value] : row.items()) {
    const ServerColumn* column = find_server_column(table, name);
    if (column == nullptr) continue;
    if (auto failure = column_value_failure(*column, value))
      return RowFault{name, std::move(*failure)};
  }
  return std::nullopt;
}

}  // namespace ferrovane::persistence::schema
