// Pushed rows keep the creation time the device gave them (R2 of sync_upsert_row).
// PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0037 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, sync_upsert_row_r2());
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, sync_upsert_row_r1());
}

}  // namespace
}  // namespace m0037

std::unique_ptr<const SchemaMigration> make_m0037_sync_upsert_keep_created_at() {
  return make_migration("m0037_sync_upsert_keep_created_at", m0037::up, m0037::down);
}

}  // namespace ferrovane::migrations::shared
