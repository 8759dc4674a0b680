// The share class use cases: list, get, create, update and delete. Each
// checks its permission first and works in one transaction with its audit
// row (resource type "share_class", the permission code as the action).
#pragma once

#include <string_view>
#include <vector>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::application::governance::share_classes {

inline constexpr std::string_view kList = "share_class:list";
inline constexpr std::string_view kRead = "share_class:read";
inline constexpr std::string_view kCreate = "share_class:create";
inline constexpr std::string_view kUpdate = "share_class:update";
inline constexpr std::string_view kDelete = domain::foundation::kShareClassDelete;

std::vector<records::governance::ShareClassRecord> list(const GovernanceServices& s,
                                                        const domain::shared::Uuid& tenant_id);
records::governance::ShareClassRecord get(const GovernanceServices& s,
                                          const domain::shared::Uuid& tenant_id,
                                          const domain::shared::Uuid& id);
// Active, version 0, the code drawn from the tenant's "share_class" numbering.
records::governance::ShareClassRecord create(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::CreateShareClassRequest& req);
// Status exactly "inactive" makes the class inactive, any other text active.
records::governance::ShareClassRecord update(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::UpdateShareClassRequest& req);
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

}  // namespace ferrovane::application::governance::share_classes
