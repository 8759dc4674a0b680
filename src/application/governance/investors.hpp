// The investor use cases: list, get, create, update and delete. Each checks
// its permission first and works in one transaction with its audit row
// (resource type "investor", the permission code as the action).
#pragma once

#include <string_view>
#include <vector>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/investor_records.hpp"

namespace ferrovane::application::governance::investors {

inline constexpr std::string_view kList = "investor:list";
inline constexpr std::string_view kRead = "investor:read";
inline constexpr std::string_view kCreate = "investor:create";
inline constexpr std::string_view kUpdate = "investor:update";
inline constexpr std::string_view kDelete = domain::foundation::kInvestorDelete;

std::vector<records::governance::InvestorRecord> list(const GovernanceServices& s,
                                                      const domain::shared::Uuid& tenant_id);
records::governance::InvestorRecord get(const GovernanceServices& s,
                                        const domain::shared::Uuid& tenant_id,
                                        const domain::shared::Uuid& id);
// Active, version 0, the code drawn from the tenant's "investor" numbering.
records::governance::InvestorRecord create(const GovernanceServices& s,
                                           const domain::shared::Uuid& tenant_id,
                                           const domain::shared::Uuid& user_id,
                                           const records::governance::CreateInvestorRequest& req);
// Validation "investor code already in use" when another live investor holds the code.
records::governance::InvestorRecord update(const GovernanceServices& s,
                                           const domain::shared::Uuid& tenant_id,
                                           const domain::shared::Uuid& user_id,
                                           const records::governance::UpdateInvestorRequest& req);
// InvestorInUse while an active investment refers to the investor.
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

}  // namespace ferrovane::application::governance::investors
