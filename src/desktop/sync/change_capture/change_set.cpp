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
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/schema/workspace_records.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::desktop::sync::change_capture {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;

// Every column of every table of the database file, in the engine's order
// (hidden and generated columns counted, as the pre-update hook counts them).
constexpr std::string_view kColumns =
    "SELECT m.name AS tbl, c.cid AS cid, c.name AS col, c.hidden AS hidden FROM "
    "main.sqlite_master AS m, "
    "pragma_table_xinfo(m.name) AS c WHERE m.type = 'table' ORDER BY m.name, c.cid";
constexpr std::string_view kSchemaCookie = "PRAGMA schema_version";

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

db::SqliteConnection& connection_of(db::Executor& tx) {
  auto* conn = db::sqlite_under(tx);
  if (conn == nullptr) throw db::Error::custom("the change set needs the command's own connection");
  return *conn;
}

// The captured tables of the file as it is now, for the connection's log.
std::vector<db::RowChangeLog::Table> watched_tables(db::Executor& tx) {
  struct Columns {
    std::map<std::string, int, std::less<>> by_name;
    int count = 0;
    bool hidden = false;  // a hidden or generated column
  };
  std::map<std::string, Columns, std::less<>> columns;
  for (const auto& row : tx.fetch_all(kColumns)) {
    auto& of_table = columns[row.text("tbl")];
    of_table.by_name.emplace(row.text("col"), static_cast<int>(row.i64("cid")));
    if (row.i64("hidden") != 0) of_table.hidden = true;
    ++of_table.count;
  }
  std::vector<db::RowChangeLog::Table> tables;
  for (const auto& table : so::kSyncedTableList) {
    if (!is_captured_table(table.name)) continue;
    const auto found = columns.find(table.name);
    if (found == columns.end()) continue;  // not in this database (yet)
    const auto key = found->second.by_name.find(sync_key_column(table.name));
    if (key == found->second.by_name.end()) continue;
    const auto version = found->second.by_name.find("version");
    db::RowChangeLog::Table watched{std::string(table.name),
                                    key->second,
                                    version == found->second.by_name.end() ? -1 : version->second,
                                    found->second.count,
                                    {},
                                    {},
                                    {},
                                    {}};
    // Each row's stored columns kept as its changes leave it, in the order
    // of the snapshot's columns (ascending names, as stored_columns_text):
    // the payload is then written without reading the row back. Not for a
    // table with hidden or generated columns, which the snapshot leaves out
    // or computes.
    if (!found->second.hidden)
      for (const auto& [name, cid] : found->second.by_name) {
        watched.value_columns.push_back(cid);
        watched.value_names.push_back(name);
      }
    // The columns naming a record kept from its delete while in use, and
    // those its declaration counts a row by, as a changed row held them
    // before: a change that names another one, or that makes a row naming
    // one count for it, is judged as a new row naming it is.
    const auto keep_before = [&](std::string_view name) {
      if (name.empty()) return;
      const auto column = found->second.by_name.find(std::string(name));
      if (column == found->second.by_name.end() ||
          std::find(watched.before_names.begin(), watched.before_names.end(), name) !=
              watched.before_names.end())
        return;
      watched.before_columns.push_back(column->second);
      watched.before_names.emplace_back(name);
    };
    const auto& names = in_use_names(table.name);
    for (const auto& name : names) keep_before(name.column);
    for (const auto& count : in_use_counts(table.name)) {
      keep_before(count.kind_column);
      keep_before(count.state_column);
    }
    // And the columns naming any record that are none of the server's keys
    // (a price's level, a return's order): a row naming a record deleted
    // since as it did before takes its other changes, as the server takes
    // it (its names_as_held).
    bool names_unkeyed = false;
    for (const auto& named : so::naming_columns(table.name))
      if (!named.server_key) {
        keep_before(named.column);
        names_unkeyed = true;
      }
    // And its deletion, where it names such a record: a row brought back to
    // life by the command is judged as a new row is.
    if (!names.empty() || names_unkeyed) keep_before("deleted_at");
    // The editable columns of a record the workspace holds once, as a
    // changed row held them before: the copy the change was made on, which
    // the queue keeps with it (queue.hpp, OutboxChange::base_copy_json).
    if (const auto* record = persistence::schema::workspace_record(table.name))
      for (const auto& declared : record->defaults) {
        const auto column = found->second.by_name.find(declared.column);
        if (column == found->second.by_name.end() ||
            std::find(watched.before_names.begin(), watched.before_names.end(), declared.column) !=
                watched.before_names.end())
          continue;
        watched.before_columns.push_back(column->second);
        watched.before_names.emplace_back(declared.column);
      }
    tables.push_back(std::move(watched));
  }
  return tables;
}

// The statement of changed_rows_select over the snapshot expression `object`,
// its keys bound as the JSON array `$<param>`; with `named`, each row also
// carries the table's name as fv_table.
std::string changed_rows_statement(std::string_view table, const std::string& object,
                                   std::size_t param, bool named = false) {
  // Driven by the keys: one look-up of the table's key per changed row. As
  // `key IN (...)` the planner may walk the whole table instead, which made
  // a command's cost grow with rows it never touched. The keys are reached
  // through a one-column subquery whose name no table uses, so the
  // snapshot's unqualified column names can only mean the table's own.
  const std::string t = "main." + quote_ident(table);
  const std::string key = t + "." + quote_ident(sync_key_column(table));
  return "SELECT " + (named ? literal(table) + " AS fv_table, " : std::string()) + key +
         " AS fv_key, " + object +
         " AS json_data FROM (SELECT value AS fv_capture_key FROM json_each($" +
         std::to_string(param) + ")) AS fv_capture CROSS JOIN " + t + " ON " + key +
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
  conn->schema_texts().unshared = true;
  return text;
}

namespace {

std::vector<InUseName> names_of(std::string_view table) {
  namespace lc = domain::shared::lifecycle;
  std::vector<InUseName> out;
  // Every column a row names a record by, as the server reads them: its
  // keys, the references the schema leaves undeclared (a stock take's line
  // counted in a unit), the keys it leaves out (a purchase order's shop).
  for (const auto& key : so::naming_columns(table)) {
    const auto* rule = lc::in_use_of(key.parent_table);
    if (rule != nullptr && key.parent_column == "id") out.push_back({rule, key.column});
  }
  // A column a key names the record by is judged by the key, whatever the row.
  const auto keyed = [&](const lc::InUse* rule, std::string_view column) {
    return std::any_of(out.begin(), out.end(), [&](const InUseName& name) {
      return name.rule == rule && name.column == column && name.kind_column.empty() &&
             name.state_column.empty();
    });
  };
  for (const auto* rule : lc::in_use_rules()) {
    for (const auto& by : rule->by)
      if (by.table == table && !keyed(rule, by.column))
        out.push_back({rule, by.column, by.kind_column, by.kind, by.state_column, by.states});
    for (const auto& holding : rule->holds)
      for (const auto column : {holding.column, holding.less_column})
        if (holding.table == table && !column.empty() && !keyed(rule, column))
          out.push_back({rule, column, {}, {}, holding.state_column, holding.states});
  }
  return out;
}

std::vector<InUseName> counts_of(std::string_view table) {
  namespace lc = domain::shared::lifecycle;
  std::vector<InUseName> out;
  for (const auto* rule : lc::in_use_rules()) {
    for (const auto& by : rule->by)
      if (by.table == table && (!by.kind_column.empty() || !by.state_column.empty()))
        out.push_back({rule, by.column, by.kind_column, by.kind, by.state_column, by.states});
    for (const auto& holding : rule->holds)
      for (const auto column : {holding.column, holding.less_column})
        if (holding.table == table && !column.empty() && !holding.state_column.empty())
          out.push_back({rule, column, {}, {}, holding.state_column, holding.states});
  }
  return out;
}

using InUseByTable = std::map<std::string, std::vector<InUseName>, std::less<>>;

// Each list of one table, built once for every table that can have one (a
// function-local static: several threads may ask at once): those the
// naming columns name, and those the in-use declarations count rows of. A
// table none of them names has none. Read-only from then on; every entry's
// text is the declarations' own static text.
InUseByTable built_for_every_table(std::vector<InUseName> (*of)(std::string_view)) {
  namespace lc = domain::shared::lifecycle;
  std::set<std::string, std::less<>> tables;
  for (const auto& key : persistence::schema::server_foreign_keys()) tables.emplace(key.table);
  for (const auto& ref : so::undeclared_references()) tables.emplace(ref.table);
  for (const auto& key : so::keys_the_server_leaves_out()) tables.emplace(key.table);
  for (const auto* rule : lc::in_use_rules()) {
    for (const auto& by : rule->by) tables.emplace(by.table);
    for (const auto& holding : rule->holds) tables.emplace(holding.table);
  }
  InUseByTable by_table;
  for (const auto& table : tables)
    if (auto list = of(table); !list.empty()) by_table.emplace(table, std::move(list));
  return by_table;
}

const std::vector<InUseName>& of_table(const InUseByTable& by_table, std::string_view table) {
  static const std::vector<InUseName> kNone;
  const auto it = by_table.find(table);
  return it == by_table.end() ? kNone : it->second;
}

}  // namespace

const std::vector<InUseName>& in_use_names(std::string_view table) {
  static const InUseByTable kByTable = built_for_every_table(names_of);
  return of_table(kByTable, table);
}

const std::vector<InUseName>& in_use_counts(std::string_view table) {
  static const InUseByTable kByTable = built_for_every_table(counts_of);
  return of_table(kByTable, table);
}

bool is_captured_table(std::string_view table) noexcept {
  return is_sync_table(table) && !so::is_pull_only_table(table) &&
         std::find(kLocalOnlyTables.begin(), kLocalOnlyTables.end(), table) ==
             kLocalOnlyTables.end();
}

void start(db::Executor& tx) {
  if (tx.backend() != db::BackendKind::Sqlite) return;
  auto& conn = connection_of(tx);
  auto& log = conn.change_log();
  // The tables are read again only when the schema has changed since the
  // last command on this connection (a migration added a table or column),
  // and no other connection of the file has read them at this schema.
  const std::int64_t current = tx.fetch_one(kSchemaCookie).i64("schema_version");
  if (log.watched_schema() != current && !conn.adopt_shared_schema(current)) {
    log.watch(watched_tables(tx), current);
    auto& memo = conn.schema_texts();
    if (memo.schema_version != current) {
      memo.texts.clear();
      memo.schema_version = current;
    }
    memo.unshared = true;
  }
  log.start();
}

std::vector<ChangedRow> finish(db::Executor& tx) {
  std::vector<ChangedRow> out;
  if (tx.backend() != db::BackendKind::Sqlite) return out;
  const auto& log = connection_of(tx).change_log();
  if (log.stale())
    throw db::Error::custom("a captured table changed its columns while the command ran");
  out.reserve(log.entries().size());
  for (const auto& entry : log.entries()) {
    ChangedRow changed;
    changed.table = log.tables()[entry.table].name;
    changed.key = entry.key;
    changed.created = entry.created;
    if (!changed.created) changed.old_version = entry.old_version.value_or(0);
    if (entry.has_values) {
      changed.stored = &entry;
      changed.stored_names = &log.tables()[entry.table].value_names;
    }
    if (!changed.created && !entry.before.empty()) {
      changed.before = &entry.before;
      changed.before_names = &log.tables()[entry.table].before_names;
    }
    out.push_back(std::move(changed));
  }
  return out;
}

void clear(db::Executor& tx) {
  if (tx.backend() != db::BackendKind::Sqlite) return;
  connection_of(tx).change_log().stop();
}

std::string keys_json(const std::vector<ChangedRow>& rows, std::string_view table,
                      const std::function<bool(std::size_t)>& leave_out) {
  records::TextWriter out;
  out.raw('[');
  bool first = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ChangedRow& row = rows[i];
    if (row.table != table || (leave_out && leave_out(i))) continue;
    if (!first) out.raw(',');
    first = false;
    out.string(row.key);
  }
  out.raw(']');
  return out.take();
}

std::optional<std::string> stored_columns_text(db::Executor& tx, std::string_view table) {
  return schema_text(tx, "stored_columns:" + std::string(table),
                     [&]() -> std::optional<std::string> {
                       std::string lines;
                       for (const auto& column : snapshot_columns(tx, table)) {
                         if (column.name.empty()) return std::nullopt;
                         for (const char c : column.name)
                           if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
                         lines += column.json ? 'J' : 'T';
                         lines += column.name;
                         lines += '\n';
                       }
                       if (lines.empty()) return std::nullopt;
                       return lines;
                     });
}

std::optional<std::string> stored_rows_of_tables(db::Executor& tx,
                                                 const std::vector<std::string>& tables) {
  std::string name = "stored_rows_of:";
  for (const auto& table : tables) name += table + ",";
  return schema_text(tx, name, [&]() -> std::optional<std::string> {
    // Each table's column expressions, then all padded to the widest.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> selects;  // param, columns
    std::size_t width = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const auto lines = stored_columns_text(tx, tables[i]);
      if (!lines) continue;
      const std::string t = "main." + quote_ident(tables[i]);
      std::vector<std::string> columns;
      std::size_t from = 0;
      while (from < lines->size()) {
        const std::size_t end = lines->find('\n', from);
        const std::string column =
            t + "." + quote_ident(std::string_view(*lines).substr(from + 1, end - from - 1));
        columns.push_back((*lines)[from] == 'J' ? "json(" + column + ")" : column);
        from = end + 1;
      }
      width = std::max(width, columns.size());
      selects.emplace_back(i, std::move(columns));
    }
    if (selects.empty()) return std::nullopt;
    std::string sql;
    for (auto& [at, columns] : selects) {
      const std::string& table = tables[at];
      const std::string t = "main." + quote_ident(table);
      const std::string key = t + "." + quote_ident(sync_key_column(table));
      if (!sql.empty()) sql += " UNION ALL ";
      sql += "SELECT " + literal(table) + " AS fv_table, " + key + " AS fv_key";
      for (std::size_t c = 0; c < width; ++c)
        sql += ", " + (c < columns.size() ? columns[c] : std::string("NULL"));
      // Driven by the keys, as changed_rows_statement.
      sql += " FROM (SELECT value AS fv_capture_key FROM json_each($" + std::to_string(at + 1) +
             ")) AS fv_capture CROSS JOIN " + t + " ON " + key + " = fv_capture.fv_capture_key";
    }
    return sql;
  });
}

std::optional<std::string> changed_rows_select(db::Executor& tx, std::string_view table) {
  return schema_text(tx, "changed_rows:" + std::string(table), [&]() -> std::optional<std::string> {
    const auto object = snapshot_object(tx, table);
    if (!object) return std::nullopt;
    return changed_rows_statement(table, *object, 1);
  });
}

}  // namespace ferrovane::desktop::sync::change_capture
