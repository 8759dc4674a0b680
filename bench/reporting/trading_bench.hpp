// The figures of the selling and buying reports over the trading workspace
// (trading_seed.hpp); each runs in the caller's process.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace ferrovane::bench::trading_bench {

// Each report for a day, a month and a year, engine against its floor (the
// run's whole SQL, run_floor.hpp) and against its statements alone, at least
// `rounds` interleaved calls each (more for quick reports; medians); only the
// reports of `only` when it names any; with `stages`, also the executor's own
// time (the same call without the run's steps around it: definition, rights,
// run record, reply) and the whole command on the calling thread; with
// `documents`, the reports run as at the start of a background build of the
// kept tables (a start after an update that writes each one's triggers
// differently, before its first chunk): they read what the program reads
// then, and the notes are taken away afterwards (the tables' rows were kept
// as they are, right for the documents the bench leaves unchanged).
void report_figures(const std::filesystem::path& db_path, int rounds,
                    const std::set<std::string>& only = {}, bool stages = false,
                    bool documents = false);

// The profit and loss of one day through the command, for the whole
// business and for the North branch, on days spread over the workspace's
// two years (at least `rounds` calls each, medians): the days' own documents
// are alike (the main branch's orders, none of North's), only the history
// before them grows, from two weeks to almost two years, so a day's cost must
// stay flat (the slowest day at most 1.5 times the quickest) and under its
// goal of 100 ms. With `sizes`, the last day's figures at this workspace's
// size (its order lines) are kept in that file, in place of an earlier run's
// at the same size, and compared with the other sizes' there by the same
// measure (a bigger workspace has more orders on each day as well).
void pnl_day_figures(const std::filesystem::path& db_path, int rounds,
                     const std::filesystem::path& sizes);

// The write cost of the kept salesperson orders and of the kept recognised
// lines' sums per order and day, and their build times.
void sales_team_write_figures(const std::filesystem::path& db_path);

// The cost of a change of the tenant's zone: the write, and the next start's
// remaking of the kept tables on the new days.
void zone_change_figures(const std::filesystem::path& db_path);

// What each kept table's build costs a start that makes it afresh (after an
// update that changed its statements): one of its triggers dropped, the
// desktop's indexes and kept tables made, rolled back; then all of them at
// once. Goal: the whole build under 20 s.
void kept_build_figures(const std::filesystem::path& db_path);
// The start after an update that writes every table filled in the
// background differently: its time until the program answers, each table's
// fill (its chunks' time and the longest chunk), the whole fill, and the
// wait of a one-row write beside it. Leaves the tables filled.
void kept_background_figures(const std::filesystem::path& db_path);
// What freeing a kept table's pages costs, each way rolled back: row deletes
// a chunk at a time with its indexes in place, each index dropped then the
// table, the table dropped with its indexes; with the file's secure_delete
// as the program opens it and off (FV_BENCH_KEPT_ONLY=table,table).
void kept_drop_figures(const std::filesystem::path& db_path);

// The query plan of every statement each report runs for a year (for a day or
// a month with FV_BENCH_PLAN_RANGE=day or month; the environment must hold
// FV_BENCH_PROFILE=1 before the first pool opens).
void query_plans(const std::filesystem::path& db_path, const std::set<std::string>& only = {});

}  // namespace ferrovane::bench::trading_bench
