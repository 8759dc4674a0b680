#include "desktop/sync/change_capture/capture.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>
#include <vector>

#include "desktop/error/command_error.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::desktop::sync::change_capture {
namespace {

namespace db = persistence::db;
namespace queue = persistence::local::sync_outbox;
using domain::shared::Uuid;
using persistence::local::sync_outbox::rule_of;
using persistence::local::sync_outbox::table_name;
using persistence::utils::quote_identifier;

// A row's action and base version from its current version.
struct Recorded {
  OutboxAction action;
  std::int64_t base_version;
};
constexpr Recorded kNewRow{OutboxAction::Create, 0};
// Version 0: created by the change; v > 0: updated from v - 1.
Recorded by_version(std::int64_t v) {
  return v == 0 ? kNewRow : Recorded{OutboxAction::Update, v - 1};
}
// Version 0: create; v > 0: update naming v itself as base.
Recorded by_current_version(std::int64_t v) {
  return v == 0 ? kNewRow : Recorded{OutboxAction::Update, v};
}

// The snapshot's "status" member for the header-snapshot event.
std::string payload_status(const std::optional<nlohmann::json>& payload) {
  if (!payload || !payload->is_object()) return "<none>";
  const auto it = payload->find("status");
  if (it == payload->end() || it->is_null()) return "<none>";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string quoted_table(SyncTable table) {
  return quote_identifier(table_name(table));
}

}  // namespace

std::string stored_id_text(std::string_view id) {
  const auto parsed = Uuid::parse(id);
  return parsed ? parsed.value().to_string() : std::string(id);
}

ChangeCapture::ChangeCapture(db::Executor& tx, CaptureIdentity who)
    : tx_(tx), who_(std::move(who)), now_(db::now_rfc3339()) {}

void ChangeCapture::fail(std::string_view what, SyncTable table, std::string_view id,
                         std::string_view detail) const {
  logging::write(
      logging::Level::warn, kLogTarget,
      fmt::format("outbox capture: {} for {}/{}: {}", what, table_name(table), id, detail));
  throw error::CommandError{"INTERNAL", std::string(kCaptureFailedText)};
}

const Uuid& ChangeCapture::device() {
  if (!device_) {
    const auto parsed = Uuid::parse(who_.device_id);
    if (!parsed) {
      logging::write(
          logging::Level::warn, kLogTarget,
          fmt::format("outbox capture: invalid device_id {}: {}", who_.device_id, parsed.error()));
      throw error::CommandError{"INTERNAL", std::string(kCaptureFailedText)};
    }
    device_ = parsed.value();
  }
  return *device_;
}

std::optional<nlohmann::json> ChangeCapture::snapshot(SyncTable table, std::string_view stored_id) {
  // A row that cannot be read as JSON (e.g. a JSON column holding other
  // text) has no snapshot; the caller's fallback payload is used.
  try {
    auto it = selects_.find(table);
    if (it == selects_.end())
      it = selects_.emplace(table, snapshot_select(tx_, table_name(table))).first;
    if (!it->second) return std::nullopt;
    return read_snapshot(tx_, *it->second, stored_id);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

void ChangeCapture::change(SyncTable table, std::string_view id, std::int64_t base_version,
                           OutboxAction action, std::optional<std::string> payload) {
  const auto record = Uuid::parse(id);
  if (!record) fail("invalid record_id", table, id, record.error());
  const queue::OutboxChange change{std::move(payload), std::string(table_name(table)),
                                   who_.tenant_id,     device(),
                                   who_.user_id,       record.value(),
                                   base_version,       action};
  try {
    queue::record(tx_, change, now_);
  } catch (const std::exception& e) {
    fail("queue error", table, id, e.what());
  }
}

void ChangeCapture::record_row(SyncTable table, std::string_view id, std::int64_t base_version,
                               OutboxAction action, const std::optional<nlohmann::json>& payload) {
  if (rule_of(table).logs_header_snapshot) {
    logging::write(logging::Level::info, kLogTarget,
                   "outbox enqueue: returns/damage header snapshot",
                   {{"table", std::string(table_name(table))},
                    {"record_id", std::string(id)},
                    {"action", std::string(queue::to_text(action))},
                    {"base_version", std::to_string(base_version)},
                    {"payload_status", payload_status(payload)}});
  }
  // The server's columns are the last word on what a row may hold: a row it
  // would refuse is never committed here either (the whole command rolls back
  // and answers the area's validation failure naming the field).
  if (payload && action != OutboxAction::Delete) {
    if (auto fault = persistence::schema::row_failure(table_name(table), *payload))
      throw persistence::schema::ServerColumnRefusal(std::string(table_name(table)),
                                                     std::move(fault->column), fault->message);
  }
  std::optional<std::string> text;
  if (payload) text = payload->dump();
  change(table, id, base_version, action, std::move(text));
}

void ChangeCapture::entity(SyncTable table, std::string_view id, std::int64_t base_version,
                           OutboxAction action) {
  auto payload = snapshot(table, stored_id_text(id));
  if (!payload) payload = nlohmann::json::object();
  record_row(table, id, base_version, action, payload);
}

void ChangeCapture::entity_with_fallback(SyncTable table, std::string_view id,
                                         std::int64_t base_version, OutboxAction action,
                                         const std::function<nlohmann::json()>& record) {
  auto payload = snapshot(table, stored_id_text(id));
  if (!payload) {
    try {
      payload = flatten_nested_objects(record());
    } catch (const std::exception& e) {
      fail("serialize payload error", table, id, e.what());
    }
  }
  record_row(table, id, base_version, action, payload);
}

void ChangeCapture::deletion(SyncTable table, std::string_view id,
                             std::optional<std::int64_t> base_version) {
  change(table, id, base_version.value_or(0), OutboxAction::Delete, std::nullopt);
}

void ChangeCapture::new_children(SyncTable table, std::string_view parent_column,
                                 std::string_view parent_id) {
  std::vector<std::string> ids;
  try {
    const auto rows = tx_.fetch_all("SELECT id FROM " + quoted_table(table) + " WHERE " +
                                        quote_identifier(parent_column) + " = $1 AND version = 0",
                                    {db::Value::text(stored_id_text(parent_id))});
    for (const auto& row : rows) ids.push_back(row.text("id"));
  } catch (const db::Error& e) {
    fail("child scan failed", table, parent_id, e.what());
  }
  for (const auto& id : ids) entity(table, id, kNewRow.base_version, kNewRow.action);
}

std::vector<std::pair<std::string, std::int64_t>> ChangeCapture::scan_children(
    SyncTable table, std::string_view parent_column, std::string_view parent_id) {
  std::vector<std::pair<std::string, std::int64_t>> found;
  try {
    const auto rows = tx_.fetch_all("SELECT id, version FROM " + quoted_table(table) + " WHERE " +
                                        quote_identifier(parent_column) + " = $1",
                                    {db::Value::text(stored_id_text(parent_id))});
    for (const auto& row : rows) found.emplace_back(row.text("id"), row.i64("version"));
  } catch (const db::Error& e) {
    fail("child scan failed", table, parent_id, e.what());
  }
  return found;
}

ChildVersions ChangeCapture::child_versions(SyncTable table, std::string_view parent_column,
                                            std::string_view parent_id) {
  const auto found = scan_children(table, parent_column, parent_id);
  return {found.begin(), found.end()};
}

void ChangeCapture::children(SyncTable table, std::string_view parent_column,
                             std::string_view parent_id, const ChildVersions& before) {
  for (const auto& [id, version] : scan_children(table, parent_column, parent_id)) {
    const auto was = before.find(id);
    Recorded how = by_version(version);
    if (version != 0 && was != before.end())
      how = was->second == version ? by_current_version(version)
                                   : Recorded{OutboxAction::Update, was->second};
    entity(table, id, how.base_version, how.action);
  }
}

std::optional<std::int64_t> ChangeCapture::version(SyncTable table, std::string_view id) {
  try {
    auto row = tx_.fetch_optional("SELECT version FROM " + quoted_table(table) + " WHERE " +
                                      quote_identifier(rule_of(table).key_column) + " = $1",
                                  {db::Value::text(stored_id_text(id))});
    if (!row) return std::nullopt;
    return row->i64("version");
  } catch (const db::Error& e) {
    fail("version lookup failed", table, id, e.what());
  }
}

void ChangeCapture::row_by_id(SyncTable table, std::string_view id) {
  if (const auto v = version(table, id)) {
    const Recorded how = by_version(*v);
    entity(table, id, how.base_version, how.action);
  }
}

void ChangeCapture::created_by_id(SyncTable table, std::string_view id) {
  if (version(table, id) == 0) entity(table, id, kNewRow.base_version, kNewRow.action);
}

AllocationVersions ChangeCapture::allocation_versions(std::string_view document_id) {
  AllocationVersions out;
  try {
    const auto rows = tx_.fetch_all(
        "SELECT id, version FROM transaction_allocations WHERE tenant_id = $1 AND applies_to_id = "
        "$2 AND deleted_at IS NULL",
        {db::Value::text(who_.tenant_id.to_string()),
         db::Value::text(stored_id_text(document_id))});
    for (const auto& row : rows) out[row.text("id")] = row.i64("version");
  } catch (const db::Error& e) {
    fail("allocation scan failed", SyncTable::TransactionAllocations, document_id, e.what());
  }
  return out;
}

void ChangeCapture::document_allocations(std::string_view document_id,
                                         const AllocationVersions& before) {
  for (const auto& [id, version] : allocation_versions(document_id)) {
    const auto it = before.find(id);
    if (it != before.end() && it->second == version) continue;
    row_by_id(SyncTable::TransactionAllocations, id);
  }
}

void ChangeCapture::audit_logs(std::string_view resource_id) {
  std::vector<std::string> ids;
  try {
    const auto rows = tx_.fetch_all(
        "SELECT id FROM audit_logs WHERE tenant_id = $1 AND resource_id = $2 AND version = 0 "
        "ORDER BY created_at, id",
        {db::Value::text(who_.tenant_id.to_string()),
         db::Value::text(stored_id_text(resource_id))});
    for (const auto& row : rows) ids.push_back(row.text("id"));
  } catch (const db::Error& e) {
    fail("audit row lookup failed", SyncTable::AuditLogs, resource_id, e.what());
  }
  for (const auto& id : ids) entity(SyncTable::AuditLogs, id, kNewRow.base_version, kNewRow.action);
}

}  // namespace ferrovane::desktop::sync::change_capture
