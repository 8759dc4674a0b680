// The permission catalogue: 230 codes, the same ids in every database.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0016 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, kSeedPermissions);
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "DELETE FROM permissions");
}

}  // namespace
}  // namespace m0016

std::unique_ptr<const SchemaMigration> make_m0016_seed_permissions() {
  return make_migration("m0016_seed_permissions", m0016::up, m0016::down);
}

}  // namespace ferrovane::migrations::shared
