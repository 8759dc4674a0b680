// A random epoch per tenant's sync state, so that devices notice when the
// server's version sequence was restarted. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0031 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(
      ctx,
      "ALTER TABLE tenant_sync_state ADD COLUMN IF NOT EXISTS sync_epoch UUID NOT NULL DEFAULT "
      "gen_random_uuid()");
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "ALTER TABLE tenant_sync_state DROP COLUMN IF EXISTS sync_epoch");
}

}  // namespace
}  // namespace m0031

std::unique_ptr<const SchemaMigration> make_m0031_sync_epoch() {
  return make_migration("m0031_sync_epoch", m0031::up, m0031::down);
}

}  // namespace ferrovane::migrations::shared
