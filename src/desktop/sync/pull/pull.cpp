#include "desktop/sync/pull/pull.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/auth/client/responses.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/http_error.hpp"
#include "desktop/sync/pull/recovery.hpp"
#include "desktop/sync/reconcile/orders_in_full.hpp"
#include "desktop/sync/reconcile/points_returns.hpp"
#include "desktop/sync/reconcile/sequence_reconcile.hpp"
#include "desktop/sync/reconcile/snapshot_recompute.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/identity/permission_repository.hpp"
#include "records/cloud/error_envelope.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::pull {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace ac = auth::client;
namespace rc = records::cloud;
using domain::errors::ErrorKind;

namespace {

// The records with a queue entry: a change waiting for upload, and a failed
// one (a conflict, a refusal, a parked pulled row) until the user retries or
// discards it. The pull leaves them as they are, so the record keeps what
// the user sees and a retry pushes exactly that.
std::set<std::pair<std::string, std::string>> pending_keys(db::Executor& db,
                                                           const domain::shared::Uuid& tenant) {
  std::vector<db::Row> rows;
  try {
    // A pulled row parked by an earlier pull, or waiting for its
    // document's review, holds nothing of this device's own: the record
    // takes the server's newer copies, or its entry holds them while it
    // waits (apply.hpp).
    rows = db.fetch_all(
        "SELECT table_name, record_id FROM sync_outbox WHERE tenant_id = $1 AND NOT (status = "
        "'failed' AND COALESCE(last_error_code, '') IN " +
            apply::pulled_row_codes_sql() + ")",
        {db::Value::text(tenant.to_string())});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("unsynced outbox key read failed: ") + e.what());
  }
  std::set<std::pair<std::string, std::string>> keys;
  for (const auto& r : rows) {
    try {
      keys.emplace(r.text("table_name"), r.text("record_id"));
    } catch (const std::exception& e) {
      throw ErrorKind::internal(std::string("outbox key decode failed: ") + e.what());
    }
  }
  return keys;
}

[[noreturn]] void recovery_required(std::int64_t head, std::int64_t min) {
  throw ErrorKind::conflict("sync cursor stale (head=" + std::to_string(head) +
                            ", min_replayable=" + std::to_string(min) +
                            ") \u2014 recovery required");
}

// Derived local data after the last page: the stock snapshots (when the pull
// may have changed them) and the document-number counters with the parked
// creates. A failure is logged and shown in the sync status; the pulled pages
// and their cursor are committed already, so it never fails the pull. False
// after a failure.
bool reconcile_after_pull(SyncContext& ctx, const domain::shared::Uuid& tenant,
                          std::uint64_t records_pulled, bool initial, bool recovery) {
  if (records_pulled > 0) {
    emit_quietly(ctx, "sync-progress",
                 {{"isInitialSync", initial},
                  {"phase", "recompute"},
                  {"recordsPulled", records_pulled},
                  {"hasMore", false},
                  {"message", "Rebuilding local stock levels and indexes..."}});
  }
  std::optional<std::string> failure;
  if (initial || recovery || !reconcile::stock_reconciled(tenant)) {
    try {
      const auto summary = reconcile::reconcile_stock_snapshots(*ctx.pool, tenant);
      reconcile::set_stock_reconciled(tenant, true);
      if (summary.updated > 0) {
        lg::write(lg::Level::info, kPullLogTarget,
                  "reconciled stock_snapshots against inventory_ledger",
                  {{"tenant_id", tenant.to_string()},
                   {"updated", std::to_string(summary.updated)},
                   {"skipped_missing_parent", std::to_string(summary.skipped_missing_parent)}});
      }
    } catch (const ErrorKind& e) {
      lg::write(lg::Level::error, kPullLogTarget, "stock_snapshots reconcile failed",
                {{"error", e.text()}});
      failure = e.text();
    }
  }
  try {
    const auto reconciled = reconcile::reconcile_document_sequences(*ctx.pool, tenant);
    if (reconciled > 0) {
      lg::write(lg::Level::debug, kPullLogTarget,
                "reconciled document_sequences against existing document numbers",
                {{"tenant_id", tenant.to_string()}, {"reconciled", std::to_string(reconciled)}});
    }
  } catch (const ErrorKind& e) {
    lg::write(lg::Level::error, kPullLogTarget, "document_sequences reconcile failed",
              {{"error", e.text()}});
    if (!failure) failure = e.text();
  }
  ctx.set_reconcile_error(failure);
  return !failure;
}

// The powers of the signed-in user after a complete pull: the codes the
// pulled role tables grant him are written over those his sign-in cached, so
// that the cached codes, which stand in while the role tables grant him
// nothing, are what the workspace grants him now (none, once the owner took
// every grant away). A device that holds no role of the tenant has not
// pulled the role tables yet and keeps its sign-in's codes. Like the
// reconciles, a failure never fails the pull and shows in the sync status;
// the next complete pull writes them again.
void follow_pulled_grants(SyncContext& ctx, const SyncSession& session) {
  const auto user = domain::shared::Uuid::parse(session.user_id);
  if (!user) return;
  const std::string tenant = session.tenant_id.to_string();
  try {
    if (!ctx.pool->fetch_optional("SELECT 1 FROM roles WHERE tenant_id = $1 LIMIT 1",
                                  {db::Value::text(tenant)}))
      return;
    const auto codes =
        persistence::identity::granted_permission_codes(*ctx.pool, session.tenant_id, *user);
    const domain::shared::SystemClock system;
    auth::cache::update_permissions(*ctx.pool, session.device_id, tenant, session.user_id, codes,
                                    ctx.cloud ? ctx.cloud->clock() : system);
  } catch (const std::exception& e) {
    lg::write(lg::Level::error, kPullLogTarget, "the pulled permissions were not taken",
              {{"error", e.what()}});
    if (!ctx.reconcile_error())
      ctx.set_reconcile_error(std::string("the pulled permissions were not taken: ") + e.what());
  }
}

// A failed queue entry keeps the newest server copy of its record, so that
// discarding it lands on the server's current state and a retry builds on
// the server's current version (the pull has moved past the change). So
// does a create still waiting to be sent: the server holding a record this
// device made too (a computed row's derived identity, made on another
// device as well), its copy is all that tells a discard of the create, or
// of a record it belongs to, that the server holds the record, whose row
// this pull passes for good.
void refresh_held_copies(db::Executor& tx, const domain::shared::Uuid& tenant,
                         const std::vector<rc::PullChangeRow>& page,
                         const std::vector<rc::PullChangeRow>& kept) {
  if (page.size() == kept.size()) return;
  std::set<std::pair<std::string, std::string>> written;
  for (const auto& c : kept) written.emplace(c.table, c.id);
  try {
    for (const auto& c : page) {
      if (written.contains({c.table, c.id})) continue;
      nlohmann::json server = c.data && c.data->is_object() ? *c.data : nlohmann::json::object();
      server["version"] = c.version;
      tx.execute(
          "UPDATE sync_outbox SET server_data_json = $1 WHERE tenant_id = $2 AND table_name = $3 "
          "AND record_id = $4 AND (status = 'failed' OR action = 'create')",
          {db::Value::text(server.dump()), db::Value::text(tenant.to_string()),
           db::Value::text(c.table), db::Value::text(c.id)});
    }
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("queue entry copy refresh failed: ") + e.what());
  }
}

// A record this device gave up before the server had it (the list of
// queue.hpp) that arrives from the server was sent by another device (a
// computed row's derived identity, a record id made twice): the server
// holds it now, so the device's later changes of it are queued again.
void forget_given_up_arrivals(db::Executor& tx, const domain::shared::Uuid& tenant,
                              const std::vector<rc::PullChangeRow>& page) {
  if (page.empty()) return;
  std::vector<db::Row> listed;
  try {
    listed =
        tx.fetch_all("SELECT table_name, record_id FROM sync_given_up_records WHERE tenant_id = $1",
                     {db::Value::text(tenant.to_string())});
  } catch (const db::Error&) {
    return;  // a file without the list has given nothing up
  }
  if (listed.empty()) return;
  try {
    std::set<std::pair<std::string, std::string>> given_up;
    for (const auto& r : listed) given_up.emplace(r.text("table_name"), r.text("record_id"));
    for (const auto& c : page) {
      if (!given_up.contains({c.table, c.id})) continue;
      tx.execute(
          "DELETE FROM sync_given_up_records WHERE tenant_id = $1 AND record_id = $2 AND "
          "table_name = $3",
          {db::Value::text(tenant.to_string()), db::Value::text(c.id), db::Value::text(c.table)});
    }
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("given-up records refresh failed: ") + e.what());
  }
}

// One page of the server's changes after `cursor`; a failure to reach the server is transient.
ac::HttpResponse request_page(SyncContext& ctx, const SyncSession& session, std::int64_t cursor) {
  const std::string body = "{\"since_version\":" + std::to_string(cursor) +
                           ",\"limit\":" + std::to_string(kPullPageLimit) + "}";
  try {
    return ctx.http->send(
        ac::HttpRequest{"POST",
                        ctx.config.api_base_url + "/v1/sync/pull",
                        {ac::HttpHeader{"Authorization", "Bearer " + session.access_token, true}},
                        body});
  } catch (const std::exception& e) {
    throw ErrorKind::transient(e.what());
  }
}

}  // namespace

std::string body_snippet(const std::string& body) {
  if (body.size() <= 512) return body;
  // Cut at a character boundary at or before 512 bytes.
  std::size_t cut = 512;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return body.substr(0, cut) + "\u2026";
}

std::optional<std::int64_t> read_change_version(const std::optional<std::string>& data_json) {
  if (!data_json) return std::nullopt;
  const auto doc = nlohmann::json::parse(*data_json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto it = doc.find("version");
  if (it == doc.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

std::optional<nlohmann::json> fetch_server_row(SyncContext& ctx, const SyncSession& session,
                                               const std::string& table, const std::string& id,
                                               std::int64_t since) {
  std::int64_t cursor = std::max<std::int64_t>(since, 0);
  bool from_start = cursor == 0;
  while (true) {
    const ac::HttpResponse response = request_page(ctx, session, cursor);
    if (response.status == 410 && cursor > 0) {
      cursor = 0;
      from_start = true;
      continue;
    }
    if (response.status < 200 || response.status > 299)
      throw error_from_http_status(response.status, body_snippet(response.body));
    auto envelope = records::read_text<rc::PullResponseEnvelope>(response.body);
    if (!envelope) {
      throw ErrorKind::internal("pull response JSON: " + envelope.error() +
                                "; body=" + body_snippet(response.body));
    }
    const rc::PullResponseData data = std::move(envelope).value().data;
    for (const auto& c : data.changes) {
      if (c.table != table || c.id != id) continue;
      nlohmann::json row = c.data && c.data->is_object() ? *c.data : nlohmann::json::object();
      row["version"] = c.version;
      return row;
    }
    if (data.has_more && data.max_version > cursor) {
      cursor = data.max_version;
      continue;
    }
    if (!from_start) {
      // The record's version is above what this device saw of it; not
      // there, read everything before saying the server holds nothing.
      return fetch_server_row(ctx, session, table, id, 0);
    }
    return std::nullopt;
  }
}

void pull_changes(SyncContext& ctx, const SyncSession& session) {
  db::Pool& pool = *ctx.pool;
  const auto& tenant = session.tenant_id;
  const std::string& device = session.device_id;
  std::int64_t cursor = state::read_sync_cursor(pool, tenant, device);
  bool is_initial_sync = cursor == 0;
  bool recovery_active = state::read_sync_status(pool, tenant, device).recovery_active;
  std::optional<std::string> stored_epoch = state::read_server_sync_epoch(pool, tenant, device);
  std::uint64_t records_pulled = 0;
  std::uint32_t page = 0;
  // The customers whose points entries the pull brought.
  std::unordered_set<domain::shared::Uuid> points_customers;
  std::set<reconcile::FilledOrder> filled_orders;
  // At most one recovery per call is started by the server's answer.
  bool recovery_attempted = false;

  // A recovery that cleared the data but never finished its download starts
  // again: the vault keeps what it held, and the new outbox rows join it.
  if (recovery_active && cursor == 0) start_recovery(pool, tenant, device, std::nullopt);
  const auto begin_recovery = [&](const std::optional<std::string>& epoch) {
    start_recovery(pool, tenant, device, epoch);
    cursor = 0;
    is_initial_sync = true;
    recovery_attempted = true;
    recovery_active = true;
    stored_epoch = epoch;
  };

  while (true) {
    const ac::HttpResponse response = request_page(ctx, session, cursor);
    const std::string snippet = body_snippet(response.body);
    const auto code = ac::error_code_from_body(response.body);
    if (response.status == 401 && code == "PASSWORD_CHANGED") {
      state::persist_lock_reason(pool, ctx.emit, tenant, device,
                                 state::LockReason::PasswordChanged);
      throw ErrorKind::unauthorized(
          "session locked: password changed \u2014 re-authentication required");
    }
    if (response.status == 403 && code == "TENANT_SUSPENDED") {
      state::persist_lock_reason(pool, ctx.emit, tenant, device,
                                 state::LockReason::TenantSuspended);
      throw ErrorKind::forbidden("tenant suspended \u2014 sync blocked");
    }
    if (response.status == 410) {
      const auto gone = records::read_text<rc::GoneErrorEnvelope>(response.body);
      if (!gone) throw ErrorKind::internal("410 body parse: " + gone.error() + "; body=" + snippet);
      const auto& error = gone.value().error;
      if (error.code == "STALE_CLIENT") {
        const std::int64_t head = error.head_version.value_or(0);
        const std::int64_t min = error.min_replayable_version.value_or(0);
        if (recovery_attempted) recovery_required(head, min);
        lg::write(lg::Level::warn, kPullLogTarget,
                  "sync pull returned STALE_CLIENT; starting stale-client recovery",
                  {{"head_version", std::to_string(head)},
                   {"min_replayable_version", std::to_string(min)}});
        begin_recovery(error.sync_epoch);
        continue;
      }
    }
    if (response.status < 200 || response.status > 299)
      throw error_from_http_status(response.status, snippet);

    auto envelope = records::read_text<rc::PullResponseEnvelope>(response.body);
    if (!envelope)
      throw ErrorKind::internal("pull response JSON: " + envelope.error() + "; body=" + snippet);
    rc::PullResponseData data = std::move(envelope).value().data;

    // The server's history must be the one this device has followed. With
    // nothing stored, a first download takes the server's epoch; a device
    // that has pulled before without one cannot know and needs a recovery.
    bool store_epoch = false;
    if (page == 0 && data.sync_epoch) {
      const bool changed = stored_epoch ? *stored_epoch != *data.sync_epoch : cursor > 0;
      if (changed) {
        if (recovery_attempted) recovery_required(data.max_version, 0);
        lg::write(lg::Level::warn, kPullLogTarget, "sync epoch changed; starting lineage recovery");
        // The page belongs to the other history: dropped, and the download
        // starts again from 0 under the new epoch.
        begin_recovery(data.sync_epoch);
        continue;
      }
      store_epoch = !stored_epoch;
    }
    // A page that promises more must move the cursor on: asking again from
    // the same place would loop for ever.
    if (data.has_more && data.max_version <= cursor) {
      throw ErrorKind::internal("sync pull did not advance: max_version " +
                                std::to_string(data.max_version) + " at cursor " +
                                std::to_string(cursor));
    }
    records_pulled += data.changes.size();
    ++page;
    reach_checkpoint(ctx, "page-received");

    if (reconcile::touches_stock(data.changes)) reconcile::set_stock_reconciled(tenant, false);
    reconcile::note_points_customers(data.changes, points_customers);
    reconcile::note_filled_orders(data.changes, filled_orders);
    // The queue is read on the page's own transaction: a discard or retry
    // of an entry (which writes the server's copy it holds) is wholly
    // before the page, whose row then lands on the record, or wholly after
    // it, when the entry holds this page's copy. Read apart, a discard in
    // between stored an older copy over a record the page then skipped, and
    // the cursor moved past the newer one for good.
    apply::apply_pulled_page(
        pool, tenant, data.changes, {device, session.user_id}, [&](db::Executor& tx) {
          auto kept = apply::skip_locally_pending_rows(data.changes, pending_keys(tx, tenant));
          refresh_held_copies(tx, tenant, data.changes, kept);
          forget_given_up_arrivals(tx, tenant, data.changes);
          return kept;
        });
    reach_checkpoint(ctx, "page-committed");
    const std::int64_t next = std::max(cursor, data.max_version);
    state::write_sync_cursor(pool, tenant, device, next);
    if (store_epoch) {
      // Stored with the first page, so that an interrupted first download
      // resumes rather than looking like another server's history.
      try {
        state::write_server_sync_epoch(pool, tenant, device, *data.sync_epoch);
      } catch (const ErrorKind& e) {
        throw ErrorKind::internal("write server sync epoch: " + e.text());
      }
      stored_epoch = data.sync_epoch;
    }
    emit_quietly(ctx, "sync-progress",
                 {{"isInitialSync", is_initial_sync},
                  {"phase", "pull"},
                  {"page", page},
                  {"recordsPulled", records_pulled},
                  {"hasMore", data.has_more},
                  {"message", "Downloaded " + std::to_string(records_pulled) + " changes..."}});
    cursor = next;
    if (!data.has_more) break;
  }
  // The pulled rows that waited for a review now over (apply.hpp) are
  // stored; like the reconciles, a failure never fails the pull, and the
  // next pull tries them again.
  try {
    if (pool.fetch_optional("SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND status = 'failed' "
                            "AND last_error_code = '" +
                                std::string(apply::kPulledRowWaits) + "' LIMIT 1",
                            {db::Value::text(tenant.to_string())})) {
      std::vector<rc::PullChangeRow> settled;
      apply::apply_in_transaction(pool, [&](db::Transaction& tx) {
        settled = apply::settle_rows_no_longer_waiting(tx, tenant);
        return settled;
      });
      reconcile::note_filled_orders(settled, filled_orders);
    }
  } catch (const std::exception& e) {
    lg::write(lg::Level::error, kPullLogTarget, "storing pulled rows no longer waiting failed",
              {{"error", e.what()}});
  }
  const bool reconciled =
      reconcile_after_pull(ctx, tenant, records_pulled, is_initial_sync, recovery_active);
  follow_pulled_grants(ctx, session);
  // The vault is replayed over a complete, reconciled download only; after a
  // failed reconciliation the recovery stays active for the next cycle.
  if (recovery_active && reconciled) replay_recovery_vault(pool, tenant, device);
  // Orders the pull shows filled apart move on (orders_in_full.hpp); like
  // the reconciles, a failure never fails the pull and shows in the sync
  // status, and the next pull that brings the order's rows judges it again.
  try {
    if (const auto moved =
            reconcile::move_filled_orders(pool, tenant, session.user_id, device, filled_orders);
        moved > 0)
      lg::write(lg::Level::info, kPullLogTarget, "moved on orders filled apart",
                {{"tenant_id", tenant.to_string()}, {"orders", std::to_string(moved)}});
  } catch (const ErrorKind& e) {
    lg::write(lg::Level::error, kPullLogTarget, "moving on filled orders failed",
              {{"error", e.text()}});
    if (!ctx.reconcile_error()) ctx.set_reconcile_error(e.text());
  }
  // The points returns after the replay: a recovery's download is judged
  // with what the vault puts back in the queue, and while a recovery stays
  // active nothing is written. Like the reconciles, a failure never fails
  // the pull and shows in the sync status (unless a reconcile's failure
  // shows already); the next pull judges every customer with an expiry and
  // writes the returns (points_returns.hpp).
  try {
    if (const auto returned = reconcile::return_overdrawn_expiries(pool, tenant, session.user_id,
                                                                   device, points_customers);
        returned > 0)
      lg::write(lg::Level::info, kPullLogTarget, "returned points of overdrawn expiries",
                {{"tenant_id", tenant.to_string()}, {"returns", std::to_string(returned)}});
  } catch (const ErrorKind& e) {
    lg::write(lg::Level::error, kPullLogTarget, "points expiry returns failed",
              {{"error", e.text()}});
    if (!ctx.reconcile_error()) ctx.set_reconcile_error(e.text());
  }
}

}  // namespace ferrovane::desktop::sync::pull
