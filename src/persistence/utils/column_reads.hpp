// Reads of one column by its position, for statements whose rows are read
// many at a time: the caller finds each column's position once (position_of
// on the first row) and every row's cells are then read without searching
// the column names. A SQLite cell in its usual stored form (TEXT ids, texts
// and instants, INTEGER and REAL amounts) is decoded at once; any other form
// goes through the reader by name, so the values and the errors are exactly
// those of the by-name reads (row.hpp, row_readers.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/db/row.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/time_text.hpp"

namespace ferrovane::persistence::utils {

// The column's position; a missing column is refused as the by-name reads
// refuse it (db::Error Query "no column found for name: <column>").
std::size_t position_of(const db::Row& row, std::string_view column);

inline bool null_at(const db::Row& row, std::size_t i) {
  return row.cell(i).storage == db::Storage::Null;
}

std::string text_at(const db::Row& row, std::size_t i);
// The text written over `out`, whose buffer is reused.
void text_into(const db::Row& row, std::size_t i, std::string& out);
std::optional<std::string> optional_text_at(const db::Row& row, std::size_t i);
std::int64_t i64_at(const db::Row& row, std::size_t i);
db::Uuid uuid_at(const db::Row& row, std::size_t i);
std::optional<db::Uuid> optional_uuid_at(const db::Row& row, std::size_t i);
db::Decimal decimal_at(const db::Row& row, std::size_t i);
db::DateTime timestamp_at(const db::Row& row, std::size_t i);
std::optional<db::DateTime> optional_timestamp_at(const db::Row& row, std::size_t i);

// The same reads of a row where the engine holds it (row_stream.hpp), for a
// read stepped row by row: a cell in its usual form is decoded from the
// engine's own copy, never copied first; any other form, and a view of a row
// read first (an executor that is not SQLite), reads as above.
std::size_t position_of(const db::RowView& row, std::string_view column);
inline bool null_at(const db::RowView& row, std::size_t i) {
  return row.storage(i) == db::Storage::Null;
}
void text_into(const db::RowView& row, std::size_t i, std::string& out);
std::string text_at(const db::RowView& row, std::size_t i);
std::int64_t i64_at(const db::RowView& row, std::size_t i);
db::Uuid uuid_at(const db::RowView& row, std::size_t i);
db::Decimal decimal_at(const db::RowView& row, std::size_t i);
db::DateTime timestamp_at(const db::RowView& row, std::size_t i);
std::optional<db::DateTime> optional_timestamp_at(const db::RowView& row, std::size_t i);

}  // namespace ferrovane::persistence::utils
