// The bound values and column reads the finance repositories share: money
// written as stored money, optional texts and vocabularies as NULL when
// absent, times in UTC, and display columns that may be missing from a row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/finance/transaction.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/vocabularies.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::finance::values {

inline db::Value text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}

// A vocabulary value by its text (PartyType, TxPaymentMethod, ...), NULL when absent.
template <class E>
db::Value enum_or_null(const std::optional<E>& value) {
  return value ? db::Value::text(std::string(domain::shared::to_text(*value)))
               : db::Value::null(db::ValueKind::text);
}

inline db::Value money(const domain::shared::Decimal& amount) {
  return db::Value::decimal(domain::finance::stored_money(amount));
}

inline db::Value when(db::BackendKind b, const domain::shared::Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}

inline db::Value when_or_null(db::BackendKind b,
                              const std::optional<domain::shared::Timestamp>& t) {
  return t ? when(b, *t) : db::Value::null(db::ValueKind::timestamp);
}

inline domain::shared::Timestamp utc(const db::DateTime& t) {
  return domain::shared::Timestamp::from_sys_time(t.utc);
}

inline std::optional<domain::shared::Timestamp> optional_utc(const db::Row& row,
                                                             std::string_view column) {
  if (row.is_null(column)) return std::nullopt;
  return utc(row.timestamp(column));
}

// A column that may be missing from the row or unreadable: none then.
inline std::optional<std::string> lenient_text(const db::Row& row, std::string_view column) {
  if (!row.has_column(column)) return std::nullopt;
  try {
    return row.optional_text(column);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

}  // namespace ferrovane::persistence::finance::values
