// The investment_ledger_entries table, on the handle each operation is
// given. Failures are GovernanceError: Validation for a zero amount or an
// unreadable date, Repository with the database text otherwise.
#pragma once

#include <vector>

#include "domain/governance/ledger.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

domain::governance::InvestmentLedgerEntry ledger_entry_from_row(const db::Row& row);

class InvestmentLedgerRepository {
 public:
  // The amount (as stored) must not be zero; the dates "%Y-%m-%d". Returns
  // the entry as stored (its dates and amount in their stored forms).
  domain::governance::InvestmentLedgerEntry create(
      db::Executor& tx, domain::governance::InvestmentLedgerEntry entry) const;
  // The live entries of the investment.
  std::vector<domain::governance::InvestmentLedgerEntry> list_by_investment(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& investment_id) const;
};

}  // namespace ferrovane::persistence::governance
