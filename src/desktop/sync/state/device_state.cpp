/*
 * Reads and writes single columns of a device's row in device_sync_state. Most writers go through
 * upsert_column, which creates the row if needed and leaves the other columns alone; the cursor
 * has its own statement. The readers treat a missing row like a fresh device and return zero,
 * false or none. The functions work on the Executor they are given and begin no transaction, so a
 * caller who needs several columns to change together must provide one.
 */
#include "desktop/sync/state/device_state.hpp"

#include "domain/errors/error_kind.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::desktop::sync::state {

namespace db = persistence::db;
using domain::errors::ErrorKind;

namespace {

db::Value tenant_text(const Uuid& tenant) {
  return db::Value::text(tenant.to_string());
}

// INSERT ... ON CONFLICT DO UPDATE of one column (and updated_at).
void upsert_column(Executor& db, const Uuid& tenant, std::string_view device,
                   std::string_view column, db::Value value, const char* failure) {
  // The column name becomes part of the SQL text and cannot be bound, so callers must pass a fixed
  // name, as the ones below do, and not outside input.
  const std::string c(column);
  try {
    // The cursor value 0 is used for a new row only; on conflict it is not in the SET list, so a
    // cursor already at 500 stays there when, say, an error code is written.
    db.execute(
        "INSERT INTO device_sync_state (tenant_id, device_id, last_pulled_version, "
        "updated_at, " +
            c + ") VALUES ($1, $2, 0, $3, $4) ON CONFLICT(tenant_id, device_id) DO UPDATE SET " +
            c + " = excluded." + c + ", updated_at = excluded.updated_at",
        {tenant_text(tenant), db::Value::text(std::string(device)),
         db::Value::text(sync_now_text()), std::move(value)});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string(failure) + e.what());
  }
}

}  // namespace

// Takes the wall clock, so a later call can return an earlier time if the system clock is set
// back.
std::string sync_now_text() {
  return domain::shared::Timestamp::from_sys_time(std::chrono::system_clock::now()).to_rfc3339();
}

std::int64_t read_sync_cursor(Executor& db, const Uuid& tenant, std::string_view device) {
  try {
    const auto row = db.fetch_optional(
        "SELECT last_pulled_version FROM device_sync_state WHERE tenant_id = $1 AND device_id = $2",
        {tenant_text(tenant), db::Value::text(std::string(device))});
    // No row reads as 0, the same cursor that upsert_column gives a new row, so callers need not
    // tell the two cases apart.
    return row ? row->i64("last_pulled_version") : 0;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("read sync cursor: ") + e.what());
  }
}

// upsert_column cannot serve here, since its insert already names last_pulled_version and the
// column would appear twice. The version is stored as given, even when it is lower than the one
// held.
void write_sync_cursor(Executor& db, const Uuid& tenant, std::string_view device,
                       std::int64_t version) {
  try {
    db.execute(
        "INSERT INTO device_sync_state (tenant_id, device_id, last_pulled_version, updated_at) "
        "VALUES ($1, $2, $3, $4) ON CONFLICT(tenant_id, device_id) DO UPDATE SET "
        "last_pulled_version = excluded.last_pulled_version, updated_at = excluded.updated_at",
        {tenant_text(tenant), db::Value::text(std::string(device)), db::Value::i64(version),
         db::Value::text(sync_now_text())});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("write sync cursor: ") + e.what());
  }
}

SyncStatusState read_sync_status(Executor& db, const Uuid& tenant, std::string_view device) {
  try {
    const auto row = db.fetch_optional(
        "SELECT last_successful_sync_at, recovery_active, last_sync_error_code FROM "
        "device_sync_state WHERE tenant_id = $1 AND device_id = $2",
        {tenant_text(tenant), db::Value::text(std::string(device))});
    // A device without a row has never synced: no time, no recovery, no error code.
    if (!row) return {};
    return SyncStatusState{row->optional_text("last_successful_sync_at"),
                           row->i64("recovery_active") == 1,
                           row->optional_text("last_sync_error_code")};
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("read sync status state: ") + e.what());
  }
}

std::optional<std::string> read_server_sync_epoch(Executor& db, const Uuid& tenant,
                                                  std::string_view device) {
  try {
    const auto row = db.fetch_optional(
        "SELECT server_sync_epoch FROM device_sync_state WHERE tenant_id = $1 AND device_id = $2",
        {tenant_text(tenant), db::Value::text(std::string(device))});
    // None covers both a missing row and a row whose epoch is still NULL, for instance one first
    // created by a cursor write.
    return row ? row->optional_text("server_sync_epoch") : std::nullopt;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("read server sync epoch: ") + e.what());
  }
}

void write_server_sync_epoch(Executor& db, const Uuid& tenant, std::string_view device,
                             const std::string& epoch) {
  upsert_column(db, tenant, device, "server_sync_epoch", db::Value::text(epoch),
                "write server sync epoch: ");
}

// Passing none stores NULL and so clears the last error. A successful sync does not do this by
// itself, as write_last_successful_sync changes only its own column and updated_at.
void write_sync_error_code(Executor& db, const Uuid& tenant, std::string_view device,
                           const std::optional<std::string>& code) {
  upsert_column(db, tenant, device, "last_sync_error_code",
                code ? db::Value::text(*code) : db::Value::null(), "write sync error code: ");
}

// The caller supplies the time and it is stored unchanged; only updated_at is taken from the clock
// here.
void write_last_successful_sync(Executor& db, const Uuid& tenant, std::string_view device,
                                const std::string& at) {
  upsert_column(db, tenant, device, "last_successful_sync_at", db::Value::text(at),
                "write last successful sync time: ");
}

bool read_points_returns_failed(Executor& db, const Uuid& tenant, std::string_view device) {
  try {
    const auto row = db.fetch_optional(
        "SELECT points_returns_failed_at FROM device_sync_state WHERE tenant_id = $1 AND "
        "device_id = $2",
        {tenant_text(tenant), db::Value::text(std::string(device))});
    // Any time in the column means failed. The time itself is not returned, and a missing row
    // counts as not failed.
    return row && !row->is_null("points_returns_failed_at");
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("read points returns mark: ") + e.what());
  }
}

// A repeated failure replaces the time with the newer one, and false sets the column back to NULL,
// which is what the reader tests for.
void write_points_returns_failed(Executor& db, const Uuid& tenant, std::string_view device,
                                 bool failed) {
  upsert_column(db, tenant, device, "points_returns_failed_at",
                failed ? db::Value::text(sync_now_text()) : db::Value::null(),
                "write points returns mark: ");
}

// Returns the stored text, not a LockReason, so callers compare with the two strings written by
// persist_lock_reason. None means that no lock is recorded.
std::optional<std::string> read_lock_reason(Executor& db, const Uuid& tenant,
                                            std::string_view device) {
  const auto row = db.fetch_optional(
      "SELECT lock_reason FROM device_sync_state WHERE tenant_id = $1 AND device_id = $2",
      {tenant_text(tenant), db::Value::text(std::string(device))});
  return row ? row->optional_text("lock_reason") : std::nullopt;
}

void persist_lock_reason(Executor& db, const Emit& emit, const Uuid& tenant,
                         std::string_view device, LockReason reason) {
  // These strings are both stored and sent to the front end, so changing one affects rows already
  // written as well as the receiver of the event.
  const std::string text =
      reason == LockReason::PasswordChanged ? "password_changed" : "tenant_suspended";
  // The write comes before the event, so the front end never hears of a lock that failed to be
  // stored. If the event then fails, the write is not undone here.
  upsert_column(db, tenant, device, "lock_reason", db::Value::text(text), "persist sync lock: ");
  try {
    // An empty Emit is allowed and skips the event; calling an empty std::function would throw.
    if (emit) emit("session-locked", nlohmann::json{{"reason", text}});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("emit session-locked: ") + e.what());
  }
}

}  // namespace ferrovane::desktop::sync::state
