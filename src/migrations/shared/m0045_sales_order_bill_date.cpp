// Each sales order line may carry the date of the bill it belongs to.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0045 {
namespace {

// Nullable, so existing lines need no date. SQLite has no date type and stores text.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, "ALTER TABLE sales_order_items ADD COLUMN bill_date DATE NULL",
                     "ALTER TABLE sales_order_items ADD COLUMN bill_date TEXT NULL",
                     "unsupported database backend");
}

void down(MigrationContext& ctx) {
  steps::per_backend(ctx, "ALTER TABLE sales_order_items DROP COLUMN bill_date",
                     "ALTER TABLE sales_order_items DROP COLUMN bill_date",
                     "unsupported database backend");
  // Takes the key out of the stored line images too. Removing a key from a JSON null raises an
  // error, so in a rollback m0050's down must already have replaced the null images with objects.
  steps::postgres_only(ctx,
                       "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'bill_date')::json "
                       "WHERE table_name = "
                       "'sales_order_items'");
}

}  // namespace
}  // namespace m0045

std::unique_ptr<const SchemaMigration> make_m0045_sales_order_bill_date() {
  return make_migration("m0045_sales_order_bill_date", m0045::up, m0045::down);
}

}  // namespace ferrovane::migrations::shared
