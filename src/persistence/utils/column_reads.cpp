#include "persistence/utils/column_reads.hpp"

#include <fmt/format.h>

#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::utils {

namespace {

// The cell when it is a SQLite cell stored as `storage`, else nullptr.
const db::Cell* sqlite_cell(const db::Row& row, std::size_t i, db::Storage storage) {
  const db::Cell& c = row.cell(i);
  return c.storage == storage && c.pg_type == 0 ? &c : nullptr;
}

}  // namespace

std::size_t position_of(const db::Row& row, std::string_view column) {
  const auto i = row.find(column);
  if (!i) throw db::Error::query(fmt::format("no column found for name: {}", column));
  return *i;
}

std::string text_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Text)) return c->text;
  return row.text(row.column_name(i));
}

void text_into(const db::Row& row, std::size_t i, std::string& out) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Text)) {
    out.assign(c->text);
    return;
  }
  out = row.text(row.column_name(i));
}

std::optional<std::string> optional_text_at(const db::Row& row, std::size_t i) {
  if (null_at(row, i)) return std::nullopt;
  return text_at(row, i);
}

std::int64_t i64_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Integer)) return c->integer;
  return row.i64(row.column_name(i));
}

db::Uuid uuid_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Text)) {
    if (auto u = db::Uuid::parse(c->text)) return *u;
  }
  return db::uuid_column(row, row.column_name(i));
}

std::optional<db::Uuid> optional_uuid_at(const db::Row& row, std::size_t i) {
  if (null_at(row, i)) return std::nullopt;
  return uuid_at(row, i);
}

db::Decimal decimal_at(const db::Row& row, std::size_t i) {
  const db::Cell& c = row.cell(i);
  if (c.pg_type == 0) {
    switch (c.storage) {
      case db::Storage::Text:
        if (auto d = db::parse_decimal_text(c.text)) return *d;
        break;
      case db::Storage::Integer:
        return db::Decimal(c.integer);
      // A REAL amount goes through the by-name reader, so it is logged and
      // converted exactly as there.
      default:
        break;
    }
  }
  return db::decimal_column(row, row.column_name(i));
}

db::DateTime timestamp_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Text)) {
    if (auto t = db::parse_timestamp_text(c->text)) return *t;
  }
  return row.timestamp(row.column_name(i));
}

std::optional<db::DateTime> optional_timestamp_at(const db::Row& row, std::size_t i) {
  if (null_at(row, i)) return std::nullopt;
  return timestamp_at(row, i);
}

}  // namespace ferrovane::persistence::utils
