// Adds the permission to view the tenant-wide money KPIs.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0059 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kViewKpisPermission, 1));
  const GrantRule rules[] = {{{"owner", "admin"}, {kViewKpisPermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(
      ctx, delete_permissions_script(std::span<const PermissionSeed>(&kViewKpisPermission, 1)));
}

}  // namespace
}  // namespace m0059

std::unique_ptr<const SchemaMigration> make_m0059_finance_view_kpis_permission() {
  return make_migration("m0059_finance_view_kpis_permission", m0059::up, m0059::down);
}

}  // namespace ferrovane::migrations::shared
