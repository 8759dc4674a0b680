// Three reports for small shops, and a payment-method filter on the transaction
// register. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/report_steps.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0055 {
namespace {

// Seeds the report definitions and extends the parameter list of transaction_register, all in one
// script that runs on PostgreSQL only. The filter is added only if no parameter named 'method' is
// there, so it cannot appear twice. down hides the reports by soft deletion and takes the
// parameter out again.
void up(MigrationContext& ctx) {
  std::string sql;
  for (const ReportSeed& row : kSimpleShopReports) sql += insert_report_definition_pg(row) + "\n";
  // The parameter object is wrapped in an array so that || appends it as one element: [a, b]
  // becomes [a, b, method]. COALESCE covers a schema that has no 'parameters' key.
  sql +=
      "UPDATE report_definitions SET parameters_schema = jsonb_set(parameters_schema, "
      "'{parameters}', "
      "COALESCE(parameters_schema -> 'parameters', '[]'::jsonb) || jsonb_build_array(" +
      quote_literal(kTransactionRegisterMethodParameter) +
      "::jsonb)), updated_at = NOW() WHERE code = 'transaction_register' AND deleted_at IS NULL "
      "AND NOT EXISTS "
      "(SELECT 1 FROM jsonb_array_elements(COALESCE(parameters_schema -> 'parameters', "
      "'[]'::jsonb)) e WHERE "
      "e ->> 'name' = 'method');";
  steps::postgres_only(ctx, sql);
}

void down(MigrationContext& ctx) {
  // The array is rebuilt without 'method', and the ordinality keeps the rest in order. IS DISTINCT
  // FROM also keeps entries that have no name. If nothing remains, jsonb_agg yields null, and
  // without the outer COALESCE jsonb_set would turn the whole schema into null.
  steps::postgres_only(
      ctx, "UPDATE report_definitions SET deleted_at = NOW(), updated_at = NOW() WHERE code IN " +
               report_code_list(kSimpleShopReports) +
               " AND deleted_at IS NULL; "
               "UPDATE report_definitions SET parameters_schema = jsonb_set(parameters_schema, "
               "'{parameters}', "
               "COALESCE((SELECT jsonb_agg(x.e ORDER BY x.o) FROM "
               "jsonb_array_elements(COALESCE(parameters_schema "
               "-> 'parameters', '[]'::jsonb)) WITH ORDINALITY AS x(e, o) WHERE x.e ->> 'name' IS "
               "DISTINCT FROM "
               "'method'), '[]'::jsonb)), updated_at = NOW() WHERE code = 'transaction_register' "
               "AND deleted_at IS "
               "NULL;");
}

}  // namespace
}  // namespace m0055

std::unique_ptr<const SchemaMigration> make_m0055_simple_shop_reports() {
  return make_migration("m0055_simple_shop_reports", m0055::up, m0055::down);
}

}  // namespace ferrovane::migrations::shared
