#include "desktop/sync/push/push.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "desktop/auth/client/responses.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/http_error.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/column_text.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/status.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/schema/workspace_records.hpp"

namespace ferrovane::desktop::sync::push {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace ac = auth::client;
namespace rc = records::cloud;
namespace so = persistence::local::sync_outbox;
using domain::errors::ErrorKind;
using domain::shared::Uuid;
using nlohmann::json;

namespace {

// The ORDER BY expression of the push order.
const std::string& priority_case() {
  static const std::string text = [] {
    std::string s = "CASE table_name";
    for (const auto& [table, p] : so::kSyncedTableList) {
      if (p != so::kPushLast) s += " WHEN '" + std::string(table) + "' THEN " + std::to_string(p);
    }
    return s + " ELSE " + std::to_string(so::kPushLast) + " END";
  }();
  return text;
}

// A whole batch failed: the failure, and whether halving may isolate a
// poison row (413 and server errors). A refusal of the user's account (put
// out of use) or of his workspace (waiting for its activation, or
// deactivated) is no fault of the rows: they wait as they are, their attempts
// untouched, and go once the account or the workspace is in use again.
struct BatchFailure {
  ErrorKind error;
  bool splittable = false;
  bool too_large = false;
  bool account_refused = false;
};

// The refusals of the account or the workspace the rows wait out.
bool refuses_the_account(const std::optional<std::string>& code) {
  return code == "ACCOUNT_INACTIVE" || code == "TENANT_PENDING_ACTIVATION" ||
         code == "TENANT_DEACTIVATED";
}

void fail_rows(db::Pool& pool, const std::vector<const SyncOutboxRow*>& rows,
               const ErrorKind& failure) {
  if (failure.kind() == ErrorKind::Kind::Unauthorized) return;
  const bool suspended = failure.kind() == ErrorKind::Kind::Forbidden &&
                         failure.text().find("tenant suspended") != std::string::npos;
  for (const auto* row : rows) {
    if (suspended) {
      so::record_attempt_failure(row->id, std::string(kParkedRetryAt), "TENANT_SUSPENDED",
                                 failure.text(), pool);
    } else {
      so::record_attempt_failure(row->id, std::nullopt, "sync_push_failed", failure.text(), pool);
    }
  }
}

std::int64_t conflict_version(const rc::PushResultRow& result) {
  if (result.server_version) return *result.server_version;
  if (result.server_row && result.server_row->is_object()) {
    const auto it = result.server_row->find("server_version");
    if (it != result.server_row->end() && it->is_number_integer()) return it->get<std::int64_t>();
  }
  if (result.error && result.error->is_object()) {
    const auto it = result.error->find("server_version");
    if (it != result.error->end() && it->is_number_integer()) return it->get<std::int64_t>();
  }
  throw ErrorKind::internal("conflict outcome missing server_version");
}

// Parks the number of a created record the server refused as taken ("~"
// and the record's id suffix, as a pulled row's number parks a local one),
// so that the reconcile renumbers it. False when the table has no document
// number or the record is gone.
bool park_refused_number(db::Pool& pool, const SyncOutboxRow& row, const Uuid& tenant) {
  const auto column = number_column(row.table_name);
  if (!column || !is_sync_table(row.table_name)) return false;
  const std::string col = quote_ident(std::string(*column));
  try {
    pool.execute("UPDATE " + quote_ident(row.table_name) + " SET " + col + " = " + col +
                     " || '~' || substr(id, -12) WHERE tenant_id = $1 AND id = $2 AND " + col +
                     " IS NOT NULL AND instr(" + col + ", '~') = 0",
                 {db::Value::text(tenant.to_string()), db::Value::text(row.record_id.to_string())});
    return pool
        .fetch_optional(
            "SELECT 1 FROM " + quote_ident(row.table_name) +
                " WHERE tenant_id = $1 AND id = $2 AND instr(" + col + ", '~') > 0",
            {db::Value::text(tenant.to_string()), db::Value::text(row.record_id.to_string())})
        .has_value();
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("park refused number: ") + e.what());
  }
}

// The ledger entries of a pool period the device computed for members the
// adopted server copy gives none: deleted here and through the queue (a
// create never sent leaves the queue; a sent one is followed by its
// delete), so that no entry outlives its period's allocation. The deletes
// are one step, as a command's rows are, so that no push takes some of them
// and refuses the rest.
void release_other_allocations(db::Executor& tx, const SyncOutboxRow& row, const json& server_row,
                               const Uuid& tenant) {
  std::set<std::string> kept;
  const auto held = server_row.find("allocations");
  json allocations = json::array();
  if (held != server_row.end() && held->is_string())
    allocations = json::parse(held->get<std::string>(), nullptr, false);
  else if (held != server_row.end())
    allocations = *held;
  if (allocations.is_array()) {
    for (const auto& a : allocations) {
      const auto id = a.is_object() ? a.find("ledgerEntryId") : a.end();
      if (a.is_object() && id != a.end() && id->is_string()) {
        const auto parsed = Uuid::parse(id->get<std::string>());
        if (parsed) kept.insert(parsed.value().to_string());
      }
    }
  }
  const std::string now = state::sync_now_text();
  bool released = false;
  try {
    for (const auto& r : tx.fetch_all(
             "SELECT id, version FROM investment_ledger_entries WHERE tenant_id = $1 AND "
             "reference_type = 'investment_pool_period' AND reference_id = $2 AND deleted_at IS "
             "NULL",
             {db::Value::text(tenant.to_string()), db::Value::text(row.record_id.to_string())})) {
      const std::string id = r.text("id");
      if (kept.contains(id)) continue;
      tx.execute(
          "UPDATE investment_ledger_entries SET deleted_at = $1, updated_at = $1 WHERE id = $2",
          {db::Value::text(now), db::Value::text(id)});
      so::OutboxChange change;
      change.table_name = "investment_ledger_entries";
      change.tenant_id = tenant;
      change.device_id = row.device_id;
      change.user_id = row.user_id;
      change.record_id = Uuid::parse(id).value();
      change.base_version = r.i64("version");
      change.action = so::OutboxAction::Delete;
      change.exact_base = true;
      so::record(tx, change, now);
      released = true;
    }
    if (released) so::join_step(tx, tenant, now, Uuid::now_v7().to_string());
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("pool period allocations: ") + e.what());
  }
}

// Takes the server's copy of a computed row as the answer to its create.
void adopt_server_copy(SyncContext& ctx, const SyncOutboxRow& row, const rc::PushResultRow& result,
                       const Uuid& tenant) {
  rc::PushResultRow accepted = result;
  accepted.status = "accepted";
  accepted.server_version = conflict_version(result);
  lg::write(lg::Level::info, kPushLogTarget,
            "sync push: adopted the server's copy of a computed row",
            {{"table", row.table_name},
             {"record_id", row.record_id.to_string()},
             {"server_version", std::to_string(*accepted.server_version)}});
  if (row.table_name != "investment_profit_pool_periods") {
    accept_server_row(ctx, row, accepted, tenant);
    return;
  }
  const json server_row = *result.server_row;
  accept_server_row(ctx, row, accepted, tenant, [&](db::Executor& tx) {
    release_other_allocations(tx, row, server_row, tenant);
  });
}

// What the server's copy, sent with a change refused as a conflict, holds of
// that change (the version and the time stamps apart).
enum class ServerCopyHolds {
  // A column the change set differs, or the copy cannot be compared.
  Less,
  // Every column as it was pushed: nothing of it is lost, so there is
  // nothing to resolve. A figure that two devices each correct to what the
  // same rows add up to, the second one on the version the first one
  // replaced, is such a change.
  TheChange,
  // Every column but figures the record keeps of other rows, each come at
  // least as far as the server's (apply::kept_figure_as_far: an advance's
  // outstanding amount a pull lowered past the server's while its run's
  // payment waited to be renumbered): this device worked each out from the
  // rows the server's counts and more, nothing a person typed, so there is
  // nothing for one to resolve either. The server's copy is taken, and its
  // figures worked out again from this device's rows
  // (apply::recount_kept_figures), a correction queued as one that follows
  // the cloud. A figure behind the server's (a line received apart, counting
  // only this device's receipt) meets it as any conflict.
  AllButKeptFigures,
};

ServerCopyHolds server_copy_holds(const SyncOutboxRow& row, const rc::PushResultRow& result) {
  if (result.status != "conflict" || row.action != so::OutboxAction::Update || !row.data_json)
    return ServerCopyHolds::Less;
  const auto& server = result.server_row;
  if (!server || !server->is_object() || !server->contains("tenant_id"))
    return ServerCopyHolds::Less;
  const json pushed = json::parse(*row.data_json, nullptr, false);
  if (!pushed.is_object()) return ServerCopyHolds::Less;
  const auto deleted = server->find("deleted_at");
  if (deleted != server->end() && !deleted->is_null()) return ServerCopyHolds::Less;
  bool figures_differ = false;
  for (const auto& [column, value] : pushed.items()) {
    if (column == "version" || column == "updated_at" || column == "created_at") continue;
    const auto held = server->find(column);
    const json theirs = held == server->end() ? json() : *held;
    const auto ours = so::column_text(value);
    const auto held_text = so::column_text(theirs);
    if (ours == held_text) continue;
    if (!ours || !held_text ||
        !apply::kept_figure_as_far(row.table_name, column, *ours, *held_text))
      return ServerCopyHolds::Less;
    figures_differ = true;
  }
  return figures_differ ? ServerCopyHolds::AllButKeptFigures : ServerCopyHolds::TheChange;
}

// A save of a record the workspace holds once
// (persistence/schema/workspace_records.hpp) refused as a conflict because
// another PC's save of it reached the server first. The save was made on a
// copy of the record its queue entry names: for its first save, the
// defaults every PC holds under the same identity (the server's copy is
// then that same record saved, not a copy this PC was shown); for a later
// one, the editable columns as the change found them, kept in the queue
// with it. What this save changed from that copy is sent again on the
// server's copy where the other save left it as the copy held it (or set it
// alike), and the record's sync goes on. Where the other save set a column
// this one changed to something else, both PCs' typed values stand against
// each other: that is nothing to settle here, and the save waits in review
// with the server's copy beside it, as any record edited apart does, for a
// person to discard or overwrite. So does a change queued without its copy
// (before the queue kept one).
struct SaveMetApart {
  // The columns the save changed that the server's copy holds as the save's
  // copy held them, with the values the save gave them.
  std::vector<std::pair<std::string, json>> changed;
};

// The copy a refused save of a workspace record was made on, as each
// declared column's value; none when the queue entry kept none.
std::optional<json> copy_saved_on(const SyncOutboxRow& row,
                                  const persistence::schema::WorkspaceRecord& record) {
  if (row.action == so::OutboxAction::Create) {
    json copy = json::object();
    for (const auto& column : record.defaults)
      copy[std::string(column.column)] =
          column.value ? json(std::string(*column.value)) : json(nullptr);
    return copy;
  }
  if (row.action != so::OutboxAction::Update || !row.base_copy_json) return std::nullopt;
  json copy = json::parse(*row.base_copy_json, nullptr, false);
  if (!copy.is_object()) return std::nullopt;
  for (const auto& column : record.defaults)
    if (!copy.contains(std::string(column.column))) return std::nullopt;
  return copy;
}

std::optional<SaveMetApart> save_met_apart(const SyncOutboxRow& row,
                                           const rc::PushResultRow& result, const Uuid& tenant) {
  if (result.status != "conflict" || !row.data_json) return std::nullopt;
  const auto* record = persistence::schema::workspace_record(row.table_name);
  if (!record || row.record_id != persistence::schema::workspace_record_id(row.table_name, tenant))
    return std::nullopt;
  const auto copy = copy_saved_on(row, *record);
  if (!copy) return std::nullopt;
  const auto& server = result.server_row;
  if (!server || !server->is_object() || !server->contains("tenant_id")) return std::nullopt;
  const auto id = server->find("id");
  if (id == server->end() || !id->is_string()) return std::nullopt;
  const auto parsed = Uuid::parse(id->get<std::string>());
  if (!parsed || parsed.value() != row.record_id) return std::nullopt;
  const auto deleted = server->find("deleted_at");
  if (deleted != server->end() && !deleted->is_null()) return std::nullopt;
  const json pushed = json::parse(*row.data_json, nullptr, false);
  if (!pushed.is_object()) return std::nullopt;
  SaveMetApart met;
  for (const auto& column : record->defaults) {
    const std::string name(column.column);
    const json mine = pushed.value(name, json());
    const auto own = so::column_text(mine);
    const auto found = so::column_text(copy->at(name));
    if (own == found) continue;
    const auto theirs = so::column_text(server->value(name, json()));
    if (theirs == own) continue;
    // Both saves changed it, to other values: the whole save waits.
    if (theirs != found) return std::nullopt;
    met.changed.emplace_back(name, mine);
  }
  return met;
}

// The server's copy of a record the workspace holds once, as the copy a
// change made on it keeps (see copy_saved_on): each declared column's value.
std::string copy_of_server_row(const persistence::schema::WorkspaceRecord& record,
                               const json& server_row) {
  json copy = json::object();
  for (const auto& column : record.defaults) {
    const auto held = so::column_text(server_row.value(std::string(column.column), json()));
    copy[std::string(column.column)] = held ? json(*held) : json(nullptr);
  }
  return copy.dump();
}

// A pushed value written back into the local row.
db::Value column_value(const json& v) {
  if (v.is_null()) return db::Value::null();
  if (v.is_boolean()) return db::Value::i64(v.get<bool>() ? 1 : 0);
  if (v.is_number_integer()) return db::Value::i64(v.get<std::int64_t>());
  if (v.is_string()) return db::Value::text(v.get<std::string>());
  return db::Value::text(v.dump());
}

void settle_save_apart(SyncContext& ctx, const SyncOutboxRow& row, const rc::PushResultRow& result,
                       const SaveMetApart& met, const Uuid& tenant) {
  rc::PushResultRow accepted = result;
  accepted.status = "accepted";
  accepted.server_version = conflict_version(result);
  const std::int64_t version = *accepted.server_version;
  std::string columns;
  for (const auto& [c, _] : met.changed) columns += (columns.empty() ? "" : ", ") + c;
  lg::write(lg::Level::info, kPushLogTarget,
            "sync push: a save of a workspace record met another PC's save and goes on over it",
            {{"table", row.table_name},
             {"record_id", row.record_id.to_string()},
             {"columns", columns},
             {"server_version", std::to_string(version)}});
  accept_server_row(ctx, row, accepted, tenant, [&](db::Executor& tx) {
    const db::Values record{db::Value::text(tenant.to_string()), db::Value::text(row.table_name),
                            db::Value::text(row.record_id.to_string())};
    // A newer save of this PC, queued while this one was on its way, holds
    // this one's changes too, on the record as it was before the server's
    // copy came: re-based on that copy it would put back, over the other
    // PC's save, every column that save changed. It goes back to this
    // one's base and copy instead, so that it meets the server's copy as
    // this one did and is settled from the copy both were made on.
    if (tx.execute(
            "UPDATE sync_outbox SET action = $4, base_version = $5, base_copy_json = $6 "
            "WHERE tenant_id = $1 AND table_name = $2 AND record_id = $3 AND status = "
            "'pending'",
            {record[0], record[1], record[2], db::Value::text(std::string(so::to_text(row.action))),
             db::Value::i64(row.base_version),
             row.base_copy_json ? db::Value::text(*row.base_copy_json) : db::Value::null()}) > 0)
      return;
    if (met.changed.empty()) return;
    std::string sql = "UPDATE " + quote_ident(row.table_name) + " SET ";
    db::Values values;
    for (const auto& [column, value] : met.changed) {
      values.push_back(column_value(value));
      sql += quote_ident(column) + " = $" + std::to_string(values.size()) + ", ";
    }
    values.push_back(db::Value::i64(version + 1));
    sql += "version = $" + std::to_string(values.size());
    values.push_back(db::Value::text(tenant.to_string()));
    sql += " WHERE tenant_id = $" + std::to_string(values.size());
    values.push_back(db::Value::text(row.record_id.to_string()));
    sql += " AND id = $" + std::to_string(values.size());
    tx.execute(sql, values);
    const auto snapshot =
        change_capture::row_snapshot_json(tx, row.table_name, row.record_id.to_string());
    so::OutboxChange change;
    change.data_json = snapshot ? snapshot->dump() : std::string("{}");
    change.table_name = row.table_name;
    change.tenant_id = tenant;
    change.device_id = row.device_id;
    change.user_id = row.user_id;
    change.record_id = row.record_id;
    change.base_version = version;
    change.action = so::OutboxAction::Update;
    change.exact_base = true;
    // Made on the server's copy: should yet another PC's save reach the
    // server first, this one is settled over it again from that copy.
    change.base_copy_json = copy_of_server_row(
        *persistence::schema::workspace_record(row.table_name), *result.server_row);
    so::insert_pending(tx, change, state::sync_now_text());
  });
}

// Whether an error answer with `code` fails its row for good whatever the
// row: a permanent code. A clash of numbers is none of them: it parks a
// created record's number for the reconcile, and fails any other change
// with the server's copy (settle()).
bool fails_for_good(std::string_view code) {
  return std::find(kPermanentPushErrorCodes.begin(), kPermanentPushErrorCodes.end(), code) !=
         kPermanentPushErrorCodes.end();
}

void settle(SyncContext& ctx, const SyncSession& session, const SyncOutboxRow& row,
            const rc::PushResultRow& result) {
  db::Pool& pool = *ctx.pool;
  if (row.table_name == "damage_cases" || row.table_name == "sales_returns" ||
      row.table_name == "purchase_returns") {
    std::string status = "<none>";
    if (result.server_row && result.server_row->is_object() &&
        result.server_row->contains("status") && (*result.server_row)["status"].is_string())
      status = (*result.server_row)["status"].get<std::string>();
    lg::write(lg::Level::info, kPushLogTarget, "sync push: returns/damage header result",
              {{"table", row.table_name},
               {"record_id", row.record_id.to_string()},
               {"base_version", std::to_string(row.base_version)},
               {"result_status", result.status},
               {"server_version",
                result.server_version ? std::to_string(*result.server_version) : "<none>"},
               {"server_row_status", status}});
  }
  if (result.status == "accepted") {
    accept_server_row(ctx, row, result, session.tenant_id);
  } else if (adopts_server_copy(row, result)) {
    adopt_server_copy(ctx, row, result, session.tenant_id);
  } else if (const auto met = save_met_apart(row, result, session.tenant_id)) {
    settle_save_apart(ctx, row, result, *met, session.tenant_id);
  } else if (const auto held = server_copy_holds(row, result); held != ServerCopyHolds::Less) {
    const bool figures = held == ServerCopyHolds::AllButKeptFigures;
    rc::PushResultRow accepted = result;
    accepted.status = "accepted";
    accepted.server_version = conflict_version(result);
    lg::write(lg::Level::info, kPushLogTarget,
              figures ? "sync push: a conflict over kept figures alone took the server's copy"
                      : "sync push: the server already holds the change refused as a conflict",
              {{"table", row.table_name},
               {"record_id", row.record_id.to_string()},
               {"server_version", std::to_string(*accepted.server_version)}});
    if (!figures) {
      accept_server_row(ctx, row, accepted, session.tenant_id);
    } else {
      const rc::PullChangeRow record{row.table_name, row.record_id.to_string(),
                                     *accepted.server_version, "upsert", *result.server_row};
      accept_server_row(ctx, row, accepted, session.tenant_id, [&](db::Executor& tx) {
        apply::recount_kept_figures(tx, record, session.tenant_id);
      });
    }
  } else if (result.status == "conflict") {
    const std::int64_t version = conflict_version(result);
    json server = result.server_row ? *result.server_row : json::object();
    if (server.is_object()) server["version"] = version;
    so::mark_failed_with_server_data(pool, "SYNC_CONFLICT", "server won LWW race", row.id,
                                     server.dump());
  } else if (result.status == "error") {
    std::string code = "SYNC_ERROR";
    std::string message = "server rejected row";
    // The step the server refused the row as one row of: it takes the
    // step's rows only together, so the queue retries them together.
    std::optional<std::string> step;
    if (result.error && result.error->is_object()) {
      if (result.error->contains("code") && (*result.error)["code"].is_string())
        code = (*result.error)["code"].get<std::string>();
      if (result.error->contains("message") && (*result.error)["message"].is_string())
        message = (*result.error)["message"].get<std::string>();
      if (result.error->contains("step") && (*result.error)["step"].is_string())
        step = (*result.error)["step"].get<std::string>();
    }
    const std::optional<std::string> server =
        result.server_row ? std::optional<std::string>(result.server_row->dump()) : std::nullopt;
    if (code == kDuplicateNumberCode && row.action == so::OutboxAction::Create &&
        park_refused_number(pool, row, session.tenant_id)) {
      // The server holds the number on another record: the record's number
      // is parked, and the reconcile after this cycle's pull draws it a
      // fresh one and queues it again.
      so::record_attempt_failure(row.id, std::nullopt, code, message, pool);
    } else if (code == kDuplicateNumberCode || fails_for_good(code)) {
      so::mark_failed_with_server_data(pool, code, message, row.id, server, step);
    } else {
      so::record_attempt_failure(row.id, std::nullopt, code, message, pool);
    }
  } else {
    throw ErrorKind::internal("unknown push result status: " + result.status);
  }
}

// The rows of an answer that it fails for good by their codes alone
// (fails_for_good) marked failed in one statement, and nothing else of
// them: their answers are settled after.
void mark_failing_rows(db::Pool& pool, const std::vector<rc::PushResultRow>& results,
                       const std::map<std::string, const SyncOutboxRow*>& by_id) {
  json ids = json::array();
  for (const auto& result : results) {
    if (result.status != "error" || !result.error || !result.error->is_object()) continue;
    const auto code = result.error->find("code");
    if (code == result.error->end() || !code->is_string() ||
        !fails_for_good(code->get<std::string>()))
      continue;
    if (const auto it = by_id.find(result.change_id); it != by_id.end())
      ids.push_back(it->second->id.to_string());
  }
  if (ids.empty()) return;
  try {
    pool.execute(
        "UPDATE sync_outbox SET status = 'failed' WHERE id IN (SELECT value FROM json_each($1))",
        {db::Value::text(ids.dump())});
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
}

// The server takes an audit row only with its write, refusing it with the
// write's step. Where this device settled the write's refusal by itself in
// the same answer (a save of a record the workspace holds once, met by
// another PC's save of it, gone on over it or found already there), no row
// of the write waits refused any more, and its audit rows would wait for a
// person with nothing beside them to settle: they go again, alone, on the
// next push, under new change ids, and are taken as the audit rows of a step
// taken. One refused on its own count is refused once more and, alone in its
// step then, waits as before: each goes again at most once.
void release_audits_of_settled_steps(db::Pool& pool, const Uuid& tenant,
                                     const std::vector<const SyncOutboxRow*>& rows) {
  std::set<std::string> steps;
  for (const auto* row : rows)
    if (row->step_id && row->table_name != "audit_logs") steps.insert(*row->step_id);
  if (steps.empty()) return;
  try {
    auto tx = pool.begin(db::TransactionMode::Immediate);
    // A write changed again while its push was on its way holds its rows in
    // the newer write's step now (the queue joins the steps of a merged
    // row), the audit rows sent with it among them: they are judged with
    // that step.
    for (const auto* row : rows)
      if (row->table_name == "audit_logs")
        if (const auto now_in = tx.fetch_optional(
                "SELECT step_id FROM sync_outbox WHERE id = $1 AND status = 'failed' AND step_id "
                "IS NOT NULL",
                {db::Value::text(row->id.to_string())}))
          steps.insert(now_in->text("step_id"));
    const std::string now = state::sync_now_text();
    for (const auto& step : steps) {
      const db::Values key{db::Value::text(tenant.to_string()), db::Value::text(step)};
      if (tx.fetch_optional("SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND step_id = $2 AND "
                            "table_name <> 'audit_logs' AND status = 'failed'",
                            key))
        continue;
      for (const auto& audit : tx.fetch_all(
               "SELECT id FROM sync_outbox WHERE tenant_id = $1 AND step_id = $2 AND table_name = "
               "'audit_logs' AND status = 'failed'",
               key)) {
        const std::string id = audit.text("id");
        const bool in_batch = std::any_of(rows.begin(), rows.end(), [&](const SyncOutboxRow* r) {
          return r->id.to_string() == id;
        });
        if (!in_batch) continue;
        so::wait_again_under_new_id(tx, id, now);
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
}

// Sends one batch and settles its results; a whole-batch failure is returned.
std::optional<BatchFailure> send_batch(SyncContext& ctx, const SyncSession& session,
                                       const std::vector<const SyncOutboxRow*>& rows) {
  json changes = json::array();
  for (const auto* row : rows) {
    json change = {{"change_id", row->id.to_string()},
                   {"table", row->table_name},
                   {"id", row->record_id.to_string()},
                   {"base_version", row->base_version},
                   {"action", std::string(so::to_text(row->action))}};
    if (row->data_json) change["data"] = json::parse(*row->data_json);
    change["tenant_id"] = session.tenant_id.to_string();
    if (row->step_id) change["step"] = *row->step_id;
    changes.push_back(std::move(change));
  }
  // Keys in the order of the push record: change_id, table, id, base_version,
  // action, data, tenant_id, step.
  std::string body = "{\"changes\":[";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const json& c = changes[i];
    if (i > 0) body += ',';
    body += "{\"change_id\":" + c["change_id"].dump() + ",\"table\":" + c["table"].dump() +
            ",\"id\":" + c["id"].dump() + ",\"base_version\":" + c["base_version"].dump() +
            ",\"action\":" + c["action"].dump();
    if (c.contains("data")) body += ",\"data\":" + c["data"].dump();
    body += ",\"tenant_id\":" + c["tenant_id"].dump();
    if (c.contains("step")) body += ",\"step\":" + c["step"].dump();
    body += "}";
  }
  body += "]}";

  reach_checkpoint(ctx, "push-sending");
  ac::HttpResponse response;
  try {
    response = ctx.http->send(
        ac::HttpRequest{"POST",
                        ctx.config.api_base_url + "/v1/sync/push",
                        {ac::HttpHeader{"Authorization", "Bearer " + session.access_token, true}},
                        std::move(body)});
  } catch (const std::exception& e) {
    return BatchFailure{ErrorKind::transient(e.what()), false};
  }
  reach_checkpoint(ctx, "push-sent");
  const std::string snippet = pull::body_snippet(response.body);
  if (response.status == 403 && ac::error_code_from_body(response.body) == "TENANT_SUSPENDED") {
    try {
      state::persist_lock_reason(*ctx.pool, ctx.emit, session.tenant_id, session.device_id,
                                 state::LockReason::TenantSuspended);
    } catch (const ErrorKind& e) {
      return BatchFailure{e, false};
    }
    return BatchFailure{ErrorKind::forbidden("tenant suspended \u2014 sync blocked"), false};
  }
  if (response.status == 403 && refuses_the_account(ac::error_code_from_body(response.body)))
    return BatchFailure{error_from_http_status(response.status, snippet), false, false, true};
  if (response.status == 413)
    return BatchFailure{ErrorKind::validation("sync push batch exceeds server limit"), true, true};
  if (response.status < 200 || response.status > 299) {
    return BatchFailure{error_from_http_status(response.status, snippet), response.status == 500};
  }
  auto envelope = records::read_text<rc::PushResponseEnvelope>(response.body);
  if (!envelope) {
    return BatchFailure{
        ErrorKind::internal("push response JSON: " + envelope.error() + "; body=" + snippet),
        false};
  }
  std::map<std::string, const SyncOutboxRow*> by_id;
  for (const auto* row : rows) by_id[row->id.to_string()] = row;
  try {
    // The rows the answer fails for good wait failed before any row of it
    // is settled, their answers then settled in the server's order: a
    // figure this device keeps of other rows, counted again as an accepted
    // row of the same answer is written (an order line's shipped figure,
    // taken on the server's copy), leaves out the rows whose own change
    // waits refused, and a delivery refused in this very answer is one of
    // them (counted while still on its way, it left the line saying shipped
    // what the server refused, and queued so for good).
    mark_failing_rows(*ctx.pool, envelope.value().data.results, by_id);
    for (const auto& result : envelope.value().data.results) {
      const auto it = by_id.find(result.change_id);
      if (it == by_id.end())
        throw ErrorKind::internal("push result change_id " + result.change_id + " not in batch");
      settle(ctx, session, *it->second, result);
      if (result.status == "accepted") reach_checkpoint(ctx, "accept-applied");
    }
    release_audits_of_settled_steps(*ctx.pool, session.tenant_id, rows);
  } catch (const ErrorKind& e) {
    return BatchFailure{e, false};
  }
  return std::nullopt;
}

// The rows of one step (one local write, or a row without one), in push
// order. A batch is a list of steps, every step after the steps holding the
// parents its rows name, and goes as their rows in push order.
using Step = std::vector<const SyncOutboxRow*>;
using Steps = std::vector<Step>;

// The rows of the steps in push order: the rows point into the one vector
// the selection read, in push order, so their addresses are that order.
std::vector<const SyncOutboxRow*> rows_of(const Steps& steps) {
  std::vector<const SyncOutboxRow*> rows;
  for (const auto& step : steps) rows.insert(rows.end(), step.begin(), step.end());
  std::sort(rows.begin(), rows.end(), std::less<>());
  return rows;
}

// Pushes the steps. A too-large batch is halved until it fits. A batch that
// a server error refuses is split to isolate a poison row, but only while
// the server answers something: when both halves of a refused batch are
// refused again, the server is failing as a whole, and the rows are
// scheduled with their back-off (three requests for a batch, not one per
// row). Either way a batch is cut only between steps: a step the server
// judges whole is never sent in part, and one that cannot go (refused as
// too large, or failing the server on its own) waits whole with its
// back-off.
struct PushOutcome {
  std::optional<ErrorKind> failure;
  bool server_failing = false;
};

PushOutcome handle_failure(SyncContext& ctx, const SyncSession& session, const Steps& steps,
                           const BatchFailure& failure);

PushOutcome push_rows(SyncContext& ctx, const SyncSession& session, const Steps& steps) {
  auto failure = send_batch(ctx, session, rows_of(steps));
  if (!failure) return {};
  return handle_failure(ctx, session, steps, *failure);
}

// The two halves of a batch, cut between the steps where the first half
// reaches half the rows (one row per step: as many rows as the second).
std::pair<Steps, Steps> halves(const Steps& steps) {
  std::size_t total = 0;
  for (const auto& step : steps) total += step.size();
  std::size_t cut = 1;
  std::size_t first_rows = steps.front().size();
  while (cut + 1 < steps.size() && first_rows < total / 2) first_rows += steps[cut++].size();
  const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(cut);
  return {Steps(steps.begin(), mid), Steps(mid, steps.end())};
}

PushOutcome handle_failure(SyncContext& ctx, const SyncSession& session, const Steps& steps,
                           const BatchFailure& failure) {
  if (failure.account_refused) return {failure.error, false};
  if (!failure.splittable || steps.size() < 2) {
    fail_rows(*ctx.pool, rows_of(steps), failure.error);
    return {failure.error, false};
  }
  const auto [first, second] = halves(steps);
  if (failure.too_large) {
    auto a = push_rows(ctx, session, first);
    if (a.server_failing) {
      fail_rows(*ctx.pool, rows_of(second), *a.failure);
      return a;
    }
    auto b = push_rows(ctx, session, second);
    if (a.failure) return {a.failure, b.server_failing};
    return b;
  }
  // A server error: which half holds the fault?
  auto a = send_batch(ctx, session, rows_of(first));
  if (!a) return push_rows(ctx, session, second);
  auto b = send_batch(ctx, session, rows_of(second));
  if (!b) return handle_failure(ctx, session, first, *a);
  if (a->too_large || b->too_large) {
    auto x = handle_failure(ctx, session, first, *a);
    auto y = handle_failure(ctx, session, second, *b);
    return x.failure ? PushOutcome{x.failure, x.server_failing || y.server_failing} : y;
  }
  // Both halves refused: the server fails as a whole.
  fail_rows(*ctx.pool, rows_of(steps), failure.error);
  return {failure.error, true};
}

// The rows in steps (one local write's rows; a row without a step is a step
// of its own), and the steps each step's rows name as parents among the
// rows: by the columns the server judges a row's records by
// (so::naming_columns: its keys, and those its schema leaves out, a sales
// order's customer among them), and by the rows naming a record by its type
// (so::typed_references: an allocation the order it settles, a stock
// movement its document).
struct StepGraph {
  explicit StepGraph(const std::vector<const SyncOutboxRow*>& rows) : step_of(rows.size()) {
    std::unordered_map<std::string_view, std::size_t> by_id;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& id = rows[i]->step_id;
      if (id) {
        const auto [it, fresh] = by_id.try_emplace(*id, steps.size());
        if (fresh) steps.emplace_back();
        step_of[i] = it->second;
      } else {
        step_of[i] = steps.size();
        steps.emplace_back();
      }
      steps[step_of[i]].push_back(rows[i]);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
      waiting.emplace(
          std::pair{std::string_view(rows[i]->table_name), rows[i]->record_id.to_string()},
          step_of[i]);
  }

  std::vector<std::size_t> parent_steps(std::size_t s) const {
    std::vector<std::size_t> out;
    for (const auto* row : steps[s]) {
      if (!row->data_json) continue;
      const json data = json::parse(*row->data_json, nullptr, false);
      if (!data.is_object()) continue;
      // The step of the record of `parent_table` the row's `column` names,
      // where one waits.
      const auto names = [&](std::string_view column, std::string_view parent_table) {
        const auto value = data.find(std::string(column));
        if (value == data.end() || !value->is_string()) return;
        const auto parsed = Uuid::parse(value->get<std::string>());
        if (!parsed) return;
        const auto it = waiting.find({parent_table, parsed.value().to_string()});
        if (it != waiting.end() && it->second != s) out.push_back(it->second);
      };
      for (const auto& key : so::naming_columns(row->table_name)) {
        if (key.column == "tenant_id" || key.parent_column != sync_key_column(key.parent_table))
          continue;
        names(key.column, key.parent_table);
      }
      for (const auto& ref : so::typed_references()) {
        if (ref.table != row->table_name) continue;
        const auto type = data.find(std::string(ref.type_column));
        if (type != data.end() && type->is_string() && type->get<std::string>() == ref.type)
          names(ref.id_column, ref.parent_table);
      }
    }
    return out;
  }

  Steps steps;
  std::vector<std::size_t> step_of;
  // The step of each waiting record, by its table and key.
  std::map<std::pair<std::string_view, std::string>, std::size_t> waiting;
};

// The steps that wait for another user than `pusher`, each with the user:
// a step belongs to the user of its latest change (a merge makes the
// record's entry the newer maker's, and the step it joins with it), a row
// without a user (an audit row the system wrote) to whoever is signed in.
// Another user's step waits for him, and so does every step that names a
// record his steps wait to create or change, down the chain: sent without
// it, the server would refuse it for a parent it does not hold, or, through
// a column its schema leaves unkeyed, take it naming a record it does not
// hold (a sale for a customer another user's step waits to create).
std::vector<std::optional<Uuid>> held_steps(const StepGraph& graph, const Uuid& pusher) {
  const auto& steps = graph.steps;
  std::vector<std::optional<Uuid>> held(steps.size());
  std::vector<std::size_t> todo;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const SyncOutboxRow* latest = nullptr;
    for (const auto* row : steps[s])
      if (row->user_id != Uuid() && (!latest || row->updated_at > latest->updated_at)) latest = row;
    if (latest && latest->user_id != pusher) {
      held[s] = latest->user_id;
      todo.push_back(s);
    }
  }
  if (todo.empty()) return held;
  std::vector<std::vector<std::size_t>> children(steps.size());
  for (std::size_t s = 0; s < steps.size(); ++s)
    for (const auto p : graph.parent_steps(s)) children[p].push_back(s);
  while (!todo.empty()) {
    const std::size_t s = todo.back();
    todo.pop_back();
    for (const auto c : children[s]) {
      if (held[c]) continue;
      held[c] = held[s];
      todo.push_back(c);
    }
  }
  return held;
}

// The due rows cut into batches of whole steps. The rows a step's rows name
// as parents (StepGraph::parent_steps) that wait in the queue too go
// in the same batch or an earlier one, their steps first: the steps are
// taken in the push order of their first row, each with the steps of its
// waiting parents not yet taken (and theirs). A batch takes such a unit
// while it stays within `limit` rows; the unit that would take it past the
// limit begins the next one, and a unit larger than the limit goes as a
// batch of its own. Rows without a step are steps of one row each, and go
// in push order as they always did.
//
// Only the signed-in user's steps go (`pusher`; none: every step); the
// others wait (held_steps).
std::vector<Steps> plan_batches(const std::vector<const SyncOutboxRow*>& rows, std::size_t limit,
                                const std::optional<Uuid>& pusher) {
  StepGraph graph(rows);
  auto& steps = graph.steps;
  const auto& step_of = graph.step_of;
  const auto parent_steps = [&](std::size_t s) { return graph.parent_steps(s); };
  enum class Mark : std::uint8_t { None, Visiting, Taken };
  std::vector<Mark> mark(steps.size(), Mark::None);
  if (pusher) {
    // Marked taken, so that no unit takes them.
    const auto held = held_steps(graph, *pusher);
    for (std::size_t s = 0; s < steps.size(); ++s)
      if (held[s]) mark[s] = Mark::Taken;
  }
  std::vector<Steps> batches;
  Steps batch;
  std::size_t batch_rows = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (mark[step_of[i]] != Mark::None) continue;
    // The step and its untaken parents' steps, parents first (depth first,
    // without recursion: a chain of parents can be long).
    std::vector<std::size_t> unit;
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> stack;
    mark[step_of[i]] = Mark::Visiting;
    stack.emplace_back(step_of[i], parent_steps(step_of[i]));
    while (!stack.empty()) {
      auto& [s, parents] = stack.back();
      if (parents.empty()) {
        mark[s] = Mark::Taken;
        unit.push_back(s);
        stack.pop_back();
        continue;
      }
      const std::size_t p = parents.back();
      parents.pop_back();
      if (mark[p] != Mark::None) continue;
      mark[p] = Mark::Visiting;
      auto next = parent_steps(p);
      stack.emplace_back(p, std::move(next));
    }
    std::size_t unit_rows = 0;
    for (const auto s : unit) unit_rows += steps[s].size();
    if (!batch.empty() && batch_rows + unit_rows > limit) {
      batches.push_back(std::move(batch));
      batch.clear();
      batch_rows = 0;
    }
    for (const auto s : unit) batch.push_back(std::move(steps[s]));
    batch_rows += unit_rows;
  }
  if (!batch.empty()) batches.push_back(std::move(batch));
  return batches;
}

// Marks the rows as sent (kept through later merges): a create that may
// have reached the server is never cancelled by a later delete.
void mark_sent(db::Pool& pool, const std::vector<const SyncOutboxRow*>& rows) {
  try {
    auto tx = pool.begin(db::TransactionMode::Immediate);
    const std::string now = state::sync_now_text();
    for (std::size_t start = 0; start < rows.size(); start += 500) {
      const std::size_t end = std::min(rows.size(), start + 500);
      std::string list;
      db::Values values{db::Value::text(now)};
      for (std::size_t i = start; i < end; ++i) {
        list += (list.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
        values.push_back(db::Value::text(rows[i]->id.to_string()));
      }
      tx.execute(
          "UPDATE sync_outbox SET sent_at = COALESCE(sent_at, $1) WHERE id IN (" + list + ")",
          values);
    }
    tx.commit();
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
}

// The stored version of the row's record, read by its key column; none
// when the table is unknown or the record is missing.
void reconcile_version(db::Executor& tx, const std::string& table, const Uuid& record,
                       const Uuid& tenant, std::int64_t version) {
  if (!is_sync_table(table))
    throw ErrorKind::validation("unsafe sync table name on accept reconcile: " + table);
  try {
    tx.execute("UPDATE " + quote_ident(table) + " SET version = $1 WHERE tenant_id = $2 AND " +
                   std::string(sync_key_column(table)) + " = $3",
               {db::Value::i64(version), db::Value::text(tenant.to_string()),
                db::Value::text(record.to_string())});
  } catch (const std::exception& e) {
    throw ErrorKind::internal("accept reconcile version update failed for " + table + ": " +
                              e.what());
  }
}

// Whether the row's queue entry was discarded while its push was on the
// way: no entry waits for the record any more, and the record is still
// here, live (the discard put it back to the copy it held, from before the
// server took the change). Nothing local is then newer than the server's
// copy. A record the discard removed (a create given up) is not.
bool discarded_while_sent(db::Executor& tx, const SyncOutboxRow& row, const Uuid& tenant) {
  if (!is_sync_table(row.table_name)) return false;
  const db::Values key{db::Value::text(tenant.to_string()), db::Value::text(row.table_name),
                       db::Value::text(row.record_id.to_string())};
  try {
    if (tx.fetch_optional("SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2 "
                          "AND record_id = $3",
                          key))
      return false;
    const auto local = tx.fetch_optional("SELECT deleted_at FROM " + quote_ident(row.table_name) +
                                             " WHERE tenant_id = $1 AND " +
                                             std::string(sync_key_column(row.table_name)) + " = $2",
                                         {key[0], key[2]});
    return local && local->is_null("deleted_at");
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
}

// The outbox side of an accepted row, on the accept's transaction: the row
// goes unless a newer change was merged into it meanwhile; that change is
// re-based on the server's version under a new change id. A delete merged
// away with the in-flight create it cancelled is queued again, so that the
// server learns of it.
void settle_outbox(db::Executor& tx, const SyncOutboxRow& row,
                   const std::optional<std::int64_t>& server_version, const Uuid& tenant) {
  try {
    const std::uint64_t deleted =
        tx.execute("DELETE FROM sync_outbox WHERE id = $1 AND updated_at = $2 AND data_json IS $3",
                   {db::Value::text(row.id.to_string()), db::Value::text(row.updated_at),
                    row.data_json ? db::Value::text(*row.data_json) : db::Value::null()});
    if (deleted > 0 || !server_version) return;
    const std::string now = state::sync_now_text();
    const std::uint64_t rebased = tx.execute(
        "UPDATE sync_outbox SET id = $1, base_version = $2, action = CASE WHEN action = 'create' "
        "THEN 'update' ELSE action END, updated_at = $3 WHERE tenant_id = $4 AND table_name = $5 "
        "AND record_id = $6 AND status = 'pending'",
        {db::Value::text(Uuid::now_v7().to_string()), db::Value::i64(*server_version),
         db::Value::text(now), db::Value::text(tenant.to_string()), db::Value::text(row.table_name),
         db::Value::text(row.record_id.to_string())});
    if (rebased > 0 || row.action == so::OutboxAction::Delete) return;
    // Nothing waits for the record: when it is gone or deleted locally, the
    // change that removed it was merged away and must still be sent.
    if (!is_sync_table(row.table_name)) return;
    const auto local = tx.fetch_optional(
        "SELECT deleted_at FROM " + quote_ident(row.table_name) + " WHERE tenant_id = $1 AND " +
            std::string(sync_key_column(row.table_name)) + " = $2",
        {db::Value::text(tenant.to_string()), db::Value::text(row.record_id.to_string())});
    const bool still_exists =
        tx.fetch_optional(
              "SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND record_id = "
              "$3",
              {db::Value::text(tenant.to_string()), db::Value::text(row.table_name),
               db::Value::text(row.record_id.to_string())})
            .has_value();
    if (still_exists || (local && local->is_null("deleted_at"))) return;
    so::OutboxChange change;
    change.table_name = row.table_name;
    change.tenant_id = tenant;
    change.device_id = row.device_id;
    change.user_id = row.user_id;
    change.record_id = row.record_id;
    change.base_version = *server_version;
    change.action = so::OutboxAction::Delete;
    so::insert_pending(tx, change, now);
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
}

}  // namespace

int table_priority(std::string_view table) noexcept {
  for (const auto& [name, p] : so::kSyncedTableList)
    if (name == table) return p;
  return so::kPushLast;
}

std::vector<SyncOutboxRow> fetch_pending_outbox(db::Pool& pool, const Uuid& tenant) {
  // A step goes whole or waits whole: its rows may wait for different
  // times (a row merged into by a later write is due at once, while the
  // rest of its step waits out the back-off of a push that failed), and
  // the server judges a step only by the rows one push carries, so a part
  // sent ahead was taken or refused without the rest (a clerk's cancel of
  // an advance refused for its right in one push, its expense's cancel and
  // payment's reverse taken in the next). The step's rows that wait go with
  // the first of them due.
  const std::string due =
      "status = 'pending' AND (next_attempt_at IS NULL OR next_attempt_at <= $2) AND "
      "attempt_count < $3";
  try {
    const auto rows = pool.fetch_all(
        "SELECT * FROM sync_outbox WHERE tenant_id = $1 AND ((" + due +
            ") OR (status = 'pending' AND attempt_count < $3 AND step_id IN (SELECT step_id FROM "
            "sync_outbox WHERE tenant_id = $1 AND step_id IS NOT NULL AND " +
            due + "))) ORDER BY " + priority_case() +
            ", COALESCE(next_attempt_at, created_at), created_at",
        {db::Value::text(tenant.to_string()), db::Value::text(state::sync_now_text()),
         db::Value::i64(kMaxPushAttempts)});
    return so::rows_from_result(rows);
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
}

std::map<std::string, Uuid> waiting_for_others(db::Executor& db, const Uuid& tenant,
                                               const Uuid& user) {
  std::vector<SyncOutboxRow> rows;
  try {
    // The sync status asks at every reading: while every waiting change is
    // this user's or no one's, nothing waits, and the queue's rows and their
    // steps are not read.
    if (db.fetch_all("SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND status = 'pending' AND "
                     "user_id IS NOT NULL AND user_id NOT IN ($2, $3, '') LIMIT 1",
                     {db::Value::text(tenant.to_string()), db::Value::text(user.to_string()),
                      db::Value::text(Uuid().to_string())})
            .empty())
      return {};
    rows = so::rows_from_result(db.fetch_all(
        "SELECT * FROM sync_outbox WHERE tenant_id = $1 AND status = 'pending' ORDER BY " +
            priority_case() + ", COALESCE(next_attempt_at, created_at), created_at",
        {db::Value::text(tenant.to_string())}));
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync outbox sqlite error: ") + e.what());
  }
  std::vector<const SyncOutboxRow*> queued;
  queued.reserve(rows.size());
  for (const auto& row : rows) queued.push_back(&row);
  const StepGraph graph(queued);
  const auto held = held_steps(graph, user);
  std::map<std::string, Uuid> out;
  for (std::size_t i = 0; i < queued.size(); ++i)
    if (const auto& who = held[graph.step_of[i]]) out.emplace(queued[i]->id.to_string(), *who);
  return out;
}

bool adopts_server_copy(const SyncOutboxRow& row, const rc::PushResultRow& result) {
  if (result.status != "conflict") return false;
  if (row.action != so::OutboxAction::Create && row.action != so::OutboxAction::Delete)
    return false;
  if (!persistence::schema::is_computed_row(row.table_name, row.record_id)) return false;
  const auto& server = result.server_row;
  if (!server || !server->is_object() || !server->contains("tenant_id")) return false;
  // Only the same record: a server copy of another id is never taken.
  const auto id = server->find("id");
  if (id == server->end() || !id->is_string()) return false;
  const auto parsed = Uuid::parse(id->get<std::string>());
  if (!parsed || parsed.value() != row.record_id) return false;
  if (row.action == so::OutboxAction::Create) return true;
  // A delete only of a row the server holds deleted too.
  const auto deleted = server->find("deleted_at");
  return deleted != server->end() && deleted->is_string();
}

void accept_server_row(SyncContext& ctx, const SyncOutboxRow& row, const rc::PushResultRow& result,
                       const Uuid& tenant, const std::function<void(db::Executor&)>& after) {
  db::Pool& pool = *ctx.pool;
  const auto& server_version = result.server_version;
  const bool usable_row = server_version && result.server_row && result.server_row->is_object() &&
                          result.server_row->contains("tenant_id") &&
                          (*result.server_row)["tenant_id"].is_string();
  // The server's copy replaces the record only when the record is as it was
  // pushed (its queue entry not replaced by a newer change meanwhile, or
  // discarded meanwhile: the server has the change all the same); a
  // record edited while its push was in flight keeps the newer content and
  // its waiting change is re-based. Either way the record takes the server's
  // version as it is: the local version never runs ahead of the server's.
  apply::apply_pull_changes(pool, tenant, {}, std::nullopt, [&](db::Executor& tx, bool) {
    const bool unchanged =
        tx.fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1 AND updated_at = $2",
                          {db::Value::text(row.id.to_string()), db::Value::text(row.updated_at)})
            .has_value();
    if (row.action != so::OutboxAction::Delete && usable_row &&
        (unchanged || discarded_while_sent(tx, row, tenant))) {
      apply::materialize_upsert(tx,
                                rc::PullChangeRow{row.table_name, row.record_id.to_string(),
                                                  *server_version, "upsert", *result.server_row},
                                tenant, true);
    } else if (server_version) {
      reconcile_version(tx, row.table_name, row.record_id, tenant, *server_version);
    }
    settle_outbox(tx, row, server_version, tenant);
    // A newer change of a record the workspace holds once, queued while this
    // one was on its way, was made on this one: the server's copy once it
    // took this one is the copy that change was made on, and the change is
    // settled from it should another PC's save reach the server first.
    const auto* record = persistence::schema::workspace_record(row.table_name);
    if (record && usable_row && !unchanged)
      tx.execute(
          "UPDATE sync_outbox SET base_copy_json = $1 WHERE tenant_id = $2 AND table_name = $3 "
          "AND record_id = $4 AND status = 'pending' AND action = 'update'",
          {db::Value::text(copy_of_server_row(*record, *result.server_row)),
           db::Value::text(tenant.to_string()), db::Value::text(row.table_name),
           db::Value::text(row.record_id.to_string())});
    if (after) after(tx);
  });
}

std::uint64_t release_parked_rows(db::Executor& db, const Uuid& tenant) {
  return db.execute(
      "UPDATE sync_outbox SET next_attempt_at = NULL WHERE tenant_id = $1 AND status = 'pending' "
      "AND next_attempt_at = $2 AND last_error_code = 'TENANT_SUSPENDED'",
      {db::Value::text(tenant.to_string()), db::Value::text(std::string(kParkedRetryAt))});
}

void push_outbox(SyncContext& ctx, const SyncSession& session) {
  db::Pool& pool = *ctx.pool;
  const auto rows = fetch_pending_outbox(pool, session.tenant_id);
  std::vector<const SyncOutboxRow*> sendable;
  sendable.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.data_json && json::parse(*row.data_json, nullptr, false).is_discarded()) {
      // An unreadable payload fails alone; the batch goes on without it.
      so::mark_failed_with_server_data(pool, std::string(kInvalidPayloadCode),
                                       "outbox data_json invalid", row.id, std::nullopt);
      continue;
    }
    sendable.push_back(&row);
  }
  const auto pusher = Uuid::parse(session.user_id);
  for (const auto& batch :
       plan_batches(sendable, ctx.push_batch_rows.value_or(kPushBatchSize),
                    pusher ? std::optional<Uuid>(pusher.value()) : std::nullopt)) {
    mark_sent(pool, rows_of(batch));
    auto outcome = push_rows(ctx, session, batch);
    if (outcome.failure) {
      // The rows of the batches not sent wait for the next cycle as they are.
      throw *outcome.failure;
    }
  }
}

}  // namespace ferrovane::desktop::sync::push
