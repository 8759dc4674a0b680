#include "persistence/local/sync_outbox/queue.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include <nlohmann/json.hpp>

#include "persistence/db/error.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/foreign_keys.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "persistence/logging.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using db::Value;

constexpr std::string_view kRecoveryTableCount =
    "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = 'device_sync_state'";
constexpr std::string_view kRecoveryFlag =
    "SELECT recovery_active FROM device_sync_state WHERE tenant_id = $1 LIMIT 1";
constexpr std::string_view kFindWaiting =
    "SELECT id, action, base_version, status, sent_at FROM sync_outbox WHERE tenant_id = $1 AND "
    "table_name = $2 AND record_id = $3";
constexpr std::string_view kDeleteRow = "DELETE FROM sync_outbox WHERE id = $1";
// A merged row takes a new id: the id is the change id the server keys its
// replay check on, and a change it may already have applied (its answer
// lost) must not hide the newer content.
constexpr std::string_view kMergeInto = R"sql(UPDATE sync_outbox
SET device_id = $1, user_id = $2, action = $3, base_version = $4, data_json = $5, status = 'pending',
    attempt_count = 0, next_attempt_at = NULL, last_error_code = NULL, last_error_message = NULL,
    server_data_json = NULL, updated_at = $6, id = $8
WHERE id = $7)sql";
constexpr std::string_view kInsertPending =
    R"sql(INSERT INTO sync_outbox (id, tenant_id, device_id, user_id,
    table_name, record_id, action, base_version, data_json, status, attempt_count, next_attempt_at,
    last_error_code, last_error_message, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'pending', 0, NULL, NULL, NULL, $10, $10))sql";

AppError db_error_text(const db::Error& e) {
  return AppError::internal(e.what());
}

Value optional_text(const std::optional<std::string>& text) {
  return text ? Value::text(*text) : Value::null();
}

// v - 1 without overflow.
std::int64_t one_below(std::int64_t v) {
  return v == std::numeric_limits<std::int64_t>::min() ? v : v - 1;
}

// Only plain lower-case names reach the version lookup's statement text.
bool plain_table_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_';
  });
}

// The stored version of the local record minus one, when it can be read.
std::optional<std::int64_t> version_floor(db::Executor& tx, const OutboxChange& change) {
  if (change.action == OutboxAction::Create || !plain_table_name(change.table_name))
    return std::nullopt;
  try {
    const std::string sql = "SELECT version FROM " + utils::quote_identifier(change.table_name) +
                            " WHERE " + utils::quote_identifier(key_column_of(change.table_name)) +
                            " = $1 AND tenant_id = $2";
    auto row = tx.fetch_optional(sql, {Value::text(change.record_id.to_string()),
                                       Value::text(change.tenant_id.to_string())});
    if (!row) return std::nullopt;
    auto version = row->optional_i64("version");
    if (!version) return std::nullopt;
    return one_below(*version);
  } catch (const db::Error&) {
    return std::nullopt;  // no floor; the change is still queued
  }
}

// A create that never left this device was cancelled by a delete: the
// waiting creates of the rows that refer to the record (its unit profile,
// edges, price rules, lines...) never left it either and go with it, down
// the tree, so no orphan reaches the server.
//
// The records so dropped are remembered on the connection (a TEMP table,
// never in the file, rolled back with the transaction): a change the same
// command (or a later one) makes to such a child, for instance archiving a
// document's lines after the document, is not queued either, since the
// server never had the record.
std::atomic<bool> g_any_dropped{false};

void remember_dropped(db::Executor& tx, const std::string& table, const std::string& id) {
  tx.execute(
      "CREATE TEMP TABLE IF NOT EXISTS sync_outbox_dropped (table_name TEXT NOT NULL, record_id "
      "TEXT NOT NULL, PRIMARY KEY (table_name, record_id))");
  tx.execute(
      "INSERT OR IGNORE INTO temp.sync_outbox_dropped (table_name, record_id) VALUES ($1, $2)",
      {Value::text(table), Value::text(id)});
  g_any_dropped.store(true);
}

bool was_dropped(db::Executor& tx, const OutboxChange& change) {
  if (!g_any_dropped.load()) return false;
  try {
    return tx
        .fetch_optional(
            "SELECT 1 FROM temp.sync_outbox_dropped WHERE table_name = $1 AND record_id = $2",
            {Value::text(change.table_name), Value::text(change.record_id.to_string())})
        .has_value();
  } catch (const db::Error&) {
    return false;  // no such table on this connection: nothing dropped here
  }
}

void drop_unsent_children(db::Executor& tx, const OutboxChange& parent) {
  struct Pending {
    std::string table;
    std::string id;
  };
  std::vector<Pending> todo{{parent.table_name, parent.record_id.to_string()}};
  const Value tenant = Value::text(parent.tenant_id.to_string());
  for (std::size_t i = 0; i < todo.size() && i < 10000; ++i) {
    const Pending current = todo[i];
    for (const auto& child : children_of(tx, current.table)) {
      if (child.table == current.table) continue;  // a row refering to its own table
      const std::string key = key_column_of(child.table);
      const auto rows = tx.fetch_all(
          "SELECT o.id AS outbox_id, o.record_id FROM sync_outbox o JOIN " +
              utils::quote_identifier(child.table) + " c ON c." + utils::quote_identifier(key) +
              " = o.record_id WHERE o.tenant_id = $1 AND o.table_name = $2 AND o.action = "
              "'create' AND o.sent_at IS NULL AND c." +
              utils::quote_identifier(child.column) + " = $3",
          {tenant, Value::text(child.table), Value::text(current.id)});
      for (const auto& r : rows) {
        tx.execute(kDeleteRow, {Value::text(r.text("outbox_id"))});
        remember_dropped(tx, child.table, r.text("record_id"));
        todo.push_back({child.table, r.text("record_id")});
      }
    }
  }
}

}  // namespace

std::string key_column_of(std::string_view table_name) {
  for (const auto& rule : kSyncTableRules)
    if (rule.name == table_name) return std::string(rule.key_column);
  return "id";
}

bool recovery_active(db::Executor& db, const domain::shared::Uuid& tenant_id) {
  try {
    try {
      auto row = db.fetch_optional(kRecoveryFlag, {Value::text(tenant_id.to_string())});
      return row && row->optional_i64("recovery_active") == 1;
    } catch (const db::Error&) {
      // A database without the table has no recovery; any other failure stands.
      if (db.fetch_one(kRecoveryTableCount).i64("n") == 0) return false;
      throw;
    }
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

bool is_pull_only_table(std::string_view table_name) noexcept {
  return std::find(kPullOnlyTables.begin(), kPullOnlyTables.end(), table_name) !=
         kPullOnlyTables.end();
}

std::optional<OutboxAction> merge_actions(OutboxAction waiting, OutboxAction incoming) noexcept {
  using A = OutboxAction;
  // Rows: waiting action; columns: new action. Empty: remove the waiting row.
  static constexpr std::optional<A> kMerge[3][3] = {
      {A::Create, A::Create, std::nullopt},
      {A::Create, A::Update, A::Delete},
      {A::Update, A::Update, A::Delete},
  };
  return kMerge[static_cast<int>(waiting)][static_cast<int>(incoming)];
}

std::int64_t version_from_json(const OutboxChange& change) {
  if (change.action != OutboxAction::Update || !change.data_json) return change.base_version;
  const auto doc = nlohmann::json::parse(*change.data_json, nullptr, false);
  if (!doc.is_object()) return change.base_version;
  const auto it = doc.find("version");
  if (it == doc.end() || !it->is_number_integer()) return change.base_version;
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return change.base_version;
  }
  return std::max(change.base_version, one_below(it->get<std::int64_t>()));
}

void insert_pending(db::Executor& tx, const OutboxChange& change, const std::string& now) {
  const auto floor = version_floor(tx, change);
  const std::int64_t from_json = version_from_json(change);
  const std::int64_t base = floor ? std::max(*floor, from_json) : from_json;
  try {
    tx.execute(kInsertPending,
               {Value::text(domain::shared::Uuid::now_v7().to_string()),
                Value::text(change.tenant_id.to_string()),
                Value::text(change.device_id.to_string()), Value::text(change.user_id.to_string()),
                Value::text(change.table_name), Value::text(change.record_id.to_string()),
                Value::text(std::string(to_text(change.action))), Value::i64(base),
                optional_text(change.data_json), Value::text(now)});
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

void record(db::Executor& tx, const OutboxChange& change, const std::string& now) {
  if (is_pull_only_table(change.table_name)) {
    logging::write(logging::Level::warn, kQueueLogTarget,
                   "skipped pull-only table outbox enqueue table_name={}", change.table_name);
    return;
  }
  try {
    auto waiting = tx.fetch_optional(
        kFindWaiting, {Value::text(change.tenant_id.to_string()), Value::text(change.table_name),
                       Value::text(change.record_id.to_string())});
    if (!waiting) {
      if (change.action != OutboxAction::Create && was_dropped(tx, change)) return;
      insert_pending(tx, change, now);
    } else if (waiting->text("status") != to_text(OutboxStatus::Pending)) {
      // A failed row gives way to a fresh pending row for the new change.
      tx.execute(kDeleteRow, {Value::text(waiting->text("id"))});
      insert_pending(tx, change, now);
    } else {
      const std::string id = waiting->text("id");
      const std::string stored_action = waiting->text("action");
      auto action = parse_action(stored_action);
      if (!action) throw AppError::validation(action.error());
      const std::int64_t base_version = waiting->optional_i64("base_version").value_or(0);
      auto merged = merge_actions(action.value(), change.action);
      // A create that may have reached the server (sent, its answer lost)
      // is not cancelled: the delete is sent, so the server learns of it.
      if (!merged && !waiting->is_null("sent_at")) merged = OutboxAction::Delete;
      if (!merged) {
        tx.execute(kDeleteRow, {Value::text(id)});
        drop_unsent_children(tx, change);
      } else {
        tx.execute(
            kMergeInto,
            {Value::text(change.device_id.to_string()), Value::text(change.user_id.to_string()),
             Value::text(std::string(to_text(*merged))), Value::i64(base_version),
             optional_text(change.data_json), Value::text(now), Value::text(id),
             Value::text(domain::shared::Uuid::now_v7().to_string())});
      }
    }
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

void enqueue(const OutboxChange& change, db::Pool& pool, bool skip_recovery_check) {
  if (is_pull_only_table(change.table_name)) {
    logging::write(logging::Level::warn, kQueueLogTarget,
                   "skipped pull-only table outbox enqueue table_name={}", change.table_name);
    return;
  }
  if (!skip_recovery_check && recovery_active(pool, change.tenant_id)) {
    throw AppError::conflict(std::string(kRecoveryActive));
  }
  try {
    auto tx = pool.begin(db::TransactionMode::Immediate);
    record(tx, change, db::now_rfc3339());
    tx.commit();
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

}  // namespace ferrovane::persistence::local::sync_outbox
