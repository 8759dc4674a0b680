/*
 * Decodes single cells by position, in one set of overloads for a db::Row and one for a
 * db::RowView. A Row read tests the cell's storage and pg_type, decodes it directly when both fit,
 * and otherwise asks the reader by name. A RowView read first hands over to the Row overload when
 * the view already holds a row, then tries the engine's cell, and at last turns the view into a
 * Row and starts again there. Positions come from position_of and hold only for rows with the same
 * column order.
 */
#include "persistence/utils/column_reads.hpp"

#include <fmt/format.h>

#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::utils {

namespace {

// The cell when it is a SQLite cell stored as `storage`, else nullptr.
const db::Cell* sqlite_cell(const db::Row& row, std::size_t i, db::Storage storage) {
  // A nonzero pg_type gives nullptr even when the storage matches, which sends the caller to the
  // reader by name. The pointer refers into `row`, so it must not outlive it.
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

// Only the direct path writes into the existing buffer; the fallback assigns a newly built string.
void text_into(const db::Row& row, std::size_t i, std::string& out) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Text)) {
    out.assign(c->text);
    return;
  }
  out = row.text(row.column_name(i));
}

// NULL is settled before text_at, which therefore sees only cells that hold something.
std::optional<std::string> optional_text_at(const db::Row& row, std::size_t i) {
  if (null_at(row, i)) return std::nullopt;
  return text_at(row, i);
}

std::int64_t i64_at(const db::Row& row, std::size_t i) {
  if (const auto* c = sqlite_cell(row, i, db::Storage::Integer)) return c->integer;
  return row.i64(row.column_name(i));
}

// Text that does not parse as an id is not refused here: it falls through, so the reader by name
// decides the result or the error.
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

// A failed parse or a refused double breaks out of the switch to the reader by name, as does a
// NULL cell. An integer cell converts directly: 250 becomes the decimal 250.
db::Decimal decimal_at(const db::Row& row, std::size_t i) {
  const db::Cell& c = row.cell(i);
  if (c.pg_type == 0) {
    switch (c.storage) {
      case db::Storage::Text:
        if (auto d = db::parse_decimal_text(c.text)) return *d;
        break;
      case db::Storage::Integer:
        return db::Decimal(c.integer);
      // The engine keeps an amount of a decimal column that has a fraction
      // as a double; read exactly as the by-name reader reads it.
      case db::Storage::Real:
        if (auto d = db::Decimal::from_double(c.real)) return *d;
        break;
      // Anything else fails there with its message.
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

// A held row is searched through its own overload; otherwise the view is searched, and both paths
// throw the same message for a missing column.
std::size_t position_of(const db::RowView& row, std::string_view column) {
  if (const db::Row* held = row.held_row()) return position_of(*held, column);
  const auto i = row.find(column);
  if (!i) throw db::Error::query(fmt::format("no column found for name: {}", column));
  return *i;
}

// The held row must be tried first, since the sqlite_ reads below concern a row still in the
// engine.
void text_into(const db::RowView& row, std::size_t i, std::string& out) {
  if (const db::Row* held = row.held_row()) return text_into(*held, i, out);
  if (const auto text = row.sqlite_text(i)) {
    out.assign(*text);
    return;
  }
  // The Row overload repeats the storage test and then reads by name, so a cell that is not text
  // gives the same outcome through either kind of row.
  text_into(row.row(), i, out);
}

std::string text_at(const db::RowView& row, std::size_t i) {
  if (const db::Row* held = row.held_row()) return text_at(*held, i);
  if (const auto text = row.sqlite_text(i)) return std::string(*text);
  return text_at(row.row(), i);
}

std::int64_t i64_at(const db::RowView& row, std::size_t i) {
  if (const db::Row* held = row.held_row()) return i64_at(*held, i);
  if (const auto value = row.sqlite_integer(i)) return *value;
  return i64_at(row.row(), i);
}

db::Uuid uuid_at(const db::RowView& row, std::size_t i) {
  if (const db::Row* held = row.held_row()) return uuid_at(*held, i);
  if (const auto text = row.sqlite_text(i)) {
    if (auto u = db::Uuid::parse(*text)) return *u;
  }
  return uuid_at(row.row(), i);
}

db::Decimal decimal_at(const db::RowView& row, std::size_t i) {
  if (const db::Row* held = row.held_row()) return decimal_at(*held, i);
  // Each case dereferences the optional of the matching sqlite_ read without a test, relying on
  // the storage just switched on. Keep every case paired with its own accessor.
  switch (row.storage(i)) {
    case db::Storage::Text:
      if (auto d = db::parse_decimal_text(*row.sqlite_text(i))) return *d;
      break;
    case db::Storage::Integer:
      return db::Decimal(*row.sqlite_integer(i));
    case db::Storage::Real:
      if (auto d = db::Decimal::from_double(*row.sqlite_real(i))) return *d;
      break;
    default:
      break;
  }
  return decimal_at(row.row(), i);
}

db::DateTime timestamp_at(const db::RowView& row, std::size_t i) {
  if (const db::Row* held = row.held_row()) return timestamp_at(*held, i);
  if (const auto text = row.sqlite_text(i)) {
    if (auto t = db::parse_timestamp_text(*text)) return *t;
  }
  return timestamp_at(row.row(), i);
}

// The NULL test works on the view itself, so an absent instant returns without building a Row.
std::optional<db::DateTime> optional_timestamp_at(const db::RowView& row, std::size_t i) {
  if (null_at(row, i)) return std::nullopt;
  return timestamp_at(row, i);
}

}  // namespace ferrovane::persistence::utils
