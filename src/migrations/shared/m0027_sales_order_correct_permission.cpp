// Adds the permission to correct shipped or locked sales order lines.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0027 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kSalesOrderCorrectPermission, 1));
  const GrantRule rules[] = {{{"owner", "admin"}, {kSalesOrderCorrectPermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(ctx, delete_permissions_script(
                         std::span<const PermissionSeed>(&kSalesOrderCorrectPermission, 1)));
}

}  // namespace
}  // namespace m0027

std::unique_ptr<const SchemaMigration> make_m0027_sales_order_correct_permission() {
  return make_migration("m0027_sales_order_correct_permission", m0027::up, m0027::down);
}

}  // namespace ferrovane::migrations::shared
