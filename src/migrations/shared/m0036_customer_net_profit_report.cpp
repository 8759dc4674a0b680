// The report customer_net_profit for every live tenant. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/report_steps.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0036 {
namespace {

// Passes the first kCustomerNetProfitReport entry to the shared report insert, and going down
// soft-deletes that report by its code for all tenants at once.
void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, insert_report_definition_pg(kCustomerNetProfitReport[0]));
}

void down(MigrationContext& ctx) {
  // Rows already deleted are left out, so they keep their earlier deletion time.
  steps::postgres_only(
      ctx,
      "UPDATE report_definitions SET deleted_at = NOW(), updated_at = NOW() WHERE code = "
      "'customer_net_profit' AND deleted_at IS NULL;");
}

}  // namespace
}  // namespace m0036

std::unique_ptr<const SchemaMigration> make_m0036_customer_net_profit_report() {
  return make_migration("m0036_customer_net_profit_report", m0036::up, m0036::down);
}

}  // namespace ferrovane::migrations::shared
