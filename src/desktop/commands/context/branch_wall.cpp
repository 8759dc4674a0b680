#include "desktop/commands/context/branch_wall.hpp"

#include <optional>
#include <string>

#include "desktop/error/command_error.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::desktop::commands {

using domain::shared::Uuid;

namespace {

const BranchDocumentPlace& place_of(BranchDocument kind) {
  return kBranchDocuments.at(static_cast<std::size_t>(kind));
}

// The caller's branch: the frame's scope, else the profile's.
BranchScope caller_branch(const FrameRun& run) {
  if (run.scope) return run.scope;
  if (!run.profile_scope) return std::nullopt;
  const auto& scope = *run.profile_scope;
  if (!scope) throw error::internal(scope.error());
  return scope.value();
}

}  // namespace

void wall_stored_branch(const FrameRun& run, BranchDocument kind, const Uuid& id) {
  const auto branch = caller_branch(run);
  if (!branch) return;
  const auto& place = place_of(kind);
  persistence::db::Executor* db = run.reads;
  if (db == nullptr) db = run.state.db.get();
  if (db == nullptr) throw error::internal("database not available");
  std::string sql = "SELECT ";
  sql += place.column;
  sql += " AS first_branch, ";
  if (place.other_column.empty()) {
    sql += "NULL";
  } else {
    sql += place.other_column;
  }
  sql += " AS second_branch FROM ";
  sql += place.table;
  sql += " WHERE tenant_id = $1 AND id = $2";
  std::optional<persistence::db::Row> row;
  try {
    const auto b = db->backend();
    row = db->fetch_optional(sql, {persistence::db::uuid_value(b, run.context.tenant_id),
                                   persistence::db::uuid_value(b, id)});
  } catch (const persistence::db::Error& e) {
    throw error::internal(std::string("repository error: ") + e.what());
  }
  if (!row) return;
  for (const char* column : {"first_branch", "second_branch"}) {
    if (persistence::db::optional_uuid_column(*row, column) == branch) return;
  }
  if (auto refused = check_branch_access(branch, Uuid{})) throw *refused;
}

}  // namespace ferrovane::desktop::commands
