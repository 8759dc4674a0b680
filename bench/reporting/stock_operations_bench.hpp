// The stock, logistics, returns, staff, investor and customer-programme
// reports of the reporting benchmark (reporting_bench.cpp runs them).
#pragma once

#include <filesystem>
#include <string>

#include "persistence/db/pool.hpp"

namespace ferrovane::bench::reporting {

// A year and a half more of business on the reports workspace: 2,000
// products at two branches, 1,000,000 stock ledger rows over 2024 and 2025
// with their snapshots, 250,000 sales orders with 1,000,000 lines, 50,000
// quotations, 200,000 deliveries by 50 drivers, 5,000 transfers, 500 stock
// takes, returns and damage cases, two years of payroll for 200 employees,
// 5,000 investments and 200,000 points entries. Set-based statements.
void seed_stock_operations(persistence::db::Pool& pool);

// Every report of the set for a day, a month and a year through the engine
// against the bare statements it runs (and the reads and the run record any
// report run makes), medians of interleaved rounds, with the plan of each
// report's statements. `codes`: a comma-separated choice (empty: every one).
void stock_operations_figures(const std::filesystem::path& db_path, const std::string& codes = {});

// What a list's rows cost between its statements and the reply, per code
// and range, medians of rounds on one thread: the statements as fetched rows
// and as stepped rows read where they lie, the executor (statements and
// cells), the reply's text written from the shaped content, and freeing that
// content; each also per 10,000 rows.
void stock_reply_figures(const std::filesystem::path& db_path, const std::string& codes = {});

// What the desktop's kept month sums of the ledger add to a ledger write:
// 2,000 entries of one month inserted with their triggers and without.
void stock_ledger_write_figures(const std::filesystem::path& db_path);

}  // namespace ferrovane::bench::reporting
