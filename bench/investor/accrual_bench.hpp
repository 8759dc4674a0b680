// The accrual run of the investor benchmark (accrual_bench.cpp), printed
// after the investment figures.
#pragma once

#include <filesystem>

namespace ferrovane::bench {

// `trading_db`, when not empty: a trading workspace the report benchmark
// seeded and kept (bench_reporting --trading-db), copied and given the
// plans and pools instead of seeding the order lines afresh.
void accrual_summary(const std::filesystem::path& trading_db = {});

// The accrual run of 1,000 plans with another writer beside it: five
// rounds, each on a workspace seeded afresh; the run's goal on their median,
// the other writer's on its longest wait in any of them.
void accrual_plans_summary();

}  // namespace ferrovane::bench
