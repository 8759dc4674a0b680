// A revoked refresh token that was never used counts as last used when it was
// revoked.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0039 {
namespace {

void up(MigrationContext& ctx) {
  steps::common(ctx,
                "UPDATE refresh_tokens SET last_used_at = revoked_at WHERE revoked_at IS NOT NULL "
                "AND last_used_at IS "
                "NULL");
}

void down(MigrationContext& ctx) {
  (void)ctx;  // the data correction is not undone
}

}  // namespace
}  // namespace m0039

std::unique_ptr<const SchemaMigration> make_m0039_refresh_token_last_used_backfill() {
  return make_migration("m0039_refresh_token_last_used_backfill", m0039::up, m0039::down);
}

}  // namespace ferrovane::migrations::shared
