// Outbox payloads straight from the stored text: a changed row's snapshot
// (the JSON object the capture's statements read) turned into the text the
// outbox holds, and checked against the server's columns, without building a
// JSON document per row.
//
// The outbox text is the normal form of the JSON library (nlohmann::json's
// dump() of the parsed snapshot): members in ascending byte order of their
// names at every depth (the last of equal names wins), no whitespace, whole
// numbers as integers, fractions and exponents as the shortest text that
// reads back as the same double, strings with only '"', '\' and the control
// characters escaped (\b \f \n \r \t, the others as \u00xx) and every other
// character as UTF-8. The functions below write exactly that text, or give
// nothing when the input holds anything they do not read the library's way
// (invalid UTF-8, a surrogate escape, a number beyond a double): the caller
// then parses the text as before.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "persistence/schema/server_columns.hpp"

namespace ferrovane::desktop::sync::change_capture {

// The normal form of `json_text` (any JSON value), or nothing as above.
std::optional<std::string> normal_json_text(std::string_view json_text);

// A row's payload and the first of its columns the server would refuse.
struct StoredPayload {
  std::string text;
  std::optional<persistence::schema::RowFault> fault;
};

// The payload of a snapshot of a row of `table`: a JSON object whose members
// (the row's columns) come in strictly ascending order of their names, as
// the capture's statements write them. `fault` is what
// persistence::schema::row_failure finds in the parsed snapshot. Nothing
// when the text is not such an object or is not read as above.
std::optional<StoredPayload> stored_payload(std::string_view table, std::string_view snapshot);

// One column of a stored row as the engine returns it, for
// stored_row_payload. A JSON column (snapshot.hpp) is read through json(),
// so its cell is the text json() gives, or null.
struct StoredCell {
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Other };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;  // Integer
  // Text: its bytes. Real: the number as the engine writes it in JSON
  // ("%!0.15g" of its printf).
  std::string_view text;
};

// A column of the row: its name (printable ASCII without a quote or a
// backslash: one needing no escape) and whether it is a JSON column.
struct StoredColumn {
  std::string_view name;
  bool json = false;
};

// What stored_payload gives for the snapshot the engine's json_object()
// writes of the row's columns (in the order given, ascending by name),
// written from the cells themselves; nothing where json_object() would
// fail (a BLOB) or where stored_payload would give nothing: the caller then
// reads the snapshot.
std::optional<StoredPayload> stored_row_payload(std::string_view table,
                                                std::span<const StoredColumn> columns,
                                                std::span<const StoredCell> cells);

}  // namespace ferrovane::desktop::sync::change_capture
