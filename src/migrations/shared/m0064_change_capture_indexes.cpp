// Indexes for the device's change capture, which reads every child row of a
// parent (soft-deleted ones included) and the new audit rows of a resource
// inside each command's write transaction; without them those reads scan
// their whole table. The partial indexes that exist skip deleted rows, so
// they cannot serve these reads.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0064 {
namespace {

struct CaptureIndex {
  const char* name;
  const char* table;
  const char* columns;
};

constexpr CaptureIndex kIndexes[] = {
    {"idx_capture_product_prices_product", "product_prices", "product_id"},
    {"idx_capture_product_recipe_items_product", "product_recipe_items", "product_id"},
    {"idx_capture_product_uom_edge_product", "product_uom_edge", "product_id"},
    {"idx_capture_product_uom_cascade_group_product", "product_uom_cascade_group", "product_id"},
    {"idx_capture_commission_rule_tiers_rule", "commission_rule_tiers", "rule_id"},
    {"idx_capture_audit_logs_resource", "audit_logs", "tenant_id, resource_id, version"},
    {"idx_capture_transaction_allocations_document", "transaction_allocations",
     "tenant_id, applies_to_id"},
};

void up(MigrationContext& ctx) {
  for (const auto& index : kIndexes) {
    steps::common(ctx, std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " +
                           index.table + " (" + index.columns + ")");
  }
}

void down(MigrationContext& ctx) {
  for (const auto& index : kIndexes) {
    steps::common(ctx, std::string("DROP INDEX IF EXISTS ") + index.name);
  }
}

}  // namespace
}  // namespace m0064

std::unique_ptr<const SchemaMigration> make_m0064_change_capture_indexes() {
  return make_migration("m0064_change_capture_indexes", m0064::up, m0064::down);
}

}  // namespace ferrovane::migrations::shared
