// Adds the permission to read stock snapshots of other branches.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0058 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kReadOtherBranchesPermission, 1));
  const GrantRule rules[] = {{{"owner", "admin"}, {kReadOtherBranchesPermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(ctx, delete_permissions_script(
                         std::span<const PermissionSeed>(&kReadOtherBranchesPermission, 1)));
}

}  // namespace
}  // namespace m0058

std::unique_ptr<const SchemaMigration> make_m0058_inventory_read_other_branches_permission() {
  return make_migration("m0058_inventory_read_other_branches_permission", m0058::up, m0058::down);
}

}  // namespace ferrovane::migrations::shared
