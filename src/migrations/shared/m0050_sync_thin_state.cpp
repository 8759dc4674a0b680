// The server's snapshot becomes thin: live rows keep the JSON value null as
// their image (readers take the row from its table), only deletions keep a
// tombstone, and the change log is no longer written. PostgreSQL only.
#include "migrations/runner.hpp"
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"
#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {
namespace m0050 {
namespace {

// Refuses to thin an older database until the release that reads the thin
// snapshot (recorded by m0049_sync_read_path_marker) has served for ten
// minutes. A database whose migrations were all recorded together passes.
std::string guard_block() {
  const std::string table(kSharedRecordTable);
  return R"(DO $$
DECLARE
  v_marker BIGINT;
  v_first BIGINT;
  v_now BIGINT;
BEGIN
  IF to_regclass()" +
         quote_literal(table) + R"() IS NULL THEN
    RETURN;
  END IF;
  EXECUTE format('SELECT applied_at FROM %I WHERE version = $1', )" +
         quote_literal(table) + R"()
    INTO v_marker USING 'm0049_sync_read_path_marker';
  EXECUTE format('SELECT min(applied_at) FROM %I', )" +
         quote_literal(table) + R"() INTO v_first;
  v_now := floor(extract(epoch FROM now()))::bigint;
  IF v_marker > v_now - 600 AND v_first < v_marker - 600 THEN
    RAISE EXCEPTION 'The read-path release (m0049) must have been serving for 10 minutes first; on a dev/test DB with no live desktops, set the marker''s applied_at 600 s into the past.';
  END IF;
END
$$;)";
}

// An entry is thinned only if its row is found by tenant and key, and if the entry is live or the
// row itself carries a deletion time. Entries whose row is gone therefore keep their tombstone,
// the only trace left of them. product_uom_profile is matched by product_id instead of id.
constexpr std::string_view kThinSnapshot = R"(DO $$
DECLARE
  r RECORD;
  v_key TEXT;
BEGIN
  FOR r IN SELECT DISTINCT table_name FROM sync_row_state LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = r.table_name) THEN
      CONTINUE;
    END IF;
    IF r.table_name = 'product_uom_profile' THEN
      v_key := 'product_id';
    ELSE
      v_key := 'id';
    END IF;
    EXECUTE format('UPDATE sync_row_state s SET row_data = ''null''::json FROM %I b '
                   'WHERE s.table_name = $1 AND b.tenant_id = s.tenant_id AND b.%I = s.record_id '
                   'AND (s.deleted_at IS NULL OR NULLIF(to_jsonb(b) ->> ''deleted_at'', '''') IS NOT NULL)',
                   r.table_name, v_key)
      USING r.table_name;
  END LOOP;
END
$$;)";

// Live entries get the full row back, deleted ones a tombstone of id, deleted_at and version. The
// last UPDATE turns entries whose row was not found into tombstones, so no null image remains; the
// downs of earlier migrations remove keys from these images and would fail on a null.
constexpr std::string_view kRehydrateSnapshot = R"(DO $$
DECLARE
  r RECORD;
  v_key TEXT;
BEGIN
  FOR r IN SELECT DISTINCT table_name FROM sync_row_state WHERE json_typeof(row_data) = 'null' LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = r.table_name) THEN
      CONTINUE;
    END IF;
    IF r.table_name = 'product_uom_profile' THEN
      v_key := 'product_id';
    ELSE
      v_key := 'id';
    END IF;
    EXECUTE format('UPDATE sync_row_state s SET row_data = CASE WHEN s.deleted_at IS NOT NULL '
                   'THEN json_build_object(''id'', s.record_id, ''deleted_at'', to_jsonb(b) -> ''deleted_at'', '
                   '''version'', s.version) ELSE row_to_json(b) END FROM %I b '
                   'WHERE s.table_name = $1 AND json_typeof(s.row_data) = ''null'' '
                   'AND b.tenant_id = s.tenant_id AND b.%I = s.record_id',
                   r.table_name, v_key)
      USING r.table_name;
  END LOOP;
  UPDATE sync_row_state
     SET row_data = json_build_object('id', record_id, 'deleted_at', COALESCE(deleted_at, CURRENT_TIMESTAMP),
                                      'version', version),
         deleted_at = COALESCE(deleted_at, CURRENT_TIMESTAMP)
   WHERE json_typeof(row_data) = 'null';
END
$$;)";

// Yields one change for each snapshot entry, at its latest version; intermediate changes are not
// recovered.
constexpr std::string_view kRebuildChangeLog =
    "INSERT INTO sync_changes (id, tenant_id, version, table_name, record_id, action, payload) "
    "SELECT gen_random_uuid(), tenant_id, version, table_name, record_id, "
    "CASE WHEN deleted_at IS NOT NULL THEN 'delete' ELSE 'upsert' END, row_data FROM "
    "sync_row_state";

void up(MigrationContext& ctx) {
  if (ctx.backend() != BackendKind::Postgres) return;
  // SET LOCAL lasts until the transaction ends, so a later step that waits over five seconds for a
  // lock fails too.
  ctx.run_script("SET LOCAL lock_timeout = '5s'");
  // Runs before anything is changed, so a refusal leaves the snapshot and the log untouched.
  ctx.run_script(guard_block());
  ctx.run_script(on_sync_table_change_thin());
  ctx.run_script(kThinSnapshot);
  ctx.run_script("TRUNCATE sync_changes");
}

// Needs sync_changes to exist, which m0051's down sees to.
void down(MigrationContext& ctx) {
  if (ctx.backend() != BackendKind::Postgres) return;
  ctx.run_script("SET LOCAL lock_timeout = '5s'");
  ctx.run_script(on_sync_table_change_full());
  // Must come before the log is rebuilt, because the payloads are copied from row_data.
  ctx.run_script(kRehydrateSnapshot);
  // Emptied first so that rebuilt entries cannot collide with old ones on tenant and version.
  ctx.run_script("TRUNCATE sync_changes");
  ctx.run_script(kRebuildChangeLog);
}

}  // namespace
}  // namespace m0050

std::unique_ptr<const SchemaMigration> make_m0050_sync_thin_state() {
  // The name matters beyond display: guard_block finds the m0049 marker by its name in the record
  // table.
  return make_migration("m0050_sync_thin_state", m0050::up, m0050::down);
}

}  // namespace ferrovane::migrations::shared
