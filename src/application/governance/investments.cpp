#include "application/governance/investments.hpp"

#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::investments {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::errors::GovernanceError;
using domain::shared::Uuid;

nlohmann::json investment_state(const rg::InvestmentRecord& record) {
  return records::to_value(record);
}

rg::InvestmentRecord change_status(const GovernanceServices& s, const Uuid& tenant_id,
                                   const Uuid& user_id, const rg::InvestmentStatusRequest& req,
                                   dg::InvestmentStatus status, std::string_view action) {
  steps::require(s, kUpdate);
  auto tx = steps::begin(s);
  const auto changed = s.investments.set_status(tx, tenant_id, req.id, status, req.version);
  const auto record = rg::to_record(changed);
  steps::audit(s, tx, tenant_id, user_id, std::string(action), "investment", req.id, std::nullopt,
               investment_state(record));
  steps::commit(tx);
  return record;
}

}  // namespace

std::vector<rg::InvestmentRecord> list(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kList);
  auto tx = steps::begin_read(s);
  const auto investments = s.investments.list(tx, tenant_id);
  steps::commit(tx);
  std::vector<rg::InvestmentRecord> out;
  out.reserve(investments.size());
  for (const auto& i : investments) out.push_back(rg::to_record(i));
  return out;
}

rg::InvestmentRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, kRead);
  auto tx = steps::begin_read(s);
  const auto i = s.investments.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(i);
}

rg::InvestmentRecord create_in_transaction(const GovernanceServices& s,
                                           persistence::db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& user_id,
                                           const rg::CreateInvestmentRequest& req) {
  const auto now = s.clock.now();
  dg::Investment i;
  i.id = s.ids.new_v7();
  i.tenant_id = tenant_id;
  i.investor_id = req.investor_id;
  i.kind = dg::investment::parse_kind(req.investment_kind.value_or(""));
  i.principal_amount = req.principal_amount;
  i.start_date = req.start_date;
  i.end_date = req.end_date;
  i.notes = req.notes;
  i.equity_holder_id = req.equity_holder_id;
  i.share_class_id = req.share_class_id;
  i.shares = req.shares;
  i.created_by = user_id;
  i.created_at = now;
  i.updated_at = now;
  steps::rule([&] { dg::investment::validate(i); });
  const auto record = rg::to_record(s.investments.create(tx, i));
  steps::audit(s, tx, tenant_id, user_id, std::string(kCreate), "investment", record.id,
               std::nullopt, investment_state(record));
  return record;
}

rg::InvestmentRecord create(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rg::CreateInvestmentRequest& req) {
  steps::require(s, kCreate);
  auto tx = steps::begin(s);
  auto record = create_in_transaction(s, tx, tenant_id, user_id, req);
  steps::commit(tx);
  return record;
}

rg::InvestmentRecord update(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rg::UpdateInvestmentRequest& req) {
  steps::require(s, kUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.investments.find_by_id(tx, tenant_id, req.id);
  const auto before = rg::to_record(stored);
  if (stored.status == dg::InvestmentStatus::Closed ||
      stored.status == dg::InvestmentStatus::Cancelled)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("cannot update a closed or cancelled investment"));
  dg::Investment i = stored;
  const bool draft = stored.status == dg::InvestmentStatus::Draft;
  if (draft) {
    i.investor_id = req.investor_id;
    i.kind = dg::investment::parse_kind(req.investment_kind.value_or(""));
    i.principal_amount = req.principal_amount;
    i.start_date = req.start_date;
  }
  i.end_date = req.end_date;
  i.notes = req.notes;
  i.equity_holder_id = req.equity_holder_id;
  i.share_class_id = req.share_class_id;
  i.shares = req.shares;
  i.version = req.version;
  steps::rule([&] { dg::investment::validate(i); });
  auto updated = s.investments.update(tx, i);
  // The investor's name as stored: a draft's new investor is read again.
  updated.investor_name = draft && req.investor_id != stored.investor_id
                              ? s.investments.find_by_id(tx, tenant_id, req.id).investor_name
                              : stored.investor_name;
  const auto record = rg::to_record(updated);
  steps::audit(s, tx, tenant_id, user_id, std::string(kUpdate), "investment", req.id,
               investment_state(before), investment_state(record));
  steps::commit(tx);
  return record;
}

rg::InvestmentRecord close(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const rg::InvestmentStatusRequest& req) {
  return change_status(s, tenant_id, user_id, req, dg::InvestmentStatus::Closed,
                       "investment:close");
}

rg::InvestmentRecord cancel(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rg::InvestmentStatusRequest& req) {
  return change_status(s, tenant_id, user_id, req, dg::InvestmentStatus::Cancelled,
                       "investment:cancel");
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kDelete);
  auto tx = steps::begin(s);
  s.investments.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kDelete), "investment", id, std::nullopt,
               std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::investments
