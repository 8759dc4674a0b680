// One product may stand at several display positions of one location.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0042 {
namespace {

void up(MigrationContext& ctx) {
  steps::common(ctx,
                "DROP INDEX IF EXISTS uq_product_display_status_active_product; "
                "CREATE UNIQUE INDEX uq_product_display_status_active_position ON "
                "product_display_status (tenant_id, "
                "product_id, location_id, display_position_id) WHERE deleted_at IS NULL;");
}

void down(MigrationContext& ctx) {
  const std::string now = ctx.backend() == BackendKind::Postgres ? "NOW()" : "CURRENT_TIMESTAMP";
  // Per tenant, product and location one live row stays: a displayed one
  // before one that is not, then the most recently updated, then the
  // greatest id.
  ctx.run_script(
      "DROP INDEX IF EXISTS uq_product_display_status_active_position; "
      "UPDATE product_display_status SET deleted_at = " +
      now +
      " WHERE deleted_at IS NULL AND EXISTS (SELECT 1 FROM product_display_status o WHERE "
      "o.deleted_at IS NULL "
      "AND o.tenant_id = product_display_status.tenant_id AND o.product_id = "
      "product_display_status.product_id "
      "AND o.location_id = product_display_status.location_id AND o.id <> "
      "product_display_status.id AND ("
      "o.is_displayed > product_display_status.is_displayed "
      "OR (o.is_displayed = product_display_status.is_displayed AND o.updated_at > "
      "product_display_status.updated_at) "
      "OR (o.is_displayed = product_display_status.is_displayed AND o.updated_at = "
      "product_display_status.updated_at "
      "AND o.id > product_display_status.id))); "
      "CREATE UNIQUE INDEX uq_product_display_status_active_product ON product_display_status "
      "(tenant_id, "
      "product_id, location_id) WHERE deleted_at IS NULL;");
}

}  // namespace
}  // namespace m0042

std::unique_ptr<const SchemaMigration> make_m0042_display_multi_position() {
  return make_migration("m0042_display_multi_position", m0042::up, m0042::down);
}

}  // namespace ferrovane::migrations::shared
