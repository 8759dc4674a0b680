// R5 of sync_upsert_row: the column lists come from the catalogue instead of
// the information_schema view read on every call, and a repeated audit row is
// answered before any insert (the insert's before-insert trigger gave it a new
// row-state version). PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0066 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r5());
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r4());
}

}  // namespace
}  // namespace m0066

std::unique_ptr<const SchemaMigration> make_m0066_sync_upsert_catalog_columns() {
  return make_migration("m0066_sync_upsert_catalog_columns", m0066::up, m0066::down);
}

}  // namespace ferrovane::migrations::shared
