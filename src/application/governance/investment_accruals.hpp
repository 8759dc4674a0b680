// The accrual run: every active plan of an active investment, then every
// active pool, brought up to the workspace's business day (a paused or
// ended plan and a closed pool accrue no new period; the periods they
// accrued are read again, as below). Plan periods become accrual entries
// of the ledger; pool periods become stored periods with their member
// allocations, each allocation above zero an accrual entry. It runs when a
// user asks for it (the accrual command), on any device.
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
//
// A period accrued already is read again by every run, whether its plan
// runs, is paused or has ended (while the plan's investment is active), or
// its pool is active or closed: a sale, a return or a cost dated in it may
// reach this device after it was accrued (made on another device that had
// not synced, or dated back on this one), and the investors' share is that
// of the period's whole profit, whichever device holds which sales when it
// runs and whatever became of the plan or pool since. The server refuses
// none of those rows (a sale that happened stands); instead a period whose
// figures now give another amount is accrued again: its entries (for a
// pool, the period and its members' entries) are deleted and written anew
// under the next derived identity of the same plan or pool and start, so
// that every device holding the same rows writes the same rows, and
// devices that do so apart meet as they do for any computed row (the
// server keeps the first, the other adopts it; a device that still holds
// other figures accrues the period again on its next run). What the period
// is accrued on stays as it was: a pool period is split again with its own
// retained percent and members; a plan's period only while the plan's
// terms have not changed since it was accrued (they then may not be those
// it was accrued on, and it is left as it stands). A plan keeps no copy of
// the terms a period was accrued on, so any write of it other than of its
// status alone counts as a change of terms, even one of its name or notes
// (`plan::same_terms`); a pause, a resume or an end, by its own command or
// by an edit that changes nothing else, is no change of terms and keeps
// the time the terms date from (`plan::terms_changed_at`). Only the
// figures a period reads are read again: a plan whose amount reads no
// sales (a rate on the principal, a fixed amount of the company or a
// branch) is never accrued again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/pool_records.hpp"

namespace ferrovane::application::governance::investment_accruals {

inline constexpr std::string_view kAccrualPermission = domain::foundation::kInvestmentLedgerCreate;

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
