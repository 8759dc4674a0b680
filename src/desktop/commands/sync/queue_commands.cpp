// The sync queue commands: list, retry and discard of change-outbox rows.
#include "desktop/commands/sync/sync_commands.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "application/rbac/check_permission.hpp"
#include "application/returns/sales_returns.hpp"
#include "application/trading/purchase_orders.hpp"
#include "application/trading/quotations.hpp"
#include "application/trading/sales_orders.hpp"
#include "desktop/commands/sync/queue_item.hpp"
#include "desktop/error/command_error.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/push/push.hpp"
#include "desktop/sync/reconcile/orders_in_full.hpp"
#include "desktop/sync/reconcile/snapshot_recompute.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/application_error.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/schema/totalled_lines.hpp"

namespace ferrovane::desktop::commands::sync {

namespace ds = desktop::sync;
namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
using nlohmann::json;

namespace {

constexpr std::string_view kQueueTarget = "desktop_app_lib::commands::sync::queue";
constexpr std::string_view kQueueColumns =
    "id, table_name, record_id, action, status, attempt_count, next_attempt_at, last_error_code, "
    "last_error_message, data_json, base_version, server_data_json";

// How a reader knows the record of a queued change, as the other pages name
// it: its document number, else its name, code or SKU, from the row the
// change carries (or, for a delete, from the row as this device holds it);
// else the name of the record it belongs to (a product's unit or price rule
// is known by its product), up the server's foreign keys, unless it has a
// number of its own yet to be drawn; else its id, which the page names from
// its own lists where it can.
std::optional<std::string> own_label(const json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto text_of = [&](const std::string& key) -> std::optional<std::string> {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  static constexpr std::string_view kNotDocumentNumbers[] = {
      "license_number", "vehicle_number", "slot_number", "phone_number", "tax_number"};
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string& key = it.key();
    if (!key.ends_with("_number")) continue;
    if (std::find(std::begin(kNotDocumentNumbers), std::end(kNotDocumentNumbers), key) !=
        std::end(kNotDocumentNumbers))
      continue;
    if (auto number = text_of(key)) return *number;
  }
  for (const char* key : {"name", "full_name", "code", "sku"}) {
    if (auto label = text_of(key)) return *label;
  }
  return std::nullopt;
}

std::optional<std::string> label_of(db::Executor& db, const std::string& table, const json& row,
                                    int depth) {
  if (auto own = own_label(row)) return own;
  // A record numbered in its own series is never named by another: a draft
  // equity transaction, numbered when it is approved, is no share class.
  if (ds::number_column(table)) return std::nullopt;
  if (depth == 0 || !row.is_object()) return std::nullopt;
  // The record the row extends (by its own key) first, the units it is
  // measured in last: they say what it is counted in, not whose it is.
  std::vector<persistence::schema::ServerForeignKey> keys;
  for (const auto& fk : persistence::schema::server_foreign_keys_of(table))
    if (fk.column == ds::sync_key_column(table)) keys.push_back(fk);
  for (const bool units : {false, true})
    for (const auto& fk : persistence::schema::server_foreign_keys_of(table))
      if (fk.column != ds::sync_key_column(table) && (fk.parent_table == "unit_catalog") == units)
        keys.push_back(fk);
  for (const auto& fk : keys) {
    const std::string parent(fk.parent_table);
    if (fk.column == "tenant_id" || parent == table || parent == "users" || parent == "tenants" ||
        !ds::is_sync_table(parent) || fk.parent_column != ds::sync_key_column(parent))
      continue;
    const auto it = row.find(std::string(fk.column));
    if (it == row.end() || !it->is_string()) continue;
    std::optional<json> parent_row;
    try {
      parent_row = ds::change_capture::row_snapshot_json(db, parent, it->get<std::string>());
    } catch (const std::exception&) {
      continue;
    }
    if (!parent_row) continue;
    if (auto label = label_of(db, parent, *parent_row, depth - 1)) return label;
  }
  return std::nullopt;
}

std::string record_label(db::Executor& db, const std::string& table, const std::string& record_id,
                         const std::optional<std::string>& data) {
  json row = data ? json::parse(*data, nullptr, false) : json();
  if (!row.is_object()) {
    try {
      if (auto held = ds::change_capture::row_snapshot_json(db, table, record_id)) row = *held;
    } catch (const std::exception&) {
      return record_id;
    }
  }
  return label_of(db, table, row, 3).value_or(record_id);
}

class QueueFailure : public std::exception {
 public:
  QueueFailure(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& code() const { return code_; }

 private:
  std::string code_;
  std::string message_;
};

// The last error of a queued change as the page may show it: a failure the
// server's database reported (a line sent before the order it belongs to,
// refused by the order's foreign key) in the words every command gives it,
// never in the database's; any other text as it was recorded.
std::optional<std::string> shown_error(const std::optional<std::string>& text) {
  if (!text) return text;
  std::string shown = desktop::error::map_coded_error(*text, "VALIDATION").message;
  if (shown.find("violates") != std::string::npos && shown.find("constraint") != std::string::npos)
    shown = desktop::error::kDatabaseText;
  return shown;
}

std::optional<std::int64_t> server_row_version(const json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto it = row.find("version");
  if (it == row.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return it->get<std::int64_t>();
}

constexpr std::string_view kOverwriteRight = "sync:resolve_conflict";

// Whether retrying the entry overwrites the server's copy: the retry builds
// the change on the version of the server's copy it keeps, whatever the
// server refused it for (a version conflict, a move made on a copy the
// server holds no longer, a copy a pull has brought since), so when that
// copy is newer than the one the change was made on, its next push replaces
// what another PC wrote there. A parked pulled row (or one waiting for its
// document's review, apply.hpp) is retried by storing the server's copy
// here, which overwrites nothing of the server's. The one
// test of it: the retry refuses such an entry to a user without
// kOverwriteRight, and the list marks it ("overwrites") for the page to
// offer its "Overwrite".
bool retry_overwrites(const std::optional<std::string>& code, std::int64_t base_version,
                      const std::optional<std::string>& server_data) {
  if ((code && ds::apply::holds_a_pulled_row(*code)) || !server_data) return false;
  const auto server = json::parse(*server_data, nullptr, false);
  if (server.is_discarded()) return false;
  const auto version = server_row_version(server);
  return version && *version > base_version;
}

// The key a refusal of a clash of keys names in its own words
// (persistence::schema::server_key_words: another device made another
// price level the default first), of the key's row or of a row refused with
// it in its step (its audit row), for the page to say it in the user's
// language; none for any other refusal.
std::optional<std::string> refused_key(const db::Row& r) {
  const auto code = r.optional_text("last_error_code");
  const auto message = r.optional_text("last_error_message");
  if (code != std::optional<std::string>("SYNC_DUPLICATE_KEY") || !message) return std::nullopt;
  const auto* words = persistence::schema::server_key_words_said(*message);
  if (words == nullptr) return std::nullopt;
  return std::string(words->name);
}

// The entry's record with the user of the PC it waits for, when it waits
// for another than the one signed in (push.hpp): his name as this PC holds
// it, else his email. The user's own entries have none, and list as they
// always did. An entry whose retry would overwrite the server's copy says
// so, and one refused by a key with words of its own names the key
// ("refusedKey"); the others list as they always did.
json item_json(db::Executor& db, const db::Row& r,
               const std::optional<std::string>& waits_for = std::nullopt) {
  queue::QueueRow row{
      r.text("id"),
      r.text("table_name"),
      r.text("action"),
      record_label(db, r.text("table_name"), r.text("record_id"), r.optional_text("data_json")),
      r.text("status"),
      r.i64("attempt_count"),
      r.optional_text("next_attempt_at"),
      r.optional_text("last_error_code"),
      shown_error(r.optional_text("last_error_message"))};
  const auto item = queue::to_queue_item(std::move(row));
  const auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{
      {"id", item.id},
      {"tableName", item.table_name},
      {"operation", item.operation},
      {"recordReference", item.record_reference},
      {"status", item.status},
      {"attempts", item.attempts},
      {"maxAttempts", item.max_attempts},
      {"nextRetryAt", opt(item.next_retry_at)},
      {"route", nullptr},
      {"lastErrorCode", opt(item.last_error_code)},
      {"lastError", opt(item.last_error)},
      {"waitsFor", opt(waits_for)},
      {"refusedKey", opt(refused_key(r))},
      {"overwrites", retry_overwrites(r.optional_text("last_error_code"), r.i64("base_version"),
                                      r.optional_text("server_data_json"))}};
}

// The item in the record's key order.
std::string item_text(const json& item) {
  std::string out = "{";
  bool first = true;
  for (const char* key : {"id", "tableName", "operation", "recordReference", "status", "attempts",
                          "maxAttempts", "nextRetryAt", "route", "lastErrorCode", "lastError"}) {
    if (!first) out += ',';
    first = false;
    out += json(key).dump() + ":" + item[key].dump();
  }
  if (const auto it = item.find("waitsFor"); it != item.end() && it->is_string())
    out += ",\"waitsFor\":" + it->dump();
  if (const auto it = item.find("refusedKey"); it != item.end() && it->is_string())
    out += ",\"refusedKey\":" + it->dump();
  if (item.value("overwrites", false)) out += ",\"overwrites\":true";
  return out + "}";
}

// The names of the users the tenant's entries wait for, by entry id.
std::map<std::string, std::string> waiting_names(db::Executor& db, const CommandContext& context) {
  std::map<std::string, std::string> out;
  std::map<std::string, std::string> names;
  for (const auto& [entry, user] :
       ds::push::waiting_for_others(db, context.tenant_id, context.user_id)) {
    const std::string id = user.to_string();
    auto it = names.find(id);
    if (it == names.end()) {
      std::string name = id;
      if (const auto held = db.fetch_optional(
              "SELECT full_name, email FROM users WHERE tenant_id = $1 AND id = $2",
              {db::Value::text(context.tenant_id.to_string()), db::Value::text(id)})) {
        if (auto full = held->optional_text("full_name"); full && !full->empty())
          name = *full;
        else if (auto email = held->optional_text("email"); email && !email->empty())
          name = *email;
      }
      it = names.emplace(id, std::move(name)).first;
    }
    out.emplace(entry, it->second);
  }
  return out;
}

std::string queue_text(const CommandState& state, const CommandContext& context) {
  const auto waiting = waiting_names(*state.db, context);
  std::string out = "[";
  bool first = true;
  for (const auto& r : state.db->fetch_all("SELECT " + std::string(kQueueColumns) +
                                               " FROM sync_outbox WHERE tenant_id = $1 ORDER BY "
                                               "created_at",
                                           {db::Value::text(context.tenant_id.to_string())})) {
    if (!first) out += ',';
    first = false;
    const auto it = waiting.find(r.text("id"));
    out += item_text(item_json(
        *state.db, r, it == waiting.end() ? std::nullopt : std::optional<std::string>(it->second)));
  }
  return out + "]";
}

CommandContext context_of(const CommandState& state) {
  auto context = resolve_command_context(state);
  if (!context) throw QueueFailure("INTERNAL", context.error());
  return context.value();
}

template <class F>
Answer queue_answer(F&& body) {
  try {
    return Answer::success(body());
  } catch (const QueueFailure& f) {
    return Answer::failure(error::CommandError{f.code(), f.what()});
  } catch (const std::exception& e) {
    return Answer::failure(error::CommandError{"INTERNAL", e.what()});
  }
}

// Stores the server copy the entry holds over the local record (the
// record's version first set just below the copy's, so that the copy is
// newer: the local edits may have taken it to the copy's own version or
// above) and removes the entry, in `tx`, a write transaction of the pull's
// kind (apply::apply_in_transaction); the rows written, for the parent check
// after it. The copy is read there, so a pull's page (which refreshes the
// entry's copy, or writes the record once the entry is gone) lands wholly
// before or wholly after: a copy read before the page and stored after it
// would put an older version over the record for good. A copy that cannot
// be stored fails the call and keeps the entry, unless `give_up_on_failure`
// (a discard, which logs it).
std::vector<records::cloud::PullChangeRow> settle_in(
    db::Transaction& tx, const CommandContext& context, const std::string& entry,
    const std::string& table, const std::string& record, bool give_up_on_failure) {
  const std::string tenant = context.tenant_id.to_string();
  const auto held =
      tx.fetch_optional("SELECT server_data_json FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                        {db::Value::text(entry), db::Value::text(tenant)});
  if (!held) throw QueueFailure("NOT_FOUND", "sync queue item " + entry);
  std::vector<records::cloud::PullChangeRow> written;
  std::optional<std::string> failure;
  // The entry of a row whose write checks a kept figure (an order line, a
  // delivery, a stock movement, a damage case, an advance and what they
  // count) goes first: the copy is then written as a pull writes a record
  // that has none, so the figure the write corrects to what the rows the
  // server took add up to (a dispatch or a receipt taken while the refused
  // line, which carried its figure, was not) is queued for the server
  // rather than left with the entry. A failure that keeps the entry rolls
  // the whole call back.
  const bool counted = ds::apply::checks_kept_figures(table);
  if (counted)
    tx.execute("DELETE FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
               {db::Value::text(entry), db::Value::text(tenant)});
  const auto text = held->optional_text("server_data_json");
  const json server = text ? json::parse(*text, nullptr, false) : json();
  const auto version = server_row_version(server);
  if (server.is_discarded() || !server.is_object()) {
    failure = "invalid server row: not JSON";
  } else if (!version) {
    failure = "server row missing version";
  } else {
    const records::cloud::PullChangeRow change{table, record, *version, "upsert", server};
    auto one = db::Transaction::savepoint(tx);
    try {
      one.execute("UPDATE " + ds::quote_ident(table) + " SET version = $3 - 1 WHERE " +
                      std::string(ds::sync_key_column(table)) + " = $1 AND tenant_id = $2",
                  {db::Value::text(record), db::Value::text(tenant), db::Value::i64(*version)});
      ds::apply::apply_pull_change(one, change, context.tenant_id);
      one.commit();
      written.push_back(change);
    } catch (const std::exception& e) {
      if (one.active()) one.rollback();
      failure = e.what();
    }
  }
  if (failure) {
    if (!give_up_on_failure) throw QueueFailure("INTERNAL", *failure);
    logging::write(logging::Level::warn, kQueueTarget,
                   "discard gave up a server copy this device could not store",
                   {{"table", table}, {"record_id", record}, {"error", *failure}});
  }
  if (!counted)
    tx.execute("DELETE FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
               {db::Value::text(entry), db::Value::text(tenant)});
  return written;
}

// Runs `body` in one write transaction of the pull's kind (see settle_in);
// a QueueFailure thrown there comes out as it was, anything else as
// INTERNAL.
void in_pull_transaction(
    const CommandState& state,
    const std::function<std::vector<records::cloud::PullChangeRow>(db::Transaction&)>& body) {
  auto* pool = dynamic_cast<db::Pool*>(state.db.get());
  if (pool == nullptr) throw QueueFailure("INTERNAL", "database pool not available");
  std::optional<QueueFailure> refused;
  try {
    ds::apply::apply_in_transaction(*pool, [&](db::Transaction& tx) {
      try {
        return body(tx);
      } catch (const QueueFailure& f) {
        refused = f;
        throw;
      }
    });
  } catch (const std::exception& e) {
    if (refused) throw *refused;
    throw QueueFailure("INTERNAL", e.what());
  }
}

// The orders of the rows written back from the server are judged as the
// pull judges the orders of the rows it brings (orders_in_full.hpp): the
// server's copy of a line or a delivery may be the last one that fills its
// order, and no pull brings those rows again, so the order would stay
// confirmed for good. A failure is logged and leaves the write-back as it
// is.
void move_filled_orders_of(const CommandState& state, const CommandContext& context,
                           const std::vector<records::cloud::PullChangeRow>& written) {
  std::set<ds::reconcile::FilledOrder> orders;
  ds::reconcile::note_filled_orders(written, orders);
  auto* pool = dynamic_cast<db::Pool*>(state.db.get());
  if (orders.empty() || pool == nullptr) return;
  try {
    ds::reconcile::move_filled_orders(*pool, context.tenant_id, context.user_id.to_string(),
                                      state.device_id, orders);
  } catch (const std::exception& e) {
    logging::write(logging::Level::warn, kQueueTarget,
                   "a write-back of server copies left its filled orders to the next pull",
                   {{"error", e.what()}});
  }
}

// Server copies written back over local records, by a discard or by a
// retry of a parked pulled row: `body` writes them in one transaction of
// the pull's kind (see in_pull_transaction) and returns the rows written,
// whose orders are then judged. A stock movement so written (the server's
// copy of a movement this device computed too, from its own copy of the
// document) leaves the stock levels to be summed again, as a pulled one
// does: the levels counted this device's own quantity.
void write_back_server_copies(
    const CommandState& state, const CommandContext& context,
    const std::function<std::vector<records::cloud::PullChangeRow>(db::Transaction&)>& body) {
  std::vector<records::cloud::PullChangeRow> written;
  in_pull_transaction(state, [&](db::Transaction& tx) {
    written = body(tx);
    return written;
  });
  if (ds::reconcile::touches_stock(written))
    ds::reconcile::set_stock_reconciled(context.tenant_id, false);
  move_filled_orders_of(state, context, written);
}

// settle_in written back as above; what goes with the copy (`then`) is
// written in the same transaction: a failure there keeps the entry, and the
// copy is not taken either.
void settle_with_server_copy(const CommandState& state, const CommandContext& context,
                             const std::string& entry, const std::string& table,
                             const std::string& record, bool give_up_on_failure,
                             const std::function<void(db::Executor&)>& then = nullptr) {
  write_back_server_copies(state, context, [&](db::Transaction& tx) {
    auto written = settle_in(tx, context, entry, table, record, give_up_on_failure);
    if (then) then(tx);
    // The pulled lines and charges that waited for this document's save
    // take the server's copies with it (apply.hpp).
    for (auto& change : ds::apply::settle_rows_no_longer_waiting(tx, context.tenant_id))
      written.push_back(std::move(change));
    return written;
  });
}

// Removes one local record: deleted, or soft-deleted when rows still refer
// to it; a record that refuses both is left (and logged). A stock movement
// removed so (one the server refused and never held) leaves the stock
// levels to be summed again at the next pull, as a pulled one does.
void remove_local_record(db::Executor& tx, const std::string& table, const std::string& key,
                         const std::string& record, const std::string& tenant) {
  if (table == "inventory_ledger") {
    if (const auto id = domain::shared::Uuid::parse(tenant))
      ds::reconcile::set_stock_reconciled(id.value(), false);
  }
  // A recovery given up gives its advance back what it took.
  std::optional<std::pair<std::string, domain::shared::Decimal>> recovered;
  if (table == "advance_recoveries") {
    if (const auto row = tx.fetch_optional(
            "SELECT salary_advance_id, CAST(amount AS TEXT) AS amount FROM advance_recoveries "
            "WHERE id = $1 AND tenant_id = $2 AND deleted_at IS NULL",
            {db::Value::text(record), db::Value::text(tenant)})) {
      if (const auto amount = db::parse_decimal_text(row->text("amount")))
        recovered.emplace(row->text("salary_advance_id"), amount.value());
    }
  }
  const auto give_back = [&] {
    const auto id = domain::shared::Uuid::parse(tenant);
    if (recovered && id)
      ds::apply::give_back_recovery(tx, id.value(), recovered->first, recovered->second);
  };
  try {
    tx.execute(
        "DELETE FROM " + ds::quote_ident(table) + " WHERE " + key + " = $1 AND tenant_id = $2",
        {db::Value::text(record), db::Value::text(tenant)});
    give_back();
  } catch (const std::exception& hard) {
    try {
      tx.execute("UPDATE " + ds::quote_ident(table) + " SET deleted_at = $1 WHERE " + key +
                     " = $2 AND tenant_id = $3",
                 {db::Value::text(ds::state::sync_now_text()), db::Value::text(record),
                  db::Value::text(tenant)});
      give_back();
    } catch (const std::exception& soft) {
      logging::write(logging::Level::warn, kQueueTarget,
                     "discard left local record because it could not be deleted or soft-deleted",
                     {{"table", table},
                      {"hard_delete_error", hard.what()},
                      {"soft_delete_error", soft.what()}});
    }
  }
}

// A create given up takes the creates of the rows that depend on it along
// (the one table of dependants the queue's cancel uses: a product's unit
// profile, edges and price rules, a document's lines): the server never
// accepted them without it. Their local rows and queue entries go, the
// deepest first, in the caller's transaction.
void discard_unaccepted_children(db::Executor& tx, const std::string& table,
                                 const std::string& record, const std::string& tenant) {
  const auto found = so::dependant_creates(tx, tenant, table, record);
  const std::string now = ds::state::sync_now_text();
  so::note_given_up(tx, tenant, table, record, now);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    so::note_given_up(tx, tenant, it->table, it->record_id, now);
    remove_local_record(tx, it->table, so::key_column_of(it->table), it->record_id, tenant);
    tx.execute("DELETE FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
               {db::Value::text(it->entry_id), db::Value::text(tenant)});
  }
}

// The server's current copy of one record, read through the sync pull from
// just below the version this device last saw of it (pull.hpp); none when
// the server holds nothing of it. A device that cannot ask the server (not
// signed in, offline) fails the call and keeps the entry.
std::optional<json> fetch_server_copy(const CommandState& state, const std::string& table,
                                      const std::string& record, std::int64_t base) {
  const auto* service = dynamic_cast<const ds::SyncCycleService*>(state.sync.get());
  constexpr std::string_view kUnreachable =
      "The server's copy of this record is needed to discard the change; connect to the server "
      "and try again";
  if (service == nullptr) throw QueueFailure("CONFLICT", std::string(kUnreachable));
  try {
    const auto session = ds::resolve_sync_session(*service->context());
    if (!session) throw QueueFailure("CONFLICT", std::string(kUnreachable));
    return ds::pull::fetch_server_row(*service->context(), *session, table, record, base - 1);
  } catch (const QueueFailure&) {
    throw;
  } catch (const domain::errors::ErrorKind& e) {
    logging::write(logging::Level::warn, kQueueTarget,
                   "discard could not fetch the server's copy of a record",
                   {{"table", table}, {"record_id", record}, {"error", e.text()}});
    throw QueueFailure("CONFLICT", std::string(kUnreachable));
  }
}

// Keeps a fetched server copy on the entry, unless a pull has meanwhile
// stored a newer one there (see settle_with_server_copy).
void keep_fetched_copy(const CommandState& state, const std::string& entry,
                       const std::string& tenant, const json& copy) {
  state.db->execute(
      "UPDATE sync_outbox SET server_data_json = $1 WHERE id = $2 AND tenant_id = $3 AND "
      "(server_data_json IS NULL OR COALESCE(json_extract(server_data_json, '$.version'), 0) < "
      "$4)",
      {db::Value::text(copy.dump()), db::Value::text(entry), db::Value::text(tenant),
       db::Value::i64(server_row_version(copy).value_or(0))});
}

void request_cycle(const CommandState& state) {
  if (const auto* service = dynamic_cast<const ds::SyncCycleService*>(state.sync.get())) {
    service->context()->cycle_requested.store(true);
    service->context()->wake.notify();
  }
}

// The parent a row of `table` names (through any of its naming columns, or
// by its type) that the server never had: one this device gave up before
// it was sent, or one whose create the server refused and which waits in
// the queue. A retry of the row would be refused for good (or, after a
// discard of the parent, leave a child without its parent), so it is
// refused here, naming the parent. A parent the server holds deleted is not
// looked at: the server takes a change of a live row of an archived record
// (stock of an archived product); nor is one retried with the row
// (`along`, table and id), which goes to the server with it.
std::optional<std::string> parent_not_on_server(
    db::Executor& db, const std::string& tenant, const std::string& table, const json& row,
    const std::set<std::pair<std::string, std::string>>& along) {
  if (!row.is_object()) return std::nullopt;
  // Every column the row names a record by (so::naming_columns): the
  // server's keys, the references the schema leaves undeclared (a price
  // rule's product) and the keys the server's schema leaves out (a sales
  // order's customer), which the server takes a row naming a record it
  // never had through.
  std::vector<std::pair<std::string, std::string>> named;  // column, parent table
  for (const auto& c : so::naming_columns(table)) {
    const std::string parent(c.parent_table);
    if (c.server_key &&
        (c.column == "tenant_id" || parent == table || so::is_pull_only_table(parent) ||
         !ds::is_sync_table(parent) || c.parent_column != ds::sync_key_column(parent)))
      continue;
    named.emplace_back(std::string(c.column), parent);
  }
  // And the record it names by its type (an allocation's order), which the
  // server never takes a row naming a record it does not hold through.
  for (const auto& ref : so::typed_references()) {
    if (ref.table != table) continue;
    const auto type = row.find(std::string(ref.type_column));
    if (type != row.end() && type->is_string() && type->get<std::string>() == ref.type)
      named.emplace_back(std::string(ref.id_column), std::string(ref.parent_table));
  }
  for (const auto& [column, parent] : named) {
    const auto it = row.find(column);
    if (it == row.end() || !it->is_string() || it->get<std::string>().empty()) continue;
    const std::string parent_id = it->get<std::string>();
    if (along.contains({parent, parent_id})) continue;
    const bool missing =
        db.fetch_optional(
              "SELECT 1 FROM sync_given_up_records WHERE tenant_id = $1 AND record_id = $2 AND "
              "table_name = $3 UNION ALL SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND "
              "record_id = $2 AND table_name = $3 AND action = 'create' AND status = 'failed' "
              "AND server_data_json IS NULL",
              {db::Value::text(tenant), db::Value::text(parent_id), db::Value::text(parent)})
            .has_value();
    if (!missing) continue;
    std::optional<std::string> parent_row;
    if (const auto snapshot = ds::change_capture::row_snapshot_json(db, parent, parent_id))
      parent_row = snapshot->dump();
    return "The server does not hold this record's parent (" + parent + " " +
           record_label(db, parent, parent_id, parent_row) +
           "): send or discard the parent's change first, or discard this one";
  }
  return std::nullopt;
}

// The rows an investment's payout or activation books together: its
// ledger entry, the money transaction the entry names and that
// transaction's allocations. They reach the server together or not at all
// (the server refuses a payout with all its rows), so they are retried and
// given up together. Given any of them, the group's rows (table, id), the
// entries first and the transaction last. So too a redemption refused below
// zero with the returns of expiries held refused with it, given any of
// them; just the row itself otherwise.
std::vector<std::pair<std::string, std::string>> booked_together(db::Executor& db,
                                                                 const std::string& tenant,
                                                                 const std::string& table,
                                                                 const std::string& record) {
  std::vector<std::pair<std::string, std::string>> group{{table, record}};
  // A redemption refused below zero and the returns of expiries held
  // refused with it (desktop/sync/reconcile/points_returns.hpp): the
  // server takes them together or not at all.
  if (table == "customer_points_ledger") {
    const auto riding = db.fetch_all(
        "SELECT o.record_id, p.entry_type FROM sync_outbox o JOIN customer_points_ledger p ON "
        "p.id = o.record_id AND p.tenant_id = o.tenant_id WHERE o.tenant_id = $1 AND "
        "o.table_name = 'customer_points_ledger' AND o.status = 'failed' AND o.refused_step = "
        "(SELECT refused_step FROM sync_outbox WHERE tenant_id = $1 AND table_name = "
        "'customer_points_ledger' AND record_id = $2 AND status = 'failed') AND (p.entry_type = "
        "'redeem' OR (p.entry_type = 'adjust' AND p.reference_type = 'loyalty_expiry')) ORDER BY "
        "o.created_at, o.id",
        {db::Value::text(tenant), db::Value::text(record)});
    if (std::none_of(riding.begin(), riding.end(),
                     [](const db::Row& r) { return r.text("entry_type") == "adjust"; }))
      return group;
    for (const auto& r : riding)
      if (r.text("record_id") != record) group.emplace_back(table, r.text("record_id"));
    return group;
  }
  std::optional<std::string> money;
  const auto one = [&](const std::string& sql) -> std::optional<std::string> {
    const auto row = db.fetch_optional(sql, {db::Value::text(tenant), db::Value::text(record)});
    if (!row || row->is_null("v")) return std::nullopt;
    return row->text("v");
  };
  if (table == "investment_ledger_entries") {
    money = one(
        "SELECT reference_id AS v FROM investment_ledger_entries WHERE tenant_id = $1 AND id = $2 "
        "AND reference_type = 'financial_transaction'");
  } else if (table == "transaction_allocations") {
    money =
        one("SELECT transaction_id AS v FROM transaction_allocations WHERE tenant_id = $1 AND "
            "id = $2");
  } else if (table == "transactions") {
    money = record;
  }
  if (!money) return group;
  const db::Values at{db::Value::text(tenant), db::Value::text(*money)};
  if (!db.fetch_optional("SELECT 1 FROM transactions WHERE tenant_id = $1 AND id = $2 AND "
                         "reference_type = 'investment'",
                         at))
    return group;
  group.clear();
  for (const auto& r :
       db.fetch_all("SELECT id FROM investment_ledger_entries WHERE tenant_id = $1 AND "
                    "reference_type = 'financial_transaction' AND reference_id = $2 ORDER BY id",
                    at))
    group.emplace_back("investment_ledger_entries", r.text("id"));
  for (const auto& r : db.fetch_all("SELECT id FROM transaction_allocations WHERE tenant_id = $1 "
                                    "AND transaction_id = $2 ORDER BY id",
                                    at))
    group.emplace_back("transaction_allocations", r.text("id"));
  group.emplace_back("transactions", *money);
  return group;
}

// The queue entries of the rows booked together with the entry's record
// (booked_together), the entry itself included, that `keep` takes, in the
// group's order.
struct GroupEntry {
  std::string id;
  std::string table;
  std::string record;
};
template <class Keep>
std::vector<GroupEntry> group_entries(db::Executor& db, const std::string& tenant,
                                      const std::string& table, const std::string& record,
                                      Keep&& keep) {
  std::vector<GroupEntry> out;
  for (const auto& [t, r] : booked_together(db, tenant, table, record)) {
    for (const auto& e :
         db.fetch_all("SELECT id, action, status, server_data_json IS NOT NULL AS has_copy FROM "
                      "sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND record_id = $3",
                      {db::Value::text(tenant), db::Value::text(t), db::Value::text(r)}))
      if (keep(e)) out.push_back({e.text("id"), t, r});
  }
  return out;
}

// What a document's save makes of the lines and charges its row keeps the
// totals of (persistence/schema/totalled_lines.hpp), made again by the
// document's own code from what this device holds of them now, stored on
// the row when they differ (its version and stamp left): whether they
// did. One entry for every document declared there.
struct AmountsMadeAgain {
  std::string_view table;
  // None where no save makes the document's figure: a production order's
  // material cost is made by its post alone, from the costs the post stamps
  // on its input lines as it moves their goods, and a save of its draft
  // writes none.
  bool (*make)(db::Executor& tx, const domain::shared::Uuid& tenant,
               const domain::shared::Uuid& document);
};
constexpr std::array kAmountsMadeAgain{
    AmountsMadeAgain{"quotations", &application::trading::quotations::make_amounts_again},
    AmountsMadeAgain{"sales_orders", &application::trading::sales_orders::make_amounts_again},
    AmountsMadeAgain{"purchase_orders", &application::trading::purchase_orders::make_amounts_again},
    AmountsMadeAgain{"sales_returns", &application::returns::sales_returns::make_amounts_again},
    AmountsMadeAgain{"production_orders", nullptr},
};
constexpr const AmountsMadeAgain* amounts_made_again_of(std::string_view table) {
  for (const auto& made : kAmountsMadeAgain)
    if (made.table == table) return &made;
  return nullptr;
}
constexpr bool every_totalled_document_is_made_again() {
  for (const auto& line : persistence::schema::kTotalledLines)
    if (amounts_made_again_of(line.parent_table) == nullptr) return false;
  return true;
}
static_assert(every_totalled_document_is_made_again(),
              "a document whose row keeps what its lines add up to needs its entry here");

// A save of a document whose row keeps what its lines and charges add up to
// (persistence/schema/totalled_lines.hpp) is kept whole: the document's row
// and those lines and charges were written in one save, and a keep of any
// of them over another device's newer copy takes the failed entries of the
// rest along, so that none is left to be discarded back to the server's
// copy under a total that counts it. The entries (the named one among them
// when failed), empty for a row of no such document.
std::vector<GroupEntry> failed_entries_of_its_save(db::Executor& db, const std::string& tenant,
                                                   const std::string& table,
                                                   const std::string& record) {
  std::string document_table;
  std::string document;
  if (std::any_of(persistence::schema::kTotalledLines.begin(),
                  persistence::schema::kTotalledLines.end(),
                  [&](const auto& line) { return line.parent_table == table; })) {
    document_table = table;
    document = record;
  } else if (const auto* line = persistence::schema::totalled_line_of(table); line != nullptr) {
    if (const auto row =
            db.fetch_optional("SELECT " + std::string(line->parent_column) + " AS document FROM " +
                                  ds::quote_ident(table) + " WHERE id = $1 AND tenant_id = $2",
                              {db::Value::text(record), db::Value::text(tenant)});
        row && !row->is_null("document")) {
      document_table = line->parent_table;
      document = row->text("document");
    }
  }
  if (document.empty()) return {};
  std::vector<GroupEntry> out;
  const auto failed = [&](const std::string& t, const std::string& sql) {
    for (const auto& e : db.fetch_all(
             sql, {db::Value::text(tenant), db::Value::text(document), db::Value::text(t)}))
      out.push_back({e.text("id"), t, e.text("record_id")});
  };
  failed(document_table,
         "SELECT id, record_id FROM sync_outbox WHERE tenant_id = $1 AND table_name = $3 AND "
         "record_id = $2 AND status = 'failed'");
  for (const auto& line : persistence::schema::kTotalledLines) {
    if (line.parent_table != document_table) continue;
    const std::string name(line.table);
    failed(name, "SELECT o.id, o.record_id FROM sync_outbox o JOIN " + ds::quote_ident(name) +
                     " l ON l.id = o.record_id AND l.tenant_id = o.tenant_id WHERE o.tenant_id = "
                     "$1 AND o.table_name = $3 AND o.status = 'failed' AND l." +
                     std::string(line.parent_column) + " = $2 ORDER BY o.created_at, o.id");
    // And the pulled lines waiting for it that this device does not hold
    // (another device added them), known by the server's copies.
    failed(name, "SELECT o.id, o.record_id FROM sync_outbox o LEFT JOIN " + ds::quote_ident(name) +
                     " l ON l.id = o.record_id AND l.tenant_id = o.tenant_id WHERE o.tenant_id = "
                     "$1 AND o.table_name = $3 AND o.status = 'failed' AND o.last_error_code = '" +
                     std::string(ds::apply::kPulledRowWaits) +
                     "' AND l.id IS NULL AND json_extract(o.server_data_json, '$." +
                     std::string(line.parent_column) + "') = $2 ORDER BY o.created_at, o.id");
  }
  return out;
}

// A document retried over the server's copy is sent with the amounts its
// lines and charges add up to as this device holds them now: its save was
// made on lines of which the pull has since brought the server's copies
// where this device left them alone (another device priced one again), and
// the document's stored total, built on the older ones, would go to the
// server as built on the copy it meets. Made again as its save makes them
// (a round-off past the tenant's limit refuses the keep, as it refuses the
// save); the snapshot sent takes them.
void make_its_amounts_again(db::Executor& tx, const std::string& tenant, const std::string& table,
                            const std::string& record, json& snapshot) {
  const auto* made = amounts_made_again_of(table);
  if (made == nullptr || made->make == nullptr) return;
  if (!snapshot.value("deleted_at", json()).is_null()) return;
  const auto tenant_id = domain::shared::Uuid::parse(tenant);
  const auto document = domain::shared::Uuid::parse(record);
  if (!tenant_id || !document) return;
  try {
    if (!made->make(tx, tenant_id.value(), document.value())) return;
  } catch (const domain::errors::ApplicationError& e) {
    throw QueueFailure("CONFLICT", e.what());
  }
  if (auto again = ds::change_capture::row_snapshot_json(tx, table, record))
    snapshot = std::move(*again);
}

// A retried change of an investment that the server holds activated (by
// another device, whose activation booked the principal the server keeps):
// what an activation fixes (investor, kind, principal, start date) can no
// longer change, so the retry keeps the server's, here and in what it
// sends, and the investment agrees with its principal entry.
void keep_what_the_activation_booked(db::Executor& db, const std::string& tenant,
                                     const std::string& record, const json& server,
                                     json& snapshot) {
  if (!server.is_object() || !snapshot.is_object()) return;
  const auto status = server.find("status");
  if (status == server.end() || !status->is_string() || *status == "draft") return;
  static constexpr std::string_view kFixedAtActivation[] = {"investor_id", "investment_kind",
                                                            "principal_amount", "start_date"};
  bool changed = false;
  for (const auto column : kFixedAtActivation) {
    const auto it = server.find(std::string(column));
    if (it == server.end() || it->is_null()) continue;
    json& mine = snapshot[std::string(column)];
    bool same = mine == *it;
    if (column == "principal_amount") {
      const auto a =
          db::parse_decimal_text(mine.is_string() ? mine.get<std::string>() : mine.dump());
      const auto b = db::parse_decimal_text(it->is_string() ? it->get<std::string>() : it->dump());
      same = a && b && a.value() == b.value();
    }
    if (same) continue;
    mine = *it;
    changed = true;
  }
  if (!changed) return;
  const auto text_of = [](const json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  db.execute(
      "UPDATE investments SET investor_id = $1, investment_kind = $2, principal_amount = $3, "
      "start_date = $4 WHERE id = $5 AND tenant_id = $6",
      {db::Value::text(text_of(snapshot["investor_id"])),
       db::Value::text(text_of(snapshot["investment_kind"])),
       db::Value::text(text_of(snapshot["principal_amount"])),
       db::Value::text(text_of(snapshot["start_date"])), db::Value::text(record),
       db::Value::text(tenant)});
}

}  // namespace

Answer list_sync_queue(Engine&, const Call&, StatePtr state) {
  return queue_answer([&] {
    const auto context = context_of(*state);
    return queue_text(*state, context);
  });
}

// A retried change is pushed from what the record holds now (the content
// the user sees, which the pull has left alone while the entry waited),
// built on the server's version when the server's copy is known. The user
// who retries an entry takes it as his own: made by another user of the PC
// (a clerk's conflict settled by the owner signed in at the clerk's PC), it
// goes under his session, not waiting for its maker (push.hpp). A parked
// pulled row is retried by storing the server's copy.
Answer retry_sync_queue_item(Engine&, const Call&, StatePtr state, std::string requested) {
  return queue_answer([&] {
    const auto context = context_of(*state);
    const std::string tenant = context.tenant_id.to_string();
    using Written = std::vector<records::cloud::PullChangeRow>;
    // One entry, in `tx`; its item. A parked pulled row needs a transaction
    // of the pull's kind: without one (`pull_kind` false) nothing is written
    // and nothing is answered.
    // The records retried together (retry_group), whose parents go with
    // them.
    std::set<std::pair<std::string, std::string>> along;
    // Overwriting the server's copy is a right of its own; a plain retry
    // needs none.
    bool may_overwrite = true;
    try {
      application::rbac::check(*state->db, context.tenant_id, context.user_id, kOverwriteRight);
    } catch (const std::exception&) {
      may_overwrite = false;
    }
    const auto retry_one = [&](db::Transaction& tx, const std::string& id, bool pull_kind,
                               Written& written) -> std::optional<std::string> {
      const auto row = tx.fetch_optional(
          "SELECT table_name, record_id, action, base_version, last_error_code, "
          "server_data_json FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
          {db::Value::text(id), db::Value::text(tenant)});
      if (!row) throw QueueFailure("NOT_FOUND", "sync queue item " + id);
      const std::string table = row->text("table_name");
      if (!ds::is_sync_table(table))
        throw QueueFailure("INTERNAL", "unsafe sync table name: " + table);
      const std::string record = row->text("record_id");
      std::optional<json> server;
      if (const auto text = row->optional_text("server_data_json")) {
        const auto parsed = json::parse(*text, nullptr, false);
        if (!parsed.is_discarded()) server = parsed;
      }
      // Every entry the retry takes along is judged too: none overwrites the
      // server's copy for a user without the right, and then none goes.
      if (!may_overwrite &&
          retry_overwrites(row->optional_text("last_error_code"), row->i64("base_version"),
                           row->optional_text("server_data_json")))
        throw QueueFailure("FORBIDDEN",
                           "You do not have permission to overwrite the server version");
      if (const auto code = row->optional_text("last_error_code");
          code && ds::apply::holds_a_pulled_row(*code)) {
        if (!pull_kind) return std::nullopt;
        if (!server) throw QueueFailure("INTERNAL", "invalid server row: not JSON");
        const auto before = tx.fetch_one("SELECT " + std::string(kQueueColumns) +
                                             " FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                                         {db::Value::text(id), db::Value::text(tenant)});
        for (auto& change : settle_in(tx, context, id, table, record, false))
          written.push_back(std::move(change));
        // The entry is settled; the list drops it at its next refresh.
        return item_text(item_json(tx, before));
      }
      std::optional<std::int64_t> base;
      if (server) base = server_row_version(*server);
      std::optional<std::string> data;
      if (row->text("action") != "delete") {
        if (auto snapshot = ds::change_capture::row_snapshot_json(tx, table, record)) {
          if (const auto parent = parent_not_on_server(tx, tenant, table, *snapshot, along))
            throw QueueFailure("CONFLICT", *parent);
          if (table == "investments" && server)
            keep_what_the_activation_booked(tx, tenant, record, *server, *snapshot);
          make_its_amounts_again(tx, tenant, table, record, *snapshot);
          data = snapshot->dump();
        }
      }
      // A create keeps the server's copy it holds, as a create waiting to be
      // sent does (the pull's refresh_held_copies): the server holds the
      // record (another device made it under the same identity), and a
      // discard before the create is sent lands on that copy, which no
      // pull brings again.
      tx.execute(
          "UPDATE sync_outbox SET base_version = COALESCE($1, base_version), data_json = "
          "COALESCE($5, data_json), status = 'pending', attempt_count = 0, next_attempt_at = NULL, "
          "last_error_code = NULL, last_error_message = NULL, server_data_json = CASE WHEN action "
          "= 'create' THEN server_data_json END, refused_step = NULL, updated_at = $2, user_id = "
          "$6 WHERE id = $3 AND tenant_id = $4",
          {base ? db::Value::i64(*base) : db::Value::null(db::ValueKind::i64),
           db::Value::text(ds::state::sync_now_text()), db::Value::text(id),
           db::Value::text(tenant), data ? db::Value::text(*data) : db::Value::null(),
           db::Value::text(context.user_id.to_string())});
      const auto after = tx.fetch_optional("SELECT " + std::string(kQueueColumns) +
                                               " FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                                           {db::Value::text(id), db::Value::text(tenant)});
      if (!after) throw QueueFailure("NOT_FOUND", "sync queue item " + id);
      return item_text(item_json(tx, *after));
    };
    // The rows booked with this one go again with it (a payout's entry,
    // transaction and allocation), and so do the failed rows of the step
    // the server refused it as one row of (a damage case's line, stock
    // movement and credit, refused together and named so in the refusal; a
    // row of the same write refused otherwise, a version conflict, is not
    // one of them): the server takes them together only, so
    // they are retried in one transaction, all of them or none, each as this
    // device holds it now. A member refused (its parent not on the server,
    // gone meanwhile, a write that fails) leaves every member failed as it
    // was, and none goes to the server without the rest. In the push's
    // order, parents before the rows that name them (a payout's transaction
    // before its rows see it on their way). The requested entry's item, or
    // nothing as in retry_one. An entry not failed is retried on its own.
    // The members retried together made one step of the queue (step_id):
    // the push sends a step in one request, and the server takes the rows
    // only together, while the members may hold the steps of several
    // writes (a stock take's counts and its completion) or none (rows
    // queued before steps were kept), which a queue longer than a request
    // would cut apart, each part refused again without the rest. The rows
    // of the members' steps join it too, so that no write is cut either.
    // Named by the first member's step, or the first member's entry.
    const auto one_step = [&](db::Transaction& tx, const std::vector<GroupEntry>& members) {
      std::vector<std::string> steps;
      for (const auto& member : members)
        if (const auto held = tx.fetch_optional(
                "SELECT step_id FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                {db::Value::text(member.id), db::Value::text(tenant)}))
          if (const auto step = held->optional_text("step_id")) steps.push_back(*step);
      const std::string name = steps.empty() ? members.front().id : steps.front();
      for (const auto& step : steps)
        tx.execute("UPDATE sync_outbox SET step_id = $1 WHERE tenant_id = $2 AND step_id = $3",
                   {db::Value::text(name), db::Value::text(tenant), db::Value::text(step)});
      for (const auto& member : members)
        tx.execute("UPDATE sync_outbox SET step_id = $1 WHERE tenant_id = $2 AND id = $3",
                   {db::Value::text(name), db::Value::text(tenant), db::Value::text(member.id)});
    };
    const auto retry_group = [&](db::Transaction& tx, bool pull_kind,
                                 Written& written) -> std::optional<std::string> {
      const auto held = tx.fetch_optional(
          "SELECT table_name, record_id, status, refused_step, last_error_code FROM sync_outbox "
          "WHERE id = $1 AND tenant_id = $2",
          {db::Value::text(requested), db::Value::text(tenant)});
      // An audit row the server refused with its write goes only with that
      // write: once no row of the write waits here any more (given up, or
      // gone with a later change of its record), it records a change that
      // will never reach the server, and is not sent alone.
      if (held && held->text("table_name") == "audit_logs" && held->text("status") == "failed" &&
          held->optional_text("refused_step")) {
        const auto step =
            tx.fetch_optional("SELECT step_id FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                              {db::Value::text(requested), db::Value::text(tenant)});
        const auto id = step ? step->optional_text("step_id") : std::nullopt;
        if (!id || !tx.fetch_optional("SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND "
                                      "step_id = $2 AND table_name <> 'audit_logs'",
                                      {db::Value::text(tenant), db::Value::text(*id)}))
          throw QueueFailure("CONFLICT",
                             "The change this audit entry records no longer waits to be sent: "
                             "discard it");
      }
      // A pulled row waiting for its document's review is the server's copy
      // alone: its retry stores it now, and takes nothing of the save along.
      if (held && held->optional_text("last_error_code") ==
                      std::optional<std::string>(ds::apply::kPulledRowWaits)) {
        along = {{held->text("table_name"), held->text("record_id")}};
        return retry_one(tx, requested, pull_kind, written);
      }
      std::vector<GroupEntry> group;
      const auto add = [&](GroupEntry entry) {
        if (std::none_of(group.begin(), group.end(),
                         [&](const GroupEntry& e) { return e.id == entry.id; }))
          group.push_back(std::move(entry));
      };
      if (held && ds::is_sync_table(held->text("table_name"))) {
        for (auto& member : group_entries(tx, tenant, held->text("table_name"),
                                          held->text("record_id"), [&](const db::Row& e) {
                                            return e.text("id") == requested ||
                                                   e.text("status") == "failed";
                                          }))
          add(std::move(member));
        // The failed entries of the step the server refused it with.
        if (const auto step = held->optional_text("refused_step");
            step && held->text("status") == "failed") {
          for (const auto& e : tx.fetch_all(
                   "SELECT id, table_name, record_id FROM sync_outbox WHERE tenant_id = $1 AND "
                   "status = 'failed' AND refused_step = $2 ORDER BY created_at, id",
                   {db::Value::text(tenant), db::Value::text(*step)}))
            add({e.text("id"), e.text("table_name"), e.text("record_id")});
        }
      }
      // The rest of the save of a document keeping its lines' totals.
      if (held && held->text("status") == "failed" && ds::is_sync_table(held->text("table_name")))
        for (auto& e : failed_entries_of_its_save(tx, tenant, held->text("table_name"),
                                                  held->text("record_id")))
          add(std::move(e));
      if (held) add({requested, held->text("table_name"), held->text("record_id")});
      // The failed entries of records made with a member's move, or of the
      // record whose move a member was made with (`Lifecycle::made_into`: a
      // quotation's conversion and its order), with the failed entries of
      // their refused steps: one device makes both or neither, and the
      // server takes neither without the other, so an order saved again
      // while its conversion waits in review, refused then as a step of its
      // own, goes again with the conversion, and the conversion with it.
      if (held && held->text("status") == "failed") {
        const auto add_refused = [&](const db::Row& e) {
          add({e.text("id"), e.text("table_name"), e.text("record_id")});
          if (const auto step = e.optional_text("refused_step"))
            for (const auto& s : tx.fetch_all(
                     "SELECT id, table_name, record_id FROM sync_outbox WHERE tenant_id = $1 AND "
                     "status = 'failed' AND refused_step = $2 ORDER BY created_at, id",
                     {db::Value::text(tenant), db::Value::text(*step)}))
              add({s.text("id"), s.text("table_name"), s.text("record_id")});
        };
        for (std::size_t i = 0; i < group.size(); ++i) {
          const GroupEntry member = group[i];
          for (const auto* life : domain::shared::lifecycle::lifecycles())
            for (const auto& made : life->made_into) {
              if (made.column.empty()) continue;
              const std::string table(made.table);
              const std::string column(made.column);
              // Only rows of a derived identity, where those alone are made
              // of the record (an expense's payment, not money a person
              // named it by).
              const auto derived = [&](const std::string& id) {
                if (!made.derived_only) return true;
                const auto parsed = domain::shared::Uuid::parse(id);
                return parsed && persistence::schema::is_computed_row(table, parsed.value());
              };
              // Only rows of the declared kind are made of the record.
              const std::string of_kind = made.kind_column.empty()
                                              ? std::string()
                                              : " AND r." + std::string(made.kind_column) + " = '" +
                                                    std::string(made.kind) + "'";
              if (member.table == life->table) {
                for (const auto& e :
                     tx.fetch_all("SELECT o.id, o.table_name, o.record_id, o.refused_step FROM "
                                  "sync_outbox o JOIN " +
                                      table +
                                      " r ON r.id = o.record_id WHERE o.tenant_id = $1 AND "
                                      "o.status = 'failed' AND o.table_name = $2 AND r." +
                                      column + " = $3" + of_kind + " ORDER BY o.created_at, o.id",
                                  {db::Value::text(tenant), db::Value::text(table),
                                   db::Value::text(member.record)}))
                  if (derived(e.text("record_id"))) add_refused(e);
              } else if (member.table == table && derived(member.record)) {
                const auto maker = tx.fetch_optional("SELECT r." + column + " AS maker FROM " +
                                                         table + " r WHERE r.id = $1" + of_kind,
                                                     {db::Value::text(member.record)});
                const auto id = maker ? maker->optional_text("maker") : std::nullopt;
                if (!id) continue;
                for (const auto& e : tx.fetch_all(
                         "SELECT id, table_name, record_id, refused_step FROM sync_outbox WHERE "
                         "tenant_id = $1 AND status = 'failed' AND table_name = $2 AND "
                         "record_id = $3",
                         {db::Value::text(tenant), db::Value::text(std::string(life->table)),
                          db::Value::text(*id)})) {
                  add_refused(e);
                  // And the rest of its save, where its row keeps what its
                  // lines add up to (a posting's input lines, their costs
                  // stamped with it), as a keep of its own entry takes.
                  for (auto& s :
                       failed_entries_of_its_save(tx, tenant, std::string(life->table), *id))
                    add(std::move(s));
                }
              }
            }
        }
      }
      // The audit rows of the members' writes (their steps) that the server
      // refused with them go again with them: the server takes them only
      // with their write. An audit row retried takes its write's failed
      // rows along.
      if (held && held->text("status") == "failed") {
        const auto audits_of = [&](const std::string& entry, bool all) {
          for (const auto& e : tx.fetch_all(
                   "SELECT o.id, o.table_name, o.record_id FROM sync_outbox o JOIN sync_outbox m "
                   "ON m.tenant_id = o.tenant_id AND m.step_id = o.step_id WHERE m.id = $1 AND "
                   "o.tenant_id = $2 AND o.status = 'failed' AND (o.table_name = 'audit_logs' "
                   "OR $3 = 1) ORDER BY o.created_at, o.id",
                   {db::Value::text(entry), db::Value::text(tenant), db::Value::i64(all ? 1 : 0)}))
            add({e.text("id"), e.text("table_name"), e.text("record_id")});
        };
        if (held->text("table_name") == "audit_logs") audits_of(requested, true);
        const std::vector<GroupEntry> members = group;
        for (const auto& member : members) audits_of(member.id, false);
      }
      if (group.empty()) group.push_back({requested, "", ""});
      std::stable_sort(group.begin(), group.end(), [](const GroupEntry& x, const GroupEntry& y) {
        return ds::push::table_priority(x.table) < ds::push::table_priority(y.table);
      });
      // The pulled lines waiting for the save's review go first: their
      // server copies are stored before a document's amounts are made again
      // from the lines it holds (apply.hpp), as the pull would have stored
      // them with no wait.
      std::stable_partition(group.begin(), group.end(), [&](const GroupEntry& member) {
        const auto e = tx.fetch_optional(
            "SELECT last_error_code FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
            {db::Value::text(member.id), db::Value::text(tenant)});
        return e && e->optional_text("last_error_code") ==
                        std::optional<std::string>(ds::apply::kPulledRowWaits);
      });
      along.clear();
      for (const auto& member : group) along.emplace(member.table, member.record);
      std::optional<std::string> answer;
      for (const auto& member : group) {
        auto text = retry_one(tx, member.id, pull_kind, written);
        if (!text) return std::nullopt;
        if (member.id == requested) answer = std::move(text);
      }
      if (group.size() > 1) one_step(tx, group);
      return answer;
    };
    std::optional<std::string> answer;
    {
      auto tx = db::begin_write(*state->db);
      Written none;
      answer = retry_group(tx, false, none);
      if (answer) tx.commit();
    }
    // A parked pulled row among them: the whole group again, its copies
    // written back as a discard writes them.
    if (!answer) {
      write_back_server_copies(*state, context, [&](db::Transaction& tx) {
        Written written;
        answer = retry_group(tx, true, written);
        return written;
      });
    }
    request_cycle(*state);
    return answer.value_or(std::string());
  });
}

namespace {

constexpr std::string_view kUnsentChildren = "SYNC_UNSENT_CHILDREN";

// Whether a server copy (an entry's text, or one fetched) holds the record
// deleted.
bool copy_is_deleted(const json& copy) {
  const auto it = copy.is_object() ? copy.find("deleted_at") : copy.end();
  return it != copy.end() && it->is_string();
}

// An activation given up onto the server's copy of its investment, which
// the server holds as a draft, cancelled or deleted (another device's edit,
// cancel or delete came first): the rows the activation booked (the
// principal entry, its money-in transaction and allocation, the equity
// issue) were made for an activation that no longer stands. They are
// deleted here and the deletions sent, so the server and every device let
// go of them with it. A principal the server took stands: its activation
// did, and the investment was cancelled or closed after it (a close given
// up onto another device's cancel of the active investment), which keeps
// the principal and the money paid out of it, as on one device.
// Written in `tx`, the transaction that takes the server's copy.
void reverse_activation(db::Executor& tx, const CommandState& state, const CommandContext& context,
                        const std::string& investment) {
  const std::string tenant = context.tenant_id.to_string();
  const auto held = tx.fetch_optional(
      "SELECT status, deleted_at IS NOT NULL AS deleted FROM investments WHERE id = $1 AND "
      "tenant_id = $2",
      {db::Value::text(investment), db::Value::text(tenant)});
  if (held && held->i64("deleted") == 0 && held->text("status") != "draft" &&
      held->text("status") != "cancelled")
    return;
  ds::change_capture::ChangeCapture capture(
      tx, ds::change_capture::CaptureIdentity{context.tenant_id, context.user_id, state.device_id});
  const std::string now = ds::state::sync_now_text();
  const auto remove = [&](so::SyncTable kind, const std::string& table, const std::string& id) {
    const auto row = tx.fetch_optional("SELECT version FROM " + ds::quote_ident(table) +
                                           " WHERE id = $1 AND tenant_id = $2 AND deleted_at IS "
                                           "NULL",
                                       {db::Value::text(id), db::Value::text(tenant)});
    if (!row) return;
    const auto version = row->i64("version");
    tx.execute("UPDATE " + ds::quote_ident(table) +
                   " SET deleted_at = $1, updated_at = $1, version = $2 WHERE id = $3 AND "
                   "tenant_id = $4",
               {db::Value::text(now), db::Value::i64(version + 1), db::Value::text(id),
                db::Value::text(tenant)});
    capture.deletion(kind, id, version);
  };
  for (const auto& entry : tx.fetch_all(
           "SELECT id, reference_id FROM investment_ledger_entries WHERE tenant_id = $1 AND "
           "investment_id = $2 AND entry_type = 'principal_in' AND reference_type = "
           "'financial_transaction' AND deleted_at IS NULL",
           {db::Value::text(tenant), db::Value::text(investment)})) {
    const std::string entry_id = entry.text("id");
    // Only a principal whose own create still waits here was never taken.
    if (!tx.fetch_optional("SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND table_name = "
                           "'investment_ledger_entries' AND record_id = $2 AND action = 'create'",
                           {db::Value::text(tenant), db::Value::text(entry_id)}))
      continue;
    const auto entry_uuid = domain::shared::Uuid::parse(entry_id);
    std::optional<std::string> issue;
    if (entry_uuid) {
      const auto slot = persistence::schema::computed_row_slot(
          tx, "equity_transactions", context.tenant_id,
          persistence::schema::principal_money_purpose(entry_uuid.value()));
      if (slot.written) issue = slot.id.to_string();
    }
    remove(so::SyncTable::InvestmentLedgerEntries, "investment_ledger_entries", entry_id);
    if (!entry.is_null("reference_id")) {
      const std::string money = entry.text("reference_id");
      for (const auto& a : tx.fetch_all(
               "SELECT id FROM transaction_allocations WHERE tenant_id = $1 AND transaction_id = "
               "$2 AND deleted_at IS NULL",
               {db::Value::text(tenant), db::Value::text(money)}))
        remove(so::SyncTable::TransactionAllocations, "transaction_allocations", a.text("id"));
      remove(so::SyncTable::Transactions, "transactions", money);
    }
    if (issue) remove(so::SyncTable::EquityTransactions, "equity_transactions", *issue);
  }
}

// What a discard needs of the server, gathered before it gives anything
// up: a discard that cannot reach the server must leave every row and
// entry as it was, not give up the rows it reached first and then refuse
// the rest. So the whole discard is walked through once (`walking`),
// writing nothing: every server copy it lands on that no entry holds is
// fetched then (`fetched`, by entry; none where the server holds nothing of
// the record), and the entries it would have given up by each point are
// noted (`gone`), as the writes would have removed them. Only when all is
// known is it done, reading the copies fetched.
struct DiscardPlan {
  bool walking = false;
  std::map<std::string, std::optional<json>> fetched;
  std::set<std::string> gone;

  bool queued(const CommandState& state, const std::string& entry) const {
    if (walking && gone.contains(entry)) return false;
    return state.db
        ->fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1", {db::Value::text(entry)})
        .has_value();
  }
  // The record's entry, and those of its dependants' creates given up with
  // it (discard_unaccepted_children), as gone.
  void give_up_with_children(const CommandState& state, const std::string& tenant,
                             const std::string& entry, const std::string& table,
                             const std::string& record) {
    gone.insert(entry);
    for (const auto& child : so::dependant_creates(*state.db, tenant, table, record))
      gone.insert(child.entry_id);
  }
};

void discard_entry(const CommandState& state, const CommandContext& context, const std::string& id,
                   bool take_children, DiscardPlan& plan);

// The queued creates of the record's dependants, down the tree, whose entry
// holds the server's copy of their row: the server holds those rows (from
// another device: a computed row's derived identity, as the commission a
// delivery earns, made on two devices apart), so they are not creates it
// never took, to be removed with the record. Each is given up as its own
// discard gives it up, onto the server's copy, before the record's creates
// go; a row so settled keeps its own dependants' changes, which the server
// takes with it.
void settle_dependants_the_server_holds(const CommandState& state, const CommandContext& context,
                                        const std::string& table, const std::string& record,
                                        DiscardPlan& plan) {
  const std::string tenant = context.tenant_id.to_string();
  for (const auto& child : so::dependant_creates(*state.db, tenant, table, record)) {
    if (!plan.queued(state, child.entry_id)) continue;
    const auto held = state.db->fetch_optional(
        "SELECT 1 FROM sync_outbox WHERE id = $1 AND tenant_id = $2 AND server_data_json IS NOT "
        "NULL",
        {db::Value::text(child.entry_id), db::Value::text(tenant)});
    if (held) discard_entry(state, context, child.entry_id, true, plan);
  }
}

// Discards one entry (see discard_sync_queue_item). The record's own
// dependants' entries that would reach the server without their parent go
// with it when `take_children`; else the call is refused with
// SYNC_UNSENT_CHILDREN and nothing is changed. Walked through first, and
// then done, by discard_together.
void discard_entry(const CommandState& state, const CommandContext& context, const std::string& id,
                   bool take_children, DiscardPlan& plan) {
  const std::string tenant = context.tenant_id.to_string();
  const auto row = state.db->fetch_optional(
      "SELECT table_name, record_id, action, base_version, last_error_code, server_data_json "
      "FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
      {db::Value::text(id), db::Value::text(tenant)});
  if (!row) throw QueueFailure("NOT_FOUND", "sync queue item " + id);
  const std::string table = row->text("table_name");
  if (!ds::is_sync_table(table)) throw QueueFailure("INTERNAL", "unsafe sync table name: " + table);
  const std::string record = row->text("record_id");
  const std::string key = std::string(ds::sync_key_column(table));
  // A key clash the server answered without a copy of the record: the
  // server never held it, whatever the queued action says.
  const auto code = row->optional_text("last_error_code");
  const auto held_copy = row->optional_text("server_data_json");
  // Without a copy, a record the server never held: a key clash answered
  // without one, a change on base 0 (this device never saw a server
  // version of the record), or a record given up here before the server
  // had it (a later change to it was still queued).
  const bool unknown_to_server =
      row->text("action") == "create" ||
      (!held_copy &&
       (code == std::optional<std::string>("SYNC_DUPLICATE_KEY") ||
        code == std::optional<std::string>("SYNC_DUPLICATE_NUMBER") ||
        row->i64("base_version") == 0 ||
        state.db
            ->fetch_optional(
                "SELECT 1 FROM sync_given_up_records WHERE tenant_id = $1 AND "
                "record_id = $2 AND table_name = $3",
                {db::Value::text(tenant), db::Value::text(record), db::Value::text(table)})
            .has_value()));
  // The rows a payout or an activation booked together that the server
  // never took are given up together.
  if (unknown_to_server && !held_copy) {
    const auto group = group_entries(*state.db, tenant, table, record, [](const db::Row& e) {
      return e.text("action") == "create" && e.i64("has_copy") == 0;
    });
    if (group.size() > 1 &&
        std::any_of(group.begin(), group.end(), [&](const GroupEntry& e) { return e.id == id; })) {
      for (const auto& member : group)
        settle_dependants_the_server_holds(state, context, member.table, member.record, plan);
      if (plan.walking) {
        for (const auto& member : group)
          plan.give_up_with_children(state, tenant, member.id, member.table, member.record);
        return;
      }
      // The whole group or nothing of it: a failure part way leaves every
      // row and entry as it was, to be discarded again.
      auto tx = db::begin_write(*state.db);
      for (const auto& member : group) {
        discard_unaccepted_children(tx, member.table, member.record, tenant);
        remove_local_record(tx, member.table, so::key_column_of(member.table), member.record,
                            tenant);
        tx.execute("DELETE FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                   {db::Value::text(member.id), db::Value::text(tenant)});
      }
      tx.commit();
      return;
    }
  }
  std::optional<json> copy;
  if (held_copy) {
    copy = json::parse(*held_copy, nullptr, false);
  } else if (!unknown_to_server) {
    // An update or delete of a record the server holds, refused without a
    // copy: the copy to go back to is fetched from the server first.
    if (const auto known = plan.fetched.find(id); known != plan.fetched.end()) {
      copy = known->second;
    } else {
      copy = fetch_server_copy(state, table, record, row->i64("base_version"));
      plan.fetched.emplace(id, copy);
    }
    if (copy && !plan.walking) keep_fetched_copy(state, id, tenant, *copy);
  }
  // After the discard the server holds the record deleted, or nothing of
  // it: the changes of its dependants waiting here would reach the server
  // without their parent (the creates of a record given up go with it
  // anyway, below).
  if (!copy || copy_is_deleted(*copy)) {
    std::vector<so::DependantEntry> children;
    for (auto& child : so::dependant_entries(*state.db, tenant, table, record))
      if ((copy || child.action != "create") && !plan.gone.contains(child.entry_id))
        children.push_back(std::move(child));
    if (!children.empty() && !take_children) {
      throw QueueFailure(std::string(kUnsentChildren),
                         std::to_string(children.size()) +
                             " unsent changes of records that belong to this one would reach the "
                             "server without it; discard them with it");
    }
    // The deepest first, each as its own discard; one already gone with
    // another (a create given up with its parent) is passed over.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (!plan.queued(state, it->entry_id)) continue;
      discard_entry(state, context, it->entry_id, true, plan);
    }
  }
  if (copy && plan.walking) {
    plan.gone.insert(id);
    return;
  }
  if (copy) {
    // The entry is given up whatever becomes of the server's copy: a copy
    // this device cannot store (the same failure each time) never keeps
    // the entry, which would then be neither retryable nor discardable.
    if (table == "investments") {
      settle_with_server_copy(state, context, id, table, record, true, [&](db::Executor& tx) {
        reverse_activation(tx, state, context, record);
      });
    } else {
      settle_with_server_copy(state, context, id, table, record, true);
    }
    return;
  }
  // Nothing of the record ever reached the server (or the server holds
  // nothing of it now): giving up the change removes it here too, with the
  // creates of the rows that refer to it, all in one transaction: a failure
  // part way takes none of them, so no dependant is lost while its parent
  // and the parent's entry stay. The dependants the server holds first go
  // back to its copies (a failure there leaves the record and its entry).
  settle_dependants_the_server_holds(state, context, table, record, plan);
  if (plan.walking) {
    plan.give_up_with_children(state, tenant, id, table, record);
    return;
  }
  auto tx = db::begin_write(*state.db);
  discard_unaccepted_children(tx, table, record, tenant);
  remove_local_record(tx, table, key, record, tenant);
  tx.execute("DELETE FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
             {db::Value::text(id), db::Value::text(tenant)});
  tx.commit();
}

// Discards the entries in their order, each with its `take_children`, as
// one discard: walked through first, so that a server copy it cannot fetch
// (this device offline, not signed in) refuses the whole discard, CONFLICT,
// before any of it is given up. The first entry must be queued; one gone
// with an earlier one is passed over.
void discard_together(const CommandState& state, const CommandContext& context,
                      const std::vector<std::pair<std::string, bool>>& entries) {
  DiscardPlan plan;
  for (const bool walking : {true, false}) {
    plan.walking = walking;
    plan.gone.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& [entry, take_children] = entries[i];
      if (i > 0 && !plan.queued(state, entry)) continue;
      discard_entry(state, context, entry, take_children, plan);
    }
  }
}

void discard_entry(const CommandState& state, const CommandContext& context, const std::string& id,
                   bool take_children) {
  discard_together(state, context, {{id, take_children}});
}

}  // namespace

Answer discard_sync_queue_item(Engine&, const Call&, StatePtr state, std::string id,
                               std::optional<bool> take_children) {
  return queue_answer([&] {
    const auto context = context_of(*state);
    // Giving up a local change is a right of its own.
    try {
      application::rbac::check(*state->db, context.tenant_id, context.user_id,
                               "sync:outbox:delete");
    } catch (const std::exception&) {
      throw QueueFailure("FORBIDDEN", "You do not have permission to discard queued changes");
    }
    // The audit rows of a write (its step) say the server took the write
    // whole: once any row of it is given up, whichever the person discards
    // first (the move's own record, or a row moved with it), the write no
    // longer goes as it was made, and its audit rows, refused with it or
    // not yet sent, are given up with that row, never to reach the server
    // with what is left of it or alone. So for every write a row of which
    // the discard takes along (the record's dependants, a payout's rows).
    const std::string tenant = context.tenant_id.to_string();
    const auto steps_held = [&] {
      std::map<std::string, std::string> out;
      for (const auto& r : state->db->fetch_all(
               "SELECT id, step_id FROM sync_outbox WHERE tenant_id = $1 AND step_id IS NOT NULL "
               "AND table_name <> 'audit_logs'",
               {db::Value::text(tenant)}))
        out.emplace(r.text("id"), r.text("step_id"));
      return out;
    };
    const auto before = steps_held();
    // A write still waiting to be sent goes whole or not at all: the server
    // takes a step's rows only together, and holds one back whole while a
    // record of it waits for a new number (a run's payment whose money's
    // number another device's money holds). Given up in part, the rest went
    // on without it: the run and its expense paid with nothing paid out, on
    // the server and every device. So the rest of the write of a waiting
    // entry given up is given up with it, each row back to the server's
    // copy, or gone where the server never held it.
    std::vector<std::string> rest_of_write;
    if (const auto waiting = state->db->fetch_optional(
            "SELECT step_id FROM sync_outbox WHERE id = $1 AND tenant_id = $2 AND status = "
            "'pending' AND step_id IS NOT NULL AND table_name <> 'audit_logs'",
            {db::Value::text(id), db::Value::text(tenant)})) {
      for (const auto& r : state->db->fetch_all(
               "SELECT id FROM sync_outbox WHERE tenant_id = $1 AND step_id = $2 AND id <> $3 "
               "AND table_name <> 'audit_logs' ORDER BY created_at DESC, id DESC",
               {db::Value::text(tenant), db::Value::text(waiting->text("step_id")),
                db::Value::text(id)}))
        rest_of_write.push_back(r.text("id"));
    }
    // The entry and the rest of its write are one discard: all of it, or,
    // refused, none of it.
    std::vector<std::pair<std::string, bool>> together{{id, take_children.value_or(false)}};
    for (const auto& entry : rest_of_write) together.emplace_back(entry, true);
    discard_together(*state, context, together);
    const auto after = steps_held();
    std::set<std::string> given_up;
    for (const auto& [entry, step] : before)
      if (!after.contains(entry)) given_up.insert(step);
    for (const auto& step : given_up)
      for (const auto& audit : state->db->fetch_all(
               "SELECT id FROM sync_outbox WHERE tenant_id = $1 AND step_id = $2 AND table_name = "
               "'audit_logs' ORDER BY created_at, id",
               {db::Value::text(tenant), db::Value::text(step)}))
        discard_entry(*state, context, audit.text("id"), false);
    // A stock movement given up, or one its document's server copy rules
    // out, leaves the stock levels to be summed again: at once, so the
    // stock shown is the ledger's (else the next pull does it).
    if (auto* pool = dynamic_cast<db::Pool*>(state->db.get());
        pool != nullptr && !ds::reconcile::stock_reconciled(context.tenant_id)) {
      try {
        ds::reconcile::reconcile_stock_snapshots(*pool, context.tenant_id);
        ds::reconcile::set_stock_reconciled(context.tenant_id, true);
      } catch (const std::exception& e) {
        logging::write(logging::Level::warn, kQueueTarget,
                       "discard left the stock levels to the next pull", {{"error", e.what()}});
      }
    }
    request_cycle(*state);
    return queue_text(*state, context);
  });
}

void give_way_to_the_server(const CommandState& state) {
  if (!state.db) return;
  const auto resolved = resolve_command_context(state);
  if (!resolved) return;
  const CommandContext& context = resolved.value();
  const auto tenant = db::Value::text(context.tenant_id.to_string());
  std::vector<std::string> steps;
  try {
    // A step none of whose rows waits any more (taken, or moved into a
    // later change's step) is forgotten.
    state.db->execute(
        "DELETE FROM sync_following_steps WHERE tenant_id = $1 AND NOT EXISTS (SELECT 1 FROM "
        "sync_outbox o WHERE o.tenant_id = $1 AND o.step_id = sync_following_steps.step_id)",
        {tenant});
    for (const auto& r : state.db->fetch_all(
             "SELECT f.step_id FROM sync_following_steps f WHERE f.tenant_id = $1 AND EXISTS "
             "(SELECT 1 FROM sync_outbox o WHERE o.tenant_id = $1 AND o.step_id = f.step_id AND "
             "o.status = 'failed') ORDER BY f.noted_at, f.step_id",
             {tenant}))
      steps.push_back(r.text("step_id"));
  } catch (const std::exception& e) {
    logging::write(logging::Level::warn, kQueueTarget,
                   "could not read the refused writes that followed the cloud",
                   {{"error", e.what()}});
    return;
  }
  for (const auto& step : steps) {
    // The step's records first, then its audit rows, which say the server
    // took the write whole: a step given up in part keeps the rest for the
    // next call.
    try {
      for (const auto& entry : state.db->fetch_all(
               "SELECT id FROM sync_outbox WHERE tenant_id = $1 AND step_id = $2 ORDER BY "
               "table_name = 'audit_logs', created_at, id",
               {tenant, db::Value::text(step)})) {
        if (!state.db->fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                      {db::Value::text(entry.text("id"))}))
          continue;
        discard_entry(state, context, entry.text("id"), false);
      }
      state.db->execute("DELETE FROM sync_following_steps WHERE tenant_id = $1 AND step_id = $2",
                        {tenant, db::Value::text(step)});
      logging::write(logging::Level::info, kQueueTarget,
                     "a refused write that followed the cloud gave way to the server's rows",
                     {{"step", step}});
    } catch (const std::exception& e) {
      logging::write(logging::Level::warn, kQueueTarget,
                     "a refused write that followed the cloud waits for the next pull",
                     {{"step", step}, {"error", e.what()}});
    }
  }
}

std::optional<std::string> retry_refused_for_its_parent(db::Executor& db, const std::string& tenant,
                                                        const std::string& table, const json& row) {
  return parent_not_on_server(db, tenant, table, row, {});
}

}  // namespace ferrovane::desktop::commands::sync
