// The server's change log is no longer read nor written: it goes. PostgreSQL only;
// the desktop's copy of the table stays.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0051 {
namespace {

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, "SET LOCAL lock_timeout = '5s'");
  steps::postgres_only(ctx, "DROP TABLE IF EXISTS sync_changes");
}

void down(MigrationContext& ctx) {
  // The table comes back empty, before m0050_sync_thin_state's down refills it.
  steps::postgres_only(ctx, R"(CREATE TABLE IF NOT EXISTS "sync_changes" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "version" bigint NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid NOT NULL,
  "action" varchar(20) NOT NULL,
  "payload" json NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))");
  steps::postgres_only(
      ctx,
      R"(CREATE UNIQUE INDEX "uq_sync_changes_tenant_version" ON "sync_changes" ("tenant_id", "version"))");
}

}  // namespace
}  // namespace m0051

std::unique_ptr<const SchemaMigration> make_m0051_drop_sync_changes() {
  return make_migration("m0051_drop_sync_changes", m0051::up, m0051::down);
}

}  // namespace ferrovane::migrations::shared
