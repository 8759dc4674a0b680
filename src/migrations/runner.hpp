#pragma once
// Applies the shared schema migrations.
//
// The record of applied migrations is the table "schema_migrations"
// (version: the migration name, primary key; applied_at: whole seconds since
// the Unix epoch when the migration's up finished). A migration is pending
// when its name is not recorded, so a gap before recorded migrations is
// filled. A recorded name that the list does not hold stops the run before
// anything is applied: the database was migrated by a newer build.
//
// PostgreSQL: the whole run is one transaction; a failure leaves nothing of
// it, record rows included. SQLite: no transaction encloses the run; every
// statement commits by itself, so the migrations before a failing one stay
// applied and recorded, and the failing one runs again from its first step
// next time.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "migrations/schema_migration.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::migrations {

inline constexpr std::string_view kSharedRecordTable = "schema_migrations";

struct RunOutcome {
  std::vector<std::string> applied;  // names applied by this run, in order
};

// Whole seconds since the Unix epoch; injected by tests.
using SecondsClock = std::function<std::int64_t()>;
std::int64_t system_unix_seconds();

// Applies every pending migration of `list` through `pool`. Throws the first
// failure unchanged (db::Error from the engine, MigrationError from a step);
// a recorded name missing from the list is a db::Error of kind Custom whose
// message holds one line per such name:
// "Migration file of version '<name>' is missing, this migration has been applied but its file is
// missing".
RunOutcome apply_pending_migrations(persistence::db::Pool& pool, const MigrationList& list,
                                    const SecondsClock& now = system_unix_seconds);

// The recorded names (empty when the record table does not exist yet).
std::vector<std::string> recorded_migrations(persistence::db::Executor& executor);

// MigrationContext over one executor: a PostgreSQL transaction, or the SQLite
// pool (each script borrows a connection and commits by itself). SQLite
// rebuilds run on a dedicated connection of `pool` with foreign keys off,
// inside one transaction that commits only when PRAGMA foreign_key_check
// finds nothing.
class ExecutorMigrationContext final : public MigrationContext {
 public:
  ExecutorMigrationContext(persistence::db::Executor& executor, persistence::db::Pool* sqlite_pool)
      : executor_(executor), sqlite_pool_(sqlite_pool) {}
  BackendKind backend() const override { return executor_.backend(); }
  void run_script(std::string_view sql) override;
  void run_sqlite_rebuild(std::string_view sql) override;

 private:
  persistence::db::Executor& executor_;
  persistence::db::Pool* sqlite_pool_;
};

// Runs a table-rebuild script on `conn` (SQLite) as described above.
void run_sqlite_rebuild_on(persistence::db::Connection& conn, std::string_view sql);

}  // namespace ferrovane::migrations
