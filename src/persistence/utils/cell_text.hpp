// Record text written straight from a row's cells, for lists long enough
// that building each row's record and then writing it costs more than the
// statement itself. Each function appends one field (its key, then its
// value) in exactly the form the record writer gives the value the record
// would have read from that cell, or returns false, having appended nothing
// of its value, for a cell it cannot take as it is (another storage, an id
// in another spelling, a stored value that does not read). A list writer
// marks the text before a row, and on false cuts the row off and writes it
// through its record instead, so the reply is the same either way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/db/row_stream.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::persistence::utils::cells {

// A column the statement may lack (read as NULL, as the by-name reads do).
using Position = std::optional<std::size_t>;

// The text of an id in the form Uuid::write_text writes (36 characters,
// lower-case hexadecimal digits, hyphens at 8, 13, 18 and 23): the record
// writer writes the id read from it as this same text.
bool canonical_uuid(std::string_view text);

inline bool null_at(const db::RowView& row, std::size_t i) {
  return row.storage(i) == db::Storage::Null;
}

// An id: a TEXT cell in the canonical spelling.
bool id(std::string& out, std::string_view key, const db::RowView& row, std::size_t i);
// A text: any TEXT cell, escaped.
bool text(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i);
// An optional text left out when NULL (or when the column is absent).
bool optional_text(records::TextWriter& w, std::string_view key, const db::RowView& row,
                   Position i);
// An optional text written null when NULL.
bool nullable_text(records::TextWriter& w, std::string_view key, const db::RowView& row,
                   std::size_t i);
// An amount stored as its TEXT.
bool decimal(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i);
// Whether decimal() would take the cell (for a value read but not written).
bool readable_decimal(const db::RowView& row, std::size_t i);
bool optional_decimal(records::TextWriter& w, std::string_view key, const db::RowView& row,
                      Position i);
// An instant stored as its TEXT, written in UTC.
bool instant(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i);
// A whole number stored as an INTEGER.
bool integer(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i);

}  // namespace ferrovane::persistence::utils::cells
