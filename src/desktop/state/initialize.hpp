#pragma once
// Start-up of the local state: configuration, the encrypted database (SQL
// pool and database handle), the desktop-only and shared schema migrations
// (after a consistent "pre-migration" copy when migrations are pending on
// existing data) and the device id. The steps run strictly in order; the
// first failure ends start-up with its text, and everything opened so far is
// closed again.
//
// Building the cloud client, the sync service and the repositories on top of
// this belongs to the application wiring and happens after it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/config/desktop_config.hpp"
#include "desktop/state/db/encryption.hpp"
#include "desktop/state/paths.hpp"
#include "migrations/schema_migration.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::state {

struct LocalState {
  config::DesktopConfig config;  // after the tenant override
  std::string connection_url;
  std::filesystem::path database_path;
  std::shared_ptr<persistence::db::Pool>
      sql_pool;  // inspection, copies, local migrations, sync, backup
  std::shared_ptr<persistence::db::Pool> db_handle;  // shared by every repository
  std::filesystem::path device_id_path;
  std::string device_id;
  std::optional<std::filesystem::path> pre_migration_copy;  // when one was taken at this start
};

struct StartupDeps {
  const AppPaths& paths;
  DatabaseKey& database_key;
  const domain::shared::Clock& clock;
  // The tenant id of the last provisioning receipt in the runtime preferences.
  // Any failure to read the preferences means "defaults" (no receipt).
  std::function<std::optional<std::string>()> receipt_tenant_id = [] {
    return std::optional<std::string>();
  };
  // The shared migration list; the program's own list when empty.
  std::function<migrations::MigrationList()> shared_migrations;
  // Environment configuration; DesktopConfig::from_env() when empty.
  std::function<config::DesktopConfig()> load_config;
};

// The database handle's settings: at most 5 and at least 1 connection,
// acquire timeout 8 s, idle timeout 300 s, lifetime 1800 s, tested before
// hand-out, connected at once; the key is the only pragma.
persistence::db::PoolOptions database_handle_options();

// Throws StateError with the failing step's text.
LocalState initialize(const StartupDeps& deps);

}  // namespace ferrovane::desktop::state
