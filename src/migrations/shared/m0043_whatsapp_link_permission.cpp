// Adds the permission to link this PC as a WhatsApp device.
// The row goes into the catalogue on both back ends; on the server the live
// roles with the slugs below also receive it. Desktops get their grants
// through synchronisation.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0043 {
namespace {

void up(MigrationContext& ctx) {
  insert_permissions(ctx, std::span<const PermissionSeed>(&kWhatsappLinkPermission, 1));
  const GrantRule rules[] = {{{"owner", "admin", "manager"}, {kWhatsappLinkPermission.code}}};
  steps::postgres_only(ctx, grant_statement(rules));
}

void down(MigrationContext& ctx) {
  steps::common(
      ctx, delete_permissions_script(std::span<const PermissionSeed>(&kWhatsappLinkPermission, 1)));
}

}  // namespace
}  // namespace m0043

std::unique_ptr<const SchemaMigration> make_m0043_whatsapp_link_permission() {
  return make_migration("m0043_whatsapp_link_permission", m0043::up, m0043::down);
}

}  // namespace ferrovane::migrations::shared
