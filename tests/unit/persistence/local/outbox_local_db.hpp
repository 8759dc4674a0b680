#pragma once
// A keyed SQLCipher file with the desktop-local migrations applied (sync_outbox,
// device_sync_state, ...) and a small business table "widgets" (id, tenant_id,
// version) whose stored version the queue reads as a base-version floor.
#include <memory>
#include <optional>
#include <string>

#include "persistence/db/pool.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::testing {

struct OutboxLocalDb {
  TempDir dir;
  std::shared_ptr<persistence::db::Pool> pool;

  OutboxLocalDb() {
    pool = open_migrated_sqlite(sqlite_options(dir), Schema::Local);
    pool->execute(
        "CREATE TABLE widgets (id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, version INTEGER NOT "
        "NULL)");
  }
  ~OutboxLocalDb() { pool->close(); }

  void set_recovery(const std::string& tenant, std::optional<int> active) {
    pool->execute("DELETE FROM device_sync_state");
    if (!active) return;
    pool->execute(
        "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, recovery_active) VALUES "
        "($1, 'd', '2026-01-01T00:00:00Z', $2)",
        {persistence::db::Value::text(tenant), persistence::db::Value::i64(*active)});
  }
};

}  // namespace ferrovane::testing
