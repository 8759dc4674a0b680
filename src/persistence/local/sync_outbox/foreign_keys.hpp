// The foreign keys of the synchronised tables as the local schema declares
// them, read once per process (every device database carries the same
// migrated schema) and kept for the sync code's row-level checks: the
// parents a pulled or accepted row refers to, and the children of a record
// whose never-sent create is cancelled.
#pragma once

#include <string>
#include <vector>

#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::local::sync_outbox {

struct ForeignKey {
  std::string column;         // in the referring table
  std::string parent_table;   // the referred table
  std::string parent_column;  // the referred column ("id" when the schema leaves it implicit)
};

// The single-column foreign keys of `table` (a synchronised table name; any
// other name gives none). Throws db::Error when the schema cannot be read.
const std::vector<ForeignKey>& foreign_keys_of(db::Executor& db, const std::string& table);

struct ChildKey {
  std::string table;   // the referring synchronised table
  std::string column;  // its column that holds the parent's key
};

// The synchronised tables (and columns) that refer to `parent_table`.
std::vector<ChildKey> children_of(db::Executor& db, const std::string& parent_table);

}  // namespace ferrovane::persistence::local::sync_outbox
