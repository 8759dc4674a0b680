// The order search index.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The order search index (persistence/trading/order_search): the texts of
// every row of the source tables, each under a key of its own (an INTEGER
// PRIMARY KEY, which survives VACUUM, unlike the rowid of a table keyed by a
// text id), with the row's id and the row its text leads to. One trigger per
// table and change replaces the row's entry; it is built afresh whenever its
// tables or any trigger are missing, or a trigger is not as written now.
std::string search_text(std::string_view text, std::string_view row) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == '.') {
      out += row;
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

constexpr std::array<std::string_view, 3> kSearchEvents{"insert", "update", "delete"};

std::string order_search_trigger_name(const persistence::trading::OrderSearchSource& s,
                                      std::string_view event) {
  return "local_order_search_" + std::string(s.table) + "_" + std::string(event);
}

std::string order_search_trigger(const persistence::trading::OrderSearchSource& s,
                                 std::string_view event) {
  const std::string kind = std::to_string(s.kind);
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  std::string sql = "CREATE TRIGGER " + order_search_trigger_name(s, event) + " AFTER ";
  if (event == "insert") sql += "INSERT";
  if (event == "update") sql += "UPDATE OF " + std::string(s.columns);
  if (event == "delete") sql += "DELETE";
  // An INSERT OR REPLACE deletes the row it replaces without its trigger:
  // the insert clears the id's entry too.
  const std::string gone = event == "insert" ? "new" : "old";
  sql += " ON " + std::string(s.table) + " BEGIN\n  DELETE FROM " + index +
         " WHERE rowid = (SELECT key FROM " + keys + " WHERE source_id = " + gone +
         ".id AND kind = " + kind + ");\n  DELETE FROM " + keys + " WHERE source_id = " + gone +
         ".id AND kind = " + kind + ";\n";
  if (event != "delete") {
    sql += "  INSERT INTO " + keys + " (kind, source_id, document_id) VALUES (" + kind +
           ", new.id, new." + std::string(s.document) + ");\n  INSERT INTO " + index +
           " (rowid, body) VALUES (last_insert_rowid(), " + search_text(s.text, "new.") + ");\n";
  }
  return sql + "END";
}

Triggers order_search_triggers() {
  Triggers out;
  for (const auto& s : persistence::trading::kOrderSearchSources) {
    for (const auto event : kSearchEvents)
      out.emplace_back(order_search_trigger_name(s, event), order_search_trigger(s, event));
  }
  return out;
}

// Its tables and the keys' index as written (below).
bool order_search_shaped(persistence::db::Executor& db);

bool order_search_complete(persistence::db::Executor& db) {
  return order_search_shaped(db) && triggers_as_written(db, order_search_triggers());
}

std::string order_search_keys_table() {
  return "CREATE TABLE " + std::string(persistence::trading::kOrderSearchKeys) +
         " (key INTEGER PRIMARY KEY, kind INTEGER NOT NULL, source_id TEXT NOT NULL, "
         "document_id TEXT)";
}

std::string order_search_keys_index() {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  return "CREATE UNIQUE INDEX " + keys + "_source ON " + keys + " (source_id, kind)";
}

// The entries of the source rows `where` picks (over `t`, each source
// table), added: their keys, then their texts under those keys.
std::string order_search_rows(const std::string& where) {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  std::string script;
  for (const auto& s : persistence::trading::kOrderSearchSources) {
    const std::string kind = std::to_string(s.kind);
    script += "INSERT INTO " + keys + " (kind, source_id, document_id) SELECT " + kind + ", id, " +
              std::string(s.document) + " FROM " + std::string(s.table) + " t WHERE " + where +
              ";\n";
    script += "INSERT INTO " + index + " (rowid, body) SELECT k.key, " + search_text(s.text, "t.") +
              " FROM " + keys + " k JOIN " + std::string(s.table) +
              " t ON t.id = k.source_id WHERE k.kind = " + kind + " AND " + where + ";\n";
  }
  return script;
}

// The entries of the source rows in `range` (of their ids) made again, by
// difference: each entry as it would be made is made in a temporary table
// first, and only the entries of the range that are not as made (or are
// not made at all) are taken away, and only the made ones missing then
// added. A chunk of entries that are right (most of a build after an
// update that wrote only the triggers differently) writes nothing: writing
// every entry again doubles the full-text index's segments, whose merges
// then run inside a chunk's single statement, past any limit on it.
std::string order_search_chunk(const KeyRange& range) {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  const std::string made = "temp." + index + "_made";
  const std::string stale = "temp." + index + "_stale";
  std::string script = "DROP TABLE IF EXISTS " + made + ";\nDROP TABLE IF EXISTS " + stale +
                       ";\nCREATE TABLE " + made +
                       " (kind INTEGER NOT NULL, source_id TEXT NOT NULL, document_id TEXT, body, "
                       "PRIMARY KEY (source_id, kind));\nCREATE TABLE " +
                       stale + " (key INTEGER PRIMARY KEY);\n";
  for (const auto& s : persistence::trading::kOrderSearchSources)
    script += "INSERT INTO " + made + " (kind, source_id, document_id, body) SELECT " +
              std::to_string(s.kind) + ", id, " + std::string(s.document) + ", " +
              search_text(s.text, "t.") + " FROM " + std::string(s.table) + " t WHERE " +
              range.of("t.id") + ";\n";
  script += "INSERT INTO " + stale + " (key) SELECT k.key FROM " + keys + " k WHERE " +
            range.of("k.source_id") + " AND NOT EXISTS (SELECT 1 FROM " + made +
            " m WHERE m.source_id = k.source_id AND m.kind = k.kind AND m.document_id IS "
            "k.document_id AND typeof(m.document_id) = typeof(k.document_id) AND EXISTS (SELECT "
            "1 FROM " +
            index +
            " f WHERE f.rowid = k.key AND f.body IS m.body AND typeof(f.body) = "
            "typeof(m.body)));\n";
  script += "DELETE FROM " + index + " WHERE rowid IN (SELECT key FROM " + stale + ");\n";
  script += "DELETE FROM " + keys + " WHERE key IN (SELECT key FROM " + stale + ");\n";
  script += "INSERT INTO " + keys + " (kind, source_id, document_id) SELECT kind, source_id, " +
            "document_id FROM " + made + " m WHERE NOT EXISTS (SELECT 1 FROM " + keys +
            " k WHERE k.source_id = m.source_id AND k.kind = m.kind) ORDER BY kind, source_id;\n";
  script += "INSERT INTO " + index + " (rowid, body) SELECT k.key, m.body FROM " + made +
            " m CROSS JOIN " + keys +
            " k ON k.source_id = m.source_id AND k.kind = m.kind WHERE NOT EXISTS (SELECT 1 "
            "FROM " +
            index + " f WHERE f.rowid = k.key);\n";
  return script + "DROP TABLE " + made + ";\nDROP TABLE " + stale + ";\n";
}

std::string build_order_search(bool fill) {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  std::string script = drop_triggers(order_search_triggers());
  script += "DROP TABLE IF EXISTS " + index + ";\nDROP TABLE IF EXISTS " + keys + ";\n";
  script += order_search_keys_table() + ";\n" + order_search_keys_index() + ";\n";
  script += "CREATE VIRTUAL TABLE " + index +
            " USING fts5(body, tokenize = 'trigram case_sensitive 0');\n";
  if (fill) script += order_search_rows("1 = 1");
  script += create_triggers(order_search_triggers());
  return script;
}

constexpr auto kOrderSearchTables = tables_of(persistence::trading::kOrderSearchSources);

bool order_search_shaped(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kOrderSearchTable) &&
         as_written(db, "table", persistence::trading::kOrderSearchKeys,
                    order_search_keys_table()) &&
         as_written(db, "index", std::string(persistence::trading::kOrderSearchKeys) + "_source",
                    order_search_keys_index());
}

std::string refill_order_search() {
  return drop_triggers(order_search_triggers()) + create_triggers(order_search_triggers());
}

void start_order_search(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kOrderSearchTables, order_search_complete, at_once(build_order_search),
               persistence::trading::kOrderSearchTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
