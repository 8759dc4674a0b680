/*
 * Finds the rows a command touched besides its main record and queues each one. The scans read
 * ids, and where needed versions, from the state's database; the version decides between create
 * and update and gives the base version, and queue_row hands the result to enqueue_entity. Two
 * functions belong before the change: record_version, and the first scan_allocation_versions,
 * whose map enqueue_document_allocations later compares with a second scan. The enqueue functions
 * belong after the commit. Lookup failures are caught and logged close to the query, and an outer
 * catch keeps anything else from leaving a noexcept function.
 */
#include "desktop/sync/outbox_enqueue/related_rows.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <vector>

#include "desktop/logging/events.hpp"
#include "desktop/sync/outbox_enqueue/enqueue.hpp"
#include "desktop/sync/outbox_enqueue/snapshot.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::desktop::sync::outbox_enqueue {
namespace {

namespace db = persistence::db;
using persistence::utils::quote_identifier;

void warn(const std::string& message) {
  logging::write(logging::Level::warn, kLogTarget, message);
}

// A row's action and base version from its current version.
struct Queued {
  OutboxAction action;
  std::int64_t base_version;
};
// A new row: create against nothing.
constexpr Queued kNewRow{OutboxAction::Create, 0};
// Version 0: created by the change; v > 0: updated from v - 1.
Queued by_version(std::int64_t v) {
  // A row now at version 4 gives an update with base 3, the version it had before this change.
  return v == 0 ? kNewRow : Queued{OutboxAction::Update, v - 1};
}
// Version 0: create; v > 0: update naming v itself as base.
Queued by_current_version(std::int64_t v) {
  // A row now at version 4 gives an update with base 4, where by_version would give 3. The full
  // scan uses this form, as it does not know whether this command changed the child.
  return v == 0 ? kNewRow : Queued{OutboxAction::Update, v};
}

// Only the id and version come from the scan; enqueue_entity reads the row again, so the payload
// is its state at queue time.
void queue_row(const commands::CommandState& state, std::string_view table, std::string_view id,
               Queued how) {
  enqueue_entity(state, table, id, how.base_version, how.action);
}

// The database, or a failure text when the state has none.
db::Executor& database(const commands::CommandState& state) {
  // Throwing sends a missing handle down the same path as a failed query, so each caller needs
  // only one catch to log both.
  if (!state.db) throw db::Error::custom("no database handle");
  return *state.db;
}

// A table name cannot be bound as a parameter, so it is quoted as an identifier; the id stays a
// bound value.
std::string select_version_by_id(std::string_view table) {
  return "SELECT version FROM " + quote_identifier(table) + " WHERE id = $1";
}

// Reads a row's version by id; nothing for no row. Throws db::Error.
std::optional<std::int64_t> version_by_id(const commands::CommandState& state,
                                          std::string_view table, std::string_view id) {
  auto row = database(state).fetch_optional(select_version_by_id(table),
                                            {db::Value::text(stored_id_text(id))});
  if (!row) return std::nullopt;
  return row->i64("version");
}

// The row's version (inner nothing: no row), or nothing after a failed
// lookup, which is warned as "<what> table/id: error".
std::optional<std::optional<std::int64_t>> looked_up_version(const commands::CommandState& state,
                                                             std::string_view table,
                                                             std::string_view id,
                                                             std::string_view what) {
  try {
    // The result is wrapped whole: a missing row becomes a filled outer optional with an empty
    // inner one, which callers can tell from the empty outer one returned after a failure.
    return version_by_id(state, table, id);
  } catch (const std::exception& e) {
    warn(fmt::format("{} {}/{}: {}", what, table, id, e.what()));
    return std::nullopt;
  }
}

}  // namespace

void enqueue_new_children(const commands::CommandState& state, std::string_view table,
                          std::string_view parent_column, std::string_view parent_id) noexcept {
  try {
    // The ids are collected before the first one is queued, so a scan that fails halfway queues
    // nothing. Reading an id is part of the scan: one unreadable id gives up all the children.
    std::vector<std::string> ids;
    try {
      const auto rows =
          database(state).fetch_all("SELECT id FROM " + quote_identifier(table) + " WHERE " +
                                        quote_identifier(parent_column) + " = $1 AND version = 0",
                                    {db::Value::text(stored_id_text(parent_id))});
      for (const auto& row : rows) ids.push_back(row.text("id"));
    } catch (const std::exception& e) {
      warn(fmt::format("child outbox scan failed for {}.{}: {}", table, parent_column, e.what()));
      return;
    }
    for (const auto& id : ids) queue_row(state, table, id, kNewRow);
  } catch (...) {
  }
}

// Unlike enqueue_new_children, this has no version filter and judges each row by itself, so one
// unreadable row does not stop the others.
void enqueue_children_full_scan(const commands::CommandState& state, std::string_view table,
                                std::string_view parent_column,
                                std::string_view parent_id) noexcept {
  try {
    std::vector<db::Row> rows;
    try {
      rows = database(state).fetch_all("SELECT id, version FROM " + quote_identifier(table) +
                                           " WHERE " + quote_identifier(parent_column) + " = $1",
                                       {db::Value::text(stored_id_text(parent_id))});
    } catch (const std::exception& e) {
      warn(fmt::format("child outbox full-scan failed for {}.{}: {}", table, parent_column,
                       e.what()));
      return;
    }
    for (const auto& row : rows) {
      std::string id;
      try {
        id = row.text("id");
      } catch (const db::Error&) {
        continue;  // a row without a readable id cannot be named in the outbox
      }
      // Stays 0 when the version cannot be read, and the row then goes out as a create with base
      // 0.
      std::int64_t version = 0;
      try {
        version = row.i64("version");
      } catch (const db::Error&) {
      }
      queue_row(state, table, id, by_current_version(version));
    }
  } catch (...) {
  }
}

void enqueue_row_by_id(const commands::CommandState& state, std::string_view table,
                       std::string_view id) noexcept {
  try {
    if (const auto version =
            looked_up_version(state, table, id, "child outbox lookup failed for")) {
      // The outer test passed, so the lookup worked; this one asks whether the row exists, and
      // only then may the version be read with the second star.
      if (*version) queue_row(state, table, id, by_version(**version));
    }
  } catch (...) {
  }
}

void enqueue_created_by_id(const commands::CommandState& state, std::string_view table,
                           std::string_view id) noexcept {
  try {
    if (const auto version =
            looked_up_version(state, table, id, "created-by-id outbox lookup failed for")) {
      // Compares an optional with a number: an empty one never equals 0, so a missing row is
      // skipped along with rows already at a later version.
      if (*version == 0) queue_row(state, table, id, kNewRow);
    }
  } catch (...) {
  }
}

std::string stored_id_text(std::string_view id) {
  const auto parsed = domain::shared::Uuid::parse(id);
  return parsed ? parsed.value().to_string() : std::string(id);
}

std::optional<std::int64_t> record_version(db::Executor& db, std::string_view table,
                                           std::string_view id) noexcept {
  try {
    // The key column depends on the table, so this builds its own query instead of using
    // select_version_by_id, which assumes "id".
    auto row = db.fetch_optional("SELECT version FROM " + quote_identifier(table) + " WHERE " +
                                     quote_identifier(key_column(table)) + " = $1",
                                 {db::Value::text(stored_id_text(id))});
    if (!row) return std::nullopt;
    return row->i64("version");
  } catch (...) {
    // No row and a failed read look the same to the caller; enqueue_delete turns either into base
    // version 0.
    return std::nullopt;
  }
}

AllocationVersions scan_allocation_versions(const commands::CommandState& state,
                                            std::string_view document_id) noexcept {
  AllocationVersions out;
  try {
    const auto rows = database(state).fetch_all(
        "SELECT id, version FROM transaction_allocations WHERE applies_to_id = $1 AND deleted_at "
        "IS NULL",
        {db::Value::text(std::string(document_id))});
    for (const auto& row : rows) out[row.text("id")] = row.i64("version");
  } catch (const std::exception& e) {
    // The function is noexcept, so an exception from formatting or logging inside this handler
    // would end the program; it is swallowed instead.
    try {
      warn(fmt::format("allocation version scan failed for {}: {}", document_id, e.what()));
    } catch (...) {
    }
    // Returns a fresh map rather than the one being filled, so rows read before the failure do not
    // pass for a complete scan.
    return {};
  }
  return out;
}

void enqueue_document_allocations(const commands::CommandState& state, std::string_view document_id,
                                  const AllocationVersions& before) noexcept {
  try {
    for (const auto& [id, version] : scan_allocation_versions(state, document_id)) {
      const auto it = before.find(id);
      // Given a at 0 and b at 2 before, and a at 0, b at 3 and c at 0 now, a is skipped, b goes
      // out as an update with base 2 and c as a create. An empty map, as left by a failed first
      // scan, makes every live allocation count as new.
      if (it != before.end() && it->second == version) continue;
      // Reads the version once more, so action and base follow the row as it is now, not as the
      // scan saw it.
      enqueue_row_by_id(state, "transaction_allocations", id);
    }
  } catch (...) {
  }
}

void enqueue_audit_logs(const commands::CommandState& state,
                        std::string_view resource_id) noexcept {
  try {
    // The tenant id for the query comes from the signed-in session, so without a context there is
    // nothing to search by and no row is queued.
    const auto context = commands::resolve_command_context(state);
    if (!context) {
      warn(fmt::format("audit_logs outbox context failed: {}", context.error()));
      return;
    }
    std::vector<std::string> ids;
    try {
      const auto rows = database(state).fetch_all(
          "SELECT id FROM audit_logs WHERE tenant_id = $1 AND resource_id = $2 AND version = 0 "
          "ORDER BY created_at, id",
          {db::Value::text(context->tenant_id.to_string()),
           db::Value::text(stored_id_text(resource_id))});
      for (const auto& row : rows) ids.push_back(row.text("id"));
    } catch (const std::exception& e) {
      warn(fmt::format("audit_logs outbox lookup failed for resource {}: {}", resource_id,
                       e.what()));
      return;
    }
    // Queued in the order of the query, and only once all ids have been read.
    for (const auto& id : ids) queue_row(state, "audit_logs", id, kNewRow);
  } catch (...) {
  }
}

}  // namespace ferrovane::desktop::sync::outbox_enqueue
