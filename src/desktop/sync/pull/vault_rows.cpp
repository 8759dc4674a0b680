/*
 * Converts vault query rows to RecoveryVaultRow values, all or nothing: a failed read discards the
 * rows decoded so far and returns an error instead of a partial list.
 */
#include "desktop/sync/pull/vault_rows.hpp"

#include "persistence/db/error.hpp"

namespace ferrovane::desktop::sync::pull {

domain::shared::Result<std::vector<RecoveryVaultRow>> decode_vault_rows(
    const std::vector<persistence::db::Row>& rows) {
  std::vector<RecoveryVaultRow> out;
  out.reserve(rows.size());
  try {
    for (const auto& row : rows) {
      RecoveryVaultRow v;
      v.id = row.text("id");
      v.tenant_id = row.text("tenant_id");
      v.table_name = row.text("table_name");
      v.record_id = row.text("record_id");
      v.action = row.text("action");
      v.base_version = row.i64("base_version");
      v.data_json = row.optional_text("data_json");
      v.created_at = row.text("created_at");
      // Rows selected without this column leave the field empty instead of failing the whole
      // reading.
      if (row.has_column("step_id")) v.step_id = row.optional_text("step_id");
      if (row.has_column("user_id")) v.user_id = row.optional_text("user_id");
      out.push_back(std::move(v));
    }
  } catch (const persistence::db::Error& e) {
    // Only database errors become a failed Result; other exceptions pass through to the caller.
    return domain::shared::fail("recovery row decode failed: " + std::string(e.what()));
  }
  return out;
}

}  // namespace ferrovane::desktop::sync::pull
