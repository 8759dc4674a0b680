// The investment ledger's use cases: the tenant's ledger with each
// investor's running balance, one entry, and the manual entries (audit
// resource type "investment_ledger_entry"). Entries written by activation,
// payouts and accruals are changed or removed only by those writers: the
// manual update and delete refuse them, and a manual entry cannot claim
// their reference types.
#pragma once

#include <functional>
#include <string_view>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/investment_records.hpp"
#include "records/governance/plan_records.hpp"

namespace ferrovane::application::governance::investment_ledger {

inline constexpr std::string_view kLedgerList = "investment_ledger:list";
inline constexpr std::string_view kLedgerRead = "investment_ledger:read";
inline constexpr std::string_view kLedgerCreate = "investment_ledger:create";
inline constexpr std::string_view kLedgerUpdate = "investment_ledger:update";
inline constexpr std::string_view kLedgerDelete = domain::foundation::kInvestmentLedgerDelete;

// The reference types of the entries the system writes itself.
bool system_reference(std::string_view reference_type);

// The lines handed to `line` one at a time, after `count` got their number.
void list(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
          const std::function<void(std::size_t)>& count,
          const std::function<void(const records::governance::InvestmentLedgerLine&)>& line);
records::governance::InvestmentLedgerEntryRecord get(const GovernanceServices& s,
                                                     const domain::shared::Uuid& tenant_id,
                                                     const domain::shared::Uuid& id);
records::governance::InvestmentLedgerEntryRecord create(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::CreateInvestmentLedgerEntryRequest& req);
records::governance::InvestmentLedgerEntryRecord update(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::UpdateInvestmentLedgerEntryRequest& req);
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

}  // namespace ferrovane::application::governance::investment_ledger
