// The investment_ledger_entries table, on the handle each operation is
// given. Failures are GovernanceError: Validation for a zero amount or an
// unreadable date, Repository with the database text otherwise.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "domain/governance/ledger.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"
#include "records/governance/plan_records.hpp"

namespace ferrovane::persistence::governance {

domain::governance::InvestmentLedgerEntry ledger_entry_from_row(const db::Row& row);

// The statement of InvestmentLedgerRepository::last_accrual_end ($1 tenant,
// $2 investment, $3 the plan or pool period the accruals name).
std::string_view last_accrual_end_sql();
// The statement of InvestmentLedgerRepository::plan_accrual_states for
// `plans` plan ids ($1 tenant, $2 onwards the plans).
std::string plan_accrual_states_sql(std::size_t plans);

// A live plan as the accrual run checks it before writing its periods: its
// version and status, its investment's status (none when the investment is
// gone), and last_accrual_end of its investment and itself.
struct PlanAccrualState {
  domain::shared::Uuid id;
  std::int64_t version = 0;
  std::string status;
  std::optional<std::string> investment_status;
  std::optional<std::string> last_accrual_end;
};

class InvestmentLedgerRepository {
 public:
  explicit InvestmentLedgerRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The amount (as stored) must not be zero; the dates "%Y-%m-%d". Returns
  // the entry as stored (its dates and amount in their stored forms).
  domain::governance::InvestmentLedgerEntry create(
      db::Executor& tx, domain::governance::InvestmentLedgerEntry entry) const;
  // Entries as create makes them, checked first, all of them, then written in
  // few multi-row statements, in the order given. Returns them as stored.
  std::vector<domain::governance::InvestmentLedgerEntry> create_all(
      db::Executor& tx, std::vector<domain::governance::InvestmentLedgerEntry> entries) const;
  // The live entries of the investment.
  std::vector<domain::governance::InvestmentLedgerEntry> list_by_investment(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& investment_id) const;
  // The live accrual entries that name `reference_id` (a plan, or a pool
  // period), by period start.
  std::vector<domain::governance::InvestmentLedgerEntry> live_accruals(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& reference_id) const;
  // The outstanding balance of the investment's live entries, read from
  // their types and amounts alone and summed exactly here (a payout's check
  // needs no more of them).
  domain::shared::Decimal outstanding_balance(db::Executor& tx,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& investment_id) const;
  // The latest period end among the live accruals of the investment that
  // name `reference_id` (a plan).
  std::optional<std::string> last_accrual_end(db::Executor& tx,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& investment_id,
                                              const domain::shared::Uuid& reference_id) const;
  // PlanAccrualState of each live plan among `plan_ids`, in no order (a plan
  // deleted or not there has none), read in few statements.
  std::vector<PlanAccrualState> plan_accrual_states(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::vector<domain::shared::Uuid>& plan_ids) const;
  // Whether `id` is the id of one of the tenant's plans, pools or pool
  // periods (deleted ones too): the ids the accrual run's entries name.
  bool names_plan_or_pool(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                          const domain::shared::Uuid& id) const;
  // The live entry; InvestmentLedgerEntryNotFound otherwise.
  domain::governance::InvestmentLedgerEntry find_by_id(db::Executor& tx,
                                                       const domain::shared::Uuid& tenant_id,
                                                       const domain::shared::Uuid& id) const;
  // The entry's business fields rewritten (its investment, author and
  // creation kept), its version the expected one: Conflict "version mismatch"
  // when the stored one differs. Returns the entry as stored.
  domain::governance::InvestmentLedgerEntry update(
      db::Executor& tx, domain::governance::InvestmentLedgerEntry entry) const;
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;
  // The tenant's ledger in date order (then creation), each live entry as its
  // display line with the running balance of its investor, handed to `line`
  // one at a time. `count` first receives the number of lines.
  void list_with_names(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::function<void(std::size_t)>& count,
      const std::function<void(const records::governance::InvestmentLedgerLine&)>& line) const;

 private:
  const domain::shared::Clock& clock_;
};

// The display text of a ledger line: the payout's transaction number, the
// accrual's plan and month ("Growth · Mar 2026"), "Principal Received", or
// the entry's reference ("manual:8f14e45f").
std::string ledger_reference(std::string_view entry_type, const std::string& entry_date,
                             const std::optional<std::string>& period_end,
                             const std::optional<std::string>& plan_name,
                             const std::optional<std::string>& tx_number,
                             const std::optional<std::string>& reference_type,
                             const std::optional<domain::shared::Uuid>& reference_id);

}  // namespace ferrovane::persistence::governance
