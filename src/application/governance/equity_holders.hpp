// The equity holder use cases: list, get, create, update and delete. Each
// checks its permission first and works in one transaction with its audit
// row (resource type "equity_holder", the permission code as the action).
#pragma once

#include <string_view>
#include <vector>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::application::governance::equity_holders {

inline constexpr std::string_view kList = "equity_holder:list";
inline constexpr std::string_view kRead = "equity_holder:read";
inline constexpr std::string_view kCreate = "equity_holder:create";
inline constexpr std::string_view kUpdate = "equity_holder:update";
inline constexpr std::string_view kDelete = domain::foundation::kEquityHolderDelete;

// In code order.
std::vector<records::governance::EquityHolderRecord> list(const GovernanceServices& s,
                                                          const domain::shared::Uuid& tenant_id);
records::governance::EquityHolderRecord get(const GovernanceServices& s,
                                            const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& id);
// Active, version 0, the code drawn from the tenant's "equity_holder" numbering.
records::governance::EquityHolderRecord create(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::CreateEquityHolderRequest& req);
records::governance::EquityHolderRecord update(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::UpdateEquityHolderRequest& req);
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

}  // namespace ferrovane::application::governance::equity_holders
