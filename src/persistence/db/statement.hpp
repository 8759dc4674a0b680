#pragma once
// Statements written once with `$1..$N` placeholders, turned into the form of
// each back end.
//
// PostgreSQL takes the text and the values unchanged. SQLite binds positional
// `?` in order of occurrence, so every `$N` is replaced by `?` and the value
// list is rebuilt in the order the placeholders stand in the text (a number
// used twice yields two copies of its value; `$12` is always the twelfth value).
//
// Unlike a plain byte scan, the rewrite knows SQLite's lexical structure: text
// inside string literals ('...'), quoted identifiers ("...", `...`, [...]) and
// comments (-- and /* */) is never touched. A placeholder that no value backs
// ($0, $N beyond the list, a number too long to read) and a bare `?` are
// refused with a Query error instead of becoming a silent NULL.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/value.hpp"

namespace ferrovane::persistence::db {

struct Statement {
  std::string sql;
  Values values;
  BackendKind backend;
};

// The `?` form of a `$N` text and, per `?`, the 1-based number of the value it
// takes. `highest` is the largest number used (0 when none).
struct PlaceholderPlan {
  std::string sql;
  std::vector<std::size_t> order;
  std::size_t highest = 0;
};

// Throws db::Error (Query) for $0, an overflowing number or a bare `?`.
PlaceholderPlan plan_sqlite_placeholders(std::string_view sql);

// Throws db::Error (Query) when the text uses a number beyond `values`.
Statement build_statement(BackendKind backend, std::string_view sql, Values values);

}  // namespace ferrovane::persistence::db
