#pragma once
// Minimal migration contexts over the raw engines, for schema tests: a keyed
// SQLCipher connection through the sqlite3 C API and a PostgreSQL connection
// through libpq. Failures throw std::runtime_error with the engine's message.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "migrations/schema_migration.hpp"

struct pg_conn;

namespace ferrovane::testing {

// Rows of a query, every value as text ("" for NULL is not distinguished).
using TextRows = std::vector<std::vector<std::string>>;

class RawSqliteContext final : public migrations::MigrationContext {
 public:
  // Opens (creating if needed) the file at `path`, keys it with a fixed test
  // key and switches foreign keys on, as the application's connections do.
  explicit RawSqliteContext(const std::string& path);
  ~RawSqliteContext() override;
  RawSqliteContext(const RawSqliteContext&) = delete;
  RawSqliteContext& operator=(const RawSqliteContext&) = delete;

  migrations::BackendKind backend() const override { return migrations::BackendKind::Sqlite; }
  void run_script(std::string_view sql) override;
  void run_sqlite_rebuild(std::string_view sql) override;

  TextRows query(const std::string& sql);
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class RawPgContext final : public migrations::MigrationContext {
 public:
  explicit RawPgContext(const std::string& conninfo);
  ~RawPgContext() override;
  RawPgContext(const RawPgContext&) = delete;
  RawPgContext& operator=(const RawPgContext&) = delete;

  migrations::BackendKind backend() const override { return migrations::BackendKind::Postgres; }
  void run_script(std::string_view sql) override;
  void run_sqlite_rebuild(std::string_view sql) override;

  TextRows query(const std::string& sql);

 private:
  pg_conn* conn_ = nullptr;
};

// A context that reports a back end with no driver (the kind a transaction
// may record); running anything through it is a test failure.
class UnsupportedBackendContext final : public migrations::MigrationContext {
 public:
  migrations::BackendKind backend() const override { return migrations::BackendKind::MySql; }
  void run_script(std::string_view sql) override { ran.emplace_back(sql); }
  void run_sqlite_rebuild(std::string_view sql) override { ran.emplace_back(sql); }
  std::vector<std::string> ran;
};

// Applies `list` in order with `up` (on PostgreSQL inside one transaction,
// as the runner does), or reverts it in reverse order with `down`.
void apply_up(migrations::MigrationContext& ctx, const migrations::MigrationList& list);
void apply_down(migrations::MigrationContext& ctx, const migrations::MigrationList& list);

}  // namespace ferrovane::testing
