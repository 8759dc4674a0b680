// A trading workspace for the report benchmarks: two years (2024 and 2025)
// of sales orders with their lines, deliveries, sale rows of the stock
// ledger, payments with their allocations, the sales team, round-off
// charges, returns, purchase orders with their receipts and stock
// snapshots, at two branches. Every row is written by a few set-based
// INSERT ... SELECT statements in one transaction (ids made from row
// numbers, so the rows of one order find each other without a look-up).
//
// Sizes: `order_lines` lines, four to an order; `transactions` payments,
// each allocated to one order; a fiftieth of the orders drafts and a
// fiftieth cancelled; a twentieth of the orders not delivered yet; a line
// of purchase orders for every tenth order line.
//
// The tenant, owner, unit and first branch are bench_support's
// (seed_location must have run); the second branch is kNorthBranch.
#pragma once

#include <cstdint>
#include <string>

#include "persistence/db/pool.hpp"

namespace ferrovane::bench::trading_seed {

inline const std::string kNorthBranch = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819206";

struct Sizes {
  std::int64_t order_lines = 1'000'000;
  std::int64_t transactions = 300'000;
  std::int64_t products = 2'000;
  std::int64_t customers = 5'000;
  std::int64_t suppliers = 200;
  std::int64_t employees = 50;
};

// The id of row `n` of one seeded table (`table` from 1 to 0xffff).
std::string seeded_row_id(int table, std::int64_t n);
// Table numbers of seeded_row_id.
inline constexpr int kProductTable = 3;
inline constexpr int kCustomerTable = 4;
inline constexpr int kSupplierTable = 5;

// Writes the workspace; returns the number of rows written.
std::int64_t seed_trading(persistence::db::Pool& pool, const Sizes& sizes = {});

}  // namespace ferrovane::bench::trading_seed
