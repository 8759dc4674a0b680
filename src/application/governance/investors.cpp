/*
 * Turns investor requests into domain objects, hands them to the investor repository and answers
 * with records. Reads fetch inside a read transaction, commit, then convert what they fetched.
 * Writes build or load the investor, call the repository, add the audit entry and commit last, so
 * a throw from any earlier step skips the commit. No state is kept here between calls; clock, ids
 * and repositories all arrive in the services argument.
 */
#include "application/governance/investors.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/governance/rules.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::investors {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::errors::GovernanceError;
using domain::shared::Uuid;

// Audit states go through the same record conversion as the replies, so a change to the record's
// shape changes both.
nlohmann::json investor_state(const dg::Investor& investor) {
  return records::to_value(rg::to_record(investor));
}

}  // namespace

std::vector<rg::InvestorRecord> list(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kList);
  auto tx = steps::begin_read(s);
  const auto investors = s.investors.list(tx, tenant_id);
  // The rows are already in memory, so the transaction ends before the conversion loop runs.
  steps::commit(tx);
  std::vector<rg::InvestorRecord> out;
  out.reserve(investors.size());
  for (const auto& investor : investors) out.push_back(rg::to_record(investor));
  return out;
}

rg::InvestorRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, kRead);
  auto tx = steps::begin_read(s);
  const auto investor = s.investors.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(investor);
}

rg::InvestorRecord create(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rg::CreateInvestorRequest& req) {
  steps::require(s, kCreate);
  const auto now = s.clock.now();
  dg::Investor investor;
  investor.id = s.ids.new_v7();
  investor.tenant_id = tenant_id;
  investor.investor_type = dg::investor::parse_type(req.investor_type);
  // Placeholder that is in place while validate runs; the real code is known only from what the
  // repository's create returns. The audit row and the reply therefore use stored, not investor.
  investor.code = "PENDING";
  investor.name = req.name;
  investor.phone = req.phone;
  investor.email = req.email;
  investor.address = req.address;
  investor.notes = req.notes;
  investor.status = dg::InvestorStatus::Active;
  investor.created_at = now;
  investor.updated_at = now;
  // Runs before the write transaction is opened, so a request that breaks a rule never begins one.
  steps::rule([&] { dg::investor::validate(investor); });

  auto tx = steps::begin(s);
  const auto stored = s.investors.create(tx, investor);
  steps::audit(s, tx, tenant_id, user_id, std::string(kCreate), "investor", stored.id, std::nullopt,
               investor_state(stored));
  steps::commit(tx);
  return rg::to_record(stored);
}

rg::InvestorRecord update(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rg::UpdateInvestorRequest& req) {
  steps::require(s, kUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.investors.find_by_id(tx, tenant_id, req.id);
  // An investor that keeps its own code finds itself here, and the id comparison lets it through.
  // If A holds "X1", saving A with "X1" passes, while saving B with "X1" throws before anything is
  // written.
  if (auto holder = s.investors.find_by_code(tx, tenant_id, req.code);
      holder && holder->id != req.id)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("investor code already in use"));
  // Built from empty, not copied from stored: a field that is not assigned below reaches the
  // repository with its default value. A new investor field needs its own line here.
  dg::Investor investor;
  investor.investor_type = dg::investor::parse_type(req.investor_type);
  investor.status = dg::investor::parse_status(req.status);
  investor.id = req.id;
  investor.tenant_id = tenant_id;
  investor.code = req.code;
  investor.name = req.name;
  investor.phone = req.phone;
  investor.email = req.email;
  investor.address = req.address;
  investor.notes = req.notes;
  // The caller's version, not stored.version, so the repository is told which version the edit was
  // based on.
  investor.version = req.version;
  investor.created_at = stored.created_at;
  investor.updated_at = stored.updated_at;
  investor.deleted_at = stored.deleted_at;
  steps::rule([&] { dg::investor::validate(investor); });
  const auto updated = s.investors.update(tx, investor);
  steps::audit(s, tx, tenant_id, user_id, std::string(kUpdate), "investor", updated.id,
               investor_state(stored), investor_state(updated));
  steps::commit(tx);
  return rg::to_record(updated);
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kDelete);
  auto tx = steps::begin(s);
  // Asked in the same transaction as the delete and ahead of it, so a refusal leaves the investor
  // untouched.
  if (s.investors.has_open_investments(tx, tenant_id, id))
    throw GovernanceError(GovernanceError::Variant::InvestorInUse, id.to_string());
  // Read before the delete because the audit row needs the earlier state; the missing after state
  // marks the removal.
  const auto stored = s.investors.find_by_id(tx, tenant_id, id);
  s.investors.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kDelete), "investor", id,
               investor_state(stored), std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::investors
