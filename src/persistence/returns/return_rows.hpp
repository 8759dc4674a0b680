// Reading and binding the values the returns tables share: optional texts
// and decimals, times, quantities and costs at their stored four places,
// and statement texts joined part by part.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::returns::rows {

using domain::shared::Decimal;
using domain::shared::Timestamp;

inline db::Value text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
inline db::Value decimal_or_null(const std::optional<Decimal>& value) {
  return value ? db::Value::decimal(*value) : db::Value::null(db::ValueKind::decimal);
}
inline db::Value when(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
inline Timestamp utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}
// Quantities and costs at their stored four places (SQLite hands a NUMERIC
// column's whole values back without them).
inline Decimal four(const Decimal& value) {
  return Decimal::rescale(value, 4);
}
inline Decimal four_places(const db::Row& row, std::string_view column) {
  return four(db::decimal_column(row, column));
}
inline std::optional<Decimal> optional_four_places(const db::Row& row, std::string_view column) {
  auto value = db::optional_decimal_column(row, column);
  if (value) value = four(*value);
  return value;
}
// An empty text as none.
inline std::optional<std::string> present(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}
// The placeholders of an IN list of `ids`, their values appended to `values`
// ("$4, $5, $6" after three values already bound).
inline std::string id_list(db::Values& values, db::BackendKind b,
                           const std::vector<domain::shared::Uuid>& ids) {
  std::string list;
  for (const auto& id : ids) {
    values.push_back(db::uuid_value(b, id));
    if (!list.empty()) list += ", ";
    list += "$" + std::to_string(values.size());
  }
  return list;
}
// Statement texts joined part by part (GCC 12 warns falsely on chains of
// operator+ over temporaries).
inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

}  // namespace ferrovane::persistence::returns::rows
