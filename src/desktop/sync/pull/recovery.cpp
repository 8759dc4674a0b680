/*
 * Carries a tenant's unsent changes across a full fresh download. Starting a recovery copies the
 * outbox into a vault table, deletes the tenant's synchronised rows and sets the pull cursor back
 * to 0, all in one transaction. Once the pull has downloaded and reconciled everything, the replay
 * takes the vault rows in the order the changes were made, writes each over the downloaded data
 * and queues it again. A replayed row leaves the vault, while a failed one stays there and also
 * gets an item in the recovery inbox. The two halves are joined by recovery_active in
 * device_sync_state, which the start sets and the end of the replay clears.
 */
#include "desktop/sync/pull/recovery.hpp"

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/logging/events.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/pull/vault_rows.hpp"
#include "desktop/sync/reconcile/sequence_reconcile.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/workspace_records.hpp"

namespace ferrovane::desktop::sync::pull {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace so = persistence::local::sync_outbox;
using domain::errors::ErrorKind;
using domain::shared::Uuid;
using nlohmann::json;

namespace {

// Puts the name of the failed step before the cause's own text, so that a database error reaches
// the caller as an internal ErrorKind.
ErrorKind internal(std::string_view prefix, const std::exception& e) {
  return ErrorKind::internal(std::string(prefix) + e.what());
}

// Texts of one FK-off write: acquire, pragma, begin, commit, and the log
// line of a failed pragma restore.
struct FkOffTexts {
  std::string_view acquire;
  std::string_view disable;
  std::string_view begin;
  std::string_view commit;
  std::string_view restore_log;
  // The clearing of a tenant logs under the pull's target, the writes of single replayed rows
  // under that of apply.
  std::string_view log_target;
};

// Runs `body` in one transaction on a connection of its own with foreign
// keys off; enforcement is switched on again on every outcome before the
// connection goes back (a connection that refuses is not reused).
void with_foreign_keys_off(db::Pool& pool, const FkOffTexts& texts, db::TransactionMode mode,
                           const std::function<void(db::Executor&)>& body) {
  std::optional<db::PooledConnection> conn;
  try {
    conn.emplace(pool.acquire());
  } catch (const std::exception& e) {
    throw internal(texts.acquire, e);
  }
  try {
    conn->execute("PRAGMA foreign_keys = OFF");
  } catch (const std::exception& e) {
    throw internal(texts.disable, e);
  }
  std::optional<ErrorKind> failure;
  {
    std::optional<db::Transaction> tx;
    try {
      tx.emplace(static_cast<db::Connection&>(*conn), mode);
    } catch (const std::exception& e) {
      failure = internal(texts.begin, e);
    }
    if (tx) {
      try {
        body(*tx);
        try {
          tx->commit();
        } catch (const std::exception& e) {
          // Caught by the ErrorKind handler just below, which keeps the kind and text as they are.
          // A conflict or validation error thrown by the body passes through the same way and is
          // not turned into an internal one.
          throw internal(texts.commit, e);
        }
      } catch (const ErrorKind& e) {
        failure = e;
      } catch (const std::exception& e) {
        failure = ErrorKind::internal(e.what());
      }
    }
  }  // an uncommitted transaction rolls back here
  try {
    conn->execute("PRAGMA foreign_keys = ON");
  } catch (const std::exception& e) {
    // Logged and not thrown: the transaction is already committed or rolled back by now, and its
    // outcome is what the caller must hear.
    lg::write(lg::Level::error, texts.log_target, texts.restore_log, {{"error", e.what()}});
    conn->discard();
  }
  conn.reset();
  if (failure) throw *failure;
}

// The synchronised tables children first, then the document counters.
std::vector<std::string_view> deletion_order() {
  std::vector<std::string_view> order(so::kSyncedTables.rbegin(), so::kSyncedTables.rend());
  // The counters are cleared as well, since they may not fit the numbers of the new download. The
  // pull reconciles them against the downloaded documents after its last page.
  order.emplace_back("document_sequences");
  return order;
}

// The version of the tenant's local row of a synchronised table; none
// without the row.
std::optional<std::int64_t> local_version(db::Executor& db, const std::string& table,
                                          const Uuid& tenant, const std::string& record) {
  std::optional<db::Row> row;
  try {
    // The table name becomes part of the SQL text, so both callers check is_sync_table first. Rows
    // marked as deleted are not filtered out: a record the download brought as deleted still
    // counts as present and gives its version.
    row = db.fetch_optional("SELECT version FROM " + quote_ident(table) +
                                " WHERE tenant_id = $1 AND " + std::string(sync_key_column(table)) +
                                " = $2 LIMIT 1",
                            {db::Value::text(tenant.to_string()), db::Value::text(record)});
  } catch (const std::exception& e) {
    throw internal("recovery local row read failed: ", e);
  }
  if (!row) return std::nullopt;
  return row->i64("version");
}

// A live row of another id holds `number` in the table's number column.
bool number_taken(db::Executor& db, std::string_view table, std::string_view column,
                  const Uuid& tenant, const std::string& number, const std::string& record) {
  try {
    // EXISTS gives one row holding 0 or 1, so fetch_one also works for a free number. The record's
    // own id is left out, and a deleted document no longer holds its number.
    const auto row = db.fetch_one(
        "SELECT EXISTS (SELECT 1 FROM " + quote_ident(table) + " WHERE tenant_id = $1 AND " +
            quote_ident(column) + " = $2 AND id <> $3 AND deleted_at IS NULL) AS taken",
        {db::Value::text(tenant.to_string()), db::Value::text(number), db::Value::text(record)});
    return row.i64("taken") != 0;
  } catch (const std::exception& e) {
    throw internal("recovery number check failed: ", e);
  }
}

// Puts a vault row that could not be replayed into the recovery inbox (its
// id is the vault row's, so a later failure of the same row refreshes the
// item and makes it pending again). A failure here is logged only: the
// vault row stays either way.
void park_in_inbox(db::Pool& pool, const Uuid& tenant, const VaultEntry& entry,
                   const std::string& error) {
  try {
    std::int64_t version = 0;
    // Without a known table no version can be looked up, yet the row must still reach the inbox,
    // so it is stored with version 0.
    if (is_sync_table(entry.table_name)) {
      try {
        version = local_version(pool, entry.table_name, tenant, entry.record_id).value_or(0);
      } catch (const ErrorKind&) {  // NOLINT(bugprone-empty-catch): the item keeps version 0
      }
    }
    // On a repeated failure created_at is left alone, so the item keeps the time it was first
    // parked while its version, action and data are renewed.
    pool.execute(
        "INSERT INTO sync_recovery_inbox (id, tenant_id, table_name, record_id, version, action, "
        "data_json, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (id) DO "
        "UPDATE SET version = excluded.version, action = excluded.action, data_json = "
        "excluded.data_json, applied_at = NULL, skipped_at = NULL",
        {db::Value::text(entry.id), db::Value::text(tenant.to_string()),
         db::Value::text(entry.table_name), db::Value::text(entry.record_id),
         db::Value::i64(version), db::Value::text(entry.action),
         entry.data_json ? db::Value::text(*entry.data_json) : db::Value::null(),
         db::Value::text(state::sync_now_text())});
    lg::write(lg::Level::warn, kPullLogTarget, "recovery: vault row parked in the recovery inbox",
              {{"table", entry.table_name}, {"record_id", entry.record_id}, {"error", error}});
  } catch (const std::exception& e) {
    lg::write(lg::Level::error, kPullLogTarget, "recovery: inbox write failed",
              {{"table", entry.table_name}, {"record_id", entry.record_id}, {"error", e.what()}});
  }
}

// Called once a row needs no further replay. It is a statement of its own after the replay, so a
// stop between the two leaves the row in the vault to be taken again.
void delete_vault_row(db::Pool& pool, const std::string& id) {
  try {
    pool.execute("DELETE FROM sync_recovery_vault WHERE id = $1", {db::Value::text(id)});
  } catch (const std::exception& e) {
    throw internal("recovery vault cleanup failed: ", e);
  }
}

// Finds the user who stands in for vault rows that name no maker. It is read before the first row
// is replayed, so a missing profile or an invalid id ends the replay with the vault untouched.
Uuid read_replay_user(db::Pool& pool, std::string_view device) {
  std::optional<db::Row> row;
  try {
    row = pool.fetch_optional("SELECT user_id FROM user_profile_cache WHERE device_id = $1",
                              {db::Value::text(std::string(device))});
  } catch (const std::exception& e) {
    throw internal("recovery user cache read failed: ", e);
  }
  if (!row) throw ErrorKind::internal("recovery user cache row missing");
  std::string text;
  try {
    text = row->text("user_id");
  } catch (const std::exception& e) {
    throw internal("recovery user cache read failed: ", e);
  }
  const auto user = Uuid::parse(text);
  if (!user) throw ErrorKind::internal("recovery user id invalid: " + user.error());
  return user.value();
}

// The replay of the rows; the count of rows left in the vault.
std::uint64_t replay_rows(db::Pool& pool, const Uuid& tenant, std::string_view device) {
  std::vector<db::Row> rows;
  try {
    // The time of the original change comes first, so that a create made at 10:00 is replayed
    // before the update of 10:05 that builds on it. The time a row was set aside, and then its id,
    // only break ties.
    rows = pool.fetch_all(
        "SELECT id, table_name, record_id, action, data_json, base_version, step_id, user_id "
        "FROM sync_recovery_vault WHERE tenant_id = $1 ORDER BY original_created_at, created_at, "
        "id",
        {db::Value::text(tenant.to_string())});
  } catch (const std::exception& e) {
    throw internal("recovery vault read failed: ", e);
  }
  const Uuid user = read_replay_user(pool, device);
  const auto device_id = Uuid::parse(device);
  if (!device_id) throw ErrorKind::internal("recovery device id invalid: " + device_id.error());

  std::uint64_t failures = 0;
  for (const auto& row : rows) {
    VaultEntry entry;
    // A row that cannot be decoded ends the whole replay instead of being parked. Rows handled
    // before it are already settled; this one and those after it stay in the vault.
    try {
      entry.id = row.text("id");
      entry.table_name = row.text("table_name");
      entry.record_id = row.text("record_id");
      entry.action = row.text("action");
      entry.data_json = row.optional_text("data_json");
      entry.base_version = row.optional_i64("base_version");
      entry.step_id = row.optional_text("step_id");
      entry.user_id = row.optional_text("user_id");
    } catch (const std::exception& e) {
      throw internal("recovery row decode failed: ", e);
    }
    // Changes of these tables are not queued for upload, so the row is dropped for good and not
    // counted as a failure.
    if (so::is_pull_only_table(entry.table_name)) {
      lg::write(lg::Level::warn, kPullLogTarget, "recovery skipped pull-only vault row",
                {{"table", entry.table_name}, {"record_id", entry.record_id}});
      delete_vault_row(pool, entry.id);
      continue;
    }
    // The queue entry needs the id as a Uuid, so a malformed one cannot be replayed. It is parked
    // with the text it has.
    const auto record = Uuid::parse(entry.record_id);
    if (!record) {
      lg::write(lg::Level::warn, kPullLogTarget, "recovery skipped invalid vault record id",
                {{"table", entry.table_name}, {"error", record.error()}});
      ++failures;
      park_in_inbox(pool, tenant, entry, record.error());
      continue;
    }
    // Queued again as the change of the user who made it, so that on a PC
    // users share it still waits for him; a row set aside before the vault
    // kept users is the signed-in user's.
    Uuid maker = user;
    // A kept user id that does not parse falls back to the signed-in user and does not fail the
    // row.
    if (entry.user_id)
      if (const auto kept = Uuid::parse(*entry.user_id)) maker = kept.value();
    // An ErrorKind concerns this row alone and the loop goes on to the next. Another exception is
    // not caught here and ends the replay in replay_recovery_vault.
    try {
      replay_recovery_row(pool, entry, tenant, device_id.value(), maker, record.value());
    } catch (const ErrorKind& e) {
      ++failures;
      lg::write(lg::Level::warn, kPullLogTarget, "recovery vault row replay failed",
                {{"table", entry.table_name}, {"record_id", entry.record_id}, {"error", e.text()}});
      park_in_inbox(pool, tenant, entry, e.text());
      continue;
    }
    // Also reached when the replay found nothing to do, such as a create whose record the download
    // already brought.
    delete_vault_row(pool, entry.id);
  }
  return failures;
}

// The copy a replayed update of a record the workspace holds once was made
// on, as its queue entry keeps it (queue.hpp, OutboxChange::base_copy_json):
// the editable columns of the downloaded row it is written over, which is
// the server's copy at the version the change was made on (a change made on
// another version is not replayed). None for any other record.
std::optional<std::string> replayed_copy(db::Executor& db, const std::string& table,
                                         const Uuid& tenant, const std::string& record) {
  const auto* declared = persistence::schema::workspace_record(table);
  if (declared == nullptr) return std::nullopt;
  // For columns a and b this builds CAST(a AS TEXT) AS a, CAST(b AS TEXT) AS b, with the names
  // quoted. The cast lets each column be read as text whatever its stored type: an integer 5
  // becomes "5", and NULL stays null in the copy.
  std::string columns;
  for (const auto& column : declared->defaults) {
    const std::string name = quote_ident(std::string(column.column));
    columns += (columns.empty() ? "" : ", ") + ("CAST(" + name + " AS TEXT) AS " + name);
  }
  std::optional<db::Row> row;
  try {
    row = db.fetch_optional("SELECT " + columns + " FROM " + quote_ident(table) +
                                " WHERE tenant_id = $1 AND " + std::string(sync_key_column(table)) +
                                " = $2",
                            {db::Value::text(tenant.to_string()), db::Value::text(record)});
  } catch (const std::exception& e) {
    throw internal("recovery local row read failed: ", e);
  }
  if (!row) return std::nullopt;
  json copy = json::object();
  for (const auto& column : declared->defaults) {
    const std::string name(column.column);
    const auto value = row->optional_text(name);
    copy[name] = value ? json(*value) : json(nullptr);
  }
  return copy.dump();
}

}  // namespace

// Copying, clearing and resetting share one transaction, so an interruption leaves either the old
// state or the complete new one. It may run again before a download has finished: the outbox then
// holds only what was queued since, and that joins the rows already in the vault.
void start_recovery(db::Pool& pool, const Uuid& tenant, std::string_view device,
                    const std::optional<std::string>& epoch) {
  const FkOffTexts texts{"recovery acquire failed: ",
                         "recovery disable FK failed: ",
                         "recovery tx begin failed: ",
                         "recovery tx commit failed: ",
                         "recovery: failed to restore foreign_keys pragma",
                         kPullLogTarget};
  const db::Value tenant_text = db::Value::text(tenant.to_string());
  // Immediate: the write lock is held before the outbox is read, so every
  // row deleted below has been copied.
  with_foreign_keys_off(pool, texts, db::TransactionMode::Immediate, [&](db::Executor& tx) {
    const std::string now = state::sync_now_text();
    std::vector<db::Row> rows;
    try {
      rows = tx.fetch_all(
          "SELECT id, tenant_id, table_name, record_id, action, base_version, data_json, "
          "created_at, step_id, user_id FROM sync_outbox WHERE tenant_id = $1 ORDER BY created_at, "
          "id",
          {tenant_text});
    } catch (const std::exception& e) {
      throw internal("recovery outbox read failed: ", e);
    }
    // All rows are decoded before the first write. One that fails ends the recovery and rolls it
    // back, so no change is deleted without a copy.
    const auto decoded = decode_vault_rows(rows);
    if (!decoded) throw ErrorKind::internal(decoded.error());
    auto& ids = domain::shared::SystemIdGenerator::instance();
    for (const auto& v : decoded.value()) {
      try {
        // The vault row gets a new id and remembers the outbox id it came from. An outbox row that
        // is already in the vault keeps its first copy.
        tx.execute(
            "INSERT INTO sync_recovery_vault (id, tenant_id, table_name, record_id, action, "
            "data_json, base_version, original_outbox_id, original_created_at, created_at, "
            "step_id, user_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) ON "
            "CONFLICT(original_outbox_id) DO NOTHING",
            {db::Value::text(ids.new_v7().to_string()), db::Value::text(v.tenant_id),
             db::Value::text(v.table_name), db::Value::text(v.record_id), db::Value::text(v.action),
             v.data_json ? db::Value::text(*v.data_json) : db::Value::null(),
             db::Value::i64(v.base_version), db::Value::text(v.id), db::Value::text(v.created_at),
             db::Value::text(now), v.step_id ? db::Value::text(*v.step_id) : db::Value::null(),
             v.user_id ? db::Value::text(*v.user_id) : db::Value::null()});
      } catch (const std::exception& e) {
        throw internal("recovery vault write failed: ", e);
      }
    }
    try {
      // Neither the read above nor this delete looks at the status, so failed entries leave the
      // queue together with the waiting ones.
      tx.execute("DELETE FROM sync_outbox WHERE tenant_id = $1", {tenant_text});
    } catch (const std::exception& e) {
      throw internal("recovery outbox triage failed: ", e);
    }
    // With foreign keys off, rows elsewhere that refer to the deleted ones neither block the
    // delete nor are deleted by a cascade.
    for (const auto table : deletion_order()) {
      const std::string name(table);
      std::int64_t count = 0;
      try {
        // A database file that lacks one of the tables is no error: there is nothing to clear in
        // it, and the delete would fail.
        count = tx.fetch_one(
                      "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = $1",
                      {db::Value::text(name)})
                    .i64("n");
      } catch (const std::exception& e) {
        throw ErrorKind::internal("recovery inspect " + name + " failed: " + e.what());
      }
      if (count == 0) continue;
      // The tenants table names the tenant by its own id and has to be matched on that.
      const std::string condition = table == "tenants" ? "id = $1" : "tenant_id = $1";
      try {
        tx.execute("DELETE FROM " + quote_ident(table) + " WHERE " + condition, {tenant_text});
      } catch (const std::exception& e) {
        throw ErrorKind::internal("recovery clear " + name + " failed: " + e.what());
      }
    }
    try {
      // Cursor 0 together with recovery_active 1 is how pull_changes recognises a recovery whose
      // download never got going, and starts it again. An absent epoch keeps the stored one: with
      // "A" stored, none leaves "A", while "B" replaces it.
      tx.execute(
          "INSERT INTO device_sync_state (tenant_id, device_id, last_pulled_version, updated_at, "
          "recovery_active, server_sync_epoch) VALUES ($1, $2, 0, $3, 1, $4) ON "
          "CONFLICT(tenant_id, device_id) DO UPDATE SET last_pulled_version = 0, recovery_active "
          "= 1, updated_at = excluded.updated_at, server_sync_epoch = "
          "COALESCE(excluded.server_sync_epoch, device_sync_state.server_sync_epoch)",
          {tenant_text, db::Value::text(std::string(device)), db::Value::text(now),
           epoch ? db::Value::text(*epoch) : db::Value::null()});
    } catch (const std::exception& e) {
      throw internal("recovery state write failed: ", e);
    }
  });
}

// Builds the payload of a replayed change from the vault's snapshot. Key, tenant and version are
// overwritten or added, and the other fields pass through: a snapshot with version 3 replayed over
// a row at version 7 comes out with 7. A payload that is absent, not JSON or not an object throws
// a validation error, which sends the vault row to the inbox.
std::string recovery_payload_object(const std::optional<std::string>& data_json, const Uuid& tenant,
                                    const std::string& record_id, std::int64_t version,
                                    std::string_view key_column) {
  if (!data_json) throw ErrorKind::validation("recovery payload missing");
  json doc;
  try {
    doc = json::parse(*data_json);
  } catch (const json::exception& e) {
    throw ErrorKind::validation(std::string("recovery payload JSON invalid: ") + e.what());
  }
  if (!doc.is_object()) throw ErrorKind::validation("recovery payload must be an object");
  doc[std::string(key_column)] = record_id;
  doc["tenant_id"] = tenant.to_string();
  doc["version"] = version;
  return doc.dump();
}

// Expects a finished download, because the local row stands for the server's state in the checks
// below. A normal return, also an early one, lets replay_rows delete the vault row; an ErrorKind
// keeps it and parks it in the inbox.
void replay_recovery_row(db::Pool& pool, const VaultEntry& entry, const Uuid& tenant,
                         const Uuid& device, const Uuid& user, const Uuid& record) {
  const std::string& table = entry.table_name;
  // Must come before local_version, which puts the table name into its SQL.
  if (!is_sync_table(table)) throw ErrorKind::validation("recovery vault has unsafe table");
  const auto local = local_version(pool, table, tenant, entry.record_id);
  so::OutboxAction action = so::OutboxAction::Create;
  if (entry.action == "create") {
    action = so::OutboxAction::Create;
  } else if (entry.action == "update") {
    action = so::OutboxAction::Update;
  } else if (entry.action == "delete") {
    action = so::OutboxAction::Delete;
  } else {
    throw ErrorKind::validation("recovery vault has invalid action");
  }

  // The download brought the created row, or there is nothing to delete.
  if (action == so::OutboxAction::Create && local) return;
  if (action == so::OutboxAction::Delete && !local) return;

  // A change built on a version the server has moved past would overwrite
  // someone else's edit: it waits in the inbox for the user instead.
  if (local && entry.base_version && *entry.base_version != *local) {
    throw ErrorKind::conflict("recovery conflict: the record changed on the server (local base " +
                              std::to_string(*entry.base_version) + ", server version " +
                              std::to_string(*local) + ")");
  }

  if (action == so::OutboxAction::Delete) {
    // Present here, since a delete without a local row has returned above.
    const std::int64_t version = *local;
    json row{{"id", entry.record_id}, {"version", version}, {"deleted_at", state::sync_now_text()}};
    const FkOffTexts texts{"recovery delete acquire failed: ",
                           "recovery delete disable FK failed: ",
                           "recovery delete tx begin failed: ",
                           "recovery delete tx commit failed: ",
                           "recovery delete: failed to restore foreign_keys pragma",
                           apply::kApplyLogTarget};
    with_foreign_keys_off(pool, texts, db::TransactionMode::Deferred, [&](db::Executor& tx) {
      apply::materialize_delete(
          tx, apply::PullChangeRow{table, entry.record_id, version, "delete", row}, tenant);
    });
    // The entry carries no payload, only the version of the row that was deleted.
    so::enqueue(so::OutboxChange{std::nullopt, table, tenant, device, user, record, version,
                                 so::OutboxAction::Delete},
                pool, true, entry.step_id);
    return;
  }

  // Create (no local row), update of a downloaded row, or an update whose
  // row the download did not bring (created again).
  const bool row_exists = local.has_value();
  // The write gets the downloaded row's own version, not a raised one, because the server has not
  // taken the change yet. A record the server does not hold starts at 0.
  const std::int64_t version = local.value_or(0);
  if (!row_exists) action = so::OutboxAction::Create;
  // Each table by its own key: a unit profile is named by its product.
  std::string payload = recovery_payload_object(entry.data_json, tenant, entry.record_id, version,
                                                sync_key_column(table));
  // The same content is needed twice: as an object for the local write and as text for the queue
  // entry. A change to one must be carried to the other.
  json object = json::parse(payload);

  if (!row_exists) {
    if (const auto column = number_column(table)) {
      // A document without a number, or with one that is not text, is left as it is.
      const auto it = object.find(std::string(*column));
      if (it != object.end() && it->is_string()) {
        const std::string number = it->get<std::string>();
        // Creates replayed earlier in this run are already stored, so the check finds their
        // numbers as well as the downloaded ones.
        if (number_taken(pool, table, *column, tenant, number, entry.record_id)) {
          // The last 12 characters of the id keep two creates with the same number apart: "S-7" of
          // a record ending in 9f3a1c2b4d5e becomes "S-7~9f3a1c2b4d5e". An id of 12 characters or
          // fewer is used whole. The final number is left to renumber_parked_creates, which runs
          // after all rows.
          const std::string& id = entry.record_id;
          *it = number + "~" + (id.size() > 12 ? id.substr(id.size() - 12) : id);
          lg::write(lg::Level::warn, kPullLogTarget,
                    "recovery: replayed create's number is taken on the server; parked for "
                    "renumber",
                    {{"table", table}, {"record_id", entry.record_id}, {"number", number}});
          // Without this the queue entry would still send the taken number while the local row
          // shows the parked one.
          payload = object.dump();
        }
      }
    }
  }

  const FkOffTexts texts{"recovery apply acquire failed: ",
                         "recovery apply disable FK failed: ",
                         "recovery apply tx begin failed: ",
                         "recovery apply tx commit failed: ",
                         "recovery apply: failed to restore foreign_keys pragma",
                         apply::kApplyLogTarget};
  std::optional<std::string> copy;
  with_foreign_keys_off(pool, texts, db::TransactionMode::Deferred, [&](db::Executor& tx) {
    // Has to be read before the upsert; afterwards the row would hold the user's edit and no
    // longer the server's values.
    if (row_exists) copy = replayed_copy(tx, table, tenant, entry.record_id);
    apply::materialize_upsert(
        tx, apply::PullChangeRow{table, entry.record_id, version, "upsert", object}, tenant, true);
  });
  so::OutboxChange change{payload, table, tenant, device, user, record, row_exists ? version : 0,
                          action};
  change.base_copy_json = std::move(copy);
  // Queued only after the local write has succeeded: a failed write throws above, and no entry is
  // made for it.
  so::enqueue(change, pool, true, entry.step_id);
}

// Closes the recovery even when rows failed. With the flag cleared, later pulls do not replay the
// rows left in the vault; they are taken up again when another recovery runs. Errors from the rows
// are held in result until the closing steps are done.
void replay_recovery_vault(db::Pool& pool, const Uuid& tenant, std::string_view device) {
  std::optional<ErrorKind> result;
  try {
    const std::uint64_t failures = replay_rows(pool, tenant, device);
    if (failures > 0) {
      // The code is stored for the device as well as thrown, so it remains after this call has
      // ended.
      state::write_sync_error_code(pool, tenant, device, "SYNC_RECOVERY_REPLAY_FAILED");
      result = ErrorKind::conflict("SYNC_RECOVERY_REPLAY_FAILED");
    }
  } catch (const ErrorKind& e) {
    result = e;
  } catch (const std::exception& e) {
    result = ErrorKind::internal(e.what());
  }

  // Closing steps, whatever the rows gave.
  reconcile::renumber_parked_creates(pool, tenant);
  try {
    // For an existing state row only the flag and the time change. The cursor must stay where the
    // download left it, or the next pull would fetch everything again; the 0 applies only when the
    // row has to be created.
    pool.execute(
        "INSERT INTO device_sync_state (tenant_id, device_id, last_pulled_version, updated_at, "
        "recovery_active) VALUES ($1, $2, 0, $3, 0) ON CONFLICT(tenant_id, device_id) DO UPDATE "
        "SET recovery_active = excluded.recovery_active, updated_at = excluded.updated_at",
        {db::Value::text(tenant.to_string()), db::Value::text(std::string(device)),
         db::Value::text(state::sync_now_text())});
  } catch (const std::exception& e) {
    // The flag then stays set, and the next pull that completes its download and reconciliation
    // replays the vault again.
    throw internal("write recovery active state: ", e);
  }
  // Written when the closing steps are done, also after a replay with failed rows.
  lg::write(lg::Level::info, kPullLogTarget, "sync-recovery-complete",
            {{"tenant_id", tenant.to_string()}, {"device_id", std::string(device)}});
  // Thrown last. In pull_changes it ends the call, so the steps for filled orders and points
  // returns are not run in that pull.
  if (result) throw *result;
}

}  // namespace ferrovane::desktop::sync::pull
