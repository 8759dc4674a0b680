/*
 * Takes an investment from its creation through activation and payouts to its closing, and writes
 * the money, ledger, equity and audit rows of each step in one transaction. The two functions
 * ending in _in_transaction do the work without checking permissions or committing; create,
 * activate and record wrap them, and record joins both with an optional plan. Activation gives its
 * rows ids derived from the investment so that repeating it books nothing twice, while each payout
 * gets new ids. Money goes through investment_money and ledger entries through investment_entry,
 * in that order, because the entry refers to the money row.
 */
#include "application/governance/investments.hpp"

#include "application/governance/investment_ledger.hpp"
#include "application/governance/investment_plans.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/governance/ledger.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/error.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/engine/domain_forms.hpp"
#include "records/finance/transaction_records.hpp"
#include "records/governance/equity_records.hpp"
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

// Close and cancel come through here with their own status and audit action, both under the update
// permission. The stored state is not read first, so the audit row holds only the state after the
// change.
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

// The money movement of an investment: posted, from or to its investor,
// allocated in full to it. FinanceError of the money repository arrives as
// GovernanceError with its text.
domain::finance::FinanceTransaction investment_money(
    const GovernanceServices& s, persistence::db::Executor& tx, const dg::Investment& i,
    const Uuid& user_id, domain::finance::TxType direction, const std::string& date,
    const domain::shared::Decimal& amount, domain::shared::TxPaymentMethod method,
    const std::optional<std::string>& notes, const std::string& allocation_notes,
    nlohmann::json& audit_state, const std::optional<Uuid>& transaction_id = std::nullopt,
    const std::optional<Uuid>& allocation_id = std::nullopt) {
  // One clock reading serves the movement and its allocation, so their times agree.
  const auto now = s.clock.now();
  domain::finance::FinanceTransaction t;
  // Activation passes derived ids, so every device writes the same row. A payout passes none and
  // gets a new id, since each payout is a movement of its own.
  t.id = transaction_id ? *transaction_id : s.ids.new_v7();
  t.tenant_id = i.tenant_id;
  t.tx_type = direction;
  t.tx_date = date;
  t.party_type = domain::shared::PartyType::Investor;
  t.party_id = i.investor_id;
  t.amount = amount;
  t.method = method;
  // The party is the investor, while the reference and the allocation both point to the
  // investment.
  t.reference_type = "investment";
  t.reference_id = i.id;
  t.notes = notes;
  t.status = domain::finance::TxStatus::Posted;
  t.created_by = user_id;
  t.created_at = now;
  t.updated_at = now;
  domain::finance::TransactionAllocation a;
  a.id = allocation_id ? *allocation_id : s.ids.new_v7();
  a.tenant_id = i.tenant_id;
  a.transaction_id = t.id;
  a.applies_to_type = "investment";
  a.applies_to_id = i.id;
  a.amount = amount;
  a.notes = allocation_notes;
  a.created_at = now;
  a.updated_at = now;
  try {
    const auto stored = s.money.create(tx, t, {a});
    // Only fills the caller's variable; writing the audit row stays with the caller, who orders it
    // among the others. If the create throws, the variable is left as it was. The allocations
    // handed to the DTO are empty, so this state describes the movement alone.
    audit_state = records::to_value(records::finance::to_dto(stored, {}));
    return stored;
  } catch (const domain::errors::FinanceError& e) {
    // The payload's text is preferred, and the plain message stands in when there is no payload.
    const std::string text = e.payload().empty() ? e.message() : e.payload_text();
    // Validation is the one kind that survives the change of error type; every other finance error
    // becomes Repository.
    throw GovernanceError(e.variant_name() == "Validation" ? GovernanceError::Variant::Validation
                                                           : GovernanceError::Variant::Repository,
                          text);
  }
}

// Prepares an entry tied to its money row but does not store it. Callers still set the notes and,
// where needed, the id or settlement method, and then pass it to the ledger's create.
dg::InvestmentLedgerEntry investment_entry(const GovernanceServices& s, const dg::Investment& i,
                                           const Uuid& user_id, dg::LedgerEntryType type,
                                           const std::string& date,
                                           const domain::shared::Decimal& amount,
                                           const Uuid& transaction_id) {
  const auto now = s.clock.now();
  dg::InvestmentLedgerEntry e;
  e.id = s.ids.new_v7();
  e.tenant_id = i.tenant_id;
  e.investment_id = i.id;
  e.entry_type = type;
  e.entry_date = date;
  e.amount = amount;
  // Names the kind of row reference_id points to, so the money movement behind an entry can be
  // found from the ledger.
  e.reference_type = "financial_transaction";
  e.reference_id = transaction_id;
  e.created_by = user_id;
  e.created_at = now;
  e.updated_at = now;
  return e;
}

// The derived identity of one of the activation's rows
// (persistence/schema/computed_rows.hpp).
persistence::schema::ComputedRowSlot activation_slot(persistence::db::Executor& tx,
                                                     std::string_view table, const Uuid& tenant_id,
                                                     const std::string& purpose) {
  // A database error is turned into a GovernanceError of kind Internal, the error type the rest of
  // the activation reports with.
  try {
    return persistence::schema::computed_row_slot(tx, table, tenant_id, purpose);
  } catch (const persistence::db::Error& e) {
    throw GovernanceError(GovernanceError::Variant::Internal, std::string(e.what()));
  }
}

}  // namespace

std::string list_text(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kList);
  auto tx = steps::begin_read(s);
  records::TextWriter w;
  // The repository writes the rows straight into the text, without a list of records in between.
  // It therefore has to run while the transaction is open; only taking the finished text can wait
  // until after the commit.
  s.investments.write_listed(tx, tenant_id, w);
  steps::commit(tx);
  return w.take();
}

rg::InvestmentRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, kRead);
  auto tx = steps::begin_read(s);
  const auto i = s.investments.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(i);
}

// The part shared by create and record. The caller has checked the permission and owns the
// transaction, and must commit for the investment and its audit row to last. No status is set
// here, so the investment starts with the default of its type.
rg::InvestmentRecord create_in_transaction(const GovernanceServices& s,
                                           persistence::db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& user_id,
                                           const rg::CreateInvestmentRequest& req) {
  const auto now = s.clock.now();
  dg::Investment i;
  i.id = s.ids.new_v7();
  i.tenant_id = tenant_id;
  i.investor_id = req.investor_id;
  // A missing kind is handed on as empty text, leaving parse_kind to decide what that means.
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
  // Runs before the repository is called, so an investment that breaks a rule never gets as far as
  // a write.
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

// Replaces an investment's editable fields, and how many those are depends on the stored status:
// all of them for a draft, fewer later, none once closed or cancelled. Works on a copy of the
// stored investment, so fields not assigned keep their value.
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
  // Activation books the principal with this investor, amount and start date, so past the draft
  // these no longer follow the request. An active investment of 1000 sent with 1500 keeps 1000,
  // without an error, and its ledger entry still matches.
  if (draft) {
    i.investor_id = req.investor_id;
    i.kind = dg::investment::parse_kind(req.investment_kind.value_or(""));
    i.principal_amount = req.principal_amount;
    i.start_date = req.start_date;
  }
  // From here on the fields follow the request in every status that gets this far, and an optional
  // left out is cleared.
  i.end_date = req.end_date;
  i.notes = req.notes;
  i.equity_holder_id = req.equity_holder_id;
  i.share_class_id = req.share_class_id;
  i.shares = req.shares;
  // The caller's version replaces the loaded one, so the repository is given the state the caller
  // actually edited.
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
  // A pool's members share its profit to the whole 100%: a draft a pool
  // names stays until the pool lets it go (deleted before its first sync,
  // its membership would go with it and leave the pool short of its shares),
  // as the server holds it (kInvestment's kept_by).
  if (s.investments.find_by_id(tx, tenant_id, id).status == dg::InvestmentStatus::Draft) {
    // pool_naming answers at most one pool, by its name, so the refusal counts 1 and quotes that
    // name.
    if (const auto pool = s.pools.pool_naming(tx, tenant_id, id))
      throw GovernanceError(
          GovernanceError::Variant::Validation,
          domain::shared::lifecycle::kept_refusal(
              domain::shared::lifecycle::kInvestment.kept_by.front(), 1, "the pool " + *pool));
  }
  s.investments.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kDelete), "investment", id, std::nullopt,
               std::nullopt);
  steps::commit(tx);
}

// Sets the investment active and books what follows from it: the money received, the ledger entry,
// the equity issue where there is one, and the audit rows. The caller has checked the permission
// and commits. Any throw must end the caller's transaction, as the status is changed before the
// bookings. The outcome carries the rows for the answer, including principal rows that were
// already there.
rg::ActivationOutcome activate_in_transaction(const GovernanceServices& s,
                                              persistence::db::Executor& tx, const Uuid& tenant_id,
                                              const Uuid& user_id, const Uuid& id,
                                              std::int64_t version) {
  // Read before the status changes: it names the investor and is the earlier state in the audit
  // row.
  const auto stored = s.investments.find_by_id(tx, tenant_id, id);
  // An activation puts the investor's money to work: a draft keeps him from
  // nothing, and one deleted meanwhile is not invested with (his lookup
  // refuses it as not found).
  s.investors.find_by_id(tx, tenant_id, stored.investor_id);
  // Comes ahead of the bookings, so a refused status change stops everything before money is
  // written. The investment it returns supplies the amounts and dates used below.
  const auto active =
      s.investments.set_status(tx, tenant_id, id, dg::InvestmentStatus::Active, version);

  // The principal is booked once per investment, whichever devices activate
  // it before they have each other's activation: its rows take identities
  // derived from the investment, so a second activation writes the same rows
  // (and its push adopts the server's copies). A principal this device holds
  // already is not booked again.
  namespace cr = persistence::schema;
  // The order is fixed by the derivation: the entry's purpose comes from the investment's id, and
  // the money purpose from the entry's derived id. Transaction, allocation and equity issue share
  // that one purpose and are looked up under their own tables.
  const auto entry_slot =
      activation_slot(tx, "investment_ledger_entries", tenant_id, cr::principal_purpose(id));
  const auto money_purpose = cr::principal_money_purpose(entry_slot.id);
  const auto money_slot = activation_slot(tx, "transactions", tenant_id, money_purpose);
  const auto allocation_slot =
      activation_slot(tx, "transaction_allocations", tenant_id, money_purpose);
  const auto issue_slot = activation_slot(tx, "equity_transactions", tenant_id, money_purpose);

  rg::ActivationOutcome outcome;
  nlohmann::json money_state;
  // A slot marked as written means the row is already here, and each booking asks its own slot.
  // The allocation is the exception: it is created together with the money row, so its slot only
  // supplies the id.
  if (!money_slot.written) {
    investment_money(s, tx, active, user_id, domain::finance::TxType::In, active.start_date,
                     active.principal_amount, domain::shared::TxPaymentMethod::Cash,
                     std::string("Investment principal received on activation"),
                     "Principal allocation", money_state, money_slot.id, allocation_slot.id);
  }
  if (entry_slot.written) {
    // The entry exists already, so it is read and not made, and the outcome is filled just as on a
    // first activation.
    outcome.ledger_entry = rg::to_record(s.ledger.find_by_id(tx, tenant_id, entry_slot.id));
  } else {
    auto entry = investment_entry(s, active, user_id, dg::LedgerEntryType::PrincipalIn,
                                  active.start_date, active.principal_amount, money_slot.id);
    // investment_entry gave it a fresh id. Without this replacement two devices activating the
    // same investment would write two principal entries, and the balance would count the principal
    // twice.
    entry.id = entry_slot.id;
    entry.notes = "Principal received on investment activation";
    // The repository's returned entry replaces the prepared one, so the audit row and the outcome
    // show what was stored.
    entry = s.ledger.create(tx, entry);
    steps::audit(s, tx, tenant_id, user_id, "investment_ledger:create", "investment_ledger_entry",
                 entry.id, std::nullopt, records::to_value(rg::to_record(entry)));
    outcome.ledger_entry = rg::to_record(entry);
  }
  try {
    // Read back in both cases, booked just now or earlier, so the outcome has the transaction with
    // its allocations either way. This must stay after investment_money, which may have written
    // the row a moment ago.
    const auto read = s.money.find_with_allocations(tx, tenant_id, money_slot.id);
    outcome.finance_transaction = records::finance::to_dto(read.transaction, read.allocations);
  } catch (const domain::errors::FinanceError& e) {
    throw GovernanceError(GovernanceError::Variant::Repository, e.message());
  }
  // Equity is issued only when holder, share class and number of shares are all known. With a
  // holder and a class but no shares, the investment is still activated and its principal booked,
  // and no equity row is made.
  if (active.equity_holder_id && active.share_class_id && active.shares && !issue_slot.written) {
    const auto now = s.clock.now();
    dg::EquityTransaction issue;
    issue.id = issue_slot.id;
    issue.tenant_id = tenant_id;
    issue.tx_type = dg::EquityTransactionType::Issue;
    issue.tx_date = active.start_date;
    issue.share_class_id = *active.share_class_id;
    // Only the receiving holder is set: an issue hands out shares and takes them from nobody.
    issue.to_holder_id = active.equity_holder_id;
    issue.shares = *active.shares;
    // The note names the investment by its number, or by its id while it has none.
    issue.notes = "Equity issued on investment activation (" +
                  active.investment_number.value_or(active.id.to_string()) + ")";
    issue.created_by = user_id;
    issue.created_at = now;
    issue.updated_at = now;
    const auto stored_issue = s.equity_transactions.create(tx, issue);
    outcome.equity_transaction = rg::to_record(stored_issue);
    steps::audit(s, tx, tenant_id, user_id, "equity_transaction:create", "equity_transaction",
                 stored_issue.id, std::nullopt, records::to_value(*outcome.equity_transaction));
  }
  const auto record = rg::to_record(active);
  outcome.investment = record;
  steps::audit(s, tx, tenant_id, user_id, "investment:activate", "investment", id,
               investment_state(rg::to_record(stored)), investment_state(record));
  // The same condition as for the booking above. money_state is filled only by that call, so
  // without the test a repeated activation would audit a new transaction with an empty state.
  if (!money_slot.written)
    steps::audit(s, tx, tenant_id, user_id, "transaction:create", "financial_transaction",
                 money_slot.id, std::nullopt, money_state);
  return outcome;
}

rg::InvestmentRecord activate(const GovernanceServices& s, const Uuid& tenant_id,
                              const Uuid& user_id, const rg::InvestmentStatusRequest& req) {
  steps::require(s, kApprove);
  auto tx = steps::begin(s);
  auto outcome = activate_in_transaction(s, tx, tenant_id, user_id, req.id, req.version);
  steps::commit(tx);
  return outcome.investment;
}

// Creates, activates and optionally plans an investment in one transaction, so a plan refused at
// the end leaves no investment and no money behind. The rights of each part are checked before it
// begins, the plan's only when the request has one, because the functions called inside check
// none.
rg::ActivationOutcome record(const GovernanceServices& s, const Uuid& tenant_id,
                             const Uuid& user_id, const rg::RecordInvestmentRequest& req) {
  steps::require(s, kCreate);
  steps::require(s, kApprove);
  if (req.plan) steps::require(s, investment_plans::kPlanCreate);
  auto tx = steps::begin(s);
  const auto created = create_in_transaction(s, tx, tenant_id, user_id, req.investment);
  // The version comes from the record made just above in this same transaction, so it is the one
  // the status change has to name.
  auto outcome = activate_in_transaction(s, tx, tenant_id, user_id, created.id, created.version);
  if (req.plan) {
    // The plan always belongs to the investment made here, whatever it names.
    auto plan = *req.plan;
    plan.investment_id = created.id;
    outcome.plan = investment_plans::create_plan_for_investment(s, tx, tenant_id, user_id, plan);
  }
  steps::commit(tx);
  return outcome;
}

// Pays money out to the investor of an active investment. The checks run first, then the money row
// is written, then the ledger entry that points to it, then the audit rows of both. One commit
// covers them all, so the balance never drops without its money movement.
rg::PayoutResult payout(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                        const rg::CreatePayoutRequest& req) {
  // A payout is a ledger entry: its right is the ledger's, not the investment's.
  steps::require(s, investment_ledger::kLedgerCreate);
  // The balance is read inside the writing transaction, which holds the
  // write lock from its start: a second payout waits for this one's commit.
  auto tx = steps::begin(s);
  const auto i = s.investments.find_by_id(tx, tenant_id, req.investment_id);
  if (i.status != dg::InvestmentStatus::Active)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("Payouts can only be created for active investments"));
  // Converted once, and the result serves the balance check, the money row and the ledger entry,
  // so the amount checked is the amount written.
  const auto amount = domain::finance::stored_money(req.amount);
  dg::ledger::check_payout(amount, s.ledger.outstanding_balance(tx, tenant_id, i.id));
  // The date is read once the payout itself stands: status, amount, date.
  const auto date = records::parse_date_text(req.date);
  if (!date)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          "CreatePayoutRequest.date: " + std::string(date.error()));
  // The texts are matched exactly. A missing method, "cash" itself and any text not listed, even
  // "Bank" with a capital, all give Cash.
  const auto method = [&] {
    const std::string m = req.method.value_or("");
    if (m == "bank") return domain::shared::TxPaymentMethod::Bank;
    if (m == "card") return domain::shared::TxPaymentMethod::Card;
    if (m == "credit") return domain::shared::TxPaymentMethod::Credit;
    if (m == "other") return domain::shared::TxPaymentMethod::Other;
    return domain::shared::TxPaymentMethod::Cash;
  }();
  nlohmann::json money_state;
  // No ids are passed, so every payout makes a new movement: two payouts of the same amount on the
  // same day stay two rows.
  const auto money =
      investment_money(s, tx, i, user_id, domain::finance::TxType::Out, date.value().to_text(),
                       amount, method, req.notes, "Investor payout allocation", money_state);
  auto entry = investment_entry(s, i, user_id, dg::LedgerEntryType::Payout, date.value().to_text(),
                                amount, money.id);
  // Only credit settles on the credit balance. The ledger does not tell bank, card and other from
  // cash; the money row keeps the exact method.
  entry.settlement_method = method == domain::shared::TxPaymentMethod::Credit
                                ? dg::SettlementMethod::CreditBalance
                                : dg::SettlementMethod::Cash;
  entry.notes = req.notes;
  entry = s.ledger.create(tx, entry);
  const auto entry_record = rg::to_record(entry);
  // Both audit rows go in one call, the ledger entry's first. money_state is moved away here and
  // must not be used afterwards.
  steps::audit_all(s, tx, tenant_id, user_id,
                   {{"investment_ledger:create", "investment_ledger_entry", entry.id, std::nullopt,
                     records::to_value(entry_record)},
                    {"transaction:create", "financial_transaction", money.id, std::nullopt,
                     std::move(money_state)}});
  steps::commit(tx);
  return rg::PayoutResult{entry_record, money.id};
}

}  // namespace ferrovane::application::governance::investments
