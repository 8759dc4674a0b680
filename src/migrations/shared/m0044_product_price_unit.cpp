// A product's default price unit, and (on the server) twelve fraction digits for
// unit conversion factors.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0044 {
namespace {

void up(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Postgres) {
    ctx.run_script("ALTER TABLE product_uom_profile ADD COLUMN default_price_unit_id UUID NULL");
    // The pair (tenant_id, default_price_unit_id) keeps the unit within the product's tenant. A
    // null unit is not checked, so existing rows pass.
    ctx.run_script(
        "ALTER TABLE product_uom_profile ADD CONSTRAINT fk_product_uom_profile_price_unit FOREIGN "
        "KEY (tenant_id, "
        "default_price_unit_id) REFERENCES unit_catalog(tenant_id, id)");
    // Leaves 16 digits before the point and 12 after it; a third is kept as 0.333333333333 instead
    // of 0.3333.
    ctx.run_script("ALTER TABLE product_uom_edge ALTER COLUMN to_stock_factor TYPE DECIMAL(28,12)");
  } else if (ctx.backend() == BackendKind::Sqlite) {
    // SQLite takes a foreign key on an added column only as part of the column itself, so it can
    // name the unit's id but not the tenant.
    ctx.run_script(
        "ALTER TABLE product_uom_profile ADD COLUMN default_price_unit_id TEXT NULL REFERENCES "
        "unit_catalog(id)");
  } else {
    // An unknown back end stops here instead of returning as if the column had been added.
    throw MigrationError(std::string(steps::kUnsupportedBackend));
  }
}

void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Postgres) {
    // Rounds stored factors to four digits: 0.083333333333 becomes 0.0833, and a later up does not
    // bring the lost digits back.
    ctx.run_script("ALTER TABLE product_uom_edge ALTER COLUMN to_stock_factor TYPE DECIMAL(19,4)");
    ctx.run_script(
        "ALTER TABLE product_uom_profile DROP CONSTRAINT fk_product_uom_profile_price_unit");
    ctx.run_script("ALTER TABLE product_uom_profile DROP COLUMN default_price_unit_id");
    ctx.run_script(
        "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'default_price_unit_id')::json "
        "WHERE table_name = "
        "'product_uom_profile'");
  } else if (ctx.backend() == BackendKind::Sqlite) {
    ctx.run_script("ALTER TABLE product_uom_profile DROP COLUMN default_price_unit_id");
  } else {
    throw MigrationError(std::string(steps::kUnsupportedBackend));
  }
}

}  // namespace
}  // namespace m0044

std::unique_ptr<const SchemaMigration> make_m0044_product_price_unit() {
  return make_migration("m0044_product_price_unit", m0044::up, m0044::down);
}

}  // namespace ferrovane::migrations::shared
