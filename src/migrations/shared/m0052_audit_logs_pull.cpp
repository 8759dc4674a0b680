// Audit rows become pullable on the server: every new audit row takes the
// tenant's next version and a thin snapshot row, and the existing rows are
// numbered into the tenant's sequence once. PostgreSQL only.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0052 {
namespace {

constexpr std::string_view kTrigger =
    R"(CREATE FUNCTION on_audit_log_insert() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  v_version BIGINT;
BEGIN
  INSERT INTO tenant_sync_state (tenant_id, head_version, min_replayable_version)
  VALUES (NEW.tenant_id, 1, 0)
  ON CONFLICT (tenant_id) DO UPDATE SET head_version = tenant_sync_state.head_version + 1
  RETURNING head_version INTO v_version;
  NEW.version := v_version;

  INSERT INTO sync_row_state (id, tenant_id, table_name, record_id, version, row_data, deleted_at)
  VALUES (gen_random_uuid(), NEW.tenant_id, 'audit_logs', NEW.id, v_version, 'null'::json, NULL)
  ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE
    SET version = EXCLUDED.version, row_data = EXCLUDED.row_data, deleted_at = EXCLUDED.deleted_at;
  RETURN NEW;
END
$$;
CREATE TRIGGER trg_sync_audit_logs_insert BEFORE INSERT ON audit_logs FOR EACH ROW EXECUTE FUNCTION on_audit_log_insert();)";

// A tenant with head H and n audit rows ends with head H + n; its rows carry
// H + 1 .. H + n in the order of performed_at, then id.
constexpr std::string_view kNumbering = R"(WITH counts AS (
  SELECT tenant_id, count(*) AS n FROM audit_logs GROUP BY tenant_id
), heads AS (
  INSERT INTO tenant_sync_state (tenant_id, head_version, min_replayable_version)
  SELECT tenant_id, n, 0 FROM counts ORDER BY tenant_id
  ON CONFLICT (tenant_id) DO UPDATE SET head_version = tenant_sync_state.head_version + EXCLUDED.head_version
  RETURNING tenant_id, head_version
), ranked AS (
  SELECT a.id, a.tenant_id,
         h.head_version - c.n + row_number() OVER (PARTITION BY a.tenant_id ORDER BY a.performed_at, a.id) AS new_version
    FROM audit_logs a
    JOIN counts c ON c.tenant_id = a.tenant_id
    JOIN heads h ON h.tenant_id = a.tenant_id
), updated AS (
  UPDATE audit_logs a SET version = r.new_version FROM ranked r WHERE a.id = r.id
  RETURNING a.id, a.tenant_id, a.version
)
INSERT INTO sync_row_state (id, tenant_id, table_name, record_id, version, row_data, deleted_at)
SELECT gen_random_uuid(), u.tenant_id, 'audit_logs', u.id, u.version, 'null'::json, NULL FROM updated u
ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE
  SET version = EXCLUDED.version, row_data = EXCLUDED.row_data, deleted_at = EXCLUDED.deleted_at)";

void up(MigrationContext& ctx) {
  if (ctx.backend() != BackendKind::Postgres) return;
  ctx.run_script("SET LOCAL lock_timeout = '5s'");
  ctx.run_script(kTrigger);
  ctx.run_script(kNumbering);
}

void down(MigrationContext& ctx) {
  steps::postgres_only(ctx,
                       "DROP TRIGGER IF EXISTS trg_sync_audit_logs_insert ON audit_logs; "
                       "DROP FUNCTION IF EXISTS on_audit_log_insert(); "
                       "DELETE FROM sync_row_state WHERE table_name = 'audit_logs';");
}

}  // namespace
}  // namespace m0052

std::unique_ptr<const SchemaMigration> make_m0052_audit_logs_pull() {
  return make_migration("m0052_audit_logs_pull", m0052::up, m0052::down);
}

}  // namespace ferrovane::migrations::shared
