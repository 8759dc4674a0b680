// The server's sync state tables (created on both back ends; only the server
// maintains them) and the stored replies of workspace-provisioning requests.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0014 {
namespace {

// Creates three sync tables and a table of stored replies, in one variant per back end.
// tenant_sync_state holds one row per tenant, sync_row_state one row per tenant, table and record,
// and sync_changes the numbered changes of a tenant. The unique index on (tenant_id, version)
// stops two changes of one tenant from sharing a number, while different tenants may use the same
// one. The unique index on sync_row_state is also the conflict target of the snapshot taken in
// m0015, which cannot run without it.
constexpr std::string_view kStateTablesPg = R"(
CREATE TABLE IF NOT EXISTS "tenant_sync_state" (
  "tenant_id" uuid NOT NULL PRIMARY KEY,
  "head_version" bigint NOT NULL DEFAULT 0,
  "min_replayable_version" bigint NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS "sync_row_state" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid NOT NULL,
  "version" bigint NOT NULL,
  "row_data" json NOT NULL,
  "deleted_at" timestamp with time zone NULL
);
CREATE UNIQUE INDEX "uq_sync_row_state_tenant_table_record" ON "sync_row_state" ("tenant_id", "table_name", "record_id");
CREATE TABLE IF NOT EXISTS "sync_changes" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "version" bigint NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid NOT NULL,
  "action" varchar(20) NOT NULL,
  "payload" json NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX "uq_sync_changes_tenant_version" ON "sync_changes" ("tenant_id", "version");
CREATE INDEX "idx_sync_changes_tenant_version_order" ON "sync_changes" ("tenant_id", "version");
)";

// Type names such as uuid_text and json_text are not built into SQLite, which accepts them as
// declared and gives the columns text affinity because the names contain "text". Renaming one
// without that part could change how its values are stored.
constexpr std::string_view kStateTablesSqlite = R"(
CREATE TABLE IF NOT EXISTS "tenant_sync_state" (
  "tenant_id" uuid_text NOT NULL PRIMARY KEY,
  "head_version" bigint NOT NULL DEFAULT 0,
  "min_replayable_version" bigint NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS "sync_row_state" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid_text NOT NULL,
  "version" bigint NOT NULL,
  "row_data" json_text NOT NULL,
  "deleted_at" timestamp_with_timezone_text NULL
);
CREATE UNIQUE INDEX "uq_sync_row_state_tenant_table_record" ON "sync_row_state" ("tenant_id", "table_name", "record_id");
CREATE TABLE IF NOT EXISTS "sync_changes" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "version" bigint NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid_text NOT NULL,
  "action" varchar(20) NOT NULL,
  "payload" json_text NULL,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX "uq_sync_changes_tenant_version" ON "sync_changes" ("tenant_id", "version");
CREATE INDEX "idx_sync_changes_tenant_version_order" ON "sync_changes" ("tenant_id", "version");
)";

// The primary key allows one stored reply per key, so a second insert with the same key is
// refused. The key stands alone, with no tenant beside it, and therefore has to be unique across
// the whole database.
constexpr std::string_view kProvisionPg =
    "CREATE TABLE IF NOT EXISTS provision_idempotency (key VARCHAR(80) PRIMARY KEY, body_json TEXT "
    "NOT NULL, "
    "created_at TIMESTAMPTZ NOT NULL DEFAULT NOW())";
constexpr std::string_view kProvisionSqlite =
    "CREATE TABLE IF NOT EXISTS provision_idempotency (key TEXT PRIMARY KEY NOT NULL, body_json "
    "TEXT NOT NULL, "
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)";

// These tables declare no foreign keys, so the two steps do not depend on each other.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kStateTablesPg, kStateTablesSqlite);
  steps::per_backend(ctx, kProvisionPg, kProvisionSqlite);
}

void down(MigrationContext& ctx) {
  steps::common(ctx, "DROP TABLE IF EXISTS provision_idempotency");
  // These drops have no IF EXISTS, so the step fails if one of the three tables is absent.
  steps::common(
      ctx,
      R"(DROP TABLE "sync_changes"; DROP TABLE "sync_row_state"; DROP TABLE "tenant_sync_state";)");
}

}  // namespace
}  // namespace m0014

std::unique_ptr<const SchemaMigration> make_m0014_sync_engine() {
  return make_migration("m0014_sync_engine", m0014::up, m0014::down);
}

}  // namespace ferrovane::migrations::shared
