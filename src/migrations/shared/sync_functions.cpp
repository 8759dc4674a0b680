#include "migrations/shared/sync_functions.hpp"

namespace ferrovane::migrations::shared {

namespace {

// Refuses a table name that is not a synchronised table of schema public.
constexpr std::string_view kTableGuard = R"(
  IF NOT EXISTS (SELECT 1 FROM pg_trigger tg
                   JOIN pg_class c ON c.oid = tg.tgrelid
                   JOIN pg_namespace n ON n.oid = c.relnamespace
                  WHERE n.nspname = 'public' AND c.relkind = 'r' AND c.relname = p_table_name
                    AND tg.tgname = 'trg_sync_' || p_table_name) THEN
    RAISE EXCEPTION 'not a synchronised table: %', p_table_name USING ERRCODE = 'invalid_parameter_value';
  END IF;
)";

// R4: also the audit trail, whose insert-only trigger has its own name.
constexpr std::string_view kTableGuardR4 = R"(
  IF NOT EXISTS (SELECT 1 FROM pg_trigger tg
                   JOIN pg_class c ON c.oid = tg.tgrelid
                   JOIN pg_namespace n ON n.oid = c.relnamespace
                  WHERE n.nspname = 'public' AND c.relkind = 'r' AND c.relname = p_table_name
                    AND (tg.tgname = 'trg_sync_' || p_table_name
                         OR (p_table_name = 'audit_logs' AND tg.tgname = 'trg_sync_audit_logs_insert'))) THEN
    RAISE EXCEPTION 'not a synchronised table: %', p_table_name USING ERRCODE = 'invalid_parameter_value';
  END IF;
)";

// R4: an audit row is written once and never changed; a repeated push
// answers the stored row's version.
constexpr std::string_view kAuditInsertOnly = R"(
  IF p_table_name = 'audit_logs' THEN
    EXECUTE format('INSERT INTO audit_logs (%s) SELECT %s FROM jsonb_populate_record(NULL::audit_logs, $1) AS r '
                   'ON CONFLICT (id) DO NOTHING RETURNING version', v_columns, v_select)
      INTO v_version
      USING p_data;
    IF v_version IS NULL THEN
      SELECT a.version INTO v_version FROM audit_logs a WHERE a.id = (p_data ->> 'id')::uuid;
    END IF;
    RETURN v_version;
  END IF;
)";

// R5: a repeated audit row answers the stored version before any insert
// (then R4's insert-only branch). An INSERT ... ON CONFLICT DO NOTHING runs
// the table's before-insert trigger first, which gave the row a new row-state
// version (and raised the head) while the stored row kept its old one.
constexpr std::string_view kAuditStoredAnswer = R"(
  IF p_table_name = 'audit_logs' THEN
    SELECT a.version INTO v_version FROM audit_logs a WHERE a.id = (p_data ->> 'id')::uuid;
    IF v_version IS NOT NULL THEN
      RETURN v_version;
    END IF;
  END IF;
)";

// R6: an audit row's id that another tenant's audit row holds is refused
// before the stored row's version is answered.
constexpr std::string_view kAuditOwnerGuard = R"(
  IF p_table_name = 'audit_logs'
     AND EXISTS (SELECT 1 FROM audit_logs a WHERE a.id = (p_data ->> 'id')::uuid
                    AND a.tenant_id IS DISTINCT FROM (p_data ->> 'tenant_id')::uuid) THEN
    RAISE EXCEPTION 'the record % of % belongs to another tenant', p_data ->> 'id', p_table_name
      USING ERRCODE = 'insufficient_privilege';
  END IF;
)";

// Shared by both versions of the trigger function: tenant, record id, next
// version, action and payload.
constexpr std::string_view kChangeHead =
    R"(CREATE OR REPLACE FUNCTION on_sync_table_change() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  v_row RECORD;
  v_tenant UUID;
  v_record UUID;
  v_version BIGINT;
  v_action TEXT;
  v_payload JSONB;
  v_new_deleted TIMESTAMPTZ;
  v_old_deleted TIMESTAMPTZ;
BEGIN
  IF TG_OP = 'DELETE' THEN
    v_row := OLD;
  ELSE
    v_row := NEW;
  END IF;
  v_tenant := v_row.tenant_id;
  IF TG_TABLE_NAME = 'product_uom_profile' THEN
    v_record := v_row.product_id;
  ELSE
    v_record := v_row.id;
  END IF;

  INSERT INTO tenant_sync_state (tenant_id, head_version, min_replayable_version)
  VALUES (v_tenant, 1, 0)
  ON CONFLICT (tenant_id) DO UPDATE SET head_version = tenant_sync_state.head_version + 1
  RETURNING head_version INTO v_version;

  IF TG_OP = 'DELETE' THEN
    v_action := 'delete';
    v_payload := jsonb_build_object('id', v_record, 'deleted_at', CURRENT_TIMESTAMP, 'version', v_version);
  ELSE
    NEW.version := v_version;
    NEW.updated_at := CURRENT_TIMESTAMP;
    v_new_deleted := NULLIF(to_jsonb(NEW) ->> 'deleted_at', '')::timestamptz;
    IF TG_OP = 'UPDATE' THEN
      v_old_deleted := NULLIF(to_jsonb(OLD) ->> 'deleted_at', '')::timestamptz;
    END IF;
    IF v_new_deleted IS NOT NULL AND v_old_deleted IS NULL THEN
      v_action := 'delete';
      v_payload := jsonb_build_object('id', v_record, 'deleted_at', v_new_deleted, 'version', v_version);
    ELSE
      v_action := 'upsert';
      v_payload := row_to_json(NEW)::jsonb;
    END IF;
  END IF;
)";

constexpr std::string_view kFullTail = R"(
  INSERT INTO sync_row_state (id, tenant_id, table_name, record_id, version, row_data, deleted_at)
  VALUES (gen_random_uuid(), v_tenant, TG_TABLE_NAME, v_record, v_version, v_payload::json,
          CASE WHEN v_action = 'delete' THEN CURRENT_TIMESTAMP ELSE NULL END)
  ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE
    SET version = EXCLUDED.version, row_data = EXCLUDED.row_data, deleted_at = EXCLUDED.deleted_at;

  INSERT INTO sync_changes (id, tenant_id, version, table_name, record_id, action, payload)
  VALUES (gen_random_uuid(), v_tenant, v_version, TG_TABLE_NAME, v_record, v_action, v_payload::json);

  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$$;)";

constexpr std::string_view kThinTail = R"(
  INSERT INTO sync_row_state (id, tenant_id, table_name, record_id, version, row_data, deleted_at)
  VALUES (gen_random_uuid(), v_tenant, TG_TABLE_NAME, v_record, v_version,
          CASE WHEN TG_OP = 'DELETE' THEN v_payload::json ELSE 'null'::json END,
          CASE WHEN v_action = 'delete' THEN CURRENT_TIMESTAMP ELSE NULL END)
  ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE
    SET version = EXCLUDED.version, row_data = EXCLUDED.row_data, deleted_at = EXCLUDED.deleted_at;

  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$$;)";

constexpr std::string_view kUpsertDeclare =
    R"(CREATE OR REPLACE FUNCTION sync_upsert_row(p_table_name TEXT, p_data JSONB) RETURNS BIGINT LANGUAGE plpgsql AS $$
DECLARE
  v_columns TEXT;
  v_select TEXT;
  v_updates TEXT;
  v_conflict TEXT;
  v_join TEXT;
  v_old JSONB;
  v_new JSONB;
  v_state_version BIGINT;
  v_version BIGINT;
BEGIN)";

// R1: created_at is left out of the insert and of the update.
constexpr std::string_view kListsR1 = R"(
  SELECT string_agg(quote_ident(c.column_name::text), ', ' ORDER BY c.ordinal_position),
         string_agg(format('r.%I', c.column_name), ', ' ORDER BY c.ordinal_position),
         string_agg(format('%I = EXCLUDED.%I', c.column_name, c.column_name), ', ' ORDER BY c.ordinal_position)
    INTO v_columns, v_select, v_updates
    FROM information_schema.columns c
   WHERE c.table_schema = 'public' AND c.table_name = p_table_name AND c.column_name <> 'created_at';
)";

// R2 and R3: created_at is inserted (pushed value or now) but never updated.
constexpr std::string_view kListsR2 = R"(
  SELECT string_agg(quote_ident(c.column_name::text), ', ' ORDER BY c.ordinal_position),
         string_agg(CASE WHEN c.column_name = 'created_at' THEN 'COALESCE(r.created_at, CURRENT_TIMESTAMP)'
                         ELSE format('r.%I', c.column_name) END, ', ' ORDER BY c.ordinal_position),
         string_agg(format('%I = EXCLUDED.%I', c.column_name, c.column_name), ', ' ORDER BY c.ordinal_position)
           FILTER (WHERE c.column_name <> 'created_at')
    INTO v_columns, v_select, v_updates
    FROM information_schema.columns c
   WHERE c.table_schema = 'public' AND c.table_name = p_table_name;
)";

// R5: the same lists from the catalogue (pg_attribute by the table's oid, an
// index lookup) instead of the information_schema view, which the function
// read on every call and which cost a quarter of each upsert.
constexpr std::string_view kListsR5 = R"(
  SELECT string_agg(quote_ident(a.attname::text), ', ' ORDER BY a.attnum),
         string_agg(CASE WHEN a.attname = 'created_at' THEN 'COALESCE(r.created_at, CURRENT_TIMESTAMP)'
                         ELSE format('r.%I', a.attname) END, ', ' ORDER BY a.attnum),
         string_agg(format('%I = EXCLUDED.%I', a.attname, a.attname), ', ' ORDER BY a.attnum)
           FILTER (WHERE a.attname <> 'created_at')
    INTO v_columns, v_select, v_updates
    FROM pg_attribute a
   WHERE a.attrelid = format('public.%I', p_table_name)::regclass AND a.attnum > 0 AND NOT a.attisdropped;
)";

constexpr std::string_view kConflictKey = R"(
  IF p_table_name = 'product_uom_profile' THEN
    v_conflict := 'tenant_id, product_id';
  ELSE
    v_conflict := 'id';
  END IF;
)";

// R3: a push equal to the stored row (but for version and time stamps), whose
// version the snapshot still holds, writes nothing and mints no version.
constexpr std::string_view kNoOpCheck = R"(
  IF p_table_name = 'product_uom_profile' THEN
    v_join := 't.tenant_id = r.tenant_id AND t.product_id = r.product_id';
  ELSE
    v_join := 't.tenant_id = r.tenant_id AND t.id = r.id';
  END IF;

  EXECUTE format('SELECT to_jsonb(t), to_jsonb(r) FROM jsonb_populate_record(NULL::%I, $1) AS r JOIN %I AS t ON %s',
                 p_table_name, p_table_name, v_join)
    INTO v_old, v_new
    USING p_data;

  IF v_old IS NOT NULL
     AND (v_old - 'version' - 'updated_at' - 'created_at') = (v_new - 'version' - 'updated_at' - 'created_at') THEN
    SELECT s.version INTO v_state_version
      FROM sync_row_state s
     WHERE s.tenant_id = (v_old ->> 'tenant_id')::uuid
       AND s.table_name = p_table_name
       AND s.record_id = (CASE WHEN p_table_name = 'product_uom_profile' THEN v_old ->> 'product_id'
                               ELSE v_old ->> 'id' END)::uuid;
    IF (v_old ->> 'version')::bigint IS NOT DISTINCT FROM v_state_version THEN
      RETURN (v_old ->> 'version')::bigint;
    END IF;
  END IF;
)";

constexpr std::string_view kUpsertExecute = R"(
  EXECUTE format('INSERT INTO %I (%s) SELECT %s FROM jsonb_populate_record(NULL::%I, $1) AS r '
                 'ON CONFLICT (%s) DO UPDATE SET %s RETURNING version',
                 p_table_name, v_columns, v_select, p_table_name, v_conflict, v_updates)
    INTO v_version
    USING p_data;
  RETURN v_version;
END
$$;)";

// R6: a pushed row updates the stored row of its key only within the
// pushing tenant, as sync_delete_row deletes; an id another tenant's row
// holds is refused and nothing is written (the update took every column,
// tenant_id among them, so a push naming another tenant's id moved that
// row into the pushing tenant).
constexpr std::string_view kUpsertExecuteR6 = R"(
  EXECUTE format('INSERT INTO %I AS t (%s) SELECT %s FROM jsonb_populate_record(NULL::%I, $1) AS r '
                 'ON CONFLICT (%s) DO UPDATE SET %s WHERE t.tenant_id = EXCLUDED.tenant_id RETURNING version',
                 p_table_name, v_columns, v_select, p_table_name, v_conflict, v_updates)
    INTO v_version
    USING p_data;
  IF v_version IS NULL THEN
    RAISE EXCEPTION 'the record % of % belongs to another tenant', p_data ->> 'id', p_table_name
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN v_version;
END
$$;)";

constexpr std::string_view kDeleteDeclare =
    R"(CREATE OR REPLACE FUNCTION sync_delete_row(p_table_name TEXT, p_id UUID, p_tenant_id UUID) RETURNS BIGINT LANGUAGE plpgsql AS $$
DECLARE
  v_key TEXT;
  v_version BIGINT;
BEGIN)";

constexpr std::string_view kDeleteBody = R"(
  IF p_table_name = 'product_uom_profile' THEN
    v_key := 'product_id';
  ELSE
    v_key := 'id';
  END IF;
  EXECUTE format('UPDATE %I SET deleted_at = CURRENT_TIMESTAMP WHERE %I = $1 AND tenant_id = $2 RETURNING version',
                 p_table_name, v_key)
    INTO v_version
    USING p_id, p_tenant_id;
  RETURN v_version;
END
$$;)";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

std::string on_sync_table_change_full() {
  return join({kChangeHead, kFullTail});
}
std::string on_sync_table_change_thin() {
  return join({kChangeHead, kThinTail});
}
std::string sync_upsert_row_r1() {
  return join({kUpsertDeclare, kTableGuard, kListsR1, kConflictKey, kUpsertExecute});
}
std::string sync_upsert_row_r2() {
  return join({kUpsertDeclare, kTableGuard, kListsR2, kConflictKey, kUpsertExecute});
}
std::string sync_upsert_row_r3() {
  return join({kUpsertDeclare, kTableGuard, kListsR2, kConflictKey, kNoOpCheck, kUpsertExecute});
}
std::string sync_upsert_row_r4() {
  return join({kUpsertDeclare, kTableGuardR4, kListsR2, kAuditInsertOnly, kConflictKey, kNoOpCheck,
               kUpsertExecute});
}
std::string sync_upsert_row_r5() {
  return join({kUpsertDeclare, kTableGuardR4, kListsR5, kAuditStoredAnswer, kAuditInsertOnly,
               kConflictKey, kNoOpCheck, kUpsertExecute});
}
std::string sync_upsert_row_r6() {
  return join({kUpsertDeclare, kTableGuardR4, kListsR5, kAuditOwnerGuard, kAuditStoredAnswer,
               kAuditInsertOnly, kConflictKey, kNoOpCheck, kUpsertExecuteR6});
}
std::string sync_delete_row() {
  return join({kDeleteDeclare, kTableGuard, kDeleteBody});
}

}  // namespace ferrovane::migrations::shared
