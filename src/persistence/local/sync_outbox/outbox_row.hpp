// One sync_outbox row as read back by the sync cycle and the queue commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/row.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::persistence::local::sync_outbox {

struct SyncOutboxRow {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid device_id;
  domain::shared::Uuid user_id;
  std::string table_name;
  domain::shared::Uuid record_id;
  OutboxAction action = OutboxAction::Create;
  std::int64_t base_version = 0;
  std::optional<std::string> data_json;
  OutboxStatus status = OutboxStatus::Pending;
  std::int32_t attempt_count = 0;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> last_error_code;
  std::optional<std::string> last_error_message;
  std::optional<std::string> server_data_json;
  std::string created_at;
  std::string updated_at;
  // The local write whose changes the row holds (see
  // desktop/sync/change_capture/capture.hpp); none for a row queued on its
  // own or before the column existed.
  std::optional<std::string> step_id;
  // For a record the workspace holds once (persistence/schema/
  // workspace_records.hpp): its editable columns as the change found them
  // (see OutboxChange::base_copy_json); none for a create, for other
  // records and for a row queued before the column existed.
  std::optional<std::string> base_copy_json;

  friend bool operator==(const SyncOutboxRow&, const SyncOutboxRow&) = default;
};

// Reads the columns by name in the order of the fields; the first failure
// ends the read: a missing or mistyped column is Internal with the database
// error's text, an id that is not a UUID Validation "invalid uuid in
// sync_outbox: " + the parser's text, an unknown action or status Validation
// "invalid outbox action: " / "invalid outbox status: " + the text.
SyncOutboxRow row_from_row(const db::Row& row);

// row_from_row over every row in order; the first failure is thrown and the
// rows read so far are dropped.
std::vector<SyncOutboxRow> rows_from_result(const std::vector<db::Row>& rows);

}  // namespace ferrovane::persistence::local::sync_outbox
