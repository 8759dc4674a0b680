#pragma once
// Reading a schema back from the engines, for migration tests: the tables and
// column order on both back ends, and on PostgreSQL a snapshot of everything
// a migration can create (tables, columns with types, nullability and
// defaults, constraints, indexes, triggers, functions) that compares equal
// exactly when two schemas are the same.
#include <map>
#include <string>
#include <vector>

#include "support/raw_migration_context.hpp"

namespace ferrovane::testing {

std::vector<std::string> sqlite_tables(RawSqliteContext& ctx);  // sorted; internal tables left out
std::vector<std::string> sqlite_columns(RawSqliteContext& ctx,
                                        const std::string& table);  // declared order
std::vector<std::string> pg_tables(RawPgContext& ctx);              // sorted; schema public
std::vector<std::string> pg_columns(RawPgContext& ctx, const std::string& table);  // declared order

// Category ("tables", "columns", "constraints", "indexes", "triggers",
// "functions") -> sorted description lines.
struct PgSchemaSnapshot {
  std::map<std::string, std::vector<std::string>> parts;
  bool empty() const;
  bool operator==(const PgSchemaSnapshot& other) const { return parts == other.parts; }
};

PgSchemaSnapshot pg_schema_snapshot(RawPgContext& ctx);

// The lines present on one side only, for test failure messages.
std::string describe_difference(const PgSchemaSnapshot& a, const PgSchemaSnapshot& b);

}  // namespace ferrovane::testing
