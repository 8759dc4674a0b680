#include "desktop/sync/change_capture/capture.hpp"

#include <fmt/format.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/error/command_error.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/change_capture/payload_text.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/schema/workspace_records.hpp"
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

// The snapshot's "status" member for the header-snapshot event.
std::string payload_status(const std::optional<nlohmann::json>& payload) {
  if (!payload || !payload->is_object()) return "<none>";
  const auto it = payload->find("status");
  if (it == payload->end() || it->is_null()) return "<none>";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool logs_header_snapshot(std::string_view table) {
  for (const auto& rule : persistence::local::sync_outbox::kSyncTableRules)
    if (rule.name == table) return rule.logs_header_snapshot;
  return false;
}

// A changed row's table and key, as views of the change set's rows.
using RowKey = std::pair<std::string_view, std::string_view>;

struct RowKeyHash {
  std::size_t operator()(const RowKey& key) const noexcept {
    const std::hash<std::string_view> hash;
    const std::size_t h = hash(key.second);
    return h ^ (hash(key.first) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// A REAL column's cell, its text as the engine's json_object() writes a REAL,
// kept in `text`.
void real_cell(StoredCell& cell, double value, std::array<char, 48>& text) {
  cell.kind = StoredCell::Kind::Real;
  sqlite3_snprintf(static_cast<int>(text.size()), text.data(), "%!0.15g", value);
  cell.text = text.data();
}

// The text of a read-back row's column; db::Error when it holds none.
std::string_view text_at(const db::RowView& row, std::size_t column) {
  const auto text = row.sqlite_text(column);
  if (!text) throw db::Error::custom("a changed row read back without its text");
  return *text;
}

std::string quoted_table(SyncTable table) {
  return quote_identifier(table_name(table));
}

// The decimals the open write stored with fewer digits than it was given
// (SQLite's float storage of a DECIMAL column); none on other back ends.
std::span<const std::string> inexact_decimals(persistence::db::Executor& db) {
  persistence::db::Executor* handle = &db;
  if (auto* tx = dynamic_cast<persistence::db::Transaction*>(&db)) handle = &tx->connection();
  if (auto* pooled = dynamic_cast<persistence::db::PooledConnection*>(handle))
    handle = &pooled->raw();
  if (auto* sqlite = dynamic_cast<persistence::db::SqliteConnection*>(handle))
    return sqlite->inexact_decimals();
  return {};
}

// The first record kept from its delete while in use that a row the command
// made names (by one of the server's keys, or as a row its declaration
// counts) while this device holds it deleted, or that a row it changed names
// in place of what the row named before, as (record's name, id); none. One
// device puts nothing at a place it deleted, nor counts in a unit gone, nor
// takes money from a customer it deleted, nor moves an employee or a draft
// to a place gone: the server refuses such a row from another device that
// had not seen the delete (SYNC_PARENT_DELETED), and this device refuses it
// before it is written. A changed row that names the record as it did
// before named it before the delete, and is left as it is, unless it comes
// to count for it (in_use_counts: a delivery of a driver deleted planned, a
// product shown again on a position deleted), which the server refuses as
// it refuses a new row so. A row the command brings back to life (an upsert
// lifting its deletion: a product's unit saved again) is judged as a new
// row: the server holds it deleted, as this device did, and judges it new
// (its names_as_held reads a live row alone), so a unit another device
// deleted, pulled here, is not counted in again on this device to be
// refused at push. Only rows the command leaves live are judged, as the
// server judges them: a deleted row names nothing in use.
std::optional<std::pair<std::string, std::string>> deleted_record_named(
    db::Executor& tx, const std::vector<ChangedRow>& rows) {
  // Whether a column's text is one of the declared states; declared truth
  // values ("true", "false") read as SQLite holds them too (1, 0).
  const auto in_states = [](std::span<const std::string_view> states,
                            const std::optional<std::string>& text) {
    if (!text) return false;
    std::string_view state = *text;
    if (state == "1") state = "true";
    if (state == "0") state = "false";
    return std::any_of(states.begin(), states.end(), [&](std::string_view s) {
      return s == *text || ((s == "true" || s == "false") && s == state);
    });
  };
  std::map<std::string_view, std::vector<const ChangedRow*>> of_table;
  for (const auto& row : rows)
    if (row.created || row.before != nullptr) of_table[row.table].push_back(&row);
  constexpr std::size_t kKeysPerRead = 200;
  for (const auto& [table, written] : of_table) {
    std::unordered_map<std::string_view, const ChangedRow*> by_key;
    for (const auto* row : written) by_key.emplace(row->key, row);
    const auto& counts = in_use_counts(table);
    const bool keeps_deletion =
        persistence::schema::find_server_column(table, "deleted_at") != nullptr;
    for (const auto& name : in_use_names(table)) {
      // What counts a row for the record by this column besides its naming
      // it, each read as the row stands: its kind, then its state.
      std::vector<const InUseName*> counting;
      for (const auto& count : counts)
        if (count.rule == name.rule && count.column == name.column) counting.push_back(&count);
      for (std::size_t from = 0; from < written.size(); from += kKeysPerRead) {
        const std::size_t count = std::min(kKeysPerRead, written.size() - from);
        std::vector<db::Value> params;
        const auto param = [&](std::string_view value) {
          params.push_back(db::Value::text(std::string(value)));
          return "$" + std::to_string(params.size());
        };
        const std::string column = "t." + quote_identifier(name.column);
        const std::string key = "t." + quote_identifier(key_column(table));
        std::string sql = "SELECT p.id AS id, " + key + " AS fv_key";
        for (const auto* declared : counting)
          for (const auto read : {declared->kind_column, declared->state_column})
            sql += read.empty() ? ", NULL" : ", CAST(t." + quote_identifier(read) + " AS TEXT)";
        sql += " FROM " + quote_identifier(table) + " t JOIN " +
               quote_identifier(name.rule->table) + " p ON p.id = " + column +
               " WHERE p.deleted_at IS NOT NULL";
        if (keeps_deletion) sql += " AND t.deleted_at IS NULL";
        if (!name.kind_column.empty())
          sql += " AND t." + quote_identifier(name.kind_column) + " = " + param(name.kind);
        if (!name.state_column.empty()) {
          sql += " AND t." + quote_identifier(name.state_column) + " IN (";
          for (std::size_t i = 0; i < name.states.size(); ++i)
            sql += (i == 0 ? "" : ", ") + param(name.states[i]);
          sql += ")";
        }
        sql += " AND " + key + " IN (";
        for (std::size_t i = 0; i < count; ++i)
          sql += (i == 0 ? "" : ", ") + param(written[from + i]->key);
        sql += ")";
        std::optional<std::pair<std::string, std::string>> named;
        db::for_each_row_view(tx, sql, params, [&](const db::RowView& found) {
          if (named) return;
          const std::string_view id = text_at(found, 0);
          const auto it = by_key.find(text_at(found, 1));
          if (it == by_key.end()) return;
          const ChangedRow& row = *it->second;
          const auto before_of = [&](std::string_view of) -> const std::optional<std::string>* {
            if (row.before == nullptr || row.before_names == nullptr) return nullptr;
            const auto& names = *row.before_names;
            const auto at = std::find(names.begin(), names.end(), of);
            return at == names.end() ? nullptr
                                     : &(*row.before)[static_cast<std::size_t>(at - names.begin())];
          };
          // Live now (read so), deleted before the command: brought back.
          const auto* deleted_before = before_of("deleted_at");
          const bool brought_back = deleted_before != nullptr && deleted_before->has_value();
          if (!row.created && !brought_back) {
            // A changed row naming the record as it did before the command.
            const auto* before = before_of(name.column);
            if (before == nullptr) return;
            if (*before && stored_id_text(**before) == id) {
              // Left as it is unless it counts for the record now and did
              // not before.
              bool comes_to_count = false;
              for (std::size_t c = 0; c < counting.size() && !comes_to_count; ++c) {
                const InUseName& declared = *counting[c];
                std::optional<std::string> now[2];
                for (std::size_t i = 0; i < 2; ++i)
                  if (const auto text = found.sqlite_text(2 + 2 * c + i))
                    now[i] = std::string(*text);
                const auto counts_by = [&](const std::optional<std::string>& kind,
                                           const std::optional<std::string>& state) {
                  return (declared.kind_column.empty() || kind == declared.kind) &&
                         (declared.state_column.empty() || in_states(declared.states, state));
                };
                if (!counts_by(now[0], now[1])) continue;
                const auto* kind_before =
                    declared.kind_column.empty() ? nullptr : before_of(declared.kind_column);
                const auto* state_before =
                    declared.state_column.empty() ? nullptr : before_of(declared.state_column);
                // A column not kept before cannot say it did not count.
                if ((!declared.kind_column.empty() && kind_before == nullptr) ||
                    (!declared.state_column.empty() && state_before == nullptr))
                  continue;
                comes_to_count = !counts_by(kind_before ? *kind_before : std::nullopt,
                                            state_before ? *state_before : std::nullopt);
              }
              if (!comes_to_count) return;
            }
          }
          named = std::pair{std::string(name.rule->record), std::string(id)};
        });
        if (named) return named;
      }
    }
  }
  return std::nullopt;
}

// The first record without an in-use declaration (an investment, an order,
// a pool: deleted_record_named judges the others) that a live row the
// command wrote names by one of the columns a row names a record by
// (sync_outbox::naming_columns: the server's keys, the references the
// schema leaves undeclared, the keys the server's schema leaves out) while
// this device holds it deleted, as (table, id); none. The server refuses a
// live row naming a record it holds deleted so (SYNC_PARENT_DELETED), but a
// row that keeps a life of its own (money, stock movements) and a record
// kept as history once archived (a product), so a device that pulled
// another's delete of an investment makes no earning plan for it, nor
// changes one, nor a return of an order deleted, to be refused at push:
// this device refuses it before it is written. Through one of the server's
// keys every such row is refused, new or changed; through another column a
// changed row naming the record as it did before takes its other changes,
// as the server takes it (its names_as_held: a price at a level deleted
// since), and one the command brings back to life is judged as a new row.
// A record the command changed itself is left to the server, which takes a
// row naming a record its push deletes as written before the delete.
std::optional<std::pair<std::string, std::string>> deleted_parent_named(
    db::Executor& tx, const std::vector<ChangedRow>& rows) {
  std::map<std::string_view, std::vector<const ChangedRow*>> of_table;
  std::set<std::pair<std::string_view, std::string>> changed;
  for (const auto& row : rows) {
    of_table[row.table].push_back(&row);
    changed.emplace(row.table, stored_id_text(row.key));
  }
  // The column as the row held it before the command, or null where the
  // change set kept none (a made row).
  const auto before_of = [](const ChangedRow& row,
                            std::string_view of) -> const std::optional<std::string>* {
    if (row.before == nullptr || row.before_names == nullptr) return nullptr;
    const auto& names = *row.before_names;
    const auto at = std::find(names.begin(), names.end(), of);
    return at == names.end() ? nullptr
                             : &(*row.before)[static_cast<std::size_t>(at - names.begin())];
  };
  constexpr std::size_t kKeysPerRead = 200;
  for (const auto& [table, written] : of_table) {
    if (queue::keeps_a_life_of_its_own(table)) continue;
    std::unordered_map<std::string_view, const ChangedRow*> by_key;
    for (const auto* row : written) by_key.emplace(row->key, row);
    const bool keeps_deletion =
        persistence::schema::find_server_column(table, "deleted_at") != nullptr;
    for (const auto& named_by : queue::naming_columns(table)) {
      const std::string_view parent = named_by.parent_table;
      if (named_by.column == "tenant_id" || !is_sync_table(parent) ||
          queue::is_pull_only_table(parent) ||
          domain::shared::lifecycle::in_use_of(parent) != nullptr ||
          persistence::schema::find_server_column(parent, "deleted_at") == nullptr)
        continue;
      if (const auto* archived = domain::shared::lifecycle::archived_by_delete(parent);
          archived != nullptr && archived->kept_as_history)
        continue;
      const bool has_status = persistence::schema::find_server_column(parent, "status") != nullptr;
      for (std::size_t from = 0; from < written.size(); from += kKeysPerRead) {
        const std::size_t count = std::min(kKeysPerRead, written.size() - from);
        std::vector<db::Value> params;
        const std::string key = "t." + quote_identifier(key_column(table));
        std::string sql = "SELECT p." + quote_identifier(key_column(parent)) + " AS id, " +
                          (has_status ? "CAST(p.status AS TEXT)" : "NULL") + " AS status, " + key +
                          " AS fv_key FROM " + quote_identifier(table) + " t JOIN " +
                          quote_identifier(parent) + " p ON p." +
                          quote_identifier(named_by.parent_column) + " = t." +
                          quote_identifier(named_by.column) + " WHERE p.deleted_at IS NOT NULL";
        if (keeps_deletion) sql += " AND t.deleted_at IS NULL";
        sql += " AND " + key + " IN (";
        for (std::size_t i = 0; i < count; ++i) {
          params.push_back(db::Value::text(written[from + i]->key));
          sql += (i == 0 ? "$" : ", $") + std::to_string(params.size());
        }
        sql += ")";
        std::optional<std::pair<std::string, std::string>> named;
        db::for_each_row_view(tx, sql, params, [&](const db::RowView& found) {
          if (named) return;
          const std::string id(text_at(found, 0));
          if (changed.contains({parent, stored_id_text(id)})) return;
          std::optional<std::string> status;
          if (const auto text = found.sqlite_text(1)) status = std::string(*text);
          if (!queue::deleted_holds_back(parent, status)) return;
          if (!named_by.server_key) {
            // Named so before the command, by a row it leaves live as it
            // was: its other changes are taken.
            const auto it = by_key.find(text_at(found, 2));
            if (it != by_key.end() && !it->second->created) {
              const ChangedRow& row = *it->second;
              const auto* deleted_before = before_of(row, "deleted_at");
              const auto* before = before_of(row, named_by.column);
              const bool brought_back = deleted_before != nullptr && deleted_before->has_value();
              if (!brought_back && before != nullptr && before->has_value() &&
                  stored_id_text(**before) == stored_id_text(id))
                return;
            }
          }
          named = std::pair{std::string(parent), id};
        });
        if (named) return named;
      }
    }
  }
  return std::nullopt;
}
}  // namespace

std::string stored_id_text(std::string_view id) {
  const auto parsed = Uuid::parse(id);
  return parsed ? parsed.value().to_string() : std::string(id);
}

ChangeCapture::ChangeCapture(db::Executor& tx, CaptureIdentity who, bool with_change_set)
    : tx_(tx),
      who_(std::move(who)),
      now_(db::now_rfc3339()),
      step_(Uuid::now_v7().to_string()),
      with_change_set_(with_change_set),
      writing_(!with_change_set) {}

void ChangeCapture::fail(std::string_view what, SyncTable table, std::string_view id,
                         std::string_view detail) const {
  fail(what, table_name(table), id, detail);
}

void ChangeCapture::fail(std::string_view what, std::string_view table, std::string_view id,
                         std::string_view detail) const {
  logging::write(logging::Level::warn, kLogTarget,
                 fmt::format("outbox capture: {} for {}/{}: {}", what, table, id, detail));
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
    if (it == selects_.end()) {
      const std::string name(table_name(table));
      // Inside a command the statement is kept on the connection (see
      // schema_text): its columns are read once, not once per command.
      auto select = with_change_set_ ? schema_text(tx_, "snapshot:" + name,
                                                   [&] { return snapshot_select(tx_, name); })
                                     : snapshot_select(tx_, name);
      it = selects_.emplace(table, std::move(select)).first;
    }
    if (!it->second) return std::nullopt;
    return read_snapshot(tx_, *it->second, stored_id);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

void ChangeCapture::change(SyncTable table, std::string_view id, std::int64_t base_version,
                           OutboxAction action, std::optional<std::string> payload) {
  put(table_name(table), id, base_version, action, std::move(payload));
}

void ChangeCapture::put(std::string_view table, std::string_view id, std::int64_t base_version,
                        OutboxAction action, std::optional<std::string> payload, bool exact_base) {
  const auto record = Uuid::parse(id);
  if (!record) fail("invalid record_id", table, id, record.error());
  std::string key = record.value().to_string();
  if (writing_) return write(table, key, base_version, action, std::move(payload), exact_base);
  pending_.push_back(
      Named{std::string(table), std::move(key), base_version, action, std::move(payload)});
}

void ChangeCapture::write(std::string_view table, std::string_view key, std::int64_t base_version,
                          OutboxAction action, std::optional<std::string> payload, bool exact_base,
                          std::optional<std::string> deleted_state) {
  const auto record = Uuid::parse(key);
  if (!record) fail("invalid record_id", table, key, record.error());
  // The delete of a record with a declared life carries the row as the
  // device deleted it: the queue keeps one entry per record, so a move and
  // the delete after it (an order cancelled, then deleted, before it
  // synced) reach the server as the delete alone, and the server judges
  // the move to the state it carries with the delete from there. So does
  // the delete of a row whose deletes are granted by its kind (an accrual
  // entry, deleted by the accruals' run as by the ledger's delete).
  if (action == OutboxAction::Delete && !payload && deleted_state &&
      (domain::shared::lifecycle::lifecycle_of(table) != nullptr ||
       domain::foundation::sync_delete_judged_by_kind(table)))
    payload = deleted_state;
  queue::OutboxChange change{std::move(payload), std::string(table),      who_.tenant_id, device(),
                             who_.user_id,       record.value(),          base_version,   action,
                             exact_base,         std::move(deleted_state)};
  if (batch_ != nullptr) {
    batch_->push_back(std::move(change));
    return;
  }
  try {
    queue::record(tx_, change, now_);
    join_step();
  } catch (const std::exception& e) {
    fail("queue error", table, key, e.what());
  }
}

void ChangeCapture::join_step() {
  // Every row the queue wrote for this capture carries its time stamp (a
  // new row, a merge, a dependant given up with its record), at the
  // nanosecond; a row of another write stamped at the same instant only
  // joins the step, which keeps steps whole all the same.
  queue::join_step(tx_, who_.tenant_id, now_, step_);
}

void ChangeCapture::record_row(SyncTable table, std::string_view id, std::int64_t base_version,
                               OutboxAction action, const std::optional<nlohmann::json>& payload) {
  record_named(table_name(table), id, base_version, action, payload);
}

void ChangeCapture::record_named(std::string_view table, std::string_view id,
                                 std::int64_t base_version, OutboxAction action,
                                 const std::optional<nlohmann::json>& payload, bool exact_base) {
  if (logs_header_snapshot(table)) {
    logging::write(logging::Level::info, kLogTarget,
                   "outbox enqueue: returns/damage header snapshot",
                   {{"table", std::string(table)},
                    {"record_id", std::string(id)},
                    {"action", std::string(queue::to_text(action))},
                    {"base_version", std::to_string(base_version)},
                    {"payload_status", payload_status(payload)}});
  }
  // The server's columns are the last word on what a row may hold: a row it
  // would refuse is never committed here either (the whole command rolls back
  // and answers the area's validation failure naming the field).
  if (payload && action != OutboxAction::Delete) {
    auto fault = persistence::schema::row_failure(table, *payload);
    if (!fault)
      fault = persistence::schema::inexact_failure(table, *payload, inexact_decimals(tx_));
    if (fault)
      throw persistence::schema::ServerColumnRefusal(std::string(table), std::move(fault->column),
                                                     fault->message);
  }
  std::optional<std::string> text;
  if (payload) text = payload->dump();
  put(table, id, base_version, action, std::move(text), exact_base);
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

void ChangeCapture::record_change_set() {
  if (!with_change_set_ || writing_) return;
  writing_ = true;
  std::vector<ChangedRow> rows;
  try {
    rows = finish(tx_);
  } catch (const db::Error& e) {
    fail("change set read failed", "*", "*", e.what());
  }
  std::optional<std::pair<std::string, std::string>> deleted;
  try {
    deleted = deleted_record_named(tx_, rows);
    if (!deleted) deleted = deleted_parent_named(tx_, rows);
  } catch (const db::Error& e) {
    fail("deleted record read failed", "*", "*", e.what());
  }
  if (deleted) {
    logging::write(
        logging::Level::warn, kLogTarget,
        fmt::format("outbox capture: a row written names the {} {}, deleted on this device",
                    deleted->first, deleted->second));
    throw error::CommandError{"VALIDATION", std::string(error::kRelatedRecordText)};
  }
  // Every row goes to the outbox in one batch at the end (queue::record_all).
  std::vector<queue::OutboxChange> batch;
  struct Collecting {
    std::vector<queue::OutboxChange>*& target;
    ~Collecting() { target = nullptr; }
  } collecting{batch_};
  batch_ = &batch;

  batch.reserve(rows.size() + pending_.size());

  // Each changed row by its table and key (views of `rows`, which stays put).
  std::unordered_map<RowKey, std::size_t, RowKeyHash> index;
  index.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    index.emplace(RowKey{rows[i].table, rows[i].key}, i);

  // The rows as stored now, by their place in `rows`: their payloads written
  // from their columns, read for all the tables in one statement
  // (stored_rows_of_tables). A table whose rows are not all written so is
  // read as before, as snapshot text, one statement per table; a table
  // whose rows cannot all be read that way either (false) falls back to one
  // snapshot per row. Should the one statement fail, so would the snapshot
  // statements of the same rows: each table is read alone.
  std::vector<std::optional<StoredPayload>> ready(rows.size());
  std::vector<std::optional<std::string>> stored(rows.size());
  std::map<std::string, bool, std::less<>> table_read;
  std::vector<std::string> tables;
  for (const auto& row : rows)
    if (std::find(tables.begin(), tables.end(), row.table) == tables.end())
      tables.push_back(row.table);
  if (!tables.empty()) {
    // Each table's columns, as views of the kept lists.
    std::vector<std::optional<std::string>> lists;
    std::vector<std::vector<StoredColumn>> columns(tables.size());
    std::vector<bool> declined(tables.size(), false);
    try {
      for (std::size_t t = 0; t < tables.size(); ++t)
        lists.push_back(stored_columns_text(tx_, tables[t]));
      for (std::size_t t = 0; t < tables.size(); ++t) {
        if (!lists[t]) continue;
        const std::string_view lines = *lists[t];
        for (std::size_t from = 0; from < lines.size();) {
          const std::size_t end = lines.find('\n', from);
          columns[t].push_back({lines.substr(from + 1, end - from - 1), lines[from] == 'J'});
          from = end + 1;
        }
      }
      std::vector<StoredCell> cells;
      std::vector<std::array<char, 48>> reals;
      // The rows whose changes the connection's log kept as they left them
      // (row_change_log.hpp): the same cells as read below, but for a JSON
      // column's text, which is as written rather than through json(); its
      // payload is the same normal form either way, and text json() would
      // change or refuse is not read here (the table is then read instead).
      // Only the other rows are read back.
      std::size_t unread = 0;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const ChangedRow& row = rows[i];
        std::size_t t = 0;
        while (t < tables.size() && tables[t] != row.table) ++t;
        const auto& of_table = columns[t];
        if (row.stored == nullptr || !lists[t] || declined[t] ||
            row.stored_names->size() != of_table.size() ||
            row.stored->values.size() != of_table.size()) {
          ++unread;
          continue;
        }
        cells.assign(of_table.size(), StoredCell{});
        reals.resize(of_table.size());
        bool named = true;
        for (std::size_t c = 0; c < of_table.size() && named; ++c) {
          named = (*row.stored_names)[c] == of_table[c].name;
          const auto& value = row.stored->values[c];
          StoredCell& cell = cells[c];
          switch (value.type) {
            case SQLITE_NULL:
              break;
            case SQLITE_INTEGER:
              cell.kind = StoredCell::Kind::Integer;
              cell.integer = value.integer;
              break;
            case SQLITE_FLOAT:
              real_cell(cell, value.real, reals[c]);
              break;
            case SQLITE_TEXT:
              cell.kind = StoredCell::Kind::Text;
              cell.text = row.stored->text(value);
              break;
            default:
              cell.kind = StoredCell::Kind::Other;
              break;
          }
        }
        if (!named) {
          ++unread;
          continue;
        }
        if (auto payload = stored_row_payload(row.table, of_table, cells))
          ready[i] = std::move(payload);
        else
          declined[t] = true;
      }
      const auto select = unread > 0 ? stored_rows_of_tables(tx_, tables) : std::nullopt;
      if (select) {
        // The keys of each table's rows not written above.
        std::vector<db::Value> keys;
        keys.reserve(tables.size());
        for (const auto& table : tables)
          keys.push_back(db::Value::text(
              keys_json(rows, table, [&](std::size_t i) { return ready[i].has_value(); })));
        db::for_each_row_view(tx_, *select, keys, [&](const db::RowView& found) {
          const std::string_view table = text_at(found, 0);
          std::size_t t = 0;
          while (t < tables.size() && tables[t] != table) ++t;
          if (t == tables.size() || declined[t]) return;
          const auto it = index.find(RowKey{table, text_at(found, 1)});
          if (it == index.end() || ready[it->second]) return;
          const auto& of_table = columns[t];
          cells.assign(of_table.size(), StoredCell{});
          reals.resize(of_table.size());
          for (std::size_t c = 0; c < of_table.size(); ++c) {
            StoredCell& cell = cells[c];
            switch (found.storage(2 + c)) {
              case db::Storage::Null:
                break;
              case db::Storage::Integer:
                cell.kind = StoredCell::Kind::Integer;
                cell.integer = *found.sqlite_integer(2 + c);
                break;
              case db::Storage::Real:
                real_cell(cell, *found.sqlite_real(2 + c), reals[c]);
                break;
              case db::Storage::Text:
                cell.kind = StoredCell::Kind::Text;
                cell.text = *found.sqlite_text(2 + c);
                break;
              default:
                cell.kind = StoredCell::Kind::Other;
                break;
            }
          }
          if (auto payload = stored_row_payload(table, of_table, cells))
            ready[it->second] = std::move(payload);
          else
            declined[t] = true;
        });
      }
      for (std::size_t t = 0; t < tables.size(); ++t)
        if (lists[t] && !declined[t]) table_read.emplace(tables[t], true);
    } catch (const db::Error&) {
      table_read.clear();
      std::fill(declined.begin(), declined.end(), true);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (ready[i] && !table_read.contains(rows[i].table)) ready[i].reset();
  }
  for (const auto& table : tables) {
    if (table_read.contains(table)) continue;
    try {
      if (const auto select = changed_rows_select(tx_, table))
        db::for_each_row_view(tx_, *select, {db::Value::text(keys_json(rows, table))},
                              [&](const db::RowView& found) {
                                const auto it = index.find(RowKey{table, text_at(found, 0)});
                                if (it != index.end() && !stored[it->second])
                                  stored[it->second] = std::string(text_at(found, 1));
                              });
      table_read.emplace(table, true);
    } catch (const db::Error&) {
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].table == table) stored[i].reset();
      table_read.emplace(table, false);
    }
  }
  // The snapshot text of a row whose payload was written from its columns.
  const auto snapshot_text = [&](std::size_t at) -> std::optional<std::string> {
    std::optional<std::string> text;
    try {
      if (const auto select = changed_rows_select(tx_, rows[at].table))
        db::for_each_row_view(
            tx_, *select, {db::Value::text(keys_json({rows[at]}, rows[at].table))},
            [&](const db::RowView& found) { text = std::string(text_at(found, 1)); });
    } catch (const db::Error& e) {
      fail("change set read failed", rows[at].table, rows[at].key, e.what());
    }
    return text;
  };
  // A stored row's text goes to the outbox as it is read (payload_text.hpp),
  // unless its table logs its snapshot or the write stored an inexact
  // decimal: those rows are parsed, as is any text not read so.
  const bool any_inexact = !inexact_decimals(tx_).empty();

  // One changed row as the change set knows it; `fallback` when its payload
  // cannot be read.
  const auto record_changed = [&](std::size_t at, const std::optional<std::string>& fallback) {
    const ChangedRow& row = rows[at];
    bool present = false;
    std::optional<nlohmann::json> payload;
    const std::string* text = nullptr;
    if (table_read.at(row.table)) {
      if (ready[at]) {
        present = true;
      } else if (stored[at]) {
        present = true;
        text = &*stored[at];
      }
    } else {
      const std::string select = "SELECT version FROM " + quote_identifier(row.table) + " WHERE " +
                                 quote_identifier(key_column(row.table)) + " = $1";
      try {
        present = tx_.fetch_optional(select, {db::Value::text(row.key)}).has_value();
      } catch (const db::Error& e) {
        fail("version lookup failed", row.table, row.key, e.what());
      }
      if (present) payload = row_snapshot_json(tx_, row.table, row.key);
    }
    if (!present) {
      if (!row.created)
        record_named(row.table, row.key, row.old_version.value_or(0), OutboxAction::Delete,
                     std::nullopt, true);
      return;
    }
    const auto action = row.created ? kNewRow.action : OutboxAction::Update;
    const auto base = row.created ? kNewRow.base_version : row.old_version.value_or(0);
    if (ready[at]) {
      if (!any_inexact && !logs_header_snapshot(row.table)) {
        if (ready[at]->fault)
          throw persistence::schema::ServerColumnRefusal(
              row.table, std::move(ready[at]->fault->column), ready[at]->fault->message);
        write(row.table, row.key, base, action, std::move(ready[at]->text), true);
        return;
      }
      // The same document as the snapshot text parsed.
      payload = nlohmann::json::parse(ready[at]->text);
    } else if (text != nullptr) {
      if (!any_inexact && !logs_header_snapshot(row.table)) {
        if (auto read = stored_payload(row.table, *text)) {
          if (read->fault)
            throw persistence::schema::ServerColumnRefusal(
                row.table, std::move(read->fault->column), read->fault->message);
          write(row.table, row.key, base, action, std::move(read->text), true);
          return;
        }
      }
      auto parsed = nlohmann::json::parse(*text, nullptr, false);
      if (!parsed.is_discarded()) payload = std::move(parsed);
    }
    if (!payload && fallback) {
      auto parsed = nlohmann::json::parse(*fallback, nullptr, false);
      if (!parsed.is_discarded()) payload = std::move(parsed);
    }
    if (!payload) payload = nlohmann::json::object();
    record_named(row.table, row.key, base, action, payload, true);
  };

  // The named rows in the order they were named: a row the command changed
  // takes its action and base from the change set (a delete stays a delete,
  // on the version before the command); a row it did not change is recorded
  // as named.
  auto named = std::move(pending_);
  pending_.clear();
  std::vector<bool> done(named.empty() ? 0 : rows.size(), false);
  for (auto& entry : named) {
    const auto it = index.find(RowKey{entry.table, entry.key});
    if (it == index.end()) {
      write(entry.table, entry.key, entry.base_version, entry.action, std::move(entry.payload));
      continue;
    }
    const std::size_t at = it->second;
    if (done[at]) continue;
    done[at] = true;
    const ChangedRow& row = rows[at];
    if (entry.action == OutboxAction::Delete && !row.created) {
      // The row as the deletion left it, should its create (never sent) go
      // with the deletion.
      std::optional<std::string> deleted_state;
      if (table_read.at(row.table) && ready[at]) {
        if (!ready[at]->fault)
          deleted_state = std::move(ready[at]->text);
        else
          deleted_state = snapshot_text(at);
      } else if (table_read.at(row.table) && stored[at]) {
        if (auto read = stored_payload(row.table, *stored[at]); read && !read->fault)
          deleted_state = std::move(read->text);
        else
          deleted_state = *stored[at];
      }
      write(entry.table, entry.key, row.old_version.value_or(0), OutboxAction::Delete, std::nullopt,
            true, std::move(deleted_state));
    } else {
      record_changed(at, entry.payload);
    }
  }
  // Then every changed row no call named, in the order of its first change.
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (!done.empty() && done[at]) continue;
    record_changed(at, std::nullopt);
  }
  batch_ = nullptr;
  // An update of a record the workspace holds once keeps the copy it was
  // made on: its editable columns as they were before the command first
  // changed the row.
  for (auto& change : batch) {
    if (change.action != OutboxAction::Update) continue;
    const auto* record = persistence::schema::workspace_record(change.table_name);
    if (record == nullptr) continue;
    const auto it = index.find(RowKey{change.table_name, change.record_id.to_string()});
    if (it == index.end()) continue;
    const ChangedRow& row = rows[it->second];
    if (row.before == nullptr || row.before_names == nullptr) continue;
    nlohmann::json copy = nlohmann::json::object();
    for (const auto& declared : record->defaults) {
      const auto& names = *row.before_names;
      const auto at = std::find(names.begin(), names.end(), declared.column);
      if (at == names.end()) {
        copy = nullptr;
        break;
      }
      const auto& before = (*row.before)[static_cast<std::size_t>(at - names.begin())];
      copy[std::string(declared.column)] = before ? nlohmann::json(*before) : nlohmann::json();
    }
    if (copy.is_object()) change.base_copy_json = copy.dump();
  }
  refuse_given_up_parents(tx_, batch);
  // A write that only follows the cloud, every row of it new to the queue
  // or joining one that only followed it too.
  bool following = follows_ && !batch.empty();
  try {
    for (std::size_t i = 0; following && i < batch.size(); ++i)
      following = queue::queued_only_following(tx_, who_.tenant_id, batch[i].table_name,
                                               batch[i].record_id.to_string());
  } catch (const std::exception& e) {
    fail("queue error", "*", "*", e.what());
  }
  try {
    queue::record_all_taking(tx_, batch, now_);
  } catch (const queue::RecordAllError& e) {
    const auto& change = batch.at(e.index());
    fail("queue error", change.table_name, change.record_id.to_string(), e.what());
  } catch (const std::exception& e) {
    fail("queue error", "*", "*", e.what());
  }
  try {
    if (!batch.empty()) join_step();
    if (following) queue::note_following_step(tx_, who_.tenant_id, step_, now_);
  } catch (const std::exception& e) {
    fail("queue error", "*", "*", e.what());
  }
  try {
    clear(tx_);
  } catch (const db::Error& e) {
    fail("change set clear failed", "*", "*", e.what());
  }
}

namespace {

// The text of `column` in a row snapshot's compact JSON ("column":"value"),
// or none.
std::optional<std::string_view> text_member(std::string_view row, std::string_view column) {
  thread_local std::string key;
  key.assign(1, '"').append(column).append("\":\"");
  const auto at = row.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const auto from = at + key.size();
  const auto end = row.find('"', from);
  if (end == std::string_view::npos) return std::nullopt;
  return row.substr(from, end - from);
}

}  // namespace

void refuse_given_up_parents(persistence::db::Executor& tx,
                             const std::vector<queue::OutboxChange>& batch) {
  struct Named {
    std::string parent_table;
    std::string parent_id;
    const queue::OutboxChange* child;
    std::string column;
  };
  std::vector<Named> named;
  for (const auto& change : batch) {
    if (change.action != OutboxAction::Create || !change.data_json) continue;
    for (const auto& key : persistence::schema::server_foreign_keys_of(change.table_name)) {
      if (key.column == "tenant_id" || key.parent_table == change.table_name ||
          queue::is_pull_only_table(key.parent_table) || !is_captured_table(key.parent_table))
        continue;
      if (const auto value = text_member(*change.data_json, key.column); value && !value->empty())
        named.push_back(
            {std::string(key.parent_table), std::string(*value), &change, std::string(key.column)});
    }
  }
  if (named.empty()) return;
  // A parent the batch itself makes live again leaves the list as the batch
  // is queued (a damage case's credit, given up with its refused
  // completion, written under the same identity by the next): rows naming
  // it are sound.
  std::set<std::tuple<std::string, std::string, std::string>> revived;
  for (const auto& change : batch)
    if (queue::revives_record(change))
      revived.emplace(change.tenant_id.to_string(), change.table_name,
                      change.record_id.to_string());
  std::erase_if(named, [&](const Named& n) {
    return revived.contains({n.child->tenant_id.to_string(), n.parent_table, n.parent_id});
  });
  if (named.empty()) return;
  // Each tenant's parents looked up once, however many rows name them.
  std::map<std::string, std::set<std::string_view>> wanted;
  for (const auto& n : named) wanted[n.child->tenant_id.to_string()].insert(n.parent_id);
  std::set<std::pair<std::string, std::string>> given_up;
  try {
    for (const auto& [tenant, ids] : wanted) {
      const std::vector<std::string_view> all(ids.begin(), ids.end());
      for (std::size_t first = 0; first < all.size(); first += 500) {
        const std::size_t count = std::min<std::size_t>(500, all.size() - first);
        persistence::db::Values values{persistence::db::Value::text(tenant)};
        std::string list;
        for (std::size_t i = 0; i < count; ++i) {
          list += (i == 0 ? "$" : ", $") + std::to_string(values.size() + 1);
          values.push_back(persistence::db::Value::text(std::string(all[first + i])));
        }
        for (const auto& r : tx.fetch_all("SELECT table_name, record_id FROM sync_given_up_records "
                                          "WHERE tenant_id = $1 AND record_id IN (" +
                                              list + ")",
                                          values))
          given_up.emplace(r.text("table_name"), r.text("record_id"));
      }
    }
  } catch (const persistence::db::Error& e) {
    logging::write(logging::Level::warn, kLogTarget,
                   fmt::format("outbox capture: given-up parents look-up failed: {}", e.what()));
    throw error::CommandError{"INTERNAL", std::string(kCaptureFailedText)};
  }
  for (const auto& n : named) {
    if (!given_up.contains({n.parent_table, n.parent_id})) continue;
    logging::write(logging::Level::warn, kLogTarget,
                   "refused a row naming a parent given up before the server had it",
                   {{"table", n.child->table_name},
                    {"record_id", n.child->record_id.to_string()},
                    {"column", n.column},
                    {"parent_table", n.parent_table},
                    {"parent_id", n.parent_id}});
    throw persistence::schema::MissingParentRefusal(n.child->table_name, n.column, n.parent_table);
  }
}

}  // namespace ferrovane::desktop::sync::change_capture
