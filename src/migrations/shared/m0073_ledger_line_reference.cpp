// A stock movement names the line of its document it is for, where the
// document has lines a movement is counted against: a purchase order's
// receipt names the order line it brought goods in for, so the server can
// hold what the receipts of a line bring in within what is ordered of it.
// Movements written before (and those of a peer that does not send it)
// leave it NULL and name their document alone, as before. The server finds
// a line's movements by it when it judges a push; a device never does.
#include <string>

#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0073 {
namespace {

void up(MigrationContext& ctx) {
  const std::string add = "ALTER TABLE inventory_ledger ADD COLUMN reference_line_id";
  steps::per_backend(ctx, add + " UUID NULL", add + " TEXT NULL");
  steps::postgres_only(ctx,
                       "CREATE INDEX idx_inventory_ledger_reference_line ON inventory_ledger "
                       "(tenant_id, reference_line_id) WHERE reference_line_id IS NOT NULL AND "
                       "deleted_at IS NULL");
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "ALTER TABLE inventory_ledger DROP COLUMN reference_line_id");
  steps::postgres_only(ctx,
                       "UPDATE sync_row_state SET row_data = (row_data::jsonb - "
                       "'reference_line_id')::json WHERE table_name = 'inventory_ledger'");
}

}  // namespace
}  // namespace m0073

std::unique_ptr<const SchemaMigration> make_m0073_ledger_line_reference() {
  return make_migration("m0073_ledger_line_reference", m0073::up, m0073::down);
}

}  // namespace ferrovane::migrations::shared
