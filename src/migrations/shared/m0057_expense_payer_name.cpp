// Who paid an expense, as typed by the user, moves from payee_name into its own
// column on hand-entered expenses; payee_name keeps the receiving party.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0057 {
namespace {

void up(MigrationContext& ctx) {
  steps::common(ctx, "ALTER TABLE expenses ADD COLUMN payer_name TEXT NULL");
  steps::common(ctx,
                "UPDATE expenses SET payer_name = payee_name, payee_name = NULL WHERE "
                "source_document_type IS NULL AND "
                "payee_name IS NOT NULL AND payer_name IS NULL AND deleted_at IS NULL");
}

void down(MigrationContext& ctx) {
  steps::common(ctx,
                "UPDATE expenses SET payee_name = payer_name WHERE source_document_type IS NULL "
                "AND payee_name IS NULL "
                "AND payer_name IS NOT NULL AND deleted_at IS NULL");
  steps::common(ctx, "ALTER TABLE expenses DROP COLUMN payer_name");
}

}  // namespace
}  // namespace m0057

std::unique_ptr<const SchemaMigration> make_m0057_expense_payer_name() {
  return make_migration("m0057_expense_payer_name", m0057::up, m0057::down);
}

}  // namespace ferrovane::migrations::shared
