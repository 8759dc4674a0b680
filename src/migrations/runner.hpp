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
// it, record rows included.
//
// SQLite: each migration is one transaction together with its record row, on
// the one connection the run holds throughout. A migration stopped part way
// (a failing statement, a full disk, the program killed) leaves the file as it
// was before that migration, so the next start applies it from its first step
// again; the migrations before it stay applied and recorded. Without that, a
// migration of several statements (two added columns, a table and its index,
// a column and its backfill) kept the statements before the stop and no
// record, and ran again into "duplicate column name" at every later start.
// A whole-run transaction is not taken because a table rebuild must switch
// foreign keys off, which SQLite allows only outside a transaction: a
// migration that asks for a rebuild (found by a dry run of its up, whose
// steps cannot depend on what the database holds) switches them off on the
// run's connection before its transaction begins, runs all its steps there,
// commits only when PRAGMA foreign_key_check finds nothing, and switches them
// on again in every case. Its rebuilds and record are thus as whole as any
// other migration's; only its other steps run without foreign keys enforced
// (the check still refuses a dangling reference). Every statement goes through
// that one connection, so no step waits for the write lock the migration's
// own transaction holds.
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

// MigrationContext over one executor: the run's PostgreSQL transaction, or on
// SQLite one migration's transaction. `foreign_keys_off`: a SQLite
// transaction begun after foreign keys were switched off on its connection,
// where a table rebuild runs as a script of the migration's transaction (the
// runner checks foreign keys before it commits); elsewhere a rebuild is
// refused with a MigrationError.
class ExecutorMigrationContext final : public MigrationContext {
 public:
  ExecutorMigrationContext(persistence::db::Executor& executor, bool foreign_keys_off)
      : executor_(executor), foreign_keys_off_(foreign_keys_off) {}
  BackendKind backend() const override { return executor_.backend(); }
  void run_script(std::string_view sql) override;
  void run_sqlite_rebuild(std::string_view sql) override;

 private:
  persistence::db::Executor& executor_;
  bool foreign_keys_off_;
};

// Runs a table-rebuild script on `conn` (SQLite) in a transaction of its own,
// foreign keys off meanwhile and checked before the commit.
void run_sqlite_rebuild_on(persistence::db::Connection& conn, std::string_view sql);

}  // namespace ferrovane::migrations
