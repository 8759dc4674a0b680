// Grants the permission to adjust purchase order prices after receipt to owners.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0021 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kPoAdjustPricePermission, 1));
  const GrantRule rules[] = {{{"owner"}, {kPoAdjustPricePermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(ctx, delete_permissions_script(
                         std::span<const PermissionSeed>(&kPoAdjustPricePermission, 1)));
}

}  // namespace
}  // namespace m0021

std::unique_ptr<const SchemaMigration> make_m0021_po_adjust_price_permission() {
  return make_migration("m0021_po_adjust_price_permission", m0021::up, m0021::down);
}

}  // namespace ferrovane::migrations::shared
