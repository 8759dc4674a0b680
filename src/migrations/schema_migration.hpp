#pragma once
// The shared schema is one ordered list of migrations that serves both back
// ends: the desktop's SQLCipher database and the server's PostgreSQL database.
// A migration is identified by its name alone; its place in the list fixes the
// order in which it is applied. Migrations are stateless.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/value.hpp"

namespace ferrovane::migrations {

// The kind of database behind a connection or transaction (MySql, Postgres,
// Sqlite). No MySQL driver exists; the kind is only ever met as the recorded
// kind of a transaction.
using BackendKind = persistence::db::BackendKind;

// A failure raised by the migration machinery itself (not by the database
// engine), e.g. "Unsupported database backend".
class MigrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a migration's steps run against: on SQLite the migration's own
// transaction, on PostgreSQL the run's single transaction. Statement failures
// surface as the database layer's error. A context cannot read the database,
// so the steps an up asks for depend on the back end alone.
class MigrationContext {
 public:
  virtual ~MigrationContext() = default;

  virtual BackendKind backend() const = 0;

  // Runs a script of one or more statements separated by ";" (PostgreSQL
  // function bodies between "$$" and DO blocks included), unprepared and
  // without parameters, in order; the first failing statement ends the call.
  virtual void run_script(std::string_view sql) = 0;

  // SQLite table rebuilds (create new table, copy, drop, rename) must not
  // trip foreign keys half-way nor leave a half-rebuilt table: the script
  // runs in the migration's transaction, begun with foreign keys off on its
  // connection, `PRAGMA foreign_key_check` must come back empty before the
  // commit, and foreign keys are switched back on afterwards.
  virtual void run_sqlite_rebuild(std::string_view sql) = 0;
};

class SchemaMigration {
 public:
  virtual ~SchemaMigration() = default;
  virtual std::string_view name() const = 0;
  virtual void up(MigrationContext& ctx) const = 0;
  virtual void down(MigrationContext& ctx) const = 0;
};

using MigrationList = std::vector<std::unique_ptr<const SchemaMigration>>;

// Step forms shared by every migration.
namespace steps {

inline constexpr std::string_view kUnsupportedBackend = "Unsupported database backend";

// Runs `pg` on PostgreSQL; does nothing elsewhere.
void postgres_only(MigrationContext& ctx, std::string_view pg);

// One text per back end; any other back end fails with `unsupported_text`
// (a few migrations spell it in lower case).
void per_backend(MigrationContext& ctx, std::string_view pg, std::string_view sqlite,
                 std::string_view unsupported_text = kUnsupportedBackend);

// The same text on every back end.
void common(MigrationContext& ctx, std::string_view sql);

// On PostgreSQL `preamble` (a transaction-local setting such as
// "SET LOCAL lock_timeout = '5s'") runs first; elsewhere only `sql` runs.
void with_postgres_preamble(MigrationContext& ctx, std::string_view preamble, std::string_view sql);

}  // namespace steps

// Helper for the migration source files: a migration whose body is two plain
// functions.
class FunctionMigration final : public SchemaMigration {
 public:
  using Body = void (*)(MigrationContext&);
  FunctionMigration(std::string_view migration_name, Body up_body, Body down_body)
      : name_(migration_name), up_(up_body), down_(down_body) {}
  std::string_view name() const override { return name_; }
  void up(MigrationContext& ctx) const override { up_(ctx); }
  void down(MigrationContext& ctx) const override { down_(ctx); }

 private:
  std::string_view name_;
  Body up_;
  Body down_;
};

}  // namespace ferrovane::migrations
