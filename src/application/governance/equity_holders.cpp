/*
 * Lists, reads, creates, changes and removes equity holders for a tenant. Each operation checks
 * its permission before opening a transaction. The changing ones write the row and its audit entry
 * in the same transaction and commit last, so neither is kept without the other. Shareholdings are
 * not taken from the holder row: list computes them from the posted transactions, and remove
 * consults those postings before it deletes.
 */
#include "application/governance/equity_holders.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/governance/holdings.hpp"
#include "domain/governance/rules.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::equity_holders {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
namespace lifecycle = domain::shared::lifecycle;
using domain::errors::GovernanceError;
using domain::shared::Uuid;

// Audit states use the same record form as the replies. No stake is filled in here, so computed
// shareholdings do not enter the audit row.
nlohmann::json holder_state(const dg::EquityHolder& holder) {
  return records::to_value(rg::to_record(holder));
}

}  // namespace

std::vector<rg::EquityHolderRecord> list(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kList);
  auto tx = steps::begin_read(s);
  const auto holders = s.holders.list(tx, tenant_id);
  dg::EquityHoldings holdings;
  // Walked as the rows are stepped: the transactions are never held.
  s.equity_transactions.stream_listed(tx, tenant_id, nullptr,
                                      [&](const dg::EquityPosting& p) { holdings.post(p); });
  // Classes may be added after the postings, as here, but both must be in before finish, which
  // precedes the stake lookups.
  holdings.add_classes(s.share_classes.list(tx, tenant_id));
  steps::commit(tx);
  holdings.finish();
  std::vector<rg::EquityHolderRecord> out;
  out.reserve(holders.size());
  for (const auto& h : holders) {
    auto record = rg::to_record(h);
    // A holder without a stake stays in the list with the share fields as to_record left them,
    // unlike in the cap table, which leaves such holders out.
    if (const auto stake = holdings.stake(h.id)) {
      record.share_class = stake->class_name;
      record.shares_held = stake->shares_held;
      record.equity_percent = stake->equity_percent;
      record.value = stake->value;
    }
    out.push_back(std::move(record));
  }
  return out;
}

rg::EquityHolderRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, kRead);
  auto tx = steps::begin_read(s);
  // A single holder is returned without walking the transactions, so the share fields that list
  // computes are not filled in.
  const auto holder = s.holders.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(holder);
}

rg::EquityHolderRecord create(const GovernanceServices& s, const Uuid& tenant_id,
                              const Uuid& user_id, const rg::CreateEquityHolderRequest& req) {
  steps::require(s, kCreate);
  const auto now = s.clock.now();
  dg::EquityHolder holder;
  holder.id = s.ids.new_v7();
  holder.holder_type = dg::equity_holder::parse_holder_type(req.holder_type);
  holder.tenant_id = tenant_id;
  holder.user_id = req.user_id;
  holder.investor_id = req.investor_id;
  // Each new holder is handed to the repository with this fixed code, not one from the request.
  // The audit entry and the reply use the row that create returns.
  holder.code = "PENDING";
  holder.name = req.name;
  holder.is_cofounder = req.is_cofounder;
  holder.notes = req.notes;
  holder.created_at = now;
  holder.updated_at = now;
  // Runs before the transaction is opened, so a holder that breaks a rule costs no database work.
  steps::rule([&] { dg::equity_holder::validate(holder); });

  auto tx = steps::begin(s);
  const auto stored = s.holders.create(tx, holder);
  steps::audit(s, tx, tenant_id, user_id, std::string(kCreate), "equity_holder", stored.id,
               std::nullopt, holder_state(stored));
  steps::commit(tx);
  return rg::to_record(stored);
}

rg::EquityHolderRecord update(const GovernanceServices& s, const Uuid& tenant_id,
                              const Uuid& user_id, const rg::UpdateEquityHolderRequest& req) {
  steps::require(s, kUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.holders.find_by_id(tx, tenant_id, req.id);
  // Changes go to a copy, because the row as read is needed later as the audit entry's before
  // state. Fields not assigned below, such as created_at, keep their stored values.
  dg::EquityHolder holder = stored;
  holder.status = dg::equity_holder::status_from_text(req.status);
  holder.holder_type = dg::equity_holder::parse_holder_type(req.holder_type);
  holder.code = req.code;
  holder.name = req.name;
  holder.notes = req.notes;
  holder.user_id = req.user_id;
  holder.investor_id = req.investor_id;
  holder.is_cofounder = req.is_cofounder;
  // The caller's version replaces the one just read, so the repository sees which version the edit
  // was based on: with 5 stored and 4 sent, update receives 4.
  holder.version = req.version;
  steps::rule([&] { dg::equity_holder::validate(holder); });
  const auto updated = s.holders.update(tx, holder);
  steps::audit(s, tx, tenant_id, user_id, std::string(kUpdate), "equity_holder", updated.id,
               holder_state(stored), holder_state(updated));
  steps::commit(tx);
  return rg::to_record(updated);
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kDelete);
  auto tx = steps::begin(s);
  const auto stored = s.holders.find_by_id(tx, tenant_id, id);
  // A holder's shares go nowhere when it goes: it must have none left.
  const auto posted = s.equity_transactions.posted_of_holder(tx, tenant_id, id, std::nullopt);
  // The balance is taken from this holder's postings alone, and no classes are needed for it. An
  // issue of 100 with 40 bought back leaves 60 and is refused; with all 100 bought back it is zero
  // and goes on to the next check.
  if (!dg::EquityHoldings({}, posted).balance(id).is_zero())
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string(lifecycle::kHolderHoldsShares));
  // Nor may it go while posted transactions name it, its issues all bought back among them: the
  // register keeps who held shares (and a holder the server has not received yet would take them
  // out of the upload queue with it).
  if (s.equity_transactions.holder_named_by_posted(tx, tenant_id, id))
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string(lifecycle::kHolderNamedByPostings));
  // Receives the caller's version, not the one in the row just read. Both refusals above throw
  // before this point, so a refused removal changes nothing.
  s.holders.soft_delete(tx, tenant_id, id, version);
  // The before state comes from the row read ahead of the deletion, and the missing after state
  // marks the holder as gone.
  steps::audit(s, tx, tenant_id, user_id, std::string(kDelete), "equity_holder", id,
               holder_state(stored), std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::equity_holders
