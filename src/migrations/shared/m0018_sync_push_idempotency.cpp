// Changes pushed by devices and already applied, keyed by the device's change
// id, so that a repeated push is answered without applying it twice.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0018 {
namespace {

constexpr std::string_view kPg = R"(CREATE TABLE IF NOT EXISTS sync_push_idempotency (
  tenant_id UUID NOT NULL,
  change_id VARCHAR(100) NOT NULL,
  table_name VARCHAR(100) NOT NULL,
  record_id UUID NOT NULL,
  server_version BIGINT NOT NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  PRIMARY KEY (tenant_id, change_id)
))";

constexpr std::string_view kSqlite = R"(CREATE TABLE IF NOT EXISTS sync_push_idempotency (
  tenant_id TEXT NOT NULL,
  change_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  server_version INTEGER NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (tenant_id, change_id)
))";

void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kPg, kSqlite);
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP TABLE IF EXISTS sync_push_idempotency");
}

}  // namespace
}  // namespace m0018

std::unique_ptr<const SchemaMigration> make_m0018_sync_push_idempotency() {
  return make_migration("m0018_sync_push_idempotency", m0018::up, m0018::down);
}

}  // namespace ferrovane::migrations::shared
