// A free-text field of invoice numbers per customer.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0025 {
namespace {

void up(MigrationContext& ctx) {
  steps::common(ctx, "ALTER TABLE customers ADD COLUMN invoice_numbers TEXT NULL;");
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "ALTER TABLE customers DROP COLUMN invoice_numbers;");
}

}  // namespace
}  // namespace m0025

std::unique_ptr<const SchemaMigration> make_m0025_customer_invoice_numbers() {
  return make_migration("m0025_customer_invoice_numbers", m0025::up, m0025::down);
}

}  // namespace ferrovane::migrations::shared
