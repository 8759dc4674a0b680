// An earning plan keeps when its terms last changed, where its status
// changed alone since: a pause, a resume or an end keeps the terms a period
// was accrued on, so the accrual run still reads that period again when
// another device's sales of it arrive late. NULL (a plan made, or whose
// last write changed its terms, and every plan written before) means the
// terms date from the plan's last write, as before.
#include <string>

#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0074 {
namespace {

void up(MigrationContext& ctx) {
  const std::string add = "ALTER TABLE investment_earning_plans ADD COLUMN terms_changed_at";
  steps::per_backend(ctx, add + " TIMESTAMPTZ NULL", add + " TEXT NULL");
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "ALTER TABLE investment_earning_plans DROP COLUMN terms_changed_at");
  steps::postgres_only(ctx,
                       "UPDATE sync_row_state SET row_data = (row_data::jsonb - "
                       "'terms_changed_at')::json WHERE table_name = 'investment_earning_plans'");
}

}  // namespace
}  // namespace m0074

std::unique_ptr<const SchemaMigration> make_m0074_plan_terms_changed() {
  return make_migration("m0074_plan_terms_changed", m0074::up, m0074::down);
}

}  // namespace ferrovane::migrations::shared
