// How the list reports turn a fetched column into a JSON cell, the same on
// both back ends: texts as stored (null for NULL or a value not read as
// text), amounts and quantities through the decimal reader with four places
// (SQLite gives back a stored 0.1000 as 0.1), scaled sums (the amount times
// 10,000 summed as an integer) as four-place decimals, and instants as
// RFC 3339 texts in UTC to the millisecond (each back end writes its own
// text for a time stamp).
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/reporting/finance_reports.hpp"

namespace ferrovane::application::reporting::cells {

using domain::shared::Decimal;

inline nlohmann::json text(const persistence::db::Row& row, std::string_view column) {
  try {
    if (auto t = row.optional_text(column)) return *t;
  } catch (const std::exception&) {
  }
  return nullptr;
}

inline std::optional<Decimal> decimal_value(const persistence::db::Row& row,
                                            std::string_view column) {
  try {
    return persistence::db::optional_decimal_column(row, column);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline std::string four_places(const Decimal& value) {
  return Decimal::to_text(Decimal::rescale(value, 4));
}

// A stored amount or quantity, four places; null for NULL or a non-number.
inline nlohmann::json amount(const persistence::db::Row& row, std::string_view column) {
  if (auto v = decimal_value(row, column)) return four_places(*v);
  return nullptr;
}

// A scaled sum as its four-place decimal (NULL or empty is zero).
inline Decimal scaled(const persistence::db::Row& row, std::string_view column) {
  return persistence::reporting::finance::unscale(row.optional_text(column));
}

inline nlohmann::json instant(const persistence::db::Row& row, std::string_view column) {
  try {
    if (auto t = row.optional_timestamp(column))
      return domain::shared::Timestamp::from_unix_millis(
                 domain::shared::Timestamp::from_sys_time(t->utc).unix_millis())
          .to_json_text();
  } catch (const std::exception&) {
  }
  return text(row, column);
}

}  // namespace ferrovane::application::reporting::cells
