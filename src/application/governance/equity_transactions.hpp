// The equity transaction use cases: the drafts (list, get, create, update,
// delete) and their approval and cancellation. Each checks its permission
// first and works in one transaction with its audit row (resource type
// "equity_transaction").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::application::governance::equity_transactions {

inline constexpr std::string_view kList = "equity_transaction:list";
inline constexpr std::string_view kRead = "equity_transaction:read";
inline constexpr std::string_view kCreate = "equity_transaction:create";
inline constexpr std::string_view kUpdate = "equity_transaction:update";
inline constexpr std::string_view kDelete = domain::foundation::kEquityTransactionDelete;
inline constexpr std::string_view kApprove = domain::foundation::kEquityTransactionApprove;
// Only the audit action: cancelling is granted by kUpdate.
inline constexpr std::string_view kCancelAction = "equity_transaction:cancel";

// Newest date first, every status: the text of the array of their records,
// written as the rows are stepped.
std::string list_text(const GovernanceServices& s, const domain::shared::Uuid& tenant_id);
records::governance::EquityTransactionRecord get(const GovernanceServices& s,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const domain::shared::Uuid& id);
// A draft, version 0, created by the acting user.
records::governance::EquityTransactionRecord create(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::CreateEquityTransactionRequest& req);
// Drafts only ("only draft equity transactions can be edited").
records::governance::EquityTransactionRecord update(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::UpdateEquityTransactionRequest& req);
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);
// Posts the transaction (its number drawn on the first posting). A transfer
// or buyback needs the giving holder to hold at least its shares of the
// class in posted transactions: Validation otherwise, nothing written.
records::governance::EquityTransactionRecord approve(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::ApproveEquityTransactionRequest& req);
records::governance::EquityTransactionRecord cancel(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::CancelEquityTransactionRequest& req);

}  // namespace ferrovane::application::governance::equity_transactions
