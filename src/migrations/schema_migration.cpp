/*
 * Chooses SQL by the context's back end alone and passes it to run_script, whose failures go up
 * unchanged. Nothing here reads the database, so the runner's dry run takes the same branches as
 * the real SQLite run.
 */
#include "migrations/schema_migration.hpp"

namespace ferrovane::migrations::steps {

void postgres_only(MigrationContext& ctx, std::string_view pg) {
  if (ctx.backend() == BackendKind::Postgres) ctx.run_script(pg);
}

void per_backend(MigrationContext& ctx, std::string_view pg, std::string_view sqlite,
                 std::string_view unsupported_text) {
  switch (ctx.backend()) {
    case BackendKind::Postgres:
      ctx.run_script(pg);
      return;
    case BackendKind::Sqlite:
      ctx.run_script(sqlite);
      return;
    case BackendKind::MySql:
      // Leaves the switch for the throw below, so no script has run when the error is raised.
      break;
  }
  throw MigrationError(std::string(unsupported_text));
}

void common(MigrationContext& ctx, std::string_view sql) {
  ctx.run_script(sql);
}

void with_postgres_preamble(MigrationContext& ctx, std::string_view preamble,
                            std::string_view sql) {
  if (ctx.backend() == BackendKind::Postgres) ctx.run_script(preamble);
  ctx.run_script(sql);
}

}  // namespace ferrovane::migrations::steps
