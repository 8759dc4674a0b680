#include "migrations/runner.hpp"

#include <fmt/format.h>

#include <chrono>
#include <unordered_set>

#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/logging.hpp"
#include "platform/logging/log_targets.hpp"

namespace ferrovane::migrations {

namespace db = persistence::db;
namespace logging = persistence::logging;

namespace {

constexpr std::string_view kLogTarget = platform::logging::targets::kMigrationRunner;

void debug(std::string_view message) {
  logging::write(logging::Level::debug, kLogTarget, message);
}

void create_record_table(db::Executor& ex) {
  // version is declared without a length on both back ends.
  ex.run_script(
      "CREATE TABLE IF NOT EXISTS \"schema_migrations\" (\"version\" varchar NOT NULL PRIMARY KEY, "
      "\"applied_at\" bigint NOT NULL)");
}

// The migrations of `list` that the record does not name, in list order;
// refuses a record naming a migration the list does not hold.
std::vector<const SchemaMigration*> pending_migrations(db::Executor& ex,
                                                       const MigrationList& list) {
  create_record_table(ex);
  debug("Applying all pending migrations");
  const auto recorded = recorded_migrations(ex);
  std::unordered_set<std::string_view> known;
  for (const auto& m : list) known.insert(m->name());
  std::string missing;
  for (const auto& name : recorded) {
    if (known.count(name) != 0) continue;
    if (!missing.empty()) missing += '\n';
    missing += fmt::format(
        "Migration file of version '{}' is missing, this migration has been applied but its file "
        "is missing",
        name);
  }
  if (!missing.empty()) throw db::Error::custom(missing);

  const std::unordered_set<std::string> done(recorded.begin(), recorded.end());
  std::vector<const SchemaMigration*> out;
  for (const auto& m : list)
    if (done.count(std::string(m->name())) == 0) out.push_back(m.get());
  return out;
}

// Runs `m`'s up on `ctx` and writes its record row through `ex`.
void apply_and_record(const SchemaMigration& m, MigrationContext& ctx, db::Executor& ex,
                      const SecondsClock& now) {
  const std::string name(m.name());
  logging::write(logging::Level::debug, kLogTarget, "Applying migration '{}'", name);
  m.up(ctx);
  logging::write(logging::Level::debug, kLogTarget, "Migration '{}' has been applied", name);
  ex.execute("INSERT INTO \"schema_migrations\" (\"version\", \"applied_at\") VALUES ($1, $2)",
             {db::Value::text(name), db::Value::i64(now())});
}

// A dry run of an up on SQLite that only notes whether it asks for a table
// rebuild. A migration's steps cannot read the database, so the steps its up
// asks for depend on the back end alone.
class RebuildProbe final : public MigrationContext {
 public:
  BackendKind backend() const override { return BackendKind::Sqlite; }
  void run_script(std::string_view) override {}
  void run_sqlite_rebuild(std::string_view) override { rebuilds = true; }
  bool rebuilds = false;
};

bool rebuilds_tables(const SchemaMigration& m) {
  RebuildProbe probe;
  try {
    m.up(probe);
  } catch (...) {
    // The real run meets the same failure and reports it.
  }
  return probe.rebuilds;
}

// Runs `steps` in one write transaction on `conn` with foreign keys off; the
// transaction commits only when PRAGMA foreign_key_check then finds nothing,
// and foreign keys are switched back on whatever the outcome.
void with_foreign_keys_off(db::Connection& conn,
                           const std::function<void(db::Transaction&)>& steps) {
  // Foreign keys can only be switched outside a transaction.
  conn.run_script("PRAGMA foreign_keys = OFF");
  try {
    db::Transaction tx(conn, db::TransactionMode::Immediate);
    steps(tx);
    const auto violations = tx.fetch_all("PRAGMA foreign_key_check");
    if (!violations.empty()) {
      std::string list;
      for (const auto& v : violations) {
        if (!list.empty()) list += ", ";
        list += fmt::format("{} row {} -> {}", v.text("table"),
                            v.is_null("rowid") ? std::string("?") : std::to_string(v.i64("rowid")),
                            v.text("parent"));
      }
      throw db::Error::custom("foreign key check failed after table rebuild: " + list);
    }
    tx.commit();
  } catch (...) {
    try {
      conn.run_script("PRAGMA foreign_keys = ON");
    } catch (...) {
      // The pool discards a connection whose foreign keys stay off.
    }
    throw;
  }
  conn.run_script("PRAGMA foreign_keys = ON");
}

RunOutcome run_on_postgres(db::Pool& pool, const MigrationList& list, const SecondsClock& now) {
  auto tx = pool.begin();
  RunOutcome outcome;
  ExecutorMigrationContext ctx(tx, false);
  for (const auto* m : pending_migrations(tx, list)) {
    apply_and_record(*m, ctx, tx, now);
    outcome.applied.emplace_back(m->name());
  }
  if (outcome.applied.empty()) debug("No pending migrations");
  tx.commit();
  return outcome;
}

RunOutcome run_on_sqlite(db::Pool& pool, const MigrationList& list, const SecondsClock& now) {
  // Every statement of the run goes through this one connection: a rebuild
  // on another connection would wait for the write lock its migration's
  // transaction holds here.
  auto pooled = pool.acquire();
  db::Connection& conn = pooled;
  RunOutcome outcome;
  for (const auto* m : pending_migrations(conn, list)) {
    if (rebuilds_tables(*m)) {
      with_foreign_keys_off(conn, [&](db::Transaction& tx) {
        ExecutorMigrationContext ctx(tx, true);
        apply_and_record(*m, ctx, tx, now);
      });
    } else {
      db::Transaction tx(conn, db::TransactionMode::Immediate);
      ExecutorMigrationContext ctx(tx, false);
      apply_and_record(*m, ctx, tx, now);
      tx.commit();
    }
    outcome.applied.emplace_back(m->name());
  }
  if (outcome.applied.empty()) debug("No pending migrations");
  return outcome;
}

}  // namespace

std::int64_t system_unix_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> recorded_migrations(db::Executor& executor) {
  std::vector<std::string> out;
  const bool exists = executor.backend() == BackendKind::Sqlite
                          ? executor.fetch_one(
                                        "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = "
                                        "'table' AND name = $1",
                                        {db::Value::text(std::string(kSharedRecordTable))})
                                    .i64("n") > 0
                          : executor
                                .fetch_one("SELECT to_regclass($1) IS NOT NULL AS present",
                                           {db::Value::text(std::string(kSharedRecordTable))})
                                .boolean("present");
  if (!exists) return out;
  for (const auto& row :
       executor.fetch_all("SELECT \"version\" FROM \"schema_migrations\" ORDER BY \"version\""))
    out.push_back(row.text("version"));
  return out;
}

RunOutcome apply_pending_migrations(db::Pool& pool, const MigrationList& list,
                                    const SecondsClock& now) {
  if (pool.backend() == BackendKind::Postgres) return run_on_postgres(pool, list, now);
  if (pool.backend() == BackendKind::Sqlite) return run_on_sqlite(pool, list, now);
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

void ExecutorMigrationContext::run_script(std::string_view sql) {
  executor_.run_script(sql);
}

void ExecutorMigrationContext::run_sqlite_rebuild(std::string_view sql) {
  if (backend() != BackendKind::Sqlite) throw MigrationError("table rebuilds run on SQLite only");
  if (!foreign_keys_off_)
    throw MigrationError("a table rebuild needs its migration's foreign keys switched off");
  executor_.run_script(sql);
}

void run_sqlite_rebuild_on(db::Connection& conn, std::string_view sql) {
  with_foreign_keys_off(conn, [&](db::Transaction& tx) { tx.run_script(sql); });
}

}  // namespace ferrovane::migrations
