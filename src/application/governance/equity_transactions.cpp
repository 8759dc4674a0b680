/*
 * Takes equity transactions from draft to posted or cancelled, each use case checking its
 * permission before it opens a transaction. Writes share one pattern: read or build the row, check
 * it, store it, add the audit row through the same transaction, then commit. Approval and
 * cancellation both go through move, which runs the live and holding checks only when the target
 * is Posted. Nothing is kept between calls, so every decision rests on rows read in the current
 * transaction. A throw before the commit leaves that step unreached.
 */
#include "application/governance/equity_transactions.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/governance/holdings.hpp"
#include "domain/governance/rules.hpp"
#include "domain/shared/record_limits.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::equity_transactions {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::errors::GovernanceError;
using domain::shared::Decimal;
using domain::shared::Uuid;

// Built through the record type, so audit rows carry the same fields that callers are given.
nlohmann::json equity_transaction_state(const dg::EquityTransaction& t) {
  return records::to_value(rg::to_record(t));
}

// The holders' shares are what the giving holder's posted transactions of
// the class leave it.
void check_giving_holder(const GovernanceServices& s, persistence::db::Executor& tx,
                         const Uuid& tenant_id, const dg::EquityTransaction& t) {
  // A transaction without a giving holder takes shares from nobody, so there is no balance to
  // compare. One that is no longer a draft is left to set_status.
  if (t.status != dg::EquityTransactionStatus::Draft || !t.from_holder_id) return;
  // The draft being approved is not posted yet, so it does not count against itself. If a holder
  // has 100 shares and two drafts give away 60 each, the first sees 100 and passes; the second
  // then sees 40 and is refused.
  const auto posted =
      s.equity_transactions.posted_of_holder(tx, tenant_id, *t.from_holder_id, t.share_class_id);
  // Fed only with rows of this holder and class, so no other pair's balance can be read from it.
  const dg::EquityHoldings holdings({}, posted);
  const Decimal held = holdings.balance(*t.from_holder_id, t.share_class_id);
  // Giving away the whole holding is allowed: 100 held against 100 passes, 100 against 101 throws.
  if (held < t.shares)
    throw GovernanceError(
        GovernanceError::Variant::Validation,
        domain::shared::limits::taken_refusal(domain::shared::limits::kSharesWithinHolding,
                                              Decimal::to_text(held), Decimal::to_text(t.shares)));
}

// A posting moves shares of a live class between live holders: a draft keeps
// neither from its delete, and one deleted meanwhile is not posted to (its
// lookup refuses it as not found).
void check_named_live(const GovernanceServices& s, persistence::db::Executor& tx,
                      const Uuid& tenant_id, const dg::EquityTransaction& t) {
  if (t.status != dg::EquityTransactionStatus::Draft) return;
  // Called only for its throw; the row found is not used.
  s.share_classes.find_by_id(tx, tenant_id, t.share_class_id);
  for (const auto& holder : {t.from_holder_id, t.to_holder_id})
    if (holder) s.holders.find_by_id(tx, tenant_id, *holder);
}

// Shared by approve and cancel, which must have checked the permission already, as nothing here
// does. The action is only the name written to the audit row.
rg::EquityTransactionRecord move(const GovernanceServices& s, const Uuid& tenant_id,
                                 const Uuid& user_id, const Uuid& id, std::int64_t version,
                                 dg::EquityTransactionStatus status, std::string_view action) {
  // A write transaction from the start, so the checks and the status change belong to one unit.
  // Checking in a separate transaction would let another posting spend the same shares in between.
  auto tx = steps::begin(s);
  const auto stored = s.equity_transactions.find_by_id(tx, tenant_id, id);
  if (status == dg::EquityTransactionStatus::Posted) {
    // Runs before the holding check, so a deleted class or holder is reported as not found rather
    // than as a shortage of shares.
    check_named_live(s, tx, tenant_id, stored);
    check_giving_holder(s, tx, tenant_id, stored);
  }
  // Passes on the version the caller sent, not the one just read, so that a row changed since the
  // caller saw it can be told apart.
  const auto moved = s.equity_transactions.set_status(tx, tenant_id, id, status, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(action), "equity_transaction", id,
               equity_transaction_state(stored), equity_transaction_state(moved));
  steps::commit(tx);
  return rg::to_record(moved);
}

}  // namespace

std::string list_text(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kList);
  auto tx = steps::begin_read(s);
  records::TextWriter w;
  // The rows are written into w while the transaction is open; the text is taken out only after
  // the commit succeeds.
  s.equity_transactions.stream_listed(tx, tenant_id, &w, nullptr);
  steps::commit(tx);
  return w.take();
}

rg::EquityTransactionRecord get(const GovernanceServices& s, const Uuid& tenant_id,
                                const Uuid& id) {
  steps::require(s, kRead);
  auto tx = steps::begin_read(s);
  const auto t = s.equity_transactions.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(t);
}

rg::EquityTransactionRecord create(const GovernanceServices& s, const Uuid& tenant_id,
                                   const Uuid& user_id,
                                   const rg::CreateEquityTransactionRequest& req) {
  steps::require(s, kCreate);
  // Read once, so created_at and updated_at of a new row are identical.
  const auto now = s.clock.now();
  // Status and version are not assigned below, so a new row starts with the type's own defaults.
  dg::EquityTransaction t;
  t.tx_type = dg::equity_transaction::parse_tx_type(req.tx_type);
  t.id = s.ids.new_v7();
  t.tenant_id = tenant_id;
  t.tx_date = req.tx_date;
  t.share_class_id = req.share_class_id;
  t.from_holder_id = req.from_holder_id;
  t.to_holder_id = req.to_holder_id;
  t.shares = req.shares;
  t.notes = req.notes;
  t.created_by = user_id;
  t.created_at = now;
  t.updated_at = now;
  // Validated before begin, so a broken rule never opens a write transaction.
  steps::rule([&] { dg::equity_transaction::validate(t); });

  auto tx = steps::begin(s);
  const auto stored = s.equity_transactions.create(tx, t);
  steps::audit(s, tx, tenant_id, user_id, std::string(kCreate), "equity_transaction", stored.id,
               std::nullopt, equity_transaction_state(stored));
  steps::commit(tx);
  // The answer and the audit row both come from the row the repository returned, not from t.
  return rg::to_record(stored);
}

rg::EquityTransactionRecord update(const GovernanceServices& s, const Uuid& tenant_id,
                                   const Uuid& user_id,
                                   const rg::UpdateEquityTransactionRequest& req) {
  steps::require(s, kUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.equity_transactions.find_by_id(tx, tenant_id, req.id);
  // Tested on the row read inside this transaction, before any request field is applied.
  if (stored.status != dg::EquityTransactionStatus::Draft)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("only draft equity transactions can be edited"));
  // Starting from the stored row keeps what a request cannot change here, such as the id, tenant,
  // status and creator.
  dg::EquityTransaction t = stored;
  t.tx_type = dg::equity_transaction::parse_tx_type(req.tx_type);
  t.tx_date = req.tx_date;
  t.share_class_id = req.share_class_id;
  t.from_holder_id = req.from_holder_id;
  t.to_holder_id = req.to_holder_id;
  t.shares = req.shares;
  t.notes = req.notes;
  // Replaces the version copied from the stored row. Keeping the copy would hide an edit made
  // after the caller last read the transaction.
  t.version = req.version;
  steps::rule([&] { dg::equity_transaction::validate(t); });
  const auto updated = s.equity_transactions.update(tx, t);
  steps::audit(s, tx, tenant_id, user_id, std::string(kUpdate), "equity_transaction", updated.id,
               equity_transaction_state(stored), equity_transaction_state(updated));
  steps::commit(tx);
  return rg::to_record(updated);
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kDelete);
  auto tx = steps::begin(s);
  // Read before the delete, because the audit row needs the full state as it was; it also supplies
  // the not found refusal.
  const auto stored = s.equity_transactions.find_by_id(tx, tenant_id, id);
  s.equity_transactions.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kDelete), "equity_transaction", id,
               equity_transaction_state(stored), std::nullopt);
  steps::commit(tx);
}

rg::EquityTransactionRecord approve(const GovernanceServices& s, const Uuid& tenant_id,
                                    const Uuid& user_id,
                                    const rg::ApproveEquityTransactionRequest& req) {
  steps::require(s, kApprove);
  return move(s, tenant_id, user_id, req.id, req.version, dg::EquityTransactionStatus::Posted,
              kApprove);
}

// Skips the live and holding checks, so a draft can be cancelled even when its holder or class is
// gone or the shares are no longer there.
rg::EquityTransactionRecord cancel(const GovernanceServices& s, const Uuid& tenant_id,
                                   const Uuid& user_id,
                                   const rg::CancelEquityTransactionRequest& req) {
  steps::require(s, kUpdate);
  return move(s, tenant_id, user_id, req.id, req.version, dg::EquityTransactionStatus::Cancelled,
              kCancelAction);
}

}  // namespace ferrovane::application::governance::equity_transactions
