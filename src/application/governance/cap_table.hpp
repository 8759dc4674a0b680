// The cap table: who holds the business's shares, computed from the posted
// equity transactions on every call (nothing of it is stored), and its
// export. Both need "investor:list" and read in one read transaction; both
// answer their reply text, the transactions written as their rows are
// stepped (a table of every transaction is never held whole twice).
#pragma once

#include <string>

#include "application/governance/governance_services.hpp"

namespace ferrovane::application::governance::cap_table {

// {"totalEquityIssued", "shareholderCount", "latestValuation", "holders",
// "shareClasses", "equityTransactions"}.
std::string overview_text(const GovernanceServices& s, const domain::shared::Uuid& tenant_id);
// {"generatedAt", "tenantId", "overview"}.
std::string export_text(const GovernanceServices& s, const domain::shared::Uuid& tenant_id);

}  // namespace ferrovane::application::governance::cap_table
