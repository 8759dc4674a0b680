#pragma once
// The rows one SQLite connection changes while it records: every insert,
// update and delete of a watched table, whoever wrote it (a statement, a
// trigger of the schema, an upsert's update, a REPLACE's delete), as the
// engine reports it just before the change (its pre-update hook).
//
// Kept in the connection's memory, not in TEMP tables written by TEMP
// triggers: a trigger on a table makes every write to it keep a statement
// journal, and its own insert runs inside each write. The log follows the
// transaction's fate itself:
// - a statement that fails is taken back whole by the engine, and its
//   entries with it (the connection truncates the log to where the statement
//   began). A script (run_script) is not: what its failed statement logged
//   stays, and a row logged but not changed after all is only sent as it is
//   (a created row that is gone is not sent at all);
// - a savepoint rolled back takes back what was logged since it began
//   (Transaction keeps the mark);
// - begin, commit and rollback empty the log and stop it.
//
// One entry per (table, key), the first change wins: `created` when the
// first change was the insert, otherwise the version the row had before it
// (none when the table has no version column or the row held NULL). An
// update that changes the key logs the old key as changed and the new one as
// created.
//
// For a table that names its stored columns (`Table::value_columns`), each
// entry also keeps the row as the last change left it: the values the engine
// stores (an insert's or an update's new row, as the hook reports it), so
// that the capture writes the row's payload without reading it back. None
// once the row is gone under that key (a delete, a key changed away), and
// none for every entry once the engine takes back a change the log cannot
// tell apart (a failed statement, a rolled-back savepoint, a failed script):
// those rows are read back as before.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace ferrovane::persistence::db {

class RowChangeLog {
 public:
  // A table whose changes are logged: where its key and version are among
  // its columns (the engine's column order, hidden and generated ones
  // included), and how many columns it has.
  struct Table {
    std::string name;
    int key_column = 0;
    int version_column = -1;  // none
    int columns = 0;
    // The columns whose values each entry keeps, by their place in the
    // engine's order, and their names, in the order the capture writes them
    // (empty: none kept).
    std::vector<int> value_columns;
    std::vector<std::string> value_names;
    // The columns whose values before its first change an entry of a row
    // the log saw changed, not inserted, keeps (a record the row names, so
    // that a change naming another one is told apart), by their place in
    // the engine's order, and their names (empty: none kept).
    std::vector<int> before_columns;
    std::vector<std::string> before_names;
  };
  // One stored value: its engine type (SQLITE_INTEGER, SQLITE_FLOAT,
  // SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL) and, for text and blobs, where its
  // bytes lie in the entry's `bytes`.
  struct Value {
    int type = 0;
    std::int64_t integer = 0;
    double real = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  struct Entry {
    std::uint32_t table = 0;  // index into tables()
    std::string key;
    bool created = false;
    std::optional<std::int64_t> old_version;
    // The row as stored now, one value per Table::value_columns; valid while
    // `has_values`.
    bool has_values = false;
    std::vector<Value> values;
    std::string bytes;
    // A row first changed by an update or a delete: the values of
    // Table::before_columns before that change, as text (none for NULL).
    std::vector<std::optional<std::string>> before;
    std::string_view text(const Value& v) const noexcept {
      return std::string_view(bytes).substr(v.offset, v.size);
    }
  };

  // The tables to watch, as read from the schema at `schema_version`.
  void watch(std::vector<Table> tables, std::int64_t schema_version);
  std::optional<std::int64_t> watched_schema() const noexcept { return schema_version_; }
  // The tables are to be read again before the next recording.
  void forget_schema() noexcept { schema_version_.reset(); }
  const std::vector<Table>& tables() const noexcept { return tables_; }

  // Empties the log and records from now on; stop() empties it and stops.
  void start() noexcept;
  void stop() noexcept;
  bool recording() const noexcept { return on_; }

  // How much has been logged, and going back to such a point.
  std::size_t mark() const noexcept { return entries_.size(); }
  void truncate(std::size_t mark);
  // The engine took back changes the log still holds (a failed script):
  // no entry's kept row can be trusted.
  void forget_values() noexcept;

  const std::vector<Entry>& entries() const noexcept { return entries_; }
  // True when a watched table's row had another number of columns than it
  // was watched with (its schema changed while recording): its keys cannot
  // be trusted, and the log must not be used.
  bool stale() const noexcept { return stale_; }

  // The engine's pre-update hook, installed on the connection with this log.
  // (Its rowids are the engine's sqlite3_int64, a long long.)
  static void hook(void* log, sqlite3* db, int op, const char* schema, const char* table,
                   long long old_rowid, long long new_rowid);

 private:
  void change(sqlite3* db, int op, std::string_view schema, std::string_view table);
  // The entry of (table, key), made when the row is first changed.
  Entry& add(std::uint32_t table, bool created, std::string key,
             std::optional<std::int64_t> version);
  void keep_values(sqlite3* db, const Table& watched, Entry& entry);
  void keep_before(sqlite3* db, const Table& watched, Entry& entry);

  std::vector<Table> tables_;
  std::vector<std::size_t> bytes_hint_;  // each table's largest kept row, in bytes
  std::unordered_map<std::string_view, std::uint32_t> by_name_;  // views of tables_' names
  std::optional<std::int64_t> schema_version_;
  std::vector<Entry> entries_;
  // (table, key) of every entry, as the table's index and the key, and the
  // entry's place in entries_.
  std::unordered_map<std::string, std::size_t> seen_;
  bool on_ = false;
  bool stale_ = false;
};

}  // namespace ferrovane::persistence::db
