#include "desktop/sync/pull/pull.hpp"

#include <set>

#include "desktop/auth/client/responses.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/http_error.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "domain/errors/error_kind.hpp"
#include "records/cloud/error_envelope.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::pull {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace ac = auth::client;
namespace rc = records::cloud;
using domain::errors::ErrorKind;

namespace {

std::set<std::pair<std::string, std::string>> pending_keys(db::Executor& db,
                                                           const domain::shared::Uuid& tenant) {
  std::vector<db::Row> rows;
  try {
    rows = db.fetch_all(
        "SELECT table_name, record_id FROM sync_outbox WHERE tenant_id = $1 AND status = 'pending'",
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

void pull_changes(SyncContext& ctx, const SyncSession& session) {
  db::Pool& pool = *ctx.pool;
  const auto& tenant = session.tenant_id;
  const std::string& device = session.device_id;
  std::int64_t cursor = state::read_sync_cursor(pool, tenant, device);
  const bool is_initial_sync = cursor == 0;
  (void)state::read_sync_status(pool, tenant, device);
  std::optional<std::string> stored_epoch = state::read_server_sync_epoch(pool, tenant, device);
  std::uint64_t records_pulled = 0;
  std::uint32_t page = 0;

  while (true) {
    const std::string body = "{\"since_version\":" + std::to_string(cursor) +
                             ",\"limit\":" + std::to_string(kPullPageLimit) + "}";
    ac::HttpResponse response;
    try {
      response = ctx.http->send(
          ac::HttpRequest{"POST",
                          ctx.config.api_base_url + "/v1/sync/pull",
                          {ac::HttpHeader{"Authorization", "Bearer " + session.access_token, true}},
                          body});
    } catch (const std::exception& e) {
      throw ErrorKind::transient(e.what());
    }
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
      if (gone.value().error.code == "STALE_CLIENT") {
        lg::write(lg::Level::warn, kPullLogTarget,
                  "sync pull returned STALE_CLIENT; starting stale-client recovery",
                  {{"head_version", std::to_string(gone.value().error.head_version.value_or(0))},
                   {"min_replayable_version",
                    std::to_string(gone.value().error.min_replayable_version.value_or(0))}});
        recovery_required(gone.value().error.head_version.value_or(0),
                          gone.value().error.min_replayable_version.value_or(0));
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
        lg::write(lg::Level::warn, kPullLogTarget, "sync epoch changed; starting lineage recovery");
        recovery_required(data.max_version, 0);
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

    const auto kept = apply::skip_locally_pending_rows(data.changes, pending_keys(pool, tenant));
    apply::apply_pull_changes(pool, tenant, kept);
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
}

}  // namespace ferrovane::desktop::sync::pull
