// Adds the permission to record a customer receipt against a sales order.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0056 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kReceivePaymentPermission, 1));
  const GrantRule rules[] = {{{"owner", "admin"}, {kReceivePaymentPermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(ctx, delete_permissions_script(
                         std::span<const PermissionSeed>(&kReceivePaymentPermission, 1)));
}

}  // namespace
}  // namespace m0056

std::unique_ptr<const SchemaMigration> make_m0056_sales_order_receive_payment_permission() {
  return make_migration("m0056_sales_order_receive_payment_permission", m0056::up, m0056::down);
}

}  // namespace ferrovane::migrations::shared
