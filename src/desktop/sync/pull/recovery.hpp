// Stale-client and lineage recovery, and the replay that ends it.
//
// When the server can no longer serve this device's cursor (410
// STALE_CLIENT) or reports another history (a changed sync epoch), the
// device sets its unsent changes aside in the recovery vault
// (sync_recovery_vault), clears the tenant's synchronised tables and
// document counters, and downloads everything again from version 0. While
// the recovery runs ("recovery_active" = 1), commands refuse to write.
//
// After the download the vault is replayed in outbox order: each change is
// written back over the downloaded data and queued again, in the step (the
// queue's step_id) it was queued in, so the rows of one write still go to
// the server together and are judged together. A vaulted update or
// delete whose base version is not the downloaded row's version is not
// written: someone else changed the record meanwhile, and the change goes to
// the recovery inbox (sync_recovery_inbox) for the user to settle, as does
// every other row whose replay fails. Such rows stay in the vault.
//
// Failures are thrown as domain::errors::ErrorKind with the texts below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::sync::pull {

// Moves the tenant's outbox into the vault, clears the tenant's synchronised
// tables and document_sequences, and sets cursor 0 and recovery_active 1
// (with `epoch` as the server sync epoch when given), all in one transaction
// with foreign keys off. The outbox is read inside that transaction once it
// holds the write lock, so no row recorded meanwhile is deleted uncopied.
// Internal "recovery ... failed: {}" on failure; nothing is changed then.
void start_recovery(persistence::db::Pool& pool, const domain::shared::Uuid& tenant,
                    std::string_view device, const std::optional<std::string>& epoch);

// One vault row as the replay reads it.
struct VaultEntry {
  std::string id;
  std::string table_name;
  std::string record_id;
  std::string action;
  std::optional<std::string> data_json;
  std::optional<std::int64_t> base_version;
  std::optional<std::string> step_id;
  std::optional<std::string> user_id;  // who made the change; none: the signed-in user
};

// Replays the tenant's vault, parks failures in the inbox, renumbers parked
// creates and clears recovery_active (also after failed rows). Conflict
// "SYNC_RECOVERY_REPLAY_FAILED" when rows were left in the vault.
void replay_recovery_vault(persistence::db::Pool& pool, const domain::shared::Uuid& tenant,
                           std::string_view device);

// One vault row: written back and queued again as `user`'s change (the user
// who made it), or nothing to do. Throws on a row that cannot be replayed;
// nothing of it is written then.
void replay_recovery_row(persistence::db::Pool& pool, const VaultEntry& entry,
                         const domain::shared::Uuid& tenant, const domain::shared::Uuid& device,
                         const domain::shared::Uuid& user, const domain::shared::Uuid& record);

// The vault snapshot with the table's key column (`key_column`: "id", or
// "product_id" for a unit profile), "tenant_id" and "version" set, as
// compact JSON text; Validation "recovery payload missing" / "recovery
// payload JSON invalid: {}" / "recovery payload must be an object".
std::string recovery_payload_object(const std::optional<std::string>& data_json,
                                    const domain::shared::Uuid& tenant,
                                    const std::string& record_id, std::int64_t version,
                                    std::string_view key_column = "id");

}  // namespace ferrovane::desktop::sync::pull
