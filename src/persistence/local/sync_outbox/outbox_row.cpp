/*
 * Turns rows of the sync_outbox table into typed SyncOutboxRow values, one at a time or a whole
 * result in order. The small helpers each read one column and fail in one of two ways: a db::Error
 * when the column can't be read or its number doesn't fit, an AppError when its text doesn't
 * parse. row_from_row calls them field by field and turns the first kind into an internal
 * AppError, so both reach the caller as AppError.
 */
#include "persistence/local/sync_outbox/outbox_row.hpp"

#include <limits>

#include "persistence/db/error.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

domain::shared::Uuid outbox_uuid_column(const db::Row& row, std::string_view column) {
  auto id = domain::shared::Uuid::parse(row.text(column));
  if (!id) throw AppError::validation("invalid uuid in sync_outbox: " + id.error());
  return id.value();
}

// The range is checked on the 64-bit value before the cast, which would otherwise change the
// number silently: 2147483648 throws here instead of becoming -2147483648.
std::int32_t i32_column(const db::Row& row, std::string_view column) {
  const std::int64_t v = row.i64(column);
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    throw db::Error::query("value " + std::to_string(v) + " of column " + std::string(column) +
                           " is out of range for a 32-bit integer");
  }
  return static_cast<std::int32_t>(v);
}

// NULL reads as absent; a column the row lacks is still an error.
std::optional<std::string> optional_text_column(const db::Row& row, std::string_view column) {
  if (row.is_null(column)) return std::nullopt;
  return row.text(column);
}

}  // namespace

SyncOutboxRow row_from_row(const db::Row& row) {
  try {
    SyncOutboxRow out;
    out.id = outbox_uuid_column(row, "id");
    out.tenant_id = outbox_uuid_column(row, "tenant_id");
    out.device_id = outbox_uuid_column(row, "device_id");
    out.user_id = outbox_uuid_column(row, "user_id");
    out.table_name = row.text("table_name");
    out.record_id = outbox_uuid_column(row, "record_id");
    auto action = parse_action(row.text("action"));
    if (!action) throw AppError::validation(action.error());
    out.action = action.value();
    out.base_version = row.i64("base_version");
    out.data_json = optional_text_column(row, "data_json");
    auto status = parse_status(row.text("status"));
    if (!status) throw AppError::validation(status.error());
    out.status = status.value();
    out.attempt_count = i32_column(row, "attempt_count");
    out.next_attempt_at = optional_text_column(row, "next_attempt_at");
    out.last_error_code = optional_text_column(row, "last_error_code");
    out.last_error_message = optional_text_column(row, "last_error_message");
    out.server_data_json = optional_text_column(row, "server_data_json");
    out.created_at = row.text("created_at");
    out.updated_at = row.text("updated_at");
    // Read where selected: older statements list the columns they need.
    if (row.has_column("step_id")) out.step_id = optional_text_column(row, "step_id");
    // When the statement didn't select the column the field stays empty, just as for a stored
    // NULL, so a caller can't tell the two apart.
    if (row.has_column("base_copy_json"))
      out.base_copy_json = optional_text_column(row, "base_copy_json");
    return out;
  } catch (const db::Error& e) {
    // The validation errors thrown above aren't db::Error, so they pass this handler with their
    // own kind and text.
    throw AppError::internal(e.what());
  }
}

std::vector<SyncOutboxRow> rows_from_result(const std::vector<db::Row>& rows) {
  std::vector<SyncOutboxRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row_from_row(row));
  return out;
}

}  // namespace ferrovane::persistence::local::sync_outbox
