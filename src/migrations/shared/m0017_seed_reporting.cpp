// The report catalogue (37 definitions) and three export templates for every
// live tenant.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/report_steps.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0017 {
namespace {

// Seeds the report catalogue through scripts built separately for PostgreSQL and SQLite, and
// removes it again by code. Both directions read the same seed lists, so changing a code there
// also changes what down deletes. The tables from m0013 must already exist.
void up(MigrationContext& ctx) {
  // Any other back end: the seeds do nothing.
  if (ctx.backend() == BackendKind::Postgres) {
    ctx.run_script(seed_report_definitions_pg(kSeedReports));
    ctx.run_script(seed_report_templates_pg(kSeedReportTemplates));
  } else if (ctx.backend() == BackendKind::Sqlite) {
    ctx.run_script(seed_report_definitions_sqlite(kSeedReports));
    ctx.run_script(seed_report_templates_sqlite(kSeedReportTemplates));
  }
}

// Matches by code alone, so rows with these codes go for every tenant, whether live or
// soft-deleted.
void down(MigrationContext& ctx) {
  std::string templates = "DELETE FROM report_templates WHERE code IN (";
  for (std::size_t i = 0; i < kSeedReportTemplates.size(); ++i) {
    if (i) templates += ", ";
    templates += quote_literal(kSeedReportTemplates[i].code);
  }
  steps::common(ctx, templates + ");");
  // On PostgreSQL a definition that report_runs still refers to makes this delete fail.
  steps::common(
      ctx, "DELETE FROM report_definitions WHERE code IN " + report_code_list(kSeedReports) + ";");
}

}  // namespace
}  // namespace m0017

std::unique_ptr<const SchemaMigration> make_m0017_seed_reporting() {
  return make_migration("m0017_seed_reporting", m0017::up, m0017::down);
}

}  // namespace ferrovane::migrations::shared
