/*
 * Turns a row read from sync_outbox into an item for the queue screen; the row comes by value, so
 * its strings can be moved instead of copied.
 */
#include "desktop/commands/sync/queue_item.hpp"

#include <utility>

namespace ferrovane::desktop::commands::sync::queue {

SyncQueueItem to_queue_item(QueueRow row) {
  SyncQueueItem item;
  item.id = std::move(row.id);
  item.table_name = std::move(row.table_name);
  item.operation = std::move(row.operation);
  item.record_reference = std::move(row.record_reference);
  item.status = std::move(row.status);
  item.attempts = row.attempts;
  // The row has no such field, so the shared constant fills it.
  item.max_attempts = kMaxAttempts;
  item.next_retry_at = std::move(row.next_retry_at);
  item.route = std::nullopt;
  item.last_error_code = std::move(row.last_error_code);
  item.last_error = std::move(row.last_error);
  return item;
}

}  // namespace ferrovane::desktop::commands::sync::queue
