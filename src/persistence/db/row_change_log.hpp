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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
  };
  struct Entry {
    std::uint32_t table = 0;  // index into tables()
    std::string key;
    bool created = false;
    std::optional<std::int64_t> old_version;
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
  void add(std::uint32_t table, bool created, std::string key, std::optional<std::int64_t> version);

  std::vector<Table> tables_;
  std::unordered_map<std::string_view, std::uint32_t> by_name_;  // views of tables_' names
  std::optional<std::int64_t> schema_version_;
  std::vector<Entry> entries_;
  // (table, key) of every entry, as the table's index and the key.
  std::unordered_set<std::string> seen_;
  bool on_ = false;
  bool stale_ = false;
};

}  // namespace ferrovane::persistence::db
