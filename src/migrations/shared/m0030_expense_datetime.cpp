// Expenses carry a time of day on the server: expense_date becomes a TIMESTAMPTZ
// (a date becomes midnight UTC). SQLite keeps its text column unchanged.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0030 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx,
                       "ALTER TABLE expenses ALTER COLUMN expense_date TYPE TIMESTAMPTZ USING "
                       "expense_date::timestamp AT "
                       "TIME ZONE 'UTC'");
}

void down(MigrationContext& ctx) {
  steps::postgres_only(
      ctx,
      "ALTER TABLE expenses ALTER COLUMN expense_date TYPE DATE USING (expense_date AT TIME ZONE "
      "'UTC')::date");
}

}  // namespace
}  // namespace m0030

std::unique_ptr<const SchemaMigration> make_m0030_expense_datetime() {
  return make_migration("m0030_expense_datetime", m0030::up, m0030::down);
}

}  // namespace ferrovane::migrations::shared
