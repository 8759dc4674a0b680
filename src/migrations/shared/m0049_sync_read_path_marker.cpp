// A marker without steps: its record row tells m0050_sync_thin_state since when
// the server release that reads the thin snapshot has been serving.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0049 {
namespace {

void up(MigrationContext& ctx) {
  (void)ctx;
}

void down(MigrationContext& ctx) {
  (void)ctx;
}

}  // namespace
}  // namespace m0049

std::unique_ptr<const SchemaMigration> make_m0049_sync_read_path_marker() {
  return make_migration("m0049_sync_read_path_marker", m0049::up, m0049::down);
}

}  // namespace ferrovane::migrations::shared
