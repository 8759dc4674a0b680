// Adds the permission to purge a customer's synced history.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0061 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kCustomerPurgePermission, 1));
  const GrantRule rules[] = {{{"owner"}, {kCustomerPurgePermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(ctx, delete_permissions_script(
                         std::span<const PermissionSeed>(&kCustomerPurgePermission, 1)));
}

}  // namespace
}  // namespace m0061

std::unique_ptr<const SchemaMigration> make_m0061_customer_purge_permission() {
  return make_migration("m0061_customer_purge_permission", m0061::up, m0061::down);
}

}  // namespace ferrovane::migrations::shared
