/*
 * Compares the captured tables and the outbox on both sides of a command and reports each changed
 * row whose outbox row does not account for it. checked_call builds a CaptureCheck, whose
 * constructor stores the rows, the outbox and a text of the device's sync state; it then runs the
 * command and calls faults, which reads all three again and works out for each difference which
 * action and base version must be queued. The reads share one generated SELECT over the captured
 * tables, cached for the whole process under a mutex.
 */
#include "support/capture_check.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <set>

#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/tables.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
using desktop::sync::quote_ident;

constexpr std::string_view kColumns =
    "SELECT m.name AS tbl, c.name AS col FROM main.sqlite_master AS m, "
    "pragma_table_info(m.name) AS c WHERE m.type = 'table'";

// Matched by exact name. A command listed here runs with no reads around it at all. The array's
// size is written out and has to grow with the list.
constexpr std::array<std::string_view, 7> kServerRowCommands = {
    "trigger_sync",         "discard_sync_queue_item", "retry_sync_queue_item",
    "review_recovery_item", "skip_recovery_item",      "dismiss_recovery",
    "restore_database"};

// Quotes text as an SQL string by doubling each single quote inside it: it's becomes 'it''s'.
std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The statements of the database's tables, as SQLite keeps them: the same
// text, the same tables and columns.
constexpr std::string_view kTables =
    "SELECT group_concat(name || char(31) || ifnull(sql, ''), char(30)) AS tables "
    "FROM main.sqlite_master WHERE type = 'table'";

// One statement reading (table, key, version, deleted_at) of every row of
// every captured table present in the database.
std::string make_rows_select(db::Executor& db) {
  std::map<std::string, std::set<std::string>, std::less<>> columns;
  for (const auto& row : db.fetch_all(kColumns)) columns[row.text("tbl")].insert(row.text("col"));
  std::string sql;
  for (const auto& table : so::kSyncedTableList) {
    if (!desktop::sync::change_capture::is_captured_table(table.name)) continue;
    const auto found = columns.find(table.name);
    if (found == columns.end()) continue;
    const std::string key(desktop::sync::sync_key_column(table.name));
    if (!found->second.contains(key)) continue;
    if (!sql.empty()) sql += " UNION ALL ";
    // Every arm of a UNION ALL needs the same number of columns, and naming a column that a table
    // lacks would fail the whole statement, so a missing version or deleted_at is read as NULL.
    // The table's name travels with each row as t, since the arms' rows come back mixed in one
    // result.
    sql += "SELECT " + literal(table.name) + " AS t, " + quote_ident(key) + " AS k, " +
           (found->second.contains("version") ? "version" : "NULL") + " AS v, " +
           (found->second.contains("deleted_at") ? "deleted_at" : "NULL") + " AS d FROM main." +
           quote_ident(table.name);
  }
  // Empty when the database has no captured table; read_rows then runs no query.
  return sql;
}

// The same, made once for each schema the process meets: reading every
// table's columns (one PRAGMA statement prepared for each table) before and
// after every checked call was a third of a command test's time. Keyed by
// the tables' statements, so a schema changed since (a column added, a
// table made) is read again.
std::string rows_select(db::Executor& db) {
  const auto row = db.fetch_optional(kTables);
  // The separators, characters 30 and 31, keep names and statements from running together. The
  // ifnull matters because joining to NULL gives NULL, which group_concat leaves out, so that
  // table would vanish from the cache key. With no tables the aggregate is NULL and the key is the
  // empty string.
  const std::string tables = row ? row->optional_text("tables").value_or("") : std::string();
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> made;
  {
    const std::lock_guard lock(mutex);
    // The text is copied out while the lock is held, as another thread may clear the map right
    // afterwards.
    if (const auto it = made.find(tables); it != made.end()) return it->second;
  }
  // Built without the lock, so a slow schema read does not hold up other threads. Two threads may
  // build the same text at once; emplace then keeps the one stored first, and each returns its
  // own.
  std::string sql = make_rows_select(db);
  const std::lock_guard lock(mutex);
  if (made.size() >= 16) made.clear();  // a test making many schemas
  made.emplace(tables, sql);
  return sql;
}

// Folds the sync state into one text that can be compared with ==. The ORDER BY makes equal rows
// give equal text, and NULLs become -1 or nothing.
std::string sync_state(db::Executor& db) {
  try {
    std::string out;
    for (const auto& row :
         db.fetch_all("SELECT last_pulled_version, updated_at, last_successful_sync_at, "
                      "recovery_active FROM device_sync_state ORDER BY tenant_id, device_id")) {
      out += std::to_string(row.optional_i64("last_pulled_version").value_or(-1)) + "|" +
             row.optional_text("updated_at").value_or("") + "|" +
             row.optional_text("last_successful_sync_at").value_or("") + "|" +
             std::to_string(row.optional_i64("recovery_active").value_or(-1)) + ";";
    }
    return out;
  } catch (const db::Error&) {
    // A database without this table gives the same text before and after, so the comparison in
    // faults sees no change and its rows are still checked.
    return "<none>";
  }
}

void read_rows(db::Executor& db, std::map<CaptureCheck::Key, CaptureCheck::RowState>& rows) {
  const std::string sql = rows_select(db);
  if (sql.empty()) return;
  for (const auto& row : db.fetch_all(sql)) {
    // A row without a key cannot be matched between the two reads.
    if (row.is_null("k")) continue;
    rows[{row.text("t"), row.text("k")}] =
        CaptureCheck::RowState{row.optional_i64("v"), row.optional_text("d")};
  }
}

// Fills a map with the same (table, id) keys as read_rows, so faults can look a row up in both.
// Without payloads the query selects NULL under the same column name, which lets one loop serve
// both forms; only the read after the command needs the payload. A NULL base_version counts as 0,
// the base of a create.
void read_outbox(db::Executor& db, std::map<CaptureCheck::Key, CaptureCheck::Waiting>& outbox,
                 bool with_payloads = false) {
  try {
    for (const auto& row : db.fetch_all(
             std::string("SELECT table_name, record_id, action, base_version, status") +
             (with_payloads ? ", data_json" : ", NULL AS data_json") + " FROM sync_outbox")) {
      outbox[{row.text("table_name"), row.text("record_id")}] =
          CaptureCheck::Waiting{row.text("action"), row.optional_i64("base_version").value_or(0),
                                row.text("status"), row.optional_text("data_json")};
    }
  } catch (const db::Error&) {
    // A database without the outbox (the server's schema) has nothing to check.
  }
}

// Text for the fault messages: "absent", "v3", "v3 deleted", or "v-" where there is no version.
std::string describe(const std::optional<CaptureCheck::RowState>& state) {
  if (!state) return "absent";
  return "v" + (state->version ? std::to_string(*state->version) : std::string("-")) +
         (state->deleted_at ? " deleted" : "");
}

}  // namespace

bool applies_server_rows(std::string_view command) {
  for (const auto name : kServerRowCommands)
    if (name == command) return true;
  return false;
}

// Each side is read in one read transaction: a command another thread runs
// meanwhile (the race tests) then falls wholly before or after the reads
// instead of between two of them.
CaptureCheck::CaptureCheck(db::Executor& db) : db_(db) {
  auto tx = db::begin_read(db_);
  read_rows(tx, rows_);
  read_outbox(tx, outbox_);
  sync_state_ = sync_state(tx);
  tx.commit();
}

// Leaves the stored first read as it was and compares against it. An empty result means either
// that nothing was wrong or that the check did not apply, because of the command's name or a
// changed sync state.
std::vector<std::string> CaptureCheck::faults(std::string_view command) {
  std::vector<std::string> out;
  if (applies_server_rows(command)) return out;
  auto tx = db::begin_read(db_);
  if (sync_state(tx) != sync_state_) return out;
  std::map<Key, RowState> after;
  read_rows(tx, after);
  std::map<Key, Waiting> outbox;
  read_outbox(tx, outbox, true);

  // The union of both sides: a removed row is found only in the first read and an inserted one
  // only in the second.
  std::set<Key> keys;
  for (const auto& [key, state] : rows_) keys.insert(key);
  for (const auto& [key, state] : after) keys.insert(key);
  for (const auto& key : keys) {
    std::optional<RowState> was;
    std::optional<RowState> now;
    if (const auto it = rows_.find(key); it != rows_.end()) was = it->second;
    if (const auto it = after.find(key); it != after.end()) now = it->second;
    // Only version and deleted_at are compared, so a change is noticed by one of these two moving.
    if (was == now) continue;

    std::optional<Waiting> waiting;
    // Only a pending entry counts as waiting. With any other status the row is judged as if
    // nothing were queued, on its own version from before the command.
    if (const auto it = outbox_.find(key); it != outbox_.end() && it->second.status == "pending")
      waiting = it->second;
    std::optional<Waiting> queued;
    if (const auto it = outbox.find(key); it != outbox.end()) queued = it->second;

    // What the outbox must hold now: nothing, or an action among `actions`
    // on `base`.
    bool expect_none = false;
    bool may_be_none = false;
    std::set<std::string> actions;
    std::int64_t base = 0;
    if (!was) {
      if (!now) continue;  // made and removed again by the command
      actions = {"create"};
    } else if (waiting) {
      // A waiting change keeps its base however often the row changes again. Say a row is at v5
      // with an update pending on base 4: when the command takes it to v6, the outbox must still
      // say base 4. With nothing waiting, the same step needs base 5.
      base = waiting->base_version;
      if (!now && waiting->action == "create") {
        expect_none = true;
      } else if (!now) {
        actions = {"delete"};
      } else if (waiting->action == "create") {
        actions = {"create"};
        // Made and archived before the server saw it: nothing need go.
        may_be_none = !was->deleted_at && now->deleted_at;
      } else {
        // A row marked by deleted_at is still in its table, so a row that remains may be queued as
        // an update or as a delete; both are accepted here.
        actions = {"update", "delete"};
      }
    } else {
      // A row without a version is expected on base 0.
      base = was->version.value_or(0);
      actions = now ? std::set<std::string>{"update", "delete"} : std::set<std::string>{"delete"};
    }

    const std::string where = std::string(command) + ": " + key.first + " " + key.second + " (" +
                              describe(was) + " -> " + describe(now) + ")";
    if (expect_none) {
      if (queued)
        out.push_back(where + ": expected no outbox row, found " + queued->action + " on base " +
                      std::to_string(queued->base_version));
      continue;
    }
    // This excuses only a missing entry. One that is there must still be a pending create on the
    // waiting base.
    if (!queued && may_be_none) continue;
    if (!queued) {
      out.push_back(where + ": changed without an outbox row");
    } else if (!actions.contains(queued->action) || queued->base_version != base ||
               queued->status != "pending") {
      // The set is sorted, so where update and delete would both do, the message names delete.
      out.push_back(where + ": outbox has " + queued->action + " on base " +
                    std::to_string(queued->base_version) + " (" + queued->status + "), expected " +
                    *actions.begin() + " on base " + std::to_string(base));
    } else if (now && queued->action != "delete" && queued->data_json) {
      // Read in the same transaction as the rows, so the payload is held against the state just
      // compared. The two are compared as text, so key order and formatting count too. Deletes and
      // entries without a payload are left out.
      const auto stored =
          desktop::sync::change_capture::row_snapshot_json(tx, key.first, key.second);
      if (stored && stored->dump() != *queued->data_json)
        out.push_back(where + ": payload " + *queued->data_json + " is not the row as stored, " +
                      stored->dump());
    }
  }
  return out;
}

// The optional stays empty when the command is exempt or the first read fails; the command runs
// either way.
void checked_call(db::Executor& db, std::string_view command, const std::function<void()>& invoke) {
  std::optional<CaptureCheck> check;
  if (!applies_server_rows(command)) {
    try {
      check.emplace(db);
    } catch (const db::Error&) {
      check.reset();
    }
  }
  // Outside both try blocks, so whatever the command throws, a database error included, reaches
  // the caller, and the second read is then not made.
  invoke();
  if (!check) return;
  std::vector<std::string> faults;
  try {
    faults = check->faults(command);
  } catch (const db::Error&) {
    return;
  }
  // ADD_FAILURE does not end the test, so every fault gets reported.
  for (const auto& fault : faults) ADD_FAILURE() << "change capture incomplete: " << fault;
}

}  // namespace ferrovane::testing
