// The accrual run: every active plan of an active investment, then every
// active pool, brought up to the workspace's business day. Plan periods become accrual
// entries of the ledger; pool periods become stored periods with their
// member allocations, each allocation above zero an accrual entry.
//
// The figures are read first, in one read transaction (each scope's
// profit-and-loss figures once, day by day over the whole range, summed
// per period). Then the plans and the pools are written a few to a write
// transaction, as many as fit in about 25 ms, so that no transaction holds
// the database's write gate for long and another writer waits at most that
// long. Each plan and pool reads its last accrued period again inside the
// transaction, so that a run repeated or run twice at once writes every
// period once, and so its investments' status: one closed or cancelled
// since the figures were read earns nothing more. A failure ends the run;
// what earlier write transactions wrote stays.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "application/governance/governance_services.hpp"
#include "records/governance/pool_records.hpp"

namespace ferrovane::application::governance::investment_accruals {

inline constexpr std::string_view kAccrualPermission = "investment_ledger:create";

// Runs `unit` with services over a write transaction of its own, committed
// when it returns.
using WriteUnit = std::function<void(const std::function<void(const GovernanceServices&)>&)>;

records::governance::AccrualRunResult run(const GovernanceServices& s,
                                          const domain::shared::Uuid& tenant_id,
                                          const domain::shared::Uuid& user_id,
                                          const WriteUnit& in_own_write);

// What the latest run of this process measured: its write transactions and
// the longest of them (from asking for the write to its commit), and the
// read phase.
struct AccrualRunStats {
  std::size_t writes = 0;
  std::chrono::microseconds longest_write{0};
  std::chrono::microseconds read_phase{0};
};
AccrualRunStats last_run_stats();

}  // namespace ferrovane::application::governance::investment_accruals
