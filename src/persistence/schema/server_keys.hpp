#pragma once
// The server's foreign keys and unique keys (the PostgreSQL dialect of the
// shared migrations), generated from a real migrated database like the
// column rules (server_keys.inc; tests/unit/migrations/server_keys_test.cpp
// regenerates it and fails when the file is stale), never copied by hand.
//
// A foreign key is listed by its one own column: the workspace's keys are
// (tenant_id, column) -> (tenant_id, parent column), whose tenant pair says
// nothing of the parent row. A unique key lists its columns; `partial` says
// that its index counts some rows only (here: the live ones).
#include <span>
#include <string_view>

namespace ferrovane::persistence::schema {

struct ServerForeignKey {
  std::string_view table;
  std::string_view column;
  std::string_view parent_table;
  std::string_view parent_column;
};

struct ServerUniqueKey {
  std::string_view table;
  std::string_view columns;  // comma-separated, in index order
  bool partial;
};

// Sorted by table, then column.
std::span<const ServerForeignKey> server_foreign_keys();
// Sorted by table, then columns.
std::span<const ServerUniqueKey> server_unique_keys();

// The foreign keys of one table.
std::span<const ServerForeignKey> server_foreign_keys_of(std::string_view table);

// Whether the table has a unique key over exactly (tenant_id, `column`)
// whose index counts every row, deleted ones too.
bool unique_over_all_rows(std::string_view table, std::string_view column);

}  // namespace ferrovane::persistence::schema
