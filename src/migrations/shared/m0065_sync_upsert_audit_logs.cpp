// Pushed audit rows reach the server through the generic upsert (R4 of
// sync_upsert_row): the audit trail is synchronised, but its insert-only
// trigger kept it out of the function's table check. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0065 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r4());
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, sync_upsert_row_r3());
}

}  // namespace
}  // namespace m0065

std::unique_ptr<const SchemaMigration> make_m0065_sync_upsert_audit_logs() {
  return make_migration("m0065_sync_upsert_audit_logs", m0065::up, m0065::down);
}

}  // namespace ferrovane::migrations::shared
