// A delivery may carry a delivery charge, billed to the customer or borne by the
// company; a sales order charge may point back to the delivery it came from.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0026 {
namespace {

void up(MigrationContext& ctx) {
  // Every back end other than PostgreSQL takes the SQLite texts.
  const bool pg = ctx.backend() == BackendKind::Postgres;
  std::string first = pg ? "ALTER TABLE deliveries ADD COLUMN delivery_charge_amount DECIMAL(19,4) "
                           "NOT NULL DEFAULT 0; "
                         : "ALTER TABLE deliveries ADD COLUMN delivery_charge_amount TEXT NOT NULL "
                           "DEFAULT '0.0000'; ";
  first +=
      "ALTER TABLE deliveries ADD COLUMN delivery_charge_billed_to TEXT NULL CHECK "
      "(delivery_charge_billed_to IN "
      "('customer','company')); "
      "ALTER TABLE deliveries ADD COLUMN delivery_charge_note TEXT NULL;";
  ctx.run_script(first);
  ctx.run_script(pg ? "ALTER TABLE sales_order_charges ADD COLUMN source_delivery_id UUID NULL;"
                    : "ALTER TABLE sales_order_charges ADD COLUMN source_delivery_id TEXT NULL;");
}

void down(MigrationContext& ctx) {
  steps::common(ctx,
                "ALTER TABLE deliveries DROP COLUMN delivery_charge_amount; "
                "ALTER TABLE deliveries DROP COLUMN delivery_charge_billed_to; "
                "ALTER TABLE deliveries DROP COLUMN delivery_charge_note; "
                "ALTER TABLE sales_order_charges DROP COLUMN source_delivery_id;");
}

}  // namespace
}  // namespace m0026

std::unique_ptr<const SchemaMigration> make_m0026_delivery_charge() {
  return make_migration("m0026_delivery_charge", m0026::up, m0026::down);
}

}  // namespace ferrovane::migrations::shared
