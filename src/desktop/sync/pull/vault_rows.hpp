// Rows of the recovery vault read back by the stale-client recovery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/result.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::desktop::sync::pull {

struct RecoveryVaultRow {
  std::string id;
  std::string tenant_id;
  std::string table_name;
  std::string record_id;
  std::string action;
  std::int64_t base_version = 0;
  std::optional<std::string> data_json;
  std::string created_at;
  std::optional<std::string> step_id;  // the queue's step of the change; none before steps
  std::optional<std::string> user_id;  // the user who made it; none before users were kept

  friend bool operator==(const RecoveryVaultRow&, const RecoveryVaultRow&) = default;
};

// Reads id, tenant_id, table_name, record_id, action (texts), base_version
// (64-bit integer), data_json (text or NULL), created_at (text) and, where
// the rows have the columns, step_id and user_id (text or NULL) of every row. The first column that
// cannot be read ends the whole reading with "recovery row decode failed: " + the column error.
domain::shared::Result<std::vector<RecoveryVaultRow>> decode_vault_rows(
    const std::vector<persistence::db::Row>& rows);

}  // namespace ferrovane::desktop::sync::pull
