// The change set of one command: every row of a synchronised table that the
// command inserted, updated or deleted, whoever wrote it (the use case, a
// repository, a database trigger), recorded by the database itself.
//
// Each SQLite connection carries TEMP triggers (AFTER INSERT, UPDATE and
// DELETE) on every captured table: the synchronised tables of the one list
// (persistence/local/sync_outbox/synced_tables.hpp) except the pull-only ones
// and those kept local on purpose (kLocalOnlyTables). They are created from
// that list the first time a command writes on the connection, and again
// whenever the database's schema has changed since (a migration added a
// table). TEMP objects live in the connection's own temporary schema: never
// in the database file, never seen by another connection.
//
// The triggers record only while the connection's capture is on, and it is
// on only between `start` and `clear`, both inside a command's write
// transaction (desktop/commands/command_write.hpp). A pull, a recovery
// replay, a reconcile or a migration never turns it on, so their writes are
// never recorded: there is nothing to suppress. The flag and the rows are
// TEMP rows written inside the command's transaction, so a rollback (of the
// command, or of an explicit savepoint inside it) takes back exactly the rows
// recorded under it.
//
// One row per (table, key), the first change wins: `created` when the first
// change was the insert (the command made the row), otherwise the version the
// row had before the command first changed it. An update that changes the key
// records the old key as changed and the new one as created.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::sync::change_capture {

// Synchronised tables whose rows stay on this device: stock_snapshots is the
// on-hand quantity kept by every movement and recomputed from the ledger by
// the snapshot reconcile; the server keeps its own, so a device never uploads
// one. (The pull-only tables, persistence/local/sync_outbox/queue.hpp, are
// never captured either.)
inline constexpr std::array<std::string_view, 1> kLocalOnlyTables = {"stock_snapshots"};

// True for a synchronised table whose changes a command uploads.
bool is_captured_table(std::string_view table) noexcept;

// One changed row of the set, in the order of the command's first change of it.
struct ChangedRow {
  std::string table;
  std::string key;
  bool created = false;                     // first change: the insert
  std::optional<std::int64_t> old_version;  // before the first change; none when created
};

// Creates the triggers on the connection of `tx` when missing or made for an
// older schema, then turns the capture on with an empty set: one statement
// when the triggers are current. `tx` is the command's open write
// transaction (SQLite); on any other back end nothing happens. Throws
// db::Error.
void start(persistence::db::Executor& tx);

// The set (still held by the connection, for the snapshot reads that join
// it, until `clear`). The capture stays on until `clear`: what is written
// meanwhile (the outbox rows) is no captured table. Throws db::Error.
std::vector<ChangedRow> finish(persistence::db::Executor& tx);
// Empties the set and turns the capture off, before the commit. Throws
// db::Error.
void clear(persistence::db::Executor& tx);

// The text `make` builds from the schema for `name` (a snapshot statement),
// built once per connection and kept while the database's schema stays the
// one the last `start` found on it (a migration makes it build again). On a
// connection that is not SQLite's, or one `start` never ran on, `make` runs
// each time. Throws what `make` throws.
std::optional<std::string> schema_text(persistence::db::Executor& tx, const std::string& name,
                                       const std::function<std::optional<std::string>()>& make);

// The statement reading the rows of `table` that are in the set: columns
// fv_key (the key) and json_data (the snapshot, as snapshot.hpp builds it);
// nothing when the table has no columns. Kept as schema_text. Throws
// db::Error.
std::optional<std::string> changed_rows_select(persistence::db::Executor& tx,
                                               std::string_view table);
// The same rows of every table of `tables` in one statement, each with its
// table's name as fv_table (the tables without columns left out); nothing
// when none has columns. Kept as schema_text, for that list of tables.
// Throws db::Error.
std::optional<std::string> changed_rows_of_tables(persistence::db::Executor& tx,
                                                  const std::vector<std::string>& tables);

}  // namespace ferrovane::desktop::sync::change_capture
