#include "desktop/state/initialize.hpp"

#include <fmt/format.h>

#include "desktop/logging/events.hpp"
#include "desktop/state/db/encryption.hpp"
#include "desktop/state/db/files.hpp"
#include "desktop/state/device_id.hpp"
#include "desktop/state/state_error.hpp"
#include "desktop/state/temporary_files.hpp"
#include "domain/errors/error_kind.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace ferrovane::desktop::state {

namespace db = persistence::db;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kInitializeLog = "desktop_app_lib::state";
constexpr std::string_view kDbLog = "desktop_app_lib::state::db";

// Whether any migration of either list is still to run on this database.
bool migrations_pending(db::Executor& sql_pool, const migrations::MigrationList& shared) {
  const auto local_done = read_migration_state(sql_pool, migrations::local::kLocalRecordTable);
  const auto shared_done = read_migration_state(sql_pool, migrations::kSharedRecordTable);
  for (const auto& m : migrations::local::desktop_local_migrations())
    if (local_done.count(std::to_string(m.version)) == 0) return true;
  for (const auto& m : shared)
    if (shared_done.count(std::string(m->name())) == 0) return true;
  return false;
}

}  // namespace

db::PoolOptions database_handle_options() {
  db::PoolOptions o;
  o.max_connections = 5;
  o.min_connections = 1;
  o.acquire_timeout = 8s;
  o.idle_timeout = 300s;
  o.max_lifetime = 1800s;
  o.test_before_acquire = true;
  // A connection handed back and out again within the same few seconds (the
  // reads and the write of one command) is not pinged each time.
  o.check_after_idle = 10s;
  // A connection left idle a couple of seconds gives its page cache back: the
  // caches of a pool (and of a second file) otherwise stay at the engine's
  // heap limit after one large write, for as long as the program runs.
  o.release_cache_after_idle = 2s;
  o.slow_acquire_warning = 2s;
  o.connect_lazily = false;
  return o;
}

LocalState initialize(const StartupDeps& deps) {
  LocalState state;

  // 1-3: runtime preferences (any failure: defaults), configuration, tenant override.
  std::optional<std::string> receipt_tenant;
  try {
    receipt_tenant = deps.receipt_tenant_id();
  } catch (...) {
    receipt_tenant.reset();
  }
  try {
    state.config = deps.load_config ? deps.load_config() : config::DesktopConfig::from_env();
  } catch (const domain::errors::ErrorKind& e) {
    throw StateError(e.text());
  }
  state.config.apply_tenant_override(receipt_tenant);

  // 4: the database file and the SQL pool.
  auto prepared = prepare_database_file(deps.paths, deps.database_key, deps.clock);
  state.connection_url = prepared.connection_url;
  state.database_path = prepared.database_path;
  state.sql_pool = prepared.sql_pool;

  // 5-6: the database handle on the same file, keyed, connected at once, with
  // the same connection options as the SQL pool.
  const std::string key = deps.database_key.get();
  const db::SqliteOptions handle = sql_connection_options(state.database_path, key);
  try {
    state.db_handle = db::open_sqlite_pool(handle, database_handle_options());
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to connect the database handle: ") + e.what());
  }

  const auto shared = deps.shared_migrations ? deps.shared_migrations() : migrations::migrations();

  // 7-10: the pre-migration copy, taken once when migrations are pending on a non-empty database.
  std::int64_t tables = 0;
  try {
    tables = state.sql_pool
                 ->fetch_one(
                     "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT "
                     "LIKE 'sqlite_%'")
                 .i64("n");
  } catch (const db::Error& e) {
    throw StateError(std::string("failed to inspect database schema: ") + e.what());
  }
  if (tables > 0 && migrations_pending(*state.sql_pool, shared)) {
    const auto copy = timestamped_backup_path(state.database_path, "pre-migration", deps.clock);
    vacuum_into(*state.sql_pool, copy);
    logging::write(logging::Level::info, kDbLog,
                   fmt::format("pre-migration database backup created (path={})", copy.string()));
    state.pre_migration_copy = copy;
  }

  // 11: the desktop-only migrations on one connection of the SQL pool.
  try {
    auto conn = state.sql_pool->acquire();
    migrations::run_script_migrations(conn, migrations::local::kLocalRecordTable,
                                      migrations::local::desktop_local_migrations());
  } catch (const std::exception& e) {
    throw StateError(std::string("failed to run migrations: ") + e.what());
  }

  // 12: the shared migrations through the database handle.
  try {
    migrations::apply_pending_migrations(*state.db_handle, shared);
    // The largest kept tables that are not complete are made empty here
    // and filled in the background once the program answers
    // (kept_tables.hpp).
    migrations::local::create_desktop_indexes(*state.db_handle,
                                              migrations::local::KeptBuilds::in_background);
  } catch (const std::exception& e) {
    throw StateError(std::string("shared schema migrations failed: ") + e.what());
  }

  // 13: the device id file, created when missing, then read as a whole.
  state.device_id_path = device_id_path(deps.paths);
  load_or_create(state.device_id_path);
  try {
    state.device_id = read_device_id_file(state.device_id_path);
  } catch (const std::system_error& e) {
    throw StateError("device id read: " + e.code().message());
  }

  // 14: the temporary files of exports and backups that a killed run left
  // in the person's folders.
  remove_noted_temporaries(temporary_notes_folder(state.database_path));
  logging::write(logging::Level::debug, kInitializeLog, "local state ready");
  return state;
}

}  // namespace ferrovane::desktop::state
