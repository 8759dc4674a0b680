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

RunOutcome run(db::Executor& ex, db::Pool* sqlite_pool, const MigrationList& list,
               const SecondsClock& now) {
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
  RunOutcome outcome;
  ExecutorMigrationContext ctx(ex, sqlite_pool);
  for (const auto& m : list) {
    const std::string name(m->name());
    if (done.count(name) != 0) continue;
    logging::write(logging::Level::debug, kLogTarget, "Applying migration '{}'", name);
    m->up(ctx);
    logging::write(logging::Level::debug, kLogTarget, "Migration '{}' has been applied", name);
    ex.execute("INSERT INTO \"schema_migrations\" (\"version\", \"applied_at\") VALUES ($1, $2)",
               {db::Value::text(name), db::Value::i64(now())});
    outcome.applied.push_back(name);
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
  if (pool.backend() == BackendKind::Postgres) {
    auto tx = pool.begin();
    auto outcome = run(tx, nullptr, list, now);
    tx.commit();
    return outcome;
  }
  if (pool.backend() == BackendKind::Sqlite) return run(pool, &pool, list, now);
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

void ExecutorMigrationContext::run_script(std::string_view sql) {
  executor_.run_script(sql);
}

void ExecutorMigrationContext::run_sqlite_rebuild(std::string_view sql) {
  if (backend() != BackendKind::Sqlite || sqlite_pool_ == nullptr)
    throw MigrationError("table rebuilds run on SQLite only");
  auto conn = sqlite_pool_->acquire();
  run_sqlite_rebuild_on(conn, sql);
}

void run_sqlite_rebuild_on(db::Connection& conn, std::string_view sql) {
  // Foreign keys can only be switched outside a transaction.
  conn.run_script("PRAGMA foreign_keys = OFF");
  try {
    db::Transaction tx(conn, db::TransactionMode::Immediate);
    tx.run_script(sql);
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

}  // namespace ferrovane::migrations
