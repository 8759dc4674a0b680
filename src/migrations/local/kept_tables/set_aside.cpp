// Kept tables of earlier forms set aside at start and freed in chunks.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// ---- old forms set aside --------------------------------------------------
//
// A kept table of an earlier form (its statement or an index not as this
// build writes it) is made anew. Dropping it frees every page of it and of
// its indexes in one statement: at a million lines 21 s for the recognised
// lines' 448,000 pages, as the cipher opens every file with secure delete on
// and so writes each freed page back zeroed (5 s with it off: the engine
// still reads every page to free it). In the background mode the start sets
// such a table aside instead, in its short transaction: renamed after
// kAsidePrefix and a number, the legacy way (the triggers of other tables
// that write it keep its name, and so write the new table the start makes
// under it), its own triggers dropped, and its indexes renamed after it in
// the schema (so that the new table's indexes take their names) and left as
// they are: indexes of its rows. The worker then frees it (free_aside_chunk)
// before it fills: each chunk one short write transaction deleting its
// first rows by rowid or primary key, their index entries with them, and
// dropping it once it is empty. The file stays whole throughout (an
// integrity check passes, and a backup made meanwhile restores: its
// objects are set_aside_object). A stopped worker goes on at
// the next start; a start at once drops what is left.

constexpr std::string_view kAsidePrefix = "local_kept_aside_";

std::string sql_literal(std::string_view key) {
  std::string out = "'";
  for (const char c : key) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// The tables set aside, in the order they are freed.
std::vector<std::string> aside_tables(persistence::db::Executor& db) {
  std::vector<std::string> out;
  for (const auto& row :
       db.fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB '" +
                    std::string(kAsidePrefix) + "[0-9]*' ORDER BY length(name), name"))
    out.push_back(row.text("name"));
  return out;
}

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += c;
  }
  return out + "\"";
}

// The statement of index `index` of table `table` (as the engine stores it:
// "CREATE [UNIQUE] INDEX name ON table ...") under the name `name`; none
// when it is not of that form.
std::optional<std::string> renamed_index_sql(const std::string& sql, const std::string& table,
                                             const std::string& name) {
  const auto head = sql.find(" INDEX ");
  const auto on = sql.find(" ON " + quoted_name(table) + " ");
  if (sql.rfind("CREATE ", 0) != 0 || head == std::string::npos || on == std::string::npos ||
      on < head)
    return std::nullopt;
  return sql.substr(0, head + 7) + quoted_name(name) + sql.substr(on);
}

// Sets `table` aside, when it is there (see above). Not a virtual table
// (the order search's): its pages are those of its own tables, which only
// it may write, and the build's script drops it.
void set_aside(persistence::db::Executor& tx, std::string_view table) {
  namespace pdb = persistence::db;
  if (!exists(tx, "table", table)) return;
  if (stored_sql(tx, "table", table).value_or("").starts_with("CREATE VIRTUAL TABLE")) return;
  const auto text = [](std::string_view v) { return pdb::Value::text(std::string(v)); };
  for (const auto& row :
       tx.fetch_all("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = $1",
                    {text(table)}))
    tx.execute("DROP TRIGGER " + quoted_name(row.text("name")));
  std::int64_t next = 1;
  for (const auto& name : aside_tables(tx))
    next = std::max<std::int64_t>(next, std::stoll(name.substr(kAsidePrefix.size())) + 1);
  const std::string aside = std::string(kAsidePrefix) + std::to_string(next);
  tx.execute("PRAGMA legacy_alter_table = ON");
  try {
    tx.execute("ALTER TABLE " + quoted_name(table) + " RENAME TO " + aside);
  } catch (...) {
    tx.execute("PRAGMA legacy_alter_table = OFF");
    throw;
  }
  tx.execute("PRAGMA legacy_alter_table = OFF");
  // Its indexes, renamed after it so that the new table's take their
  // names (those the engine makes for a constraint are renamed with it).
  // They stay indexes of its rows, so the file stays whole throughout (an
  // index's pages read as a table of their own would hold the NULLs of its
  // columns as keys, which a table without rowid may not); its rows are
  // then deleted a few at a time, their index entries with them.
  std::vector<std::pair<std::string, std::string>> renamed;
  for (const auto& row :
       tx.fetch_all("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = $1 "
                    "AND sql IS NOT NULL ORDER BY name",
                    {text(aside)})) {
    const std::string index = row.text("name");
    const std::string name = aside + "_" + std::to_string(renamed.size() + 1);
    if (auto sql = renamed_index_sql(row.text("sql"), aside, name))
      renamed.emplace_back(index, std::move(*sql));
    else
      tx.execute("DROP INDEX " + quoted_name(index));
  }
  if (renamed.empty()) return;
  tx.execute("PRAGMA writable_schema = ON");
  try {
    for (std::size_t i = 0; i < renamed.size(); ++i) {
      const std::string name = aside + "_" + std::to_string(i + 1);
      tx.execute("UPDATE sqlite_master SET name = $2, sql = $3 WHERE type = 'index' AND name = $1",
                 {text(renamed[i].first), text(name), text(renamed[i].second)});
    }
  } catch (...) {
    tx.execute("PRAGMA writable_schema = RESET");
    throw;
  }
  // Off again, with the schema read anew from what was written.
  tx.execute("PRAGMA writable_schema = RESET");
}

int check_chunk_limit(void* db) {
  auto& limit = t_chunk_limit;
  if (!limit.until) return 0;
  // A statement after the chunk's commit (the connection's own, as it hands
  // the write back) has nothing to take back: interrupted, it would report
  // a chunk taken back that was made.
  if (db != nullptr && sqlite3_txn_state(static_cast<sqlite3*>(db), nullptr) != SQLITE_TXN_WRITE)
    return 0;
  const auto now = std::chrono::steady_clock::now();
  if (now < *limit.until) return 0;
  if (!limit.fired) limit.fired = now;
  return 1;
}

void free_aside_chunk_in(persistence::db::Transaction& tx, std::int64_t rows, ChunkLimit& limit,
                         FreedChunk& out) {
  const auto aside = aside_tables(tx);
  if (aside.empty()) {
    limit.commit(tx);
    return;
  }
  out.table = aside.front();
  const std::int64_t n = std::max<std::int64_t>(rows, 1);
  out.rows = tx.fetch_one("SELECT COUNT(*) AS n FROM (SELECT 1 FROM " + out.table + " LIMIT " +
                          std::to_string(n) + ")")
                 .i64("n");
  if (out.rows < n) {
    // What is left takes no longer to free than a chunk's rows.
    tx.execute("DROP TABLE " + out.table);
    out.dropped = true;
    limit.commit(tx);
    return;
  }
  // A row is found by its rowid, or by its primary key in a table without
  // rowid (whose key columns hold no NULL).
  std::string key = "rowid";
  if (tx.fetch_optional("SELECT 1 AS wr FROM pragma_table_list WHERE schema = 'main' AND name = " +
                        sql_literal(out.table) + " AND wr = 1")) {
    key.clear();
    for (const auto& c : tx.fetch_all("SELECT name FROM pragma_table_info(" +
                                      sql_literal(out.table) + ") WHERE pk > 0 ORDER BY pk"))
      key += (key.empty() ? "" : ", ") + quoted_name(c.text("name"));
  }
  tx.execute("DELETE FROM " + out.table + " WHERE (" + key + ") IN (SELECT " + key + " FROM " +
             out.table + " LIMIT " + std::to_string(n) + ")");
  limit.commit(tx);
}

FreedChunk free_aside_chunk(persistence::db::Pool& pool, std::int64_t rows,
                            std::chrono::milliseconds limit, KeptChunk& times) {
  FreedChunk out;
  const auto asked = std::chrono::steady_clock::now();
  auto tx = pool.begin();
  const auto began = std::chrono::steady_clock::now();
  times.waited = began - asked;
  ChunkLimit bound(tx, limit);
  times.overran = !within(tx, bound, [&] { free_aside_chunk_in(tx, rows, bound, out); });
  if (times.overran) {
    times.working = *bound.fired() - began;
    times.taking_back = std::chrono::steady_clock::now() - *bound.fired();
  } else {
    times.working = bound.settled() - began;
    times.committing = std::chrono::steady_clock::now() - bound.settled();
  }
  return out;
}

}  // namespace kept

bool set_aside_object(std::string_view name) {
  if (!name.starts_with(kAsidePrefix)) return false;
  const auto rest = name.substr(kAsidePrefix.size());
  return !rest.empty() && rest.front() >= '0' && rest.front() <= '9' &&
         rest.find_first_not_of("0123456789_") == std::string_view::npos;
}

inline namespace kept {

// The tables of earlier forms set aside, dropped when the kept tables are made at once.
void start_set_aside(persistence::db::Executor& db, KeptBuilds builds) {
  if (builds == KeptBuilds::at_once && !aside_tables(db).empty())
    atomically(db, [&](persistence::db::Executor& tx) {
      for (const auto& table : aside_tables(tx)) tx.execute("DROP TABLE " + table);
    });
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
