// One row of the sync-queue screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ferrovane::desktop::commands::sync::queue {

// The outbox gives a change up after this many failed attempts.
inline constexpr std::int64_t kMaxAttempts = 10;

// The queue row as read from sync_outbox.
struct QueueRow {
  std::string id;
  std::string table_name;
  std::string operation;
  std::string record_reference;
  std::string status;
  std::int64_t attempts = 0;
  std::optional<std::string> next_retry_at;
  std::optional<std::string> last_error_code;
  std::optional<std::string> last_error;
};

struct SyncQueueItem {
  std::string id;
  std::string table_name;
  std::string operation;
  std::string record_reference;
  std::string status;
  std::int64_t attempts = 0;
  std::int64_t max_attempts = kMaxAttempts;
  std::optional<std::string> next_retry_at;
  std::optional<std::string> route;  // always absent
  std::optional<std::string> last_error_code;
  std::optional<std::string> last_error;

  friend bool operator==(const SyncQueueItem&, const SyncQueueItem&) = default;
};

SyncQueueItem to_queue_item(QueueRow row);

}  // namespace ferrovane::desktop::commands::sync::queue
