// The window of a long list in its statement: the one place a list command's
// page (records/shared/list_window.hpp) becomes SQL.
#pragma once

#include <string>

#include "persistence/db/value.hpp"
#include "records/shared/list_window.hpp"

namespace ferrovane::persistence::db {

// " LIMIT $n OFFSET $m" with the window's rows and offset appended to
// `values` as $n and $m (the same text on SQLite and PostgreSQL); empty, and
// nothing appended, for the whole list. It follows the statement's ORDER BY,
// which must end on a unique key so that the pages neither repeat nor skip a
// row of an unchanged list.
inline std::string window_clause(const records::ListWindow& window, Values& values) {
  if (window.whole()) return {};
  values.push_back(Value::i64(window.rows()));
  std::string sql = " LIMIT $" + std::to_string(values.size());
  values.push_back(Value::i64(window.offset));
  return sql + " OFFSET $" + std::to_string(values.size());
}

}  // namespace ferrovane::persistence::db
