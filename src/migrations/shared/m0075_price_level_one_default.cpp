// A workspace holds one live default price level at most, as one PC's "Make
// default" keeps it (it takes the mark off every other level in the same
// step): the server's unique key refuses a push that would make a second
// level the default, which two PCs apart making another level each the
// default would otherwise reach. A server that already holds more than one
// keeps the level last made the default (its latest write, then its id) and
// takes the mark off the others, as the PC that made it would have; the
// server's row trigger records each so every PC pulls it. PostgreSQL only:
// a PC applies a pulled step's rows one by one.
#include <string>

#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0075 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(
      ctx,
      "UPDATE price_levels p SET is_default = false, version = p.version + 1, updated_at = now() "
      "WHERE p.is_default = true AND p.deleted_at IS NULL AND p.id <> (SELECT k.id FROM "
      "price_levels k WHERE k.tenant_id = p.tenant_id AND k.is_default = true AND k.deleted_at "
      "IS NULL ORDER BY k.updated_at DESC, k.id DESC LIMIT 1)");
  steps::postgres_only(ctx,
                       "CREATE UNIQUE INDEX uq_price_levels_one_default ON price_levels "
                       "(tenant_id) WHERE is_default = true AND deleted_at IS NULL");
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx, "DROP INDEX IF EXISTS uq_price_levels_one_default");
}

}  // namespace
}  // namespace m0075

std::unique_ptr<const SchemaMigration> make_m0075_price_level_one_default() {
  return make_migration("m0075_price_level_one_default", m0075::up, m0075::down);
}

}  // namespace ferrovane::migrations::shared
