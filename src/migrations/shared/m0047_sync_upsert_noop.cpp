// A push that changes nothing mints no version (R3 of sync_upsert_row).
// PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0047 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r3());
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r2());
}

}  // namespace
}  // namespace m0047

std::unique_ptr<const SchemaMigration> make_m0047_sync_upsert_noop() {
  return make_migration("m0047_sync_upsert_noop", m0047::up, m0047::down);
}

}  // namespace ferrovane::migrations::shared
