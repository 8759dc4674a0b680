// A display position lies in the showroom or in the warehouse.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0060 {
namespace {

void up(MigrationContext& ctx) {
  steps::common(ctx,
                "ALTER TABLE display_positions ADD COLUMN zone TEXT NOT NULL DEFAULT 'showroom' "
                "CHECK (zone IN "
                "('showroom','warehouse'))");
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "ALTER TABLE display_positions DROP COLUMN zone");
}

}  // namespace
}  // namespace m0060

std::unique_ptr<const SchemaMigration> make_m0060_display_position_zone() {
  return make_migration("m0060_display_position_zone", m0060::up, m0060::down);
}

}  // namespace ferrovane::migrations::shared
