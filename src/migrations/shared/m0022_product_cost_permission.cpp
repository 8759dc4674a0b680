// Grants the permission to view product cost prices to owners and administrators.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0022 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kProductCostPermission, 1));
  const GrantRule rules[] = {{{"owner", "admin"}, {kProductCostPermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(
      ctx, delete_permissions_script(std::span<const PermissionSeed>(&kProductCostPermission, 1)));
}

}  // namespace
}  // namespace m0022

std::unique_ptr<const SchemaMigration> make_m0022_product_cost_permission() {
  return make_migration("m0022_product_cost_permission", m0022::up, m0022::down);
}

}  // namespace ferrovane::migrations::shared
