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

#include "domain/shared/decimal.hpp"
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

// The reads of a row written through a records::TextCursor: each gives the
// cell's text in the form the record writer writes, or none for a cell it
// cannot take as it is (the row then goes through its record).
//
// An id: a TEXT cell in the canonical spelling.
std::optional<std::string_view> id_text(const db::RowView& row, std::size_t i);
// The text of an instant's JSON string without its quotes and its "Z".
std::optional<std::string_view> instant_stem(const db::RowView& row, std::size_t i);
// A text that may be NULL: outer none for another storage, inner none for NULL.
std::optional<std::optional<std::string_view>> optional_text_cell(const db::RowView& row,
                                                                  std::size_t i);
// An amount as the by-name reads take it (four places), from the cell
// SQLite's numeric affinity left: a whole number, a float or a text.
std::optional<domain::shared::Decimal> stored_amount(const db::RowView& row, std::size_t i);
// The room a row's cursor needs for an instant written by `instant_stem`
// (quotes, stem of at most 29 characters, "Z").
inline constexpr std::size_t kInstantRoom = 32;
// ... and for an amount written with Decimal::write_text, quoted.
inline constexpr std::size_t kAmountRoom = domain::shared::Decimal::kMaxTextSize + 2;

// Writes an instant read by instant_stem.
inline void write_instant(records::TextCursor& c, std::string_view stem) {
  c.raw('"');
  c.raw(stem);
  c.lit("Z\"");
}
// Writes an amount, quoted.
inline void write_amount(records::TextCursor& c, const domain::shared::Decimal& amount) {
  char text[domain::shared::Decimal::kMaxTextSize];
  c.quoted(std::string_view(text, static_cast<std::size_t>(amount.write_text(text) - text)));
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
