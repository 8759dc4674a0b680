// The device's sync state (table device_sync_state, one row per tenant and
// device): the pull cursor, the recovery flag, the server's sync epoch, the
// last failure's code, the last successful cycle, the lock reason and the
// mark of a failed run of the points returns. Every
// write is an upsert of its own column, so the first write of any kind
// creates the row with cursor 0 and no write resets another column.
//
// Failures are domain::errors::ErrorKind (Internal) with the operation's
// prefix followed by the database text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::sync::state {

using domain::shared::Uuid;
using persistence::db::Executor;

// The current UTC time as RFC 3339 text with "+00:00" and the fewest fraction digits.
std::string sync_now_text();

struct SyncStatusState {
  std::optional<std::string> last_successful_sync_at;
  bool recovery_active = false;
  std::optional<std::string> last_sync_error_code;
};

std::int64_t read_sync_cursor(Executor& db, const Uuid& tenant, std::string_view device);
void write_sync_cursor(Executor& db, const Uuid& tenant, std::string_view device,
                       std::int64_t version);
SyncStatusState read_sync_status(Executor& db, const Uuid& tenant, std::string_view device);
std::optional<std::string> read_server_sync_epoch(Executor& db, const Uuid& tenant,
                                                  std::string_view device);
void write_server_sync_epoch(Executor& db, const Uuid& tenant, std::string_view device,
                             const std::string& epoch);
void write_sync_error_code(Executor& db, const Uuid& tenant, std::string_view device,
                           const std::optional<std::string>& code);
void write_last_successful_sync(Executor& db, const Uuid& tenant, std::string_view device,
                                const std::string& at);
// Whether the last run of the points returns after a pull failed
// (reconcile/points_returns.hpp); marked with the time, cleared to NULL.
bool read_points_returns_failed(Executor& db, const Uuid& tenant, std::string_view device);
void write_points_returns_failed(Executor& db, const Uuid& tenant, std::string_view device,
                                 bool failed);
std::optional<std::string> read_lock_reason(Executor& db, const Uuid& tenant,
                                            std::string_view device);

using Emit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

enum class LockReason { TenantSuspended, PasswordChanged };
// Stores the reason ("tenant_suspended" / "password_changed") and tells the
// front end with "session-locked" {"reason"}. "persist sync lock: {}" when
// the write fails (no event), "emit session-locked: {}" when the event fails.
void persist_lock_reason(Executor& db, const Emit& emit, const Uuid& tenant,
                         std::string_view device, LockReason reason);

}  // namespace ferrovane::desktop::sync::state
