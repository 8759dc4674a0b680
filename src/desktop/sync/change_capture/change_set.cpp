#include "desktop/sync/change_capture/change_set.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/tables.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"

namespace ferrovane::desktop::sync::change_capture {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;

// The connection's capture objects. Unqualified in trigger bodies: SQLite
// looks names up in the temporary schema first. The set's row 0 (empty table
// name and key) is the switch: the triggers record while it is there, and
// emptying the set turns the capture off with it.
constexpr std::string_view kTempTables = R"sql(
CREATE TEMP TABLE IF NOT EXISTS fv_capture_rows (
  seq INTEGER PRIMARY KEY,
  tbl TEXT NOT NULL,
  row_key TEXT NOT NULL,
  created INTEGER NOT NULL,
  old_version INTEGER,
  UNIQUE (tbl, row_key));
CREATE TEMP TABLE IF NOT EXISTS fv_capture_installed (schema_cookie INTEGER NOT NULL);
)sql";

// Turns the capture on when the triggers were made for the schema cookie
// given (the one read just before: one row changed), else changes nothing.
// The cookie is read by its own statement, which stays prepared: the
// pragma's table form would be compiled again on every call.
constexpr std::string_view kTurnOnIfCurrent =
    "INSERT INTO temp.fv_capture_rows (seq, tbl, row_key, created) SELECT 0, '', '', 0 FROM "
    "temp.fv_capture_installed WHERE schema_cookie = $1";
constexpr std::string_view kSchemaCookie = "PRAGMA schema_version";
constexpr std::string_view kTurnOn =
    "INSERT INTO temp.fv_capture_rows (seq, tbl, row_key, created) VALUES (0, '', '', 0)";
// Every column of every table of the database file, one statement.
constexpr std::string_view kColumns =
    "SELECT m.name AS tbl, c.name AS col FROM main.sqlite_master AS m, "
    "pragma_table_info(m.name) AS c WHERE m.type = 'table'";
constexpr std::string_view kOwnTriggers =
    "SELECT name FROM temp.sqlite_master WHERE type = 'trigger' AND name LIKE 'fv\\_capture\\_%' "
    "ESCAPE '\\'";
constexpr std::string_view kRows =
    "SELECT tbl, row_key, created, old_version FROM temp.fv_capture_rows WHERE seq > 0 ORDER BY "
    "seq";

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// One trigger statement recording `key_expr` (NEW.x or OLD.x) unless the
// set already holds the row: the first change wins. Written without a
// conflict clause, since the clause of the statement that fired the trigger
// (INSERT OR REPLACE, an upsert) would override it.
std::string record_statement(const std::string& table_literal, const std::string& key_expr,
                             bool created, const std::string& old_version) {
  return "INSERT INTO fv_capture_rows (tbl, row_key, created, old_version) SELECT " +
         table_literal + ", " + key_expr + ", " + (created ? "1" : "0") + ", " + old_version +
         " WHERE " + key_expr +
         " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM fv_capture_rows WHERE "
         "tbl = " +
         table_literal + " AND row_key = " + key_expr + "); ";
}

// The three triggers of one table.
std::string triggers_of(std::string_view table, std::string_view key, bool has_version) {
  const std::string t = quote_ident(table);
  const std::string name = literal(table);
  const std::string old_key = "OLD." + quote_ident(key);
  const std::string new_key = "NEW." + quote_ident(key);
  const std::string old_version = has_version ? "OLD.\"version\"" : "0";
  const std::string when = " WHEN EXISTS (SELECT 1 FROM fv_capture_rows WHERE seq = 0) BEGIN ";
  const std::string prefix = "fv_capture_" + std::string(table);
  std::string sql;
  sql += "CREATE TEMP TRIGGER " + quote_ident(prefix + "_insert") + " AFTER INSERT ON main." + t +
         when + record_statement(name, new_key, true, "NULL") + "END;\n";
  sql += "CREATE TEMP TRIGGER " + quote_ident(prefix + "_update") + " AFTER UPDATE ON main." + t +
         when + record_statement(name, old_key, false, old_version) +
         record_statement(name, new_key, true, "NULL") + "END;\n";
  sql += "CREATE TEMP TRIGGER " + quote_ident(prefix + "_delete") + " AFTER DELETE ON main." + t +
         when + record_statement(name, old_key, false, old_version) + "END;\n";
  return sql;
}

void install(db::Executor& tx, std::int64_t cookie) {
  tx.run_script(kTempTables);
  for (const auto& row : tx.fetch_all(kOwnTriggers))
    tx.execute("DROP TRIGGER temp." + quote_ident(row.text("name")));

  std::map<std::string, std::set<std::string>, std::less<>> columns;
  for (const auto& row : tx.fetch_all(kColumns)) columns[row.text("tbl")].insert(row.text("col"));

  std::string sql;
  for (const auto& table : so::kSyncedTableList) {
    if (!is_captured_table(table.name)) continue;
    const auto found = columns.find(table.name);
    if (found == columns.end()) continue;  // not in this database (yet)
    const std::string_view key = sync_key_column(table.name);
    if (!found->second.contains(std::string(key))) continue;
    sql += triggers_of(table.name, key, found->second.contains("version"));
  }
  if (!sql.empty()) tx.run_script(sql);
  tx.execute("DELETE FROM temp.fv_capture_installed");
  tx.execute("INSERT INTO temp.fv_capture_installed (schema_cookie) VALUES ($1)",
             {db::Value::i64(cookie)});
}

// The statement of changed_rows_select over the snapshot expression `object`;
// with `named`, each row also carries the table's name as fv_table.
std::string changed_rows_statement(std::string_view table, const std::string& object,
                                   bool named = false) {
  // Driven by the set: one look-up of the table's key per changed row. As
  // `key IN (SELECT ...)` the planner may walk the whole table instead, which
  // made a command's cost grow with rows it never touched. The set is
  // reached through a one-column subquery whose name no table uses, so the
  // snapshot's unqualified column names can only mean the table's own.
  const std::string t = "main." + quote_ident(table);
  const std::string key = t + "." + quote_ident(sync_key_column(table));
  return "SELECT " + (named ? literal(table) + " AS fv_table, " : std::string()) + key +
         " AS fv_key, " + object +
         " AS json_data FROM (SELECT row_key AS fv_capture_key FROM temp.fv_capture_rows WHERE "
         "tbl = " +
         literal(table) + ") AS fv_capture CROSS JOIN " + t + " ON " + key +
         " = fv_capture.fv_capture_key";
}

}  // namespace

std::optional<std::string> schema_text(db::Executor& tx, const std::string& name,
                                       const std::function<std::optional<std::string>()>& make) {
  auto* conn = db::sqlite_under(tx);
  if (conn == nullptr || !conn->schema_texts().schema_version) return make();
  auto& texts = conn->schema_texts().texts;
  if (const auto it = texts.find(name); it != texts.end()) return it->second;
  auto text = make();
  texts.emplace(name, text);
  return text;
}

bool is_captured_table(std::string_view table) noexcept {
  return is_sync_table(table) && !so::is_pull_only_table(table) &&
         std::find(kLocalOnlyTables.begin(), kLocalOnlyTables.end(), table) ==
             kLocalOnlyTables.end();
}

void start(db::Executor& tx) {
  if (tx.backend() != db::BackendKind::Sqlite) return;
  // The set is empty here: it is filled only inside a command's transaction
  // and emptied before its commit (clear), or rolled back with it.
  auto* conn = db::sqlite_under(tx);
  // Installed on this connection before (the kept texts say for which
  // schema): one statement turns the capture on if that is still the schema.
  // The capture tables are gone again when the transaction that made them
  // rolled back: then they are made anew.
  const std::int64_t current = tx.fetch_one(kSchemaCookie).i64("schema_version");
  if (conn != nullptr && conn->schema_texts().schema_version) {
    try {
      if (tx.execute(kTurnOnIfCurrent, {db::Value::i64(current)}) == 1) return;
    } catch (const db::Error&) {
      // no capture tables on this connection (any more)
    }
  }
  install(tx, current);
  if (conn != nullptr) {
    auto& memo = conn->schema_texts();
    if (memo.schema_version != current) {
      memo.texts.clear();
      memo.schema_version = current;
    }
  }
  tx.execute(kTurnOn);
}

std::vector<ChangedRow> finish(db::Executor& tx) {
  std::vector<ChangedRow> out;
  if (tx.backend() != db::BackendKind::Sqlite) return out;
  for (const auto& row : tx.fetch_all(kRows)) {
    ChangedRow changed;
    changed.table = row.text("tbl");
    changed.key = row.text("row_key");
    changed.created = row.i64("created") != 0;
    if (!changed.created) changed.old_version = row.optional_i64("old_version").value_or(0);
    out.push_back(std::move(changed));
  }
  return out;
}

void clear(db::Executor& tx) {
  if (tx.backend() != db::BackendKind::Sqlite) return;
  tx.execute("DELETE FROM temp.fv_capture_rows");
}

std::optional<std::string> changed_rows_of_tables(db::Executor& tx,
                                                  const std::vector<std::string>& tables) {
  std::string name = "changed_rows_of:";
  for (const auto& table : tables) name += table + ",";
  return schema_text(tx, name, [&]() -> std::optional<std::string> {
    std::string sql;
    for (const auto& table : tables) {
      const auto object = snapshot_object(tx, table);
      if (!object) continue;
      if (!sql.empty()) sql += " UNION ALL ";
      sql += changed_rows_statement(table, *object, true);
    }
    if (sql.empty()) return std::nullopt;
    return sql;
  });
}

std::optional<std::string> changed_rows_select(db::Executor& tx, std::string_view table) {
  return schema_text(tx, "changed_rows:" + std::string(table), [&]() -> std::optional<std::string> {
    const auto object = snapshot_object(tx, table);
    if (!object) return std::nullopt;
    return changed_rows_statement(table, *object);
  });
}

}  // namespace ferrovane::desktop::sync::change_capture
