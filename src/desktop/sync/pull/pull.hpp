// The pull phase: the server's changes after the device's cursor, page by
// page (POST v1/sync/pull, 5000 a page), each page applied in one
// transaction without the rows that still wait in the outbox, then the
// cursor moved on and "sync-progress" sent. After the last page the derived
// local data is reconciled (stock snapshots, document-number counters and
// parked local creates); a failure there is logged and kept for the sync
// status, never a failure of the pull.
//
// A 410 STALE_CLIENT answer, or a server sync epoch other than the stored
// one, starts a recovery (recovery.hpp) at most once per call: the unsent
// changes go to the vault, the tenant's data is cleared and the download
// starts again from 0; a second such answer in the same call ends it with a
// Conflict "... — recovery required". A pull that begins with recovery
// active and cursor 0 starts the recovery again; one that completes its
// download and reconciliation with recovery active replays the vault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/sync/cycle/context.hpp"

namespace ferrovane::desktop::sync::pull {

inline constexpr std::string_view kPullLogTarget = "desktop_app_lib::sync::pull";
inline constexpr std::int64_t kPullPageLimit = 5000;

// Throws domain::errors::ErrorKind.
void pull_changes(SyncContext& ctx, const SyncSession& session);

// The server's current row of one record (its data with "version" set),
// read from the changes after `since` page by page until the record
// appears, the device's cursor left alone; a record the server holds
// deleted comes with its deletion time. None when the server holds nothing
// of it: `since` is then read again from 0, and a cursor the server no
// longer replays is read from 0 as well. Throws domain::errors::ErrorKind
// (Transient when the server cannot be reached).
std::optional<nlohmann::json> fetch_server_row(SyncContext& ctx, const SyncSession& session,
                                               const std::string& table, const std::string& id,
                                               std::int64_t since);

// The integer "version" of an outbox row's JSON snapshot; none when the text
// is absent, not JSON, not an object or has no 64-bit integer "version".
std::optional<std::int64_t> read_change_version(const std::optional<std::string>& data_json);

// The first 512 characters of a body, with "…" after a longer one.
std::string body_snippet(const std::string& body);

}  // namespace ferrovane::desktop::sync::pull
