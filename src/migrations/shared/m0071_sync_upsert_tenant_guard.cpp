// R6 of sync_upsert_row: a pushed row is written over a stored row of the
// same key only when both are the pushing tenant's, and an id that another
// tenant's row (or audit row) holds is refused with nothing written. Until
// now the update of an existing key took every column of the push, tenant_id
// among them, so a push naming another tenant's id rewrote that tenant's row
// and moved it into the pushing one. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0071 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r6());
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r5());
}

}  // namespace
}  // namespace m0071

std::unique_ptr<const SchemaMigration> make_m0071_sync_upsert_tenant_guard() {
  return make_migration("m0071_sync_upsert_tenant_guard", m0071::up, m0071::down);
}

}  // namespace ferrovane::migrations::shared
