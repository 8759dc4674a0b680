#pragma once
// Reading a text cell where it lies, for the report readers that step through
// many rows and copy only what they keep.
#include <cstddef>
#include <string>

#include "persistence/db/row.hpp"

namespace ferrovane::persistence::reporting {

// The cell's text as a text read accepts it (SQLite text, or one of
// PostgreSQL's text types), without a copy; NULL, a missing column or a value
// of another type gives none.
inline const std::string* text_in_place(const db::Row& row, std::size_t at) {
  if (at >= row.size()) return nullptr;
  const db::Cell& c = row.cell(at);
  if (c.storage != db::Storage::Text) return nullptr;
  switch (c.pg_type) {
    case 0:
    case db::pg_oid::kText:
    case db::pg_oid::kVarchar:
    case db::pg_oid::kBpchar:
    case db::pg_oid::kName:
    case db::pg_oid::kUnknown:
      return &c.text;
    default:
      return nullptr;
  }
}

}  // namespace ferrovane::persistence::reporting
