// The cap table: who holds the business's shares, computed from the posted
// equity transactions on every call (nothing of it is stored), and its
// export. Both need "investor:list" and read in one read transaction.
#pragma once

#include "application/governance/governance_services.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::application::governance::cap_table {

records::governance::CapTableOverview overview(const GovernanceServices& s,
                                               const domain::shared::Uuid& tenant_id);
records::governance::CapTableExport export_table(const GovernanceServices& s,
                                                 const domain::shared::Uuid& tenant_id);

}  // namespace ferrovane::application::governance::cap_table
