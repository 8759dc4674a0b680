/*
 * Turns one committed row change into an entry of the local outbox queue. Both forms of
 * enqueue_entity read the row's snapshot, settle what to send when there is none, and meet in
 * record_entity, which logs header tables and writes the JSON text. Deletions skip that step and
 * carry no payload. All paths end in enqueue_change, which checks the ids and the session before
 * it calls the queue. The public functions are noexcept and return nothing, so a caller gets no
 * sign of a dropped change. They belong after the commit, because the snapshot is the row as
 * stored at that moment.
 */
#include "desktop/sync/outbox_enqueue/enqueue.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "desktop/logging/events.hpp"
#include "desktop/sync/outbox_enqueue/entity_rules.hpp"
#include "desktop/sync/outbox_enqueue/related_rows.hpp"
#include "desktop/sync/outbox_enqueue/snapshot.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::desktop::sync::outbox_enqueue {
namespace {

namespace queue = persistence::local::sync_outbox;
using domain::shared::Uuid;

void warn(std::string message) {
  logging::write(logging::Level::warn, kLogTarget, message);
}

// The snapshot's "status" member for the header-snapshot event.
std::string payload_status(const std::optional<nlohmann::json>& payload) {
  if (!payload || !payload->is_object()) return "<none>";
  const auto it = payload->find("status");
  if (it == payload->end() || it->is_null()) return "<none>";
  // A string is logged without JSON quotes; other types as JSON text, so the number 3 gives 3.
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The common tail of both forms of enqueue_entity.
void record_entity(const commands::CommandState& state, std::string_view table_name,
                   std::string_view record_id, std::int64_t base_version, OutboxAction action,
                   const std::optional<nlohmann::json>& payload) {
  // The event is written before enqueue_change runs its checks, so seeing it in the log does not
  // prove that the change was queued.
  if (entity_rule(table_name).logs_header_snapshot) {
    logging::write(logging::Level::info, kLogTarget,
                   "outbox enqueue: returns/damage header snapshot",
                   {{"table", std::string(table_name)},
                    {"record_id", std::string(record_id)},
                    {"action", std::string(persistence::local::sync_outbox::to_text(action))},
                    {"base_version", std::to_string(base_version)},
                    {"payload_status", payload_status(payload)}});
  }
  // An empty payload stays an empty text, which the queue receives as "no data"; an empty JSON
  // object becomes "{}" instead. The two must not be merged.
  std::optional<std::string> text;
  if (payload) text = payload->dump();
  enqueue_change(std::move(text), state, table_name, record_id, base_version, action);
}

// The row as stored now, or nothing without a database handle. The id is normalised first because
// rows are looked up by their stored text form.
std::optional<nlohmann::json> snapshot_of(const commands::CommandState& state,
                                          std::string_view table_name, std::string_view record_id) {
  if (!state.db) return std::nullopt;
  return row_snapshot_json(*state.db, table_name, stored_id_text(record_id));
}

}  // namespace

void enqueue_change(std::optional<std::string> data_json, const commands::CommandState& state,
                    std::string_view table_name, std::string_view record_id,
                    std::int64_t base_version, OutboxAction action) noexcept {
  try {
    // Parsed once here and passed on as a Uuid, so the queue gets the same value whichever text
    // form the caller used.
    const auto record = Uuid::parse(record_id);
    if (!record) {
      warn(fmt::format("outbox enqueue: invalid record_id {}: {}", record_id, record.error()));
      return;
    }
    const auto context = commands::resolve_command_context(state);
    if (!context) {
      warn(fmt::format("outbox enqueue: context error: {}", context.error()));
      return;
    }
    // The context's ids pass through text to become the Uuid type that the change takes; a failed
    // parse is logged and drops the change.
    const auto tenant = Uuid::parse(context->tenant_id.to_string());
    if (!tenant) {
      warn(fmt::format("outbox enqueue: invalid tenant_id: {}", tenant.error()));
      return;
    }
    const auto user = Uuid::parse(context->user_id.to_string());
    if (!user) {
      warn(fmt::format("outbox enqueue: invalid user_id: {}", user.error()));
      return;
    }
    const auto device = Uuid::parse(state.device_id);
    if (!device) {
      warn(
          fmt::format("outbox enqueue: invalid device_id {}: {}", state.device_id, device.error()));
      return;
    }
    // Filled by position: tenant, device, user, then record. The four share one type, so the
    // compiler would not notice two of them swapped.
    const queue::OutboxChange change{
        std::move(data_json), std::string(table_name), tenant.value(), device.value(),
        user.value(),         record.value(),          base_version,   action};
    try {
      // The state holds its database under a more general type, while the queue needs the pool
      // itself. A null handle or another implementation gives a null pointer here, and the throw
      // below then keeps the change from being queued.
      auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
      if (!pool) throw queue::AppError::internal("the database handle is not a connection pool");
      queue::enqueue(change, *pool, false);
    } catch (const std::exception& e) {
      warn(fmt::format("outbox enqueue: queue error for {}/{}: {}", table_name, record_id,
                       e.what()));
    }
  } catch (...) {
    // Nothing may reach the command, which has already committed.
  }
}

void enqueue_entity(const commands::CommandState& state, std::string_view table_name,
                    std::string_view record_id, std::int64_t base_version,
                    OutboxAction action) noexcept {
  try {
    auto payload = snapshot_of(state, table_name, record_id);
    // Without a snapshot the change still goes out, with "{}" as its payload, so the queue learns
    // at least the table, id and action.
    if (!payload) payload = nlohmann::json::object();
    record_entity(state, table_name, record_id, base_version, action, payload);
  } catch (...) {
  }
}

void enqueue_delete(const commands::CommandState& state, std::string_view table_name,
                    std::string_view record_id, std::optional<std::int64_t> base_version) noexcept {
  // An unknown base version is sent as 0: a version read as 7 before the deletion gives base 7, a
  // failed or empty read gives 0.
  enqueue_change(std::nullopt, state, table_name, record_id, base_version.value_or(0),
                 OutboxAction::Delete);
}

namespace detail {

void enqueue_entity_record(const commands::CommandState& state, std::string_view table_name,
                           std::string_view record_id, std::int64_t base_version,
                           OutboxAction action,
                           const std::function<nlohmann::json()>& record_json) noexcept {
  try {
    auto payload = snapshot_of(state, table_name, record_id);
    if (!payload) {
      try {
        // The record's own JSON stands in for the missing row. If record_json throws, the
        // assignment never happens and the payload stays empty.
        payload = flatten_nested_objects(record_json());
      } catch (const std::exception& e) {
        warn(fmt::format("outbox enqueue: serialize payload error for {}/{}: {}", table_name,
                         record_id, e.what()));
      }
    }
    // Reached after a serialisation failure as well; the change then carries no data at all,
    // unlike the "{}" of the form without a record.
    record_entity(state, table_name, record_id, base_version, action, payload);
  } catch (...) {
  }
}

}  // namespace detail

}  // namespace ferrovane::desktop::sync::outbox_enqueue
