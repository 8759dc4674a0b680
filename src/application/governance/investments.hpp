// The investment use cases: list, get, create, update, close, cancel and
// delete. Each checks its permission first and works in one transaction with
// its audit row (resource type "investment"); closing and cancelling need
// "investment:update" and audit their own action.
#pragma once

#include <string_view>
#include <vector>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/investment_records.hpp"

namespace ferrovane::application::governance::investments {

inline constexpr std::string_view kList = "investment:list";
inline constexpr std::string_view kRead = "investment:read";
inline constexpr std::string_view kCreate = "investment:create";
inline constexpr std::string_view kUpdate = "investment:update";
inline constexpr std::string_view kDelete = domain::foundation::kInvestmentDelete;

// The list's reply text: every record written as its row is read.
std::string list_text(const GovernanceServices& s, const domain::shared::Uuid& tenant_id);
records::governance::InvestmentRecord get(const GovernanceServices& s,
                                          const domain::shared::Uuid& tenant_id,
                                          const domain::shared::Uuid& id);
// A draft with its drawn number, inside the caller's transaction: no
// permission checked, nothing begun or committed.
records::governance::InvestmentRecord create_in_transaction(
    const GovernanceServices& s, persistence::db::Executor& tx,
    const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
    const records::governance::CreateInvestmentRequest& req);
records::governance::InvestmentRecord create(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::CreateInvestmentRequest& req);
// A draft takes every field; an active one its end date, notes and equity
// fields only; closed and cancelled ones are refused. Answers the stored
// investor's name.
records::governance::InvestmentRecord update(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::UpdateInvestmentRequest& req);
records::governance::InvestmentRecord close(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::InvestmentStatusRequest& req);
records::governance::InvestmentRecord cancel(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::InvestmentStatusRequest& req);
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

inline constexpr std::string_view kApprove = domain::foundation::kInvestmentApprove;

// Draft to active, its principal booked in the same transaction: a posted
// money-in transaction from the investor allocated to the investment, a
// principal_in ledger entry naming it and, when holder, class and shares are
// given, a draft equity issue; an audit row for each. In the caller's
// transaction: no permission checked, nothing begun or committed.
records::governance::ActivationOutcome activate_in_transaction(
    const GovernanceServices& s, persistence::db::Executor& tx,
    const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
    const domain::shared::Uuid& id, std::int64_t version);
records::governance::InvestmentRecord activate(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::InvestmentStatusRequest& req);
// Creates and activates an investment in one transaction (both audited as
// their own commands are): "investment:create" and "investment:approve";
// with a plan also "investment_plan:create", the plan made for the new
// investment in the same transaction.
records::governance::ActivationOutcome record(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id, const records::governance::RecordInvestmentRequest& req);
// Pays an active investment's investor out of its outstanding balance: the
// balance read and the payout written in one writing transaction, so two
// payouts can never overdraw it. A payout ledger entry and a posted money-out
// transaction allocated to the investment, an audit row each.
records::governance::PayoutResult payout(const GovernanceServices& s,
                                         const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& user_id,
                                         const records::governance::CreatePayoutRequest& req);

}  // namespace ferrovane::application::governance::investments
