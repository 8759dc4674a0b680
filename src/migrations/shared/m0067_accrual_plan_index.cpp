// The accrual run asks, for each plan (or pool period) and investment, the
// end of the latest period accrued. The only index on the entry type is the
// tenant's (tenant, type, date), so each plan's question read every accrual
// of the tenant inside the run's write transaction; this one answers it from
// the entries of that plan alone, newest period first.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0067 {
namespace {

void up(MigrationContext& ctx) {
  steps::common(ctx,
                "CREATE INDEX IF NOT EXISTS idx_investment_ledger_accrual_reference ON "
                "investment_ledger_entries (tenant_id, reference_id, investment_id, period_end) "
                "WHERE deleted_at IS NULL AND entry_type = 'accrual'");
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP INDEX IF EXISTS idx_investment_ledger_accrual_reference");
}

}  // namespace
}  // namespace m0067

std::unique_ptr<const SchemaMigration> make_m0067_accrual_plan_index() {
  return make_migration("m0067_accrual_plan_index", m0067::up, m0067::down);
}

}  // namespace ferrovane::migrations::shared
