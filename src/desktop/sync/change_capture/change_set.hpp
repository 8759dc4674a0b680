// The change set of one command: every row of a synchronised table that the
// command inserted, updated or deleted, whoever wrote it (the use case, a
// repository, a database trigger), recorded by the database itself.
//
// The set is the connection's row change log (persistence/db/row_change_log.hpp),
// which the engine's pre-update hook fills: it watches every captured table,
// the synchronised tables of the one list
// (persistence/local/sync_outbox/synced_tables.hpp) except the pull-only ones
// and those kept local on purpose (kLocalOnlyTables). The list of their
// key and version columns is read the first time a command writes on the
// connection, and again whenever the database's schema has changed since (a
// migration added a table).
//
// The log records only between `start` and `clear`, both inside a command's
// write transaction (desktop/commands/command_write.hpp). A pull, a recovery
// replay, a reconcile or a migration never starts it, so their writes are
// never recorded: there is nothing to suppress. What a failed statement, a
// rolled-back savepoint or a rolled-back transaction changed leaves the log
// with it, so the set holds exactly the changes the commit keeps. (Kept in
// memory rather than by triggers: a trigger on a table makes every write to
// it keep a statement journal, and adds an insert to each write.)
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row_change_log.hpp"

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
  // The row as its changes left it, when the log kept it: its values (as
  // stored, a JSON column's text as written) named by `stored_names`, in
  // ascending order of the names. Valid until `clear`.
  const persistence::db::RowChangeLog::Entry* stored = nullptr;
  const std::vector<std::string>* stored_names = nullptr;
  // A row changed, not made: its columns naming a record kept from its
  // delete while in use (in_use_names), those its counting for it reads
  // (in_use_counts: its kind, its state) and its deletion time as they were
  // before the command's first change, as text (none for NULL), named by
  // `before_names`. Valid until `clear`; null when none were kept.
  const std::vector<std::optional<std::string>>* before = nullptr;
  const std::vector<std::string>* before_names = nullptr;
};

// How a row of a table names a record kept from its delete while in use
// (domain::shared::lifecycle::InUse): by one of the server's keys, or as a
// row its declaration counts (a customer's sales orders and transactions,
// of its kind and, where the declaration names states, in one of them).
struct InUseName {
  const domain::shared::lifecycle::InUse* rule;
  std::string_view column;
  std::string_view kind_column = {};
  std::string_view kind = {};
  std::string_view state_column = {};
  std::span<const std::string_view> states = {};
};
// Every such name of the table's rows; a column a key names the record by
// is named once, by the key, whatever the row. Built once for every table
// (the capture asks per table written); the list lives as long as the
// program.
const std::vector<InUseName>& in_use_names(std::string_view table);
// The rows of the table a declaration counts by more than their naming the
// record (its kind, its states: a driver's deliveries on their way), keyed
// columns among them: a changed row that goes on naming a record this
// device holds deleted and comes to count for it (a delivery planned) is
// judged as a new row naming it is. Built once for every table, as
// in_use_names is.
const std::vector<InUseName>& in_use_counts(std::string_view table);

// Reads the captured tables' columns when the connection of `tx` has not
// watched them at the current schema, then starts the log with an empty
// set: one statement (the schema's version) when they are current. `tx` is
// the command's open write transaction (SQLite); on any other back end
// nothing happens. Throws db::Error.
void start(persistence::db::Executor& tx);

// The set, in the order of first changes. The capture stays on until
// `clear`: what is written meanwhile (the outbox rows) is no captured table.
// Throws db::Error, also when a captured table's columns changed while the
// command ran (its keys cannot be read).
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

// The keys of `table`'s rows among `rows`, as a JSON array: what the
// statements below take for each table. With `leave_out`, the rows at the
// indexes it answers true for are not listed.
std::string keys_json(const std::vector<ChangedRow>& rows, std::string_view table,
                      const std::function<bool(std::size_t)>& leave_out = {});

// The statement reading the rows of `table` whose keys it is given as $1
// (keys_json): columns fv_key (the key) and json_data (the snapshot, as
// snapshot.hpp builds it); nothing when the table has no columns. Kept as
// schema_text. Throws db::Error.
std::optional<std::string> changed_rows_select(persistence::db::Executor& tx,
                                               std::string_view table);
// The columns of `table` its snapshot holds (snapshot.hpp), in order, as a
// list of lines "J<name>" for a JSON column and "T<name>" for any other;
// nothing when the table has no columns or a name is not printable ASCII
// without a quote or a backslash. Kept as schema_text. Throws db::Error.
std::optional<std::string> stored_columns_text(persistence::db::Executor& tx,
                                               std::string_view table);

// The rows of every table of `tables` whose keys it is given (the n-th
// table's as $n, keys_json) with their columns as stored, in one statement:
// fv_table, fv_key, then the table's columns in the order of
// stored_columns_text (a JSON column read through json()), the rest of the
// widest table's width NULL. Tables without such a list are left out;
// nothing when none has one. Kept as schema_text. Throws db::Error.
std::optional<std::string> stored_rows_of_tables(persistence::db::Executor& tx,
                                                 const std::vector<std::string>& tables);

}  // namespace ferrovane::desktop::sync::change_capture
