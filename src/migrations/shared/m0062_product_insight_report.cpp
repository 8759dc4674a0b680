// The report product_insight, and a product filter on sales_by_product.
// PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/report_steps.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0062 {
namespace {

// Adds one report definition and swaps the whole parameter schema of sales_by_product for a
// version with the product filter, on PostgreSQL only. Both directions write a complete schema
// instead of patching the stored one, so other changes made to it in the database are overwritten.
// Rows changed by an UPDATE here also get a higher version.
void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, insert_report_definition_pg(kProductInsightReport[0]) +
                                " UPDATE report_definitions SET parameters_schema = " +
                                quote_literal(kSalesByProductSchemaWithProduct) +
                                "::jsonb, version = version + 1, updated_at = NOW() WHERE code = "
                                "'sales_by_product' AND deleted_at "
                                "IS NULL;");
}

void down(MigrationContext& ctx) {
  // The report row is only marked as deleted and stays in the table. The version goes up here too,
  // not back to its earlier value.
  steps::postgres_only(
      ctx,
      "UPDATE report_definitions SET deleted_at = NOW(), version = version + 1, updated_at = NOW() "
      "WHERE code = 'product_insight' AND deleted_at IS NULL; "
      "UPDATE report_definitions SET parameters_schema = " +
          quote_literal(kSalesByProductSchemaPlain) +
          "::jsonb, version = version + 1, updated_at = NOW() WHERE code = 'sales_by_product' AND "
          "deleted_at IS NULL;");
}

}  // namespace
}  // namespace m0062

std::unique_ptr<const SchemaMigration> make_m0062_product_insight_report() {
  return make_migration("m0062_product_insight_report", m0062::up, m0062::down);
}

}  // namespace ferrovane::migrations::shared
