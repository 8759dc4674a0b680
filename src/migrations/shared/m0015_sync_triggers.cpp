// The server's change capture: the row trigger function, the push upsert and
// delete functions, the triggers on the 68 synchronised tables and the first
// snapshot of their existing rows. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0015 {
namespace {

std::string backfill_statement(std::string_view table) {
  const std::string t(table);
  const std::string key = table == "product_uom_profile" ? "s.product_id" : "s.id";
  return "INSERT INTO sync_row_state (id, tenant_id, table_name, record_id, version, row_data, "
         "deleted_at) "
         "SELECT gen_random_uuid(), s.tenant_id, " +
         quote_literal(table) + ", " + key +
         ", s.version, row_to_json(s)::jsonb, NULLIF(to_jsonb(s) ->> 'deleted_at', "
         "'')::timestamptz FROM " +
         t + " s ON CONFLICT (tenant_id, table_name, record_id) DO NOTHING";
}

void up(MigrationContext& ctx) {
  if (ctx.backend() != BackendKind::Postgres) return;
  std::string functions = on_sync_table_change_full();
  functions += "\n";
  functions += sync_upsert_row_r1();
  functions += "\n";
  functions += sync_delete_row();
  ctx.run_script(functions);
  for (std::string_view table : kSyncTables) ctx.run_script(sync_triggers_script(table, true));
  for (std::string_view table : kSyncTables) ctx.run_script(backfill_statement(table));
}

void down(MigrationContext& ctx) {
  if (ctx.backend() != BackendKind::Postgres) return;
  for (std::string_view table : kSyncTables) ctx.run_script(drop_sync_triggers_script(table));
  ctx.run_script("DROP FUNCTION IF EXISTS on_sync_table_change");
}

}  // namespace
}  // namespace m0015

std::unique_ptr<const SchemaMigration> make_m0015_sync_triggers() {
  return make_migration("m0015_sync_triggers", m0015::up, m0015::down);
}

}  // namespace ferrovane::migrations::shared
