#pragma once
// What a text read takes from a cell, for readers that look at cells where
// they lie (the row's own text read, and the report readers that step
// through many rows and copy only what they keep).
#include <cstddef>
#include <string>

#include "persistence/db/row.hpp"

namespace ferrovane::persistence::db {

// Whether a text read takes the cell: SQLite TEXT, or one of PostgreSQL's
// text types.
inline bool is_text_cell(const Cell& c) noexcept {
  if (c.storage != Storage::Text) return false;
  switch (c.pg_type) {
    case 0:
    case pg_oid::kText:
    case pg_oid::kVarchar:
    case pg_oid::kBpchar:
    case pg_oid::kName:
    case pg_oid::kUnknown:
      return true;
    default:
      return false;
  }
}

// The text of the cell at `at` as a text read takes it, without a copy;
// none for NULL, a column past the row's end or a value of another type.
inline const std::string* text_in_place(const Row& row, std::size_t at) {
  if (at >= row.size()) return nullptr;
  const Cell& c = row.cell(at);
  return is_text_cell(c) ? &c.text : nullptr;
}

}  // namespace ferrovane::persistence::db
