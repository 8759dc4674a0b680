// One snapshot row per tenant version on the server; two indexes that no reader
// uses any more go away. PostgreSQL only: the desktop never reads these tables.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0048 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx,
                       "CREATE UNIQUE INDEX IF NOT EXISTS uq_sync_row_state_tenant_version ON "
                       "sync_row_state (tenant_id, version)");
  steps::postgres_only(ctx, "DROP INDEX IF EXISTS idx_sync_changes_tenant_version_order");
  steps::postgres_only(ctx, "DROP INDEX IF EXISTS idx_loyalty_settings_tenant_id");
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(
      ctx,
      "CREATE INDEX IF NOT EXISTS idx_loyalty_settings_tenant_id ON loyalty_program_settings "
      "(tenant_id) WHERE deleted_at IS NULL");
  steps::postgres_only(ctx,
                       "CREATE INDEX IF NOT EXISTS idx_sync_changes_tenant_version_order ON "
                       "sync_changes (tenant_id, version)");
  steps::postgres_only(ctx, "DROP INDEX IF EXISTS uq_sync_row_state_tenant_version");
}

}  // namespace
}  // namespace m0048

std::unique_ptr<const SchemaMigration> make_m0048_sync_row_state_version_idx() {
  return make_migration("m0048_sync_row_state_version_idx", m0048::up, m0048::down);
}

}  // namespace ferrovane::migrations::shared
