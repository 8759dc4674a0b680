// Reads of one column by its position, for rows whose column positions are
// found once per statement (a long list reads thousands of rows of the same
// columns). A SQLite text or integer cell that reads cleanly is taken at
// once; anything else goes through the row's reader by name, so the values
// and errors are exactly those of the by-name reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"

namespace ferrovane::persistence::utils {

// A column's position; none when the statement lacks the column (the
// optional reads then take it as NULL, as the by-name ones do).
using Position = std::optional<std::size_t>;

// The position of `column` in `row`; a missing one is refused as the by-name
// reads refuse it.
inline std::size_t position_of(const db::Row& row, std::string_view column) {
  const auto i = row.find(column);
  if (!i) throw db::Error::query(fmt::format("no column found for name: {}", column));
  return *i;
}

inline const db::Cell* sqlite_text_at(const db::Row& row, std::size_t i) {
  const db::Cell& c = row.cell(i);
  return c.storage == db::Storage::Text && c.pg_type == 0 ? &c : nullptr;
}
inline bool null_at(const db::Row& row, std::size_t i) {
  return row.cell(i).storage == db::Storage::Null;
}
inline std::string text_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_text_at(row, i)) return c->text;
  return row.text(row.column_name(i));
}
inline std::optional<std::string> optional_text_at(const db::Row& row, Position i) {
  if (!i || null_at(row, *i)) return std::nullopt;
  return text_at(row, *i);
}
inline domain::shared::Uuid uuid_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_text_at(row, i)) {
    if (auto u = domain::shared::Uuid::parse(c->text)) return *u;
  }
  return db::uuid_column(row, row.column_name(i));
}
inline std::optional<domain::shared::Uuid> optional_uuid_at(const db::Row& row, Position i) {
  if (!i || null_at(row, *i)) return std::nullopt;
  return uuid_at(row, *i);
}
inline domain::shared::Decimal decimal_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_text_at(row, i)) {
    if (auto d = db::parse_decimal_text(c->text)) return *d;
  }
  return db::decimal_column(row, row.column_name(i));
}
inline std::optional<domain::shared::Decimal> optional_decimal_at(const db::Row& row, Position i) {
  if (!i || null_at(row, *i)) return std::nullopt;
  return decimal_at(row, *i);
}
inline db::DateTime timestamp_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_text_at(row, i)) {
    if (auto t = db::parse_timestamp_text(c->text)) return *t;
  }
  return row.timestamp(row.column_name(i));
}
inline std::int64_t i64_at(const db::Row& row, std::size_t i) {
  const db::Cell& c = row.cell(i);
  if (c.storage == db::Storage::Integer && c.pg_type == 0) return c.integer;
  return row.i64(row.column_name(i));
}

}  // namespace ferrovane::persistence::utils
