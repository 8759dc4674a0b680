// The report concessions_given for every live tenant. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/report_steps.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0046 {
namespace {

// Only the first entry of kConcessionsReport is turned into the insert statement.
void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, insert_report_definition_pg(kConcessionsReport[0]));
}

// Marks the definition deleted instead of removing the row, for all tenants at once. Definitions
// already deleted keep their earlier time.
void down(MigrationContext& ctx) {
  steps::postgres_only(
      ctx,
      "UPDATE report_definitions SET deleted_at = NOW(), updated_at = NOW() WHERE code = "
      "'concessions_given' AND deleted_at IS NULL;");
}

}  // namespace
}  // namespace m0046

std::unique_ptr<const SchemaMigration> make_m0046_concessions_report() {
  return make_migration("m0046_concessions_report", m0046::up, m0046::down);
}

}  // namespace ferrovane::migrations::shared
