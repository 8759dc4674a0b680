// Transactions carry a time of day on the server: tx_date becomes a TIMESTAMPTZ.
// SQLite keeps its text column unchanged.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0023 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(
      ctx,
      "ALTER TABLE transactions ALTER COLUMN tx_date TYPE TIMESTAMPTZ USING tx_date::timestamptz;");
}

void down(MigrationContext& ctx) {
  steps::postgres_only(
      ctx, "ALTER TABLE transactions ALTER COLUMN tx_date TYPE DATE USING tx_date::date;");
}

}  // namespace
}  // namespace m0023

std::unique_ptr<const SchemaMigration> make_m0023_transaction_datetime() {
  return make_migration("m0023_transaction_datetime", m0023::up, m0023::down);
}

}  // namespace ferrovane::migrations::shared
