#pragma once
// What the kept tables (one file each in this folder, started by
// create_desktop_indexes) share: finding what SQLite keeps of a table,
// index or trigger, making a kept table afresh in one transaction when it
// is not complete, their triggers' statements, the sources several of them
// are made from, and the build in chunks. Internal to the kept tables.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "migrations/local/desktop_indexes.hpp"
#include "persistence/catalog/profile_unit_ids.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/value.hpp"
#include "persistence/inventory/ledger_queries.hpp"
#include "persistence/reporting/party_statement.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/reporting/stock_reports.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "persistence/trading/order_search.hpp"
#include "persistence/trading/party_balances.hpp"
#include "persistence/trading/sales_order_queries.hpp"
#include "persistence/trading/sales_order_repository.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

bool exists(persistence::db::Executor& db, std::string_view type, std::string_view name);

// Runs `work` in one transaction on `db`: a new one on a pool or a
// connection, a part joined to it inside a transaction.
template <class Work>
void atomically(persistence::db::Executor& db, Work&& work) {
  namespace pdb = persistence::db;
  if (auto* pool = dynamic_cast<pdb::Pool*>(&db)) {
    auto tx = pool->begin();
    work(tx);
    tx.commit();
  } else if (auto* outer = dynamic_cast<pdb::Transaction*>(&db)) {
    auto tx = pdb::Transaction::join(*outer);
    work(tx);
    tx.commit();
  } else if (auto* conn = dynamic_cast<pdb::Connection*>(&db)) {
    pdb::Transaction tx(*conn, pdb::TransactionMode::Immediate);
    work(tx);
    tx.commit();
  } else {
    work(db);
  }
}

// Every kept table of this folder (the product search index, and the
// others) is started the same way: none is made while one of its source tables is missing (a
// schema of a partial list of migrations); one that is there and complete
// (its tables, indexes and triggers as this build writes them: SQLite keeps
// each one's statement as it was written, so an earlier form is told apart
// by its text) is left as it is; any other is made afresh by one script, its
// triggers last, in one transaction, so that no write falls between its
// fill and its triggers.

// Whether every one of `tables` exists.

// Whether every one of `tables` exists.
bool tables_exist(persistence::db::Executor& db, std::span<const std::string_view> tables);

// A kept table left as it is while `complete(db)` holds, else made afresh by
// the script `build()` returns.
template <class Complete, class Build>
void keep_complete(persistence::db::Executor& db, Complete complete, Build build) {
  if (complete(db)) return;
  atomically(db, [&](persistence::db::Executor& tx) {
    // Checked again under the write lock: another start may have made it.
    if (!complete(tx)) tx.run_script(build());
  });
}

// The same for a kept table made from `tables`: nothing while one of them is
// missing.
template <class Complete, class Build>
void keep(persistence::db::Executor& db, std::span<const std::string_view> tables,
          Complete complete, Build build) {
  if (tables_exist(db, tables)) keep_complete(db, complete, build);
}

// The statement SQLite keeps for table, index or trigger `name`, if any.
std::optional<std::string> stored_sql(persistence::db::Executor& db, std::string_view type,
                                      std::string_view name);

// Whether `name` is there as `create` makes it.
bool as_written(persistence::db::Executor& db, std::string_view type, std::string_view name,
                std::string_view create);

// A kept table's triggers, each as its name and the statement that makes it.
using Triggers = std::vector<std::pair<std::string, std::string>>;

// Adds the trigger `name` on `table`: `event` (its time and statement), run
// when `when` holds (empty, or " WHEN ..."), doing `body`.
void add_trigger(Triggers& out, std::string_view name, const std::string& event,
                 const std::string& table, const std::string& when, const std::string& body);

// Whether every trigger is there as written now: one missing, or written by
// an earlier form of its statement, makes its kept figures built afresh.
bool triggers_as_written(persistence::db::Executor& db, const Triggers& triggers);

// Adds to `out` the trigger `name` run after `when` (its event, table and
// condition), doing `body` (its statements, each ending in ";\n").
inline auto after_triggers(Triggers& out) {
  return [&out](std::string_view name, std::string_view when, std::string_view body) {
    out.emplace_back(std::string(name), "CREATE TRIGGER " + std::string(name) + " AFTER " +
                                            std::string(when) + " BEGIN\n" + std::string(body) +
                                            "END");
  };
}

// A build script's lines dropping the triggers named, and making `triggers`.
std::string drop_triggers(std::span<const std::string_view> names);

std::string drop_triggers(const Triggers& triggers);

std::string create_triggers(const Triggers& triggers);

// The tables of a list of sources, in their order.
template <class Source, std::size_t N>
constexpr std::array<std::string_view, N> tables_of(const std::array<Source, N>& sources) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = sources[i].table;
  return out;
}

std::string search_text(std::string_view text, std::string_view row);

std::string order_search_rows(const std::string& where);

std::string build_order_search(bool fill = true);

std::string paid_refresh(const std::string& ids);

std::string build_paid_amounts(bool fill = true);

// The source of the kept figures of the stock ledger (these and the two below).
inline constexpr std::array<std::string_view, 1> kLedgerSources{"inventory_ledger"};

std::string build_ledger_counts(bool fill = true);

std::string stock_month_add(std::string_view row, const std::string& from,
                            const std::string& order = "");

std::string build_stock_month_sums(bool fill = true);

// `text` with every "@." naming row `row` ("new", "old" or a table alias).
std::string of_row(std::string_view text, std::string_view row);

// The ten-thousandths of `amount` when they are exact, else NULL. A number
// (the numeric-affinity columns) with at most four places below 10^11; a
// text (the text columns) of the form [-]digits[.digits], at most eleven
// digits before the point and one to four after it. Anything else is added
// up by the read from the stored text.
std::string ten_thousandths(const std::string& amount);

std::string build_party_balances(bool fill = true);

std::string build_bill_shift();

bool bill_shift_complete(persistence::db::Executor& db);

// The sources of the kept sales-order lines (these, the booked lines below).
inline constexpr std::array<std::string_view, 2> kOrderLineSources{"sales_orders",
                                                                   "sales_order_items"};

void create_bill_shift(persistence::db::Executor& db);

// " WHEN old.c IS NOT new.c OR ..." over `columns`.
std::string any_changed(std::initializer_list<std::string_view> columns);

// Whether a delivery's business day changed (each in its tenant's zone).
std::string day_changed();

// A tenant record's change of zone, and its insert or delete while kept rows
// of it (in `kept`) are there: the moments of its deliveries fall on other
// business days. Making every kept row of a tenant again inside that write
// would hold the write lock for minutes on a large file; the tenant is noted
// in `stale` instead, the reports read its documents, and the next start
// makes the kept table afresh (emptying `stale`).
//
// The note names no conflict clause of its own: a trigger's OR IGNORE gives
// way to the policy of the statement that fired it, and the pull writes a
// tenants row with an upsert, under which a second note of one tenant (its
// old and new id being the same) failed the pull's whole write. Each note
// is written only where there is none.
template <class Trigger>
void zone_stale_triggers(const Trigger& trigger, std::span<const std::string_view> names,
                         std::string_view stale, std::string_view kept) {
  const std::string s(stale);
  const auto note = [&](const std::string& id) {
    return "  INSERT INTO " + s + " (tenant_id) SELECT " + id +
           " WHERE NOT EXISTS (SELECT 1 FROM " + s + " WHERE tenant_id = " + id + ");\n";
  };
  const auto with_rows = [&](const char* row) {
    return " WHEN EXISTS (SELECT 1 FROM " + std::string(kept) + " WHERE tenant_id = " + row +
           ".id)";
  };
  trigger(names[0], "INSERT ON tenants" + with_rows("new"), note("new.id"));
  trigger(names[1],
          "UPDATE OF id, timezone ON tenants WHEN old.id IS NOT new.id OR old.timezone IS NOT "
          "new.timezone",
          note("old.id") + note("new.id"));
  trigger(names[2], "DELETE ON tenants" + with_rows("old"), note("old.id"));
}

// The table of tenants noted by zone_stale_triggers.
std::string stale_table(std::string_view name);

// Whether table `stale` is there as written and notes no tenant.
bool none_stale(persistence::db::Executor& db, std::string_view stale);

std::string build_recognized_sales(bool fill = true);

std::string build_sale_days(bool fill = true);

std::string build_booked_spans(bool fill = true);

std::string order_days_rows(std::string_view where = {});

std::string build_order_days(bool fill = true);

inline constexpr std::array<std::string_view, 1> kOrderDaysSources{
    persistence::reporting::trading::kRecognizedSalesTable};

std::string product_months_rows(std::string_view where = {});

std::string build_product_months(bool fill = true);

std::string booked_line_rows(const std::string& where);

std::string booked_line_drop(const std::string& where);

std::string build_booked_lines(bool fill = true);

std::string build_sales_team(bool fill = true);

std::string sql_literal(std::string_view key);

std::vector<std::string> aside_tables(persistence::db::Executor& db);

void set_aside(persistence::db::Executor& tx, std::string_view table);

// The longest a chunk may hold the write gate for (KeptChunkSize::limit),
// from the begin of its transaction on: a progress handler on its
// connection interrupts whatever statement runs past it, and the chunk is
// taken back whole. The commit runs under it too: the work left for the end
// of a write (the tables settled then) and what the full-text tables write
// at the commit (the order search's segments, and their merges: a chunk of
// 4,000 rows that took 43 ms spent up to 442 ms in its commit at a million
// lines); the pages written to the log are not statements and run whole.
// The limit of the chunk this thread is making, if any: read by the progress
// handler on whichever thread runs a statement. The handler stays on the
// connection once the chunk has handed it back (taking it off then would
// race with its next user), and is inert on every other thread.
struct ThreadChunkLimit {
  std::optional<std::chrono::steady_clock::time_point> until;
  std::optional<std::chrono::steady_clock::time_point> fired;
};

inline thread_local ThreadChunkLimit t_chunk_limit;

int check_chunk_limit(void*);

class ChunkLimit {
 public:
  ChunkLimit(persistence::db::Transaction& tx, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return;
    persistence::db::Connection* conn = &tx.connection();
    if (auto* pooled = dynamic_cast<persistence::db::PooledConnection*>(conn))
      conn = &pooled->raw();
    sqlite_ = dynamic_cast<persistence::db::SqliteConnection*>(conn);
    if (!sqlite_) return;
    t_chunk_limit = {std::chrono::steady_clock::now() + limit, std::nullopt};
    sqlite3_progress_handler(sqlite_->handle(), kSteps, &check_chunk_limit, sqlite_->handle());
  }
  ~ChunkLimit() { lift(); }
  ChunkLimit(const ChunkLimit&) = delete;
  ChunkLimit& operator=(const ChunkLimit&) = delete;

  // Commits `tx` under the limit (see above), then lifts it.
  void commit(persistence::db::Transaction& tx) {
    settled_ = std::chrono::steady_clock::now();
    tx.commit();
    lift();
  }
  // When the chunk's commit began.
  std::chrono::steady_clock::time_point settled() const noexcept { return settled_; }
  // Whether the limit interrupted a statement, and when.
  bool overran() const noexcept { return fired().has_value(); }
  std::optional<std::chrono::steady_clock::time_point> fired() const noexcept {
    return sqlite_ ? t_chunk_limit.fired : fired_;
  }
  // Takes `tx` back after the interruption. The engine takes back the whole
  // transaction of an interrupted write itself: begun again (empty), so
  // that the transaction's own rollback ends it as any other. A commit that
  // failed has ended `tx` already (and handed its connection back).
  void take_back(persistence::db::Transaction& tx) {
    sqlite3* db = sqlite_ ? sqlite_->handle() : nullptr;
    lift();
    if (!tx.active()) return;
    if (db && sqlite3_get_autocommit(db) != 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    tx.rollback();
  }

 private:
  // The engine's steps between two looks at the clock: most take tens of
  // nanoseconds, but one that reads a page the file's cache does not hold
  // waits for the disk, and at 2,000 steps a chunk of the recognised lines
  // was interrupted 350-900 ms into a limit of 250 ms, at 100 steps one of
  // the booked lines 261 ms into a limit of 200 on a busy disk (a look
  // costs about 20 ns).
  static constexpr int kSteps = 10;

  // Off for this thread; what it did is kept.
  void lift() noexcept {
    if (!sqlite_) return;
    fired_ = t_chunk_limit.fired;
    t_chunk_limit = {};
    sqlite_ = nullptr;
  }

  persistence::db::SqliteConnection* sqlite_ = nullptr;
  std::chrono::steady_clock::time_point settled_;
  std::optional<std::chrono::steady_clock::time_point> fired_;
};

// Runs `work` (which commits `tx` through `limit`) and answers true, or
// answers false when `limit` interrupted it: `tx` is then rolled back.
template <class Work>
bool within(persistence::db::Transaction& tx, ChunkLimit& limit, Work&& work) {
  try {
    work();
    return true;
  } catch (const persistence::db::Error&) {
    if (!limit.overran()) throw;
    limit.take_back(tx);
    return false;
  }
}

// Frees up to `rows` rows of the first table set aside, in one write
// transaction on `pool`, dropping it once it is empty: its name, the rows
// deleted, whether it was dropped. None when nothing is set aside.
struct FreedChunk {
  std::string table;
  std::int64_t rows = 0;
  bool dropped = false;
};

FreedChunk free_aside_chunk(persistence::db::Pool& pool, std::int64_t rows,
                            std::chrono::milliseconds limit, KeptChunk& times);

// A range of a build's keys: after the row value `after` and up to `upto`
// (each of one quoted value per key column; none: from the first key, to
// the last).
struct KeyRange {
  std::optional<std::vector<std::string>> after;
  std::optional<std::vector<std::string>> upto;

  // The condition that `columns` (one per key column, compared as one row
  // value) are in the range.
  std::string of(std::initializer_list<std::string_view> columns) const {
    std::string row;
    for (const auto c : columns) row += (row.empty() ? "" : ", ") + std::string(c);
    if (columns.size() > 1) row = "(" + row + ")";
    const auto value = [&](const std::vector<std::string>& v) {
      std::string out;
      for (const auto& x : v) out += (out.empty() ? "" : ", ") + x;
      return v.size() > 1 ? "(" + out + ")" : out;
    };
    std::string out;
    if (after) out = row + " > " + value(*after);
    if (upto) out += (out.empty() ? "" : " AND ") + row + " <= " + value(*upto);
    return out.empty() ? "1 = 1" : out;
  }
  std::string of(std::string_view column) const { return of({column}); }
};

// The key a kept table is made in chunks of: its columns (in the rows the
// statements below give, compared in this order), the statement giving the
// keys in `from` in key order, at most $1 of them, each with the source
// rows it stands for as `lines` (what a chunk works through; a key of none
// counts as one), and the statement counting the keys there are, as `n`,
// for the progress.
struct ChunkKey {
  std::vector<std::string_view> columns;
  std::string (*keys)(const KeyRange& from);
  std::string_view total;
};

// A kept table made in chunks of its key: its name (the first of the tables
// its readers ask for), those tables, its key, whether its tables and
// indexes are as written, the script making it empty, the script making
// only its triggers and notes again, and the script making the rows of
// `range` again (given the keys found in it, `keys`, and their tenants,
// `tenants`, each a list of quoted values, when the key rows have those
// columns: the last key column, and tenant_id). Whatever a kept row adds up
// comes from source rows of the same key: so a chunk that takes its range's
// rows away and makes them again from the documents, in one transaction,
// leaves them right, whatever the triggers did to them before.
// A kept table a chunk makes apart (ChunkedBuild::apart): the chunk's
// statements write its rows into a table of the same name and form in the
// connection's own temporary schema, which an unqualified name finds first;
// then only the rows that differ are written to the kept table: its rows
// the chunk stands for (`own`, given the chunk's tenants, keys and range as
// ChunkedBuild::chunk is) that it did not make as they are, and those it
// made that are not there as made. A kept table made again after an update
// that wrote its triggers differently is mostly right already: its pages,
// each index's among them, are then read, not written again, and the
// triggers of the tables kept from it fire only for rows that changed.
struct ChunkApart {
  std::string_view table;
  // Each a condition an index reads as it is (one statement each: an OR
  // of two may be read as a scan of the table).
  std::vector<std::string> (*own)(const std::string& tenants, const std::string& keys,
                                  const KeyRange& range);
};

struct ChunkedBuild {
  std::string_view build;
  std::vector<std::string_view> tables;
  const ChunkKey& key;
  bool (*shaped)(persistence::db::Executor& db);
  std::string (*empty)();
  std::string (*refill)();
  std::string (*chunk)(const std::string& tenants, const std::string& keys, const KeyRange& range);
  std::vector<ChunkApart> apart;
};

bool recognized_sales_shaped(persistence::db::Executor& db);

std::string refill_recognized_sales();

bool booked_spans_shaped(persistence::db::Executor& db);

std::string refill_booked_spans();

bool sales_team_shaped(persistence::db::Executor& db);

std::string refill_sales_team();

bool paid_amounts_shaped(persistence::db::Executor& db);

std::string refill_paid_amounts();

bool booked_lines_shaped(persistence::db::Executor& db);

std::string refill_booked_lines();

// The parts of `range` over (tenant_id, `column`), each a condition on
// those columns (of the row `row`, "" for none) that an index on them reads
// as one range: one for each tenant the range cuts (`tenant` quoted), and
// one for the whole tenants between them (no `tenant`).
struct TenantPart {
  std::optional<std::string> tenant;
  std::string where;
};

std::vector<TenantPart> tenant_parts(const KeyRange& range, std::string_view column,
                                     std::string_view row = "");

std::vector<std::string> tenant_keyed_rows(std::string_view table, std::string_view between,
                                           std::string_view column, const KeyRange& range);

std::string delete_tenant_keyed(std::string_view table, std::string_view between,
                                std::string_view column, const KeyRange& range);

std::string delete_tenant_products(std::string_view table, std::string_view between,
                                   const KeyRange& range);

bool party_balances_shaped(persistence::db::Executor& db);

std::string refill_party_balances();

std::string party_balances_chunk(const KeyRange& range);

bool order_search_shaped(persistence::db::Executor& db);

std::string refill_order_search();

std::string order_search_chunk(const KeyRange& range);

bool ledger_counts_shaped(persistence::db::Executor& db);

std::string refill_ledger_counts();

std::string ledger_counts_chunk(const KeyRange& range);

bool stock_month_sums_shaped(persistence::db::Executor& db);

std::string refill_stock_month_sums();

const ChunkedBuild& chunked_build(std::string_view name);

bool building(persistence::db::Executor& db, std::string_view build);

void note_building(persistence::db::Executor& db, const ChunkedBuild& b);

void note_built(persistence::db::Executor& db, std::string_view build);

// A kept table built in chunks: at once, as keep does (and one left being
// built in the background made afresh now, its notes taken away), or, in
// the background, made empty and noted when it is not complete.
template <class Complete, class Build>
void keep_chunked(persistence::db::Executor& db, std::span<const std::string_view> tables,
                  Complete complete, Build build, std::string_view name, KeptBuilds builds) {
  if (!tables_exist(db, tables)) return;
  const ChunkedBuild& b = chunked_build(name);
  if (builds == KeptBuilds::at_once) {
    if (complete(db) && !building(db, name)) return;
    atomically(db, [&](persistence::db::Executor& tx) {
      if (complete(tx) && !building(tx, name)) return;
      tx.run_script(build());
      note_built(tx, name);
    });
    return;
  }
  if (complete(db)) return;
  atomically(db, [&](persistence::db::Executor& tx) {
    if (complete(tx)) return;
    if (b.shaped(tx)) {
      tx.run_script(b.refill());
    } else {
      for (const auto table : b.tables) set_aside(tx, table);
      if (b.build == persistence::reporting::trading::kSalesTeamOrdersTable)
        set_aside(tx, persistence::reporting::trading::kSalesTeamPartsTable);
      tx.run_script(b.empty());
    }
    note_building(tx, b);
  });
}

// A table kept from the kept lines by difference (a dependant of theirs):
// as keep_chunked, but at once while the kept lines are empty (made empty
// at this start, with it): made from none, that costs nothing.
template <class Complete, class Build>
void keep_from_lines(persistence::db::Executor& db, Complete complete, Build build,
                     std::string_view name, KeptBuilds builds) {
  if (!tables_exist(db, kOrderDaysSources)) return;
  const bool none = !db.fetch_optional(
      "SELECT 1 AS kept FROM " +
      std::string(persistence::reporting::trading::kRecognizedSalesTable) + " LIMIT 1");
  keep_chunked(db, kOrderDaysSources, complete, build, name, none ? KeptBuilds::at_once : builds);
}

// A kept table's build script, with its rows.
inline auto at_once(std::string (*build)(bool)) {
  return [build] { return build(true); };
}

// The notes a write left for its end, settled (common.cpp).
void settle_left_notes(persistence::db::Executor& db);

// Each kept table started: made, left as it is, or noted to be filled in
// the background (create_desktop_indexes, in this order).
void start_product_search(persistence::db::Executor& db, KeptBuilds builds);
void start_builds(persistence::db::Executor& db, KeptBuilds builds);
void start_set_aside(persistence::db::Executor& db, KeptBuilds builds);
void start_order_search(persistence::db::Executor& db, KeptBuilds builds);
void start_paid_amounts(persistence::db::Executor& db, KeptBuilds builds);
void start_inbound_costs(persistence::db::Executor& db, KeptBuilds builds);
void start_ledger_counts(persistence::db::Executor& db, KeptBuilds builds);
void start_party_balances(persistence::db::Executor& db, KeptBuilds builds);
void start_stock_month_sums(persistence::db::Executor& db, KeptBuilds builds);
void start_bill_shift(persistence::db::Executor& db, KeptBuilds builds);
void start_recognized_sales(persistence::db::Executor& db, KeptBuilds builds);
void start_order_days(persistence::db::Executor& db, KeptBuilds builds);
void start_sale_days(persistence::db::Executor& db, KeptBuilds builds);
void start_product_months(persistence::db::Executor& db, KeptBuilds builds);
void start_booked_lines(persistence::db::Executor& db, KeptBuilds builds);
void start_booked_spans(persistence::db::Executor& db, KeptBuilds builds);
void start_sales_team(persistence::db::Executor& db, KeptBuilds builds);

}  // namespace kept
}  // namespace ferrovane::migrations::local
