#include "persistence/local/sync_outbox/queue.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/identity/permission_repository.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "persistence/logging.hpp"
#include "persistence/schema/totalled_lines.hpp"
#include "persistence/utils/identifiers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using db::Value;

constexpr std::string_view kRecoveryTableCount =
    "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = 'device_sync_state'";
constexpr std::string_view kRecoveryFlag =
    "SELECT recovery_active FROM device_sync_state WHERE tenant_id = $1 LIMIT 1";
constexpr std::string_view kFindWaiting =
    "SELECT id, action, base_version, status, sent_at, data_json, base_copy_json, CASE WHEN "
    "last_error_code = 'FORBIDDEN' THEN refused_step END AS refused_step, "
    "server_data_json IS NULL AND "
    "action = 'create' AS unaccepted_create, CASE WHEN action = 'create' THEN "
    "json_extract(server_data_json, '$.version') END AS held_version FROM sync_outbox WHERE "
    "tenant_id = $1 AND table_name = $2 AND record_id = $3";
constexpr std::string_view kDeleteRow = "DELETE FROM sync_outbox WHERE id = $1";
// A merged row takes a new id: the id is the change id the server keys its
// replay check on, and a change it may already have applied (its answer
// lost) must not hide the newer content. A create that stays a create keeps
// the server's copy its entry holds: the server holds the record (another
// device made it under the same identity), and a discard lands on it.
constexpr std::string_view kMergeInto = R"sql(UPDATE sync_outbox
SET device_id = $1, user_id = $2, action = $3, base_version = $4, data_json = $5, status = 'pending',
    attempt_count = 0, next_attempt_at = NULL, last_error_code = NULL, last_error_message = NULL,
    server_data_json = CASE WHEN action = 'create' AND $3 = 'create' THEN server_data_json END,
    refused_step = NULL, updated_at = $6, id = $8
WHERE id = $7)sql";
constexpr std::string_view kInsertPending =
    R"sql(INSERT INTO sync_outbox (id, tenant_id, device_id, user_id,
    table_name, record_id, action, base_version, data_json, status, attempt_count, next_attempt_at,
    last_error_code, last_error_message, created_at, updated_at, base_copy_json)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'pending', 0, NULL, NULL, NULL, $10, $10, $11))sql";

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
// The records so given up are listed in the file (sync_given_up_records,
// written in the command's transaction): a change the same command, a later
// one or the device after a restart makes to such a record, for instance
// archiving a document's lines after the document, is not queued, since
// the server never had the record and would never take an update of it. A
// change that makes the record live again (its deletion cleared) goes as a
// create on base 0, and the record leaves the list.
}  // namespace

void note_given_up(db::Executor& tx, const std::string& tenant, const std::string& table,
                   const std::string& id, const std::string& now) {
  tx.execute(
      "INSERT OR IGNORE INTO sync_given_up_records (tenant_id, table_name, record_id, given_up_at) "
      "VALUES ($1, $2, $3, $4)",
      {Value::text(tenant), Value::text(table), Value::text(id), Value::text(now)});
}

namespace {

constexpr std::string_view kFindGivenUp =
    "SELECT 1 FROM sync_given_up_records WHERE tenant_id = $1 AND record_id = $2 AND table_name = "
    "$3";
constexpr std::string_view kForgetGivenUp =
    "DELETE FROM sync_given_up_records WHERE tenant_id = $1 AND record_id = $2 AND table_name = $3";

bool was_given_up(db::Executor& tx, const OutboxChange& change) {
  try {
    return tx
        .fetch_optional(kFindGivenUp,
                        {Value::text(change.tenant_id.to_string()),
                         Value::text(change.record_id.to_string()), Value::text(change.table_name)})
        .has_value();
  } catch (const db::Error&) {
    return false;  // a file without the list has given nothing up
  }
}

void forget_given_up(db::Executor& tx, const std::string& tenant, const std::string& table,
                     const std::string& id) {
  tx.execute(kForgetGivenUp, {Value::text(tenant), Value::text(id), Value::text(table)});
}

// A create the server never accepted is given up: cancelled by a delete
// before it was sent, or turned into a delete because it was sent and may
// have arrived. The rows that depend on the record (dependants.hpp) go with
// it, down the tree: a dependant's create never sent leaves the queue (and
// is remembered, see above); one that was sent becomes a delete, so that the
// server lets go of it should it have arrived. Their local rows are
// soft-deleted, as the record itself is: a hard delete inside the command's
// transaction could fail on another row's key.
// The change as a create on base 0: for a record the server never held.
OutboxChange as_create(OutboxChange change) {
  change.action = OutboxAction::Create;
  change.base_version = 0;
  change.exact_base = true;
  change.base_copy_json.reset();
  return change;
}

// `parent_sent`: the record's create was sent (and may have arrived, so the
// server may hold the record): it is not listed as given up.
void settle_dependants(db::Executor& tx, const OutboxChange& parent, const std::string& now,
                       bool parent_sent = false) {
  const std::string tenant = parent.tenant_id.to_string();
  if (!parent_sent) note_given_up(tx, tenant, parent.table_name, parent.record_id.to_string(), now);
  for (const auto& d :
       dependant_creates(tx, tenant, parent.table_name, parent.record_id.to_string())) {
    if (!d.sent) note_given_up(tx, tenant, d.table, d.record_id, now);
    if (d.sent) {
      tx.execute(
          "UPDATE sync_outbox SET id = $1, action = 'delete', data_json = NULL, status = "
          "'pending', attempt_count = 0, next_attempt_at = NULL, last_error_code = NULL, "
          "last_error_message = NULL, server_data_json = NULL, updated_at = $2 WHERE id = $3",
          {Value::text(domain::shared::Uuid::now_v7().to_string()), Value::text(now),
           Value::text(d.entry_id)});
    } else {
      tx.execute(kDeleteRow, {Value::text(d.entry_id)});
    }
    try {
      tx.execute("UPDATE " + utils::quote_identifier(d.table) +
                     " SET deleted_at = $1 WHERE tenant_id = $2 AND " +
                     utils::quote_identifier(key_column_of(d.table)) +
                     " = $3 AND deleted_at IS NULL",
                 {Value::text(now), Value::text(tenant), Value::text(d.record_id)});
    } catch (const db::Error& e) {
      logging::write(logging::Level::warn, kQueueLogTarget,
                     "kept the local row of a dependant given up with its record table_name={} "
                     "record_id={} error={}",
                     d.table, d.record_id, e.what());
    }
  }
}

// Whether a row with money in it depends on the record of `change` (a
// delete), so that the record is not given up: see queue.hpp.
bool money_depends_on(db::Executor& tx, const OutboxChange& change) {
  const auto found = money_dependant(tx, change.tenant_id.to_string(), change.table_name,
                                     change.record_id.to_string());
  if (found) {
    logging::write(logging::Level::info, kQueueLogTarget,
                   "kept a deleted record for its dependant with money table_name={} record_id={} "
                   "dependant_table={} dependant_id={}",
                   change.table_name, change.record_id.to_string(), found->table, found->record_id);
  }
  return found.has_value();
}

// The deleted record as its create carries it: the row as the deleting
// command stored it, else the waiting create's row with the deletion time
// the table holds.
std::optional<std::string> deleted_row_text(db::Executor& tx, const OutboxChange& change,
                                            const std::optional<std::string>& waiting_data,
                                            const std::string& now) {
  if (change.deleted_state) return change.deleted_state;
  auto row = waiting_data ? nlohmann::json::parse(*waiting_data, nullptr, false)
                          : nlohmann::json::object();
  if (!row.is_object()) row = nlohmann::json::object();
  std::string deleted_at = now;
  if (plain_table_name(change.table_name)) {
    try {
      const auto held = tx.fetch_optional(
          "SELECT deleted_at FROM " + utils::quote_identifier(change.table_name) + " WHERE " +
              utils::quote_identifier(key_column_of(change.table_name)) + " = $1",
          {Value::text(change.record_id.to_string())});
      if (held && !held->is_null("deleted_at")) deleted_at = held->text("deleted_at");
    } catch (const db::Error&) {  // NOLINT(bugprone-empty-catch): the time of the call stands
    }
  }
  row["deleted_at"] = deleted_at;
  return row.dump();
}

// The record goes to the server as a create carrying its deletion, on base
// 0, under a new change id.
void keep_as_deleted_create(db::Executor& tx, const std::string& entry_id,
                            const OutboxChange& change, const std::optional<std::string>& data,
                            const std::string& now) {
  tx.execute(kMergeInto,
             {Value::text(change.device_id.to_string()), Value::text(change.user_id.to_string()),
              Value::text(std::string(to_text(OutboxAction::Create))), Value::i64(0),
              optional_text(data), Value::text(now), Value::text(entry_id),
              Value::text(domain::shared::Uuid::now_v7().to_string())});
}

}  // namespace

// Whether a change of a given-up record makes it live again: its row is
// stored with the deletion cleared. A delete, or a change that leaves the
// record deleted, is for a record the server never gets.
bool revives_record(const OutboxChange& change) {
  if (change.action == OutboxAction::Delete || !change.data_json) return false;
  if (change.action == OutboxAction::Create) return true;
  const auto row = nlohmann::json::parse(*change.data_json, nullptr, false);
  if (!row.is_object()) return false;
  const auto it = row.find("deleted_at");
  return it != row.end() && it->is_null();
}

std::string key_column_of(std::string_view table_name) {
  return std::string(declared_key_column(table_name));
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

namespace {

// The base a new waiting row takes for `change`, given the record's stored
// version minus one when it was read, and never above `failed_base`: the
// base of the failed row it replaces. That row's change is still in the
// record and the server never took it, so the new change builds on the
// server version it was built on. The record's own version was counted up
// by that change and says nothing of the server's: it may even equal the
// version of another device's change that the server took meanwhile, which
// a push on it would overwrite without the conflict ever being shown.
std::int64_t new_row_base(const OutboxChange& change, std::optional<std::int64_t> floor,
                          std::optional<std::int64_t> failed_base = std::nullopt) {
  std::int64_t base = change.base_version;
  if (!change.exact_base) {
    const std::int64_t from_json = version_from_json(change);
    base = floor ? std::max(*floor, from_json) : from_json;
  }
  return failed_base ? std::min(base, *failed_base) : base;
}

}  // namespace

void wait_again_under_new_id(db::Executor& tx, const std::string& id, const std::string& now) {
  tx.execute(
      "UPDATE sync_outbox SET status = 'pending', attempt_count = 0, next_attempt_at = NULL, "
      "last_error_code = NULL, last_error_message = NULL, server_data_json = NULL, "
      "refused_step = NULL, updated_at = $1, id = $2 WHERE id = $3",
      {Value::text(now), Value::text(domain::shared::Uuid::now_v7().to_string()), Value::text(id)});
}

namespace {

// A document's row that a new change queues again in place of its refused
// one (a confirm of an order whose save waits in review) goes with the
// refused entries of the lines and charges its total adds up
// (persistence/schema/totalled_lines.hpp): they were written in the save
// whose total the row carries, and the row alone would give the server a
// total of lines it does not hold. They wait again as they were, on their
// base and with their content, each under a new change id (see
// kMergeInto), stamped `now` so that the write's step takes them.
void requeue_refused_lines_of(db::Executor& tx, const std::string& tenant, const std::string& table,
                              const std::string& record, const std::string& now) {
  for (const auto& line : schema::kTotalledLines) {
    if (line.parent_table != table) continue;
    const std::string name(line.table);
    // A line's entry holding a pulled row (waiting for this document's
    // review) is no refused change of this device's: it keeps the server's
    // copy, and is settled as such an entry is.
    for (const auto& e : tx.fetch_all(
             "SELECT o.id FROM sync_outbox o JOIN " + utils::quote_identifier(name) +
                 " l ON l.id = o.record_id WHERE o.tenant_id = $1 AND o.table_name = $2 AND "
                 "o.status = 'failed' AND COALESCE(o.last_error_code, '') NOT IN ($4, $5) AND l." +
                 utils::quote_identifier(std::string(line.parent_column)) + " = $3",
             {Value::text(tenant), Value::text(name), Value::text(record),
              Value::text(std::string(kPulledRowParked)),
              Value::text(std::string(kPulledRowWaits))}))
      wait_again_under_new_id(tx, e.text("id"), now);
  }
}

// The failed entries of the step the server refused a record's entry with
// for a right (FORBIDDEN: its move's stock and money, its audit row, the
// rows made with it), when a new change of the record queues it again in
// place of its refused one: the new row still carries the refused change,
// so they wait again with it, each under a new change id, stamped `now` so
// that the write's step takes them. Left where they were, the step would
// be split: the record's row would go in the new write's step, which the
// server judges afresh and may take once the right is given back, while
// the rest, sent on its own as the step the server remembers refused for
// its right, is refused again for good (a transfer whose dispatch was
// refused, then received: taken received, its dispatch's movement out
// never). A step refused otherwise is not remembered by the server: what
// is left of it is judged on its own when it goes again.
void requeue_refused_step(db::Executor& tx, const std::string& tenant,
                          const std::optional<std::string>& step, const std::string& now) {
  if (!step) return;
  for (const auto& e :
       tx.fetch_all("SELECT id FROM sync_outbox WHERE tenant_id = $1 AND status = 'failed' AND "
                    "refused_step = $2 AND last_error_code = 'FORBIDDEN' ORDER BY created_at, id",
                    {Value::text(tenant), Value::text(*step)}))
    wait_again_under_new_id(tx, e.text("id"), now);
}

// The refused creates of a record's lines (the lines and charges its total
// adds up, persistence/schema/totalled_lines.hpp, and the items of a record
// written in its own steps under a declared within limit, a purchase
// return's lines), when a new change of the record queues its refused
// create again: the server holds nothing of the record, so it holds none of
// them either, and they go again with it, each under a new change id,
// stamped `now` so that the write's step takes them, on their bases and
// with their content. Left where they were, the record would go alone, and
// the server would take it without the lines it was made with (a purchase
// return refused with its line, then completed: taken completed listing
// nothing, with the goods its completion took out). So do the items of a
// record the server refuses whenever it comes without them (a damage case,
// limits::Within::itemless_refusal): sent again, a line refused for a unit
// another device deleted is refused again, and takes the case along with
// the write-off and the credit its completion booked. An entry holding a
// pulled row (waiting for a review) is no refused change of this device's
// and stays.
void requeue_refused_line_creates(db::Executor& tx, const std::string& tenant,
                                  const std::string& table, const std::string& record,
                                  const std::string& now) {
  std::vector<std::pair<std::string_view, std::string_view>> lines;  // (table, parent column)
  for (const auto& line : schema::kTotalledLines)
    if (line.parent_table == table) lines.emplace_back(line.table, line.parent_column);
  for (const auto& rule : domain::shared::limits::within_rules())
    if (rule.parent_table == table && !rule.lives_on && rule.step_table.empty() &&
        std::find(lines.begin(), lines.end(), std::pair{rule.table, rule.item_parent}) ==
            lines.end())
      lines.emplace_back(rule.table, rule.item_parent);
  for (const auto& [line_table, parent_column] : lines) {
    const std::string name(line_table);
    for (const auto& e : tx.fetch_all(
             "SELECT o.id FROM sync_outbox o JOIN " + utils::quote_identifier(name) +
                 " l ON l.id = o.record_id WHERE o.tenant_id = $1 AND o.table_name = $2 AND "
                 "o.status = 'failed' AND o.action = 'create' AND o.server_data_json IS NULL AND "
                 "COALESCE(o.last_error_code, '') NOT IN ($4, $5) AND l." +
                 utils::quote_identifier(std::string(parent_column)) +
                 " = $3 ORDER BY o.created_at, o.id",
             {Value::text(tenant), Value::text(name), Value::text(record),
              Value::text(std::string(kPulledRowParked)),
              Value::text(std::string(kPulledRowWaits))}))
      wait_again_under_new_id(tx, e.text("id"), now);
  }
}

void write_pending(db::Executor& tx, const OutboxChange& change, const std::string& now,
                   std::optional<std::int64_t> failed_base) {
  const std::int64_t base = new_row_base(
      change, change.exact_base ? std::nullopt : version_floor(tx, change), failed_base);
  try {
    tx.execute(
        kInsertPending,
        {Value::text(domain::shared::Uuid::now_v7().to_string()),
         Value::text(change.tenant_id.to_string()), Value::text(change.device_id.to_string()),
         Value::text(change.user_id.to_string()), Value::text(change.table_name),
         Value::text(change.record_id.to_string()),
         Value::text(std::string(to_text(change.action))), Value::i64(base),
         optional_text(change.data_json), Value::text(now), optional_text(change.base_copy_json)});
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

}  // namespace

void insert_pending(db::Executor& tx, const OutboxChange& change, const std::string& now) {
  write_pending(tx, change, now, std::nullopt);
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
      if (was_given_up(tx, change)) {
        if (!revives_record(change)) return;
        forget_given_up(tx, change.tenant_id.to_string(), change.table_name,
                        change.record_id.to_string());
        insert_pending(tx, as_create(change), now);
      } else {
        insert_pending(tx, change, now);
      }
    } else if (waiting->text("status") != to_text(OutboxStatus::Pending)) {
      // A failed row gives way to a fresh pending row for the new change.
      tx.execute(kDeleteRow, {Value::text(waiting->text("id"))});
      const auto refused_step = waiting->optional_text("refused_step");
      if (waiting->i64("unaccepted_create") == 1) {
        // A create the server refused (no copy of the record came back):
        // the server still holds nothing of it, so the record goes again as
        // a create, or, deleted now, is given up with its dependants (or,
        // with money in them, goes as a create carrying its deletion).
        if (change.action == OutboxAction::Delete) {
          if (money_depends_on(tx, change)) {
            OutboxChange kept = as_create(change);
            kept.data_json = deleted_row_text(tx, change, waiting->optional_text("data_json"), now);
            insert_pending(tx, kept, now);
            requeue_refused_step(tx, change.tenant_id.to_string(), refused_step, now);
          } else {
            settle_dependants(tx, change, now);
          }
        } else {
          insert_pending(tx, as_create(change), now);
          requeue_refused_step(tx, change.tenant_id.to_string(), refused_step, now);
          requeue_refused_line_creates(tx, change.tenant_id.to_string(), change.table_name,
                                       change.record_id.to_string(), now);
        }
      } else {
        // The new row still carries the failed change: it keeps the copy
        // that change was made on.
        OutboxChange again = change;
        again.base_copy_json = waiting->optional_text("base_copy_json");
        // A failed create holding the server's copy of its record, deleted
        // now, goes as a delete on the copy's version, as a waiting one
        // does: on the create's base (0) the server refuses it as stale.
        const auto held_version = waiting->optional_i64("held_version");
        if (change.action == OutboxAction::Delete && held_version) {
          again.base_version = *held_version;
          again.exact_base = true;
          write_pending(tx, again, now, std::nullopt);
        } else {
          write_pending(tx, again, now, waiting->optional_i64("base_version").value_or(0));
        }
        requeue_refused_step(tx, change.tenant_id.to_string(), refused_step, now);
        requeue_refused_lines_of(tx, change.tenant_id.to_string(), change.table_name,
                                 change.record_id.to_string(), now);
      }
    } else {
      const std::string id = waiting->text("id");
      const std::string stored_action = waiting->text("action");
      auto action = parse_action(stored_action);
      if (!action) throw AppError::validation(action.error());
      const std::int64_t base_version = waiting->optional_i64("base_version").value_or(0);
      auto merged = merge_actions(action.value(), change.action);
      // A create that may have reached the server (sent, its answer lost)
      // is not cancelled: the delete is sent, so the server learns of it.
      // Either way the record's dependants are given up with it.
      const bool given_up = !merged && !money_depends_on(tx, change);
      // A create holding the server's copy of its record (another device
      // made the record under the same identity, and a pull went past it)
      // is not the record's first arrival: the server holds the record, so
      // a delete goes to it as a delete, on the copy's version, whatever
      // depends on the record, else the server and the other devices keep
      // the record this device deleted.
      const auto held_version = waiting->optional_i64("held_version");
      if (!merged && held_version) {
        tx.execute(
            kMergeInto,
            {Value::text(change.device_id.to_string()), Value::text(change.user_id.to_string()),
             Value::text(std::string(to_text(OutboxAction::Delete))), Value::i64(*held_version),
             optional_text(change.data_json), Value::text(now), Value::text(id),
             Value::text(domain::shared::Uuid::now_v7().to_string())});
        if (given_up) settle_dependants(tx, change, now, true);
        return;
      }
      if (!merged && given_up && !waiting->is_null("sent_at")) merged = OutboxAction::Delete;
      if (!merged && !given_up) {
        // With money in its dependants, sent or not: the create stays,
        // carrying the deletion. A bare delete would leave a server that
        // never got the create without the row its dependants name (a
        // store with foreign keys refuses them for good); one that got it
        // takes the same device's create again on the same base.
        keep_as_deleted_create(
            tx, id, change, deleted_row_text(tx, change, waiting->optional_text("data_json"), now),
            now);
      } else if (!merged) {
        tx.execute(kDeleteRow, {Value::text(id)});
        settle_dependants(tx, change, now);
      } else {
        tx.execute(
            kMergeInto,
            {Value::text(change.device_id.to_string()), Value::text(change.user_id.to_string()),
             Value::text(std::string(to_text(*merged))), Value::i64(base_version),
             optional_text(change.data_json), Value::text(now), Value::text(id),
             Value::text(domain::shared::Uuid::now_v7().to_string())});
        if (given_up) settle_dependants(tx, change, now, true);
      }
    }
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

namespace {

// ---- many changes in set-based statements ---------------------------------
//
// record_all plays the changes through the merge table in memory, over the
// waiting rows read for all their records at once, and writes only the
// outcome: the failed rows replaced, the merged rows (one UPDATE per chunk)
// and the new rows (one INSERT per chunk). Ids are drawn at the moment
// `record` would draw them, so the rows come out with the same ids in the
// same order.

// (tenant, table, record) of a waiting row.
using RecordKey = std::tuple<std::string, std::string, std::string>;

// A RecordKey seen where it lies (one of the batch's keys, or a row read).
using RecordView = std::tuple<std::string_view, std::string_view, std::string_view>;

RecordView view_of(const RecordKey& key) {
  return {std::get<0>(key), std::get<1>(key), std::get<2>(key)};
}

// The record's id first: the tenant is the same for nearly every key.
struct RecordKeyHash {
  std::size_t operator()(const RecordView& key) const noexcept {
    const std::hash<std::string_view> hash;
    std::size_t h = hash(std::get<2>(key));
    h ^= hash(std::get<1>(key)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= hash(std::get<0>(key)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// What the waiting row of one record is after the changes played so far.
struct Slot {
  bool exists = false;  // a waiting row, stored or made here
  bool stored = false;  // the row as read (its id stored_id) is still the row
  std::string stored_id;
  bool pending = false;
  bool sent = false;                        // sent_at is set (kept by a merge)
  bool unaccepted_create = false;           // a failed create the server holds nothing of
  bool held_create = false;                 // a failed create holding the server's copy
  bool as_create = false;                   // a new row that goes as a create on base 0
  std::optional<std::int64_t> failed_base;  // a new row's: the base of the failed row it replaces
  std::optional<std::string> stored_copy;   // the stored row's base_copy_json
  std::optional<std::string> refused_step;  // the step a stored failed row was refused with
                                            // for a right (FORBIDDEN)
  // A new row replacing a failed one: that row's copy, which it keeps.
  std::optional<std::optional<std::string>> failed_copy;
  bool given_up = false;                   // listed in sync_given_up_records
  std::optional<std::string> stored_text;  // the stored action, parsed at its first merge
  OutboxAction action = OutboxAction::Create;
  std::int64_t base_version = 0;  // a stored row's; a new row's comes from `first`
  bool write = false;             // an insert (not stored) or a merge (stored) to write
  std::size_t first = 0;          // a new row: the change it was made for
  std::size_t last = 0;           // the change whose content it holds
  domain::shared::Uuid id;        // its id once written
};

// Waiting rows are read with the records as a VALUES list joined to the
// table's unique index; lists are padded to a power of two (repeating the
// last record) so that few statement texts exist.
constexpr std::size_t kKeysPerRead = 256;

// New rows up to this many are inserted one statement each (write_inserts).
constexpr std::size_t kRowsAlone = 4;

std::size_t padded(std::size_t count) {
  std::size_t n = 1;
  while (n < count) n *= 2;
  return n;
}

// "($2, $3), ($4, $5), ..." for `rows` (table, record) pairs after the tenant's $1,
// built once for each padded size.
const std::string& record_pairs(std::size_t rows) {
  static const utils::SizedTexts lists(kKeysPerRead, [](std::size_t n) {
    std::string list;
    for (std::size_t i = 0; i < n; ++i) {
      list += i == 0 ? "(" : ", (";
      list += "$" + std::to_string(2 + 2 * i) + ", $" + std::to_string(3 + 2 * i) + ")";
    }
    return list;
  });
  return lists.for_rows(rows);
}

constexpr std::size_t kInsertColumns = 12;

// The insert of `rows` new waiting rows (a power of two up to a chunk),
// built once for each size. On SQLite the statement fails rather than
// aborts on a conflict: a statement of several rows then keeps no
// statement journal (a copy of every page it changes first), and a
// failure of any row fails the command, whose transaction rolls back
// whole. No conflict is expected: the records' waiting rows were read.
const std::string& insert_rows_text(std::size_t rows, bool sqlite) {
  const auto texts_with = [](std::string_view verb) {
    return [verb](std::size_t n) {
      std::string values;
      for (std::size_t r = 0; r < n; ++r) {
        const std::size_t b = r * kInsertColumns;
        values += r == 0 ? "(" : ", (";
        for (std::size_t col = 1; col <= kInsertColumns; ++col)
          values += "$" + std::to_string(b + col) + ", ";
        // attempt_count, next_attempt_at, last_error_code,
        // last_error_message, created_at = updated_at
        values += "0, NULL, NULL, NULL, $" + std::to_string(b + kInsertColumns - 1) + ")";
      }
      return std::string(verb) +
             " INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, "
             "record_id, action, base_version, data_json, status, created_at, base_copy_json, "
             "attempt_count, next_attempt_at, last_error_code, last_error_message, "
             "updated_at) VALUES " +
             values;
    };
  };
  static const utils::SizedTexts plain(utils::kMaxRowsPerStatement, texts_with("INSERT"));
  static const utils::SizedTexts failing(utils::kMaxRowsPerStatement, texts_with("INSERT OR FAIL"));
  return (sqlite ? failing : plain).for_rows(rows);
}

// The text of a few ids, each formatted once.
class IdTexts {
 public:
  const std::string& of(const domain::shared::Uuid& id) {
    for (const auto& [known, text] : seen_)
      if (known == id) return text;
    if (seen_.size() == 8) seen_.erase(seen_.begin());
    return seen_.emplace_back(id, id.to_string()).second;
  }

 private:
  std::vector<std::pair<domain::shared::Uuid, std::string>> seen_;
};

class Batch {
 public:
  // `spent`, when given, is `changes` itself: each payload is moved into
  // the statement that writes it.
  Batch(db::Executor& tx, std::span<const OutboxChange> changes, const std::string& now,
        OutboxChange* spent = nullptr)
      : tx_(tx),
        changes_(changes),
        now_(now),
        spent_(spent),
        sqlite_(tx.backend() == db::BackendKind::Sqlite) {
    keys_.reserve(changes_.size());
    for (const auto& c : changes_)
      keys_.emplace_back(ids_.of(c.tenant_id), c.table_name, c.record_id.to_string());
  }

  void run() {
    std::size_t next = 0;
    while (next < changes_.size()) {
      load(next);
      const std::size_t stop = play(next);
      flush();
      if (stop == changes_.size()) break;
      // A cancelled create: its children are found in the table, which now
      // holds everything before it.
      guarded(stop, [&] { record(tx_, changes_[stop], now_); });
      slots_.clear();
      next = stop + 1;
    }
  }

 private:
  template <class Run>
  void guarded(std::size_t index, Run&& run) {
    try {
      run();
    } catch (const AppError& e) {
      throw RecordAllError(index, e);
    } catch (const db::Error& e) {
      throw RecordAllError(index, db_error_text(e));
    }
  }

  // A new row's id as bound: on SQLite written by the driver (its text, with
  // no copy to make), on the server as the text its column holds.
  Value id_value(const domain::shared::Uuid& id) const {
    return sqlite_ ? Value::uuid(id) : Value::text(id.to_string());
  }

  // The key of changes_[index].
  const RecordKey& key_of(std::size_t index) const { return keys_[index]; }

  // The waiting rows of every record of changes[from..] not known yet.
  void load(std::size_t from) {
    std::map<std::string_view, std::vector<const RecordKey*>> by_tenant;
    std::map<std::string_view, std::size_t> first_of_tenant;
    for (std::size_t i = from; i < changes_.size(); ++i) {
      const auto& c = changes_[i];
      if (is_pull_only_table(c.table_name)) continue;
      const auto& key = key_of(i);
      if (!slots_.try_emplace(view_of(key)).second) continue;
      first_of_tenant.emplace(std::get<0>(key), i);
      by_tenant[std::get<0>(key)].push_back(&key);
    }
    for (const auto& [tenant, records] : by_tenant) {
      guarded(first_of_tenant.at(tenant), [&] {
        for (std::size_t first = 0; first < records.size(); first += kKeysPerRead) {
          const std::size_t count = std::min(kKeysPerRead, records.size() - first);
          const auto some = std::span(records).subspan(first, count);
          // Both reads take the tenant, then each record's table and id.
          const std::size_t rows = padded(count);
          db::Values params;
          params.reserve(1 + 2 * rows);
          params.push_back(Value::text(std::string(tenant)));
          for (std::size_t i = 0; i < rows; ++i) {
            const RecordKey& key = *some[std::min(i, count - 1)];
            params.push_back(Value::text(std::get<1>(key)));
            params.push_back(Value::text(std::get<2>(key)));
          }
          const std::string& list = record_pairs(rows);
          read_waiting(std::get<0>(*some.front()), list, params);
          read_given_up(std::get<0>(*some.front()), list, params);
        }
      });
    }
  }

  void read_waiting(const std::string& tenant, const std::string& list, const db::Values& params) {
    const auto found = tx_.fetch_all(
        "SELECT o.table_name, o.record_id, o.id, o.action, o.base_version, o.status, o.sent_at, "
        "o.base_copy_json, CASE WHEN o.last_error_code = 'FORBIDDEN' THEN o.refused_step END AS "
        "refused_step, "
        "o.server_data_json IS NULL AND o.action = 'create' AS unaccepted_create, "
        "o.action = 'create' AND json_extract(o.server_data_json, '$.version') IS NOT NULL AS "
        "held_create FROM (VALUES " +
            list +
            ") AS k CROSS JOIN sync_outbox AS o ON o.tenant_id = $1 AND o.table_name = "
            "k.column1 AND o.record_id = k.column2",
        params);
    for (const auto& row : found) {
      // Every row read is one of the records asked for.
      const std::string table = row.text("table_name");
      const std::string record = row.text("record_id");
      const auto it = slots_.find(RecordView{tenant, table, record});
      if (it == slots_.end()) continue;
      auto& slot = it->second;
      if (slot.exists) continue;  // a padded record read twice
      slot.exists = true;
      slot.stored = true;
      slot.stored_id = row.text("id");
      slot.pending = row.text("status") == to_text(OutboxStatus::Pending);
      slot.sent = !row.is_null("sent_at");
      slot.unaccepted_create = slot.pending ? false : row.i64("unaccepted_create") == 1;
      slot.held_create = !slot.pending && row.i64("held_create") == 1;
      slot.stored_text = row.text("action");
      slot.base_version = row.optional_i64("base_version").value_or(0);
      slot.stored_copy = row.optional_text("base_copy_json");
      if (!slot.pending) slot.refused_step = row.optional_text("refused_step");
    }
  }

  // The list of records given up (see was_given_up), for the same records:
  // a file without it has given nothing up.
  void read_given_up(const std::string& tenant, const std::string& list, const db::Values& params) {
    std::vector<db::Row> found;
    try {
      found = tx_.fetch_all(
          "SELECT g.table_name, g.record_id FROM (VALUES " + list +
              ") AS k CROSS JOIN sync_given_up_records AS g ON g.tenant_id = $1 AND g.record_id = "
              "k.column2 AND g.table_name = k.column1",
          params);
    } catch (const db::Error&) {
      return;
    }
    for (const auto& row : found) {
      const std::string table = row.text("table_name");
      const std::string record = row.text("record_id");
      if (const auto it = slots_.find(RecordView{tenant, table, record}); it != slots_.end())
        it->second.given_up = true;
    }
  }

  // A fresh pending row for change `index`.
  void make_new(Slot& slot, std::size_t index) {
    if (slot.exists && slot.stored) replaced_.emplace_back(slot.stored_id, index);
    const bool given_up = slot.given_up;
    slot = Slot{};
    slot.given_up = given_up;
    slot.exists = true;
    slot.pending = true;
    slot.action = changes_[index].action;
    slot.write = true;
    slot.first = index;
    slot.last = index;
    slot.id = domain::shared::Uuid::now_v7();
  }

  // Plays changes[from..] until the end or a cancelled create (its index).
  std::size_t play(std::size_t from) {
    for (std::size_t i = from; i < changes_.size(); ++i) {
      const auto& c = changes_[i];
      if (is_pull_only_table(c.table_name)) {
        logging::write(logging::Level::warn, kQueueLogTarget,
                       "skipped pull-only table outbox enqueue table_name={}", c.table_name);
        continue;
      }
      Slot& slot = slots_.at(view_of(key_of(i)));
      if (!slot.exists) {
        if (slot.given_up) {
          // A record the server never had: see was_given_up.
          if (!revives_record(c)) continue;
          make_new(slot, i);
          slot.action = OutboxAction::Create;
          slot.as_create = true;
          slot.given_up = false;
          revived_.push_back(key_of(i));
          continue;
        }
        make_new(slot, i);
      } else if (!slot.pending) {
        // A failed row gives way to a fresh pending row for the new change;
        // a refused create stays a create, or is given up by `record`.
        // A failed create deleted goes through `record` too: given up, or,
        // holding the server's copy, sent as a delete on its version.
        const bool unaccepted = slot.unaccepted_create;
        if ((unaccepted || slot.held_create) && c.action == OutboxAction::Delete) return i;
        const std::int64_t failed_base = slot.base_version;
        auto failed_copy = std::move(slot.stored_copy);
        if (slot.refused_step)
          refused_steps_.emplace_back(c.tenant_id.to_string(), *slot.refused_step);
        make_new(slot, i);
        if (unaccepted) {
          slot.action = OutboxAction::Create;
          slot.as_create = true;
          recreated_.push_back(key_of(i));
        } else {
          slot.failed_base = failed_base;
          slot.failed_copy = std::move(failed_copy);
          requeued_.push_back(key_of(i));
        }
      } else {
        if (slot.stored_text) {
          auto parsed = parse_action(*slot.stored_text);
          if (!parsed) throw RecordAllError(i, AppError::validation(parsed.error()));
          slot.action = parsed.value();
          slot.stored_text.reset();
        }
        auto merged = merge_actions(slot.action, c.action);
        // A create given up (cancelled, or sent and so turned into a
        // delete) goes through `record`, which settles its dependants.
        if (!merged) return i;
        slot.action = *merged;
        slot.write = true;
        slot.last = i;
        slot.id = domain::shared::Uuid::now_v7();
      }
    }
    return changes_.size();
  }

  // The stored version minus one of every record a new row is made for by an
  // update or a delete whose base is not exact, one statement per table and
  // tenant (and chunk).
  std::map<RecordKey, std::int64_t> floors(const std::vector<const Slot*>& inserts) {
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> wanted;
    for (const Slot* slot : inserts) {
      const auto& c = changes_[slot->first];
      if (c.action == OutboxAction::Create || c.exact_base || !plain_table_name(c.table_name))
        continue;
      wanted[{c.table_name, c.tenant_id.to_string()}].push_back(c.record_id.to_string());
    }
    std::map<RecordKey, std::int64_t> out;
    for (const auto& [where, ids] : wanted) {
      const auto& [table, tenant] = where;
      try {
        utils::in_id_chunks(ids.size(), [&](std::size_t first, std::size_t count) {
          const std::size_t n = padded(count);
          db::Values params{Value::text(tenant)};
          for (std::size_t i = 0; i < n; ++i)
            params.push_back(Value::text(ids[first + std::min(i, count - 1)]));
          const std::string key = utils::quote_identifier(key_column_of(table));
          const auto rows =
              tx_.fetch_all("SELECT " + key + " AS fv_key, version FROM " +
                                utils::quote_identifier(table) + " WHERE " + key + " IN (" +
                                utils::placeholder_list(2, n) + ") AND tenant_id = $1",
                            params);
          for (const auto& row : rows) {
            try {
              const auto version = row.optional_i64("version");
              if (version) out.emplace(RecordKey{tenant, table, row.text("fv_key")}, *version);
            } catch (const db::Error&) {
              // no floor for this row
            }
          }
        });
      } catch (const db::Error&) {
        // no floors for this table; its changes are still queued
      }
    }
    for (auto& [key, version] : out) version = one_below(version);
    return out;
  }

  void flush() {
    std::vector<const Slot*> inserts;
    std::vector<const Slot*> merges;
    for (const auto& [key, slot] : slots_) {
      if (!slot.write) continue;
      (slot.stored ? merges : inserts).push_back(&slot);
    }
    const auto by_id = [](const Slot* a, const Slot* b) { return a->last < b->last; };
    std::sort(inserts.begin(), inserts.end(), by_id);
    std::sort(merges.begin(), merges.end(), by_id);
    delete_replaced();
    for (const auto& [tenant, table, id] : revived_) forget_given_up(tx_, tenant, table, id);
    revived_.clear();
    write_merges(merges);
    write_inserts(inserts);
    replaced_.clear();
    for (const auto& [tenant, step] : refused_steps_) requeue_refused_step(tx_, tenant, step, now_);
    refused_steps_.clear();
    for (const auto& [tenant, table, id] : requeued_)
      requeue_refused_lines_of(tx_, tenant, table, id, now_);
    requeued_.clear();
    for (const auto& [tenant, table, id] : recreated_)
      requeue_refused_line_creates(tx_, tenant, table, id, now_);
    recreated_.clear();
  }

  void delete_replaced() {
    utils::in_id_chunks(replaced_.size(), [&](std::size_t first, std::size_t count) {
      guarded(replaced_[first].second, [&] {
        db::Values params;
        for (std::size_t i = 0; i < count; ++i)
          params.push_back(Value::text(replaced_[first + i].first));
        tx_.execute(
            "DELETE FROM sync_outbox WHERE id IN (" + utils::placeholder_list(1, count) + ")",
            params);
      });
    });
  }

  void write_merges(const std::vector<const Slot*>& merges) {
    // One row (a command that changed one waiting record, the usual case)
    // goes by its id in the plain statement; the joined form is for many.
    if (merges.size() == 1) {
      const Slot& slot = *merges.front();
      const auto& c = changes_[slot.last];
      guarded(slot.last, [&] {
        tx_.execute(kMergeInto,
                    {Value::text(c.device_id.to_string()), Value::text(c.user_id.to_string()),
                     Value::text(std::string(to_text(slot.action))), Value::i64(slot.base_version),
                     optional_text(c.data_json), Value::text(now_), Value::text(slot.stored_id),
                     id_value(slot.id)});
      });
      return;
    }
    constexpr std::size_t kColumns = 8;
    utils::in_row_chunks(merges.size(), [&](std::size_t first, std::size_t rows) {
      guarded(merges[first]->last, [&] {
        db::Values params;
        params.reserve(rows * kColumns);
        for (std::size_t i = first; i < first + rows; ++i) {
          const Slot& slot = *merges[i];
          const auto& c = changes_[slot.last];
          params.push_back(Value::text(slot.stored_id));
          params.push_back(id_value(slot.id));
          params.push_back(Value::text(c.device_id.to_string()));
          params.push_back(Value::text(c.user_id.to_string()));
          params.push_back(Value::text(std::string(to_text(slot.action))));
          params.push_back(Value::i64(slot.base_version));
          params.push_back(optional_text(c.data_json));
          params.push_back(Value::text(now_));
        }
        // A merged row takes a new id (see kMergeInto).
        tx_.execute(
            "UPDATE sync_outbox SET device_id = m.column3, user_id = m.column4, action = "
            "m.column5, base_version = m.column6, data_json = m.column7, status = 'pending', "
            "attempt_count = 0, next_attempt_at = NULL, last_error_code = NULL, "
            "last_error_message = NULL, server_data_json = CASE WHEN sync_outbox.action = "
            "'create' AND m.column5 = 'create' THEN sync_outbox.server_data_json END, "
            "refused_step = NULL, updated_at = m.column8, id = m.column2 FROM (VALUES " +
                utils::values_rows(rows, kColumns) + ") AS m WHERE sync_outbox.id = m.column1",
            params);
      });
    });
  }

  void write_inserts(const std::vector<const Slot*>& inserts) {
    if (inserts.empty()) return;
    const auto floor_of = floors(inserts);
    constexpr std::size_t kColumns = kInsertColumns;
    const auto write_rows = [&](std::size_t first, std::size_t rows) {
      guarded(inserts[first]->last, [&] {
        db::Values params;
        params.reserve(rows * kColumns);
        for (std::size_t i = first; i < first + rows; ++i) {
          const Slot& slot = *inserts[i];
          const auto& made_for = changes_[slot.first];
          const auto& c = changes_[slot.last];
          const auto floor = floor_of.find(key_of(slot.first));
          const std::int64_t base =
              slot.as_create ? 0
                             : new_row_base(made_for,
                                            floor == floor_of.end() ? std::nullopt
                                                                    : std::optional(floor->second),
                                            slot.failed_base);
          const RecordKey& key = key_of(slot.last);
          params.push_back(id_value(slot.id));
          // SQLite takes the ids as the driver writes them, the same text
          // as the keys' (no copy to make); the server's columns are text.
          if (sqlite_) {
            params.push_back(Value::uuid(c.tenant_id));
            params.push_back(Value::uuid(c.device_id));
            params.push_back(Value::uuid(c.user_id));
            params.push_back(Value::text(c.table_name));
            params.push_back(Value::uuid(c.record_id));
          } else {
            params.push_back(Value::text(std::get<0>(key)));
            params.push_back(Value::text(ids_.of(c.device_id)));
            params.push_back(Value::text(ids_.of(c.user_id)));
            params.push_back(Value::text(c.table_name));
            params.push_back(Value::text(std::get<2>(key)));
          }
          params.push_back(Value::text(std::string(to_text(slot.action))));
          params.push_back(Value::i64(base));
          if (spent_ != nullptr && c.data_json)
            params.push_back(Value::text(std::move(*spent_[slot.last].data_json)));
          else
            params.push_back(optional_text(c.data_json));
          params.push_back(Value::text("pending"));
          params.push_back(Value::text(now_));
          if (slot.as_create)
            params.push_back(Value::null());
          else if (slot.failed_copy)
            params.push_back(optional_text(*slot.failed_copy));
          else
            params.push_back(optional_text(made_for.base_copy_json));
        }
        tx_.execute(insert_rows_text(rows, sqlite_), params);
      });
    };
    // For the few rows of a small command, one statement each costs less
    // than one of several rows.
    if (inserts.size() <= kRowsAlone) {
      for (std::size_t i = 0; i < inserts.size(); ++i) write_rows(i, 1);
      return;
    }
    utils::in_row_chunks(inserts.size(), write_rows);
  }

  db::Executor& tx_;
  std::span<const OutboxChange> changes_;
  const std::string& now_;
  OutboxChange* spent_;
  bool sqlite_;
  IdTexts ids_;
  std::vector<RecordKey> keys_;  // of each change, in order; never grows after the start
  std::unordered_map<RecordView, Slot, RecordKeyHash> slots_;  // keyed by views of keys_
  std::vector<std::pair<std::string, std::size_t>> replaced_;  // failed rows, by change
  std::vector<RecordKey> revived_;   // given-up records made live again, to leave the list
  std::vector<RecordKey> requeued_;  // refused rows queued again, their lines to go with them
  // Refused creates queued again, the refused creates of their lines to go with them.
  std::vector<RecordKey> recreated_;
  // The refused steps of failed rows replaced, their failed rows to go with them.
  std::vector<std::pair<std::string, std::string>> refused_steps_;
};

}  // namespace

void record_all(db::Executor& tx, std::span<const OutboxChange> changes, const std::string& now) {
  Batch(tx, changes, now).run();
}

void record_all_taking(db::Executor& tx, std::span<OutboxChange> changes, const std::string& now) {
  Batch(tx, changes, now, changes.data()).run();
}

void join_step(db::Executor& tx, const domain::shared::Uuid& tenant, const std::string& now,
               const std::string& step) {
  // Two statements, each found through its own index (the earlier steps a
  // merged row held, by step; then the rows of this instant), so the cost
  // is that of the rows written and never of the rest of the queue: one
  // statement with both as alternatives read every queued row of the
  // workspace.
  const auto s = Value::text(step);
  const auto t = Value::text(tenant.to_string());
  const auto at = Value::text(now);
  tx.execute(
      "UPDATE sync_outbox SET step_id = $1 WHERE step_id IN (SELECT step_id FROM sync_outbox "
      "WHERE tenant_id = $2 AND updated_at = $3 AND step_id IS NOT NULL AND step_id <> $1) AND "
      "+tenant_id = $2",
      {s, t, at});
  tx.execute("UPDATE sync_outbox SET step_id = $1 WHERE tenant_id = $2 AND updated_at = $3",
             {s, t, at});
}

void enqueue(const OutboxChange& change, db::Pool& pool, bool skip_recovery_check,
             const std::optional<std::string>& step) {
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
    const std::string now = db::now_rfc3339();
    record(tx, change, now);
    if (step) join_step(tx, change.tenant_id, now, *step);
    tx.commit();
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

bool queued_only_following(db::Executor& tx, const domain::shared::Uuid& tenant,
                           std::string_view table_name, std::string_view record_id) {
  return !tx.fetch_optional(
                "SELECT 1 FROM sync_outbox o WHERE o.tenant_id = $1 AND o.table_name = $2 AND "
                "o.record_id = $3 AND NOT EXISTS (SELECT 1 FROM sync_following_steps f WHERE "
                "f.tenant_id = $1 AND f.step_id = o.step_id)",
                {Value::text(tenant.to_string()), Value::text(std::string(table_name)),
                 Value::text(std::string(record_id))})
              .has_value();
}

void note_following_step(db::Executor& tx, const domain::shared::Uuid& tenant,
                         const std::string& step, const std::string& now) {
  tx.execute(
      "INSERT INTO sync_following_steps (tenant_id, step_id, noted_at) VALUES ($1, $2, $3) ON "
      "CONFLICT DO NOTHING",
      {Value::text(tenant.to_string()), Value::text(step), Value::text(now)});
}

bool user_may_follow(db::Executor& tx, const domain::shared::Uuid& tenant,
                     const domain::shared::Uuid& user, std::string_view table_name) {
  return !domain::foundation::sync_write_refusal(table_name,
                                                 identity::user_permission_codes(tx, tenant, user));
}

void record_following(db::Executor& tx, const OutboxChange& change, const std::string& now) {
  const std::string id = change.record_id.to_string();
  bool following = false;
  try {
    following = queued_only_following(tx, change.tenant_id, change.table_name, id);
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
  record(tx, change, now);
  if (!following) return;
  try {
    const Value tenant = Value::text(change.tenant_id.to_string());
    const Value table = Value::text(change.table_name);
    const Value key = Value::text(id);
    const auto entry = tx.fetch_optional(
        "SELECT id, step_id FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND "
        "record_id = $3",
        {tenant, table, key});
    if (!entry) return;
    // A new entry is a step of its own; one that joined a noted step keeps it.
    std::string step = entry->optional_text("step_id").value_or("");
    if (step.empty()) {
      step = domain::shared::Uuid::now_v7().to_string();
      tx.execute("UPDATE sync_outbox SET step_id = $1 WHERE id = $2",
                 {Value::text(step), Value::text(entry->text("id"))});
    }
    note_following_step(tx, change.tenant_id, step, now);
  } catch (const db::Error& e) {
    throw db_error_text(e);
  }
}

void hold_with(db::Executor& tx, const domain::shared::Uuid& tenant, std::string_view table_name,
               const domain::shared::Uuid& held, const std::vector<domain::shared::Uuid>& with) {
  const auto t = db::Value::text(tenant.to_string());
  const auto table = db::Value::text(std::string(table_name));
  struct Entry {
    std::string id;
    std::optional<std::string> step;
    std::string status;
    std::optional<std::string> refused_step;
    std::string code;
    std::string message;
  };
  std::vector<Entry> entries;
  for (const auto& record : with)
    if (const auto r = tx.fetch_optional(
            "SELECT id, step_id, status, refused_step, COALESCE(last_error_code, '') AS code, "
            "COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE tenant_id = $1 "
            "AND table_name = $2 AND record_id = $3",
            {t, table, db::Value::text(record.to_string())}))
      entries.push_back({r->text("id"), r->optional_text("step_id"), r->text("status"),
                         r->optional_text("refused_step"), r->text("code"), r->text("message")});
  if (entries.empty()) return;
  const std::string step = entries.front().step.value_or(entries.front().id);
  for (const auto& e : entries) {
    if (e.step)
      tx.execute("UPDATE sync_outbox SET step_id = $1 WHERE tenant_id = $2 AND step_id = $3",
                 {db::Value::text(step), t, db::Value::text(*e.step)});
    tx.execute("UPDATE sync_outbox SET step_id = $1 WHERE tenant_id = $2 AND id = $3",
               {db::Value::text(step), t, db::Value::text(e.id)});
  }
  const auto record = db::Value::text(held.to_string());
  tx.execute(
      "UPDATE sync_outbox SET step_id = $1 WHERE tenant_id = $2 AND table_name = $3 AND "
      "record_id = $4",
      {db::Value::text(step), t, table, record});
  const auto refused = std::find_if(entries.begin(), entries.end(),
                                    [](const Entry& e) { return e.status == "failed"; });
  if (refused == entries.end()) return;
  const std::string name = refused->refused_step.value_or(step);
  for (const auto& e : entries) {
    if (e.status != "failed") continue;
    if (e.refused_step && *e.refused_step != name)
      tx.execute(
          "UPDATE sync_outbox SET refused_step = $1 WHERE tenant_id = $2 AND status = 'failed' "
          "AND refused_step = $3",
          {db::Value::text(name), t, db::Value::text(*e.refused_step)});
    tx.execute("UPDATE sync_outbox SET refused_step = $1 WHERE tenant_id = $2 AND id = $3",
               {db::Value::text(name), t, db::Value::text(e.id)});
  }
  tx.execute(
      "UPDATE sync_outbox SET status = 'failed', last_error_code = $1, last_error_message = $2, "
      "refused_step = $3 WHERE tenant_id = $4 AND table_name = $5 AND record_id = $6",
      {db::Value::text(refused->code), db::Value::text(refused->message), db::Value::text(name), t,
       table, record});
}

}  // namespace ferrovane::persistence::local::sync_outbox
