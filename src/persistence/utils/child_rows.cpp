/*
 * Soft-deletes the live children of one parent whose ids are absent from the caller's keep set,
 * reading all candidate ids first and then updating them one by one on the same executor.
 */
#include "persistence/utils/child_rows.hpp"

#include <string>

#include "persistence/db/error.hpp"

namespace ferrovane::persistence::utils::detail {

void soft_delete_missing_children(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                  const domain::shared::Uuid& parent_id,
                                  const std::unordered_set<domain::shared::Uuid>& keep,
                                  domain::shared::Timestamp now, const ChildTable& table) {
  const auto backend = tx.backend();
  const std::string select = "SELECT id FROM " + std::string(table.table) +
                             " WHERE tenant_id = $1 AND " + std::string(table.parent_column) +
                             " = $2 AND deleted_at IS NULL";
  const auto rows = tx.fetch_all(
      select, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, parent_id)});

  const std::string remove = "UPDATE " + std::string(table.table) +
                             " SET deleted_at = $3, version = version + 1, updated_at = $3"
                             " WHERE tenant_id = $1 AND id = $2";
  // Bound once as $3, so every row removed by this call carries one instant in both deleted_at and
  // updated_at.
  const db::Value stamp = db::timestamp_value(backend, now.to_sys_time());
  for (const auto& row : rows) {
    domain::shared::Uuid id;
    try {
      id = db::uuid_column(row, "id");
    } catch (const db::Error&) {
      continue;  // an unreadable id is neither kept nor deleted
    }
    // With A, B and C stored and A, C and D kept, only B is updated; D has no stored row here. An
    // empty keep set removes every live child whose id reads.
    if (keep.contains(id)) continue;
    tx.execute(remove, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, id), stamp});
  }
}

}  // namespace ferrovane::persistence::utils::detail
