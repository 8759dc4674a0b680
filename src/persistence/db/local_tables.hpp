// The desktop's own tables (kept figures, search indexes), looked for once
// per connection.
#pragma once

#include <array>
#include <string_view>

#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::db {

class SqliteConnection;

// The SQLite connection under `handle` (itself, a pooled connection or a
// transaction on one), or null for any other back end.
SqliteConnection* sqlite_under(Executor& handle);

// Whether the desktop-local table exists (a desktop database that has its
// own indexes and kept figures; never on PostgreSQL). Finding a table walks
// the whole schema, every trigger's text with it, which cost a write more
// than the read it decides. A table found stays: start-up builds and
// rebuilds each in one transaction, never leaving the file without it. So
// the connection remembers a found one among its schema texts (cleared when
// the schema changes); a table not found is looked for again.
// A kept table still being filled in the background (kKeptBuildingTable
// names it) is not ready either: its readers read the documents until the
// last of its rows is made.
bool local_table_ready(Executor& handle, std::string_view table);

// The kept tables being filled in the background after a start made them
// empty (migrations/local/desktop_indexes.hpp): one row per table a reader
// asks for, naming the build that fills it; and one row per build, with how
// far it got (the last key done, keys done of the total, seconds spent).
inline constexpr std::string_view kKeptBuildingTable = "local_kept_building";
inline constexpr std::string_view kKeptBuildsTable = "local_kept_builds";

// The desktop-local tables of work the kept tables' triggers leave for the
// end of the write (the orders whose kept recognised sale lines are to be
// made again, the orders whose kept salesperson rows are to be made again,
// the orders whose kept booked spans are to be made again, then the days
// whose kept sums of open-ended spans are to be added up again,
// persistence/reporting/trading_reports.hpp and pnl.hpp): emptied in this
// order, each where it has rows, just before every commit of the connection
// and after every write statement run outside a transaction
// (SqliteConnection::settle), and the triggers on their deletes do the work,
// once per row, inside the same transaction. The work of the third table
// notes rows in the fourth.
inline constexpr std::array<std::string_view, 4> kSettledAtCommitTables{
    "local_recognized_sales_pending", "local_sales_team_pending", "local_pnl_booked_spans_pending",
    "local_pnl_booked_open_days_pending"};

}  // namespace ferrovane::persistence::db
