/*
 * Lists, reads, creates, changes and deletes the ledger entries of investments, each call checking
 * its permission first and then working in one transaction. Entries made by hand share the ledger
 * with those that activation, payouts and accruals write, and the guards here keep the two apart.
 * A write may neither claim a reserved reference type, name a plan or pool, nor touch a stored
 * entry that carries a reserved type. Every write hands its audit record to the same transaction,
 * before the commit.
 */
#include "application/governance/investment_ledger.hpp"

#include <array>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::investment_ledger {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::errors::GovernanceError;
using domain::shared::Uuid;

constexpr std::string_view kLedgerResource = "investment_ledger_entry";
// This list works in both directions: a request may not use these types, and a stored entry
// bearing one is closed to change and deletion by hand. Adding a type therefore also locks the
// entries already stored with it.
constexpr std::array<std::string_view, 3> kSystemReferences{
    "financial_transaction", domain::foundation::kPlanAccrualReference,
    domain::foundation::kPoolAccrualReference};

GovernanceError ledger_refused(std::string text) {
  return GovernanceError(GovernanceError::Variant::Validation, std::move(text));
}

// The text must equal the stored spelling exactly; an empty text is refused like an unknown one.
// An entry type missing from this list cannot be entered by hand.
dg::LedgerEntryType manual_entry_type(const std::string& text) {
  for (auto t :
       {dg::LedgerEntryType::PrincipalIn, dg::LedgerEntryType::Accrual, dg::LedgerEntryType::Payout,
        dg::LedgerEntryType::Offset, dg::LedgerEntryType::Credit, dg::LedgerEntryType::Adjustment})
    if (text == dg::text_of(t)) return t;
  throw ledger_refused("unknown ledger entry type: " + text);
}

// A missing and an empty text both mean no settlement method; any other text must match one of the
// three exactly.
std::optional<dg::SettlementMethod> manual_settlement(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  for (auto m : {dg::SettlementMethod::Cash, dg::SettlementMethod::PurchaseOffset,
                 dg::SettlementMethod::CreditBalance})
    if (*text == dg::text_of(m)) return m;
  throw ledger_refused("unknown settlement method: " + *text);
}

// Tests the amount in its stored money form, so one that becomes zero there is refused even if the
// request's figure was not zero. Negative amounts pass. The converted value serves the test only;
// the entry keeps the amount as given.
void ledger_nonzero(const domain::shared::Decimal& amount) {
  if (domain::finance::stored_money(amount).is_zero())
    throw ledger_refused("validation failed: amount must be non-zero");
}

void manual_reference(const std::optional<std::string>& reference_type) {
  if (reference_type && system_reference(*reference_type))
    throw ledger_refused("reference type " + *reference_type +
                         " is kept for the entries activation, payouts and accruals write");
}

// A template because create and update take different request types with the same field names. It
// copies without checking and overwrites everything it names, so an update without a reference
// type clears the stored one. Callers run the checks on the filled entry.
template <class Request>
void ledger_fields_from(dg::InvestmentLedgerEntry& e, const Request& req) {
  e.entry_date = req.entry_date;
  e.period_start = req.period_start;
  e.period_end = req.period_end;
  e.amount = req.amount;
  e.reference_type = req.reference_type;
  e.reference_id = req.reference_id;
  e.notes = req.notes;
}

// The accrual run finds a plan's or pool's accruals by the id they name,
// whatever their reference type: a hand-made entry naming one would stand
// for periods that were never accrued.
void not_naming_plan_or_pool(const GovernanceServices& s, persistence::db::Executor& tx,
                             const Uuid& tenant_id, const std::optional<Uuid>& reference_id) {
  if (reference_id && s.ledger.names_plan_or_pool(tx, tenant_id, *reference_id))
    throw ledger_refused("reference id " + reference_id->to_string() +
                         " names an investment plan or pool, whose entries the accrual run writes");
}

nlohmann::json ledger_entry_state(const rg::InvestmentLedgerEntryRecord& record) {
  return records::to_value(record);
}

// Judges the stored entry, not the request: otherwise an update that merely left out the reference
// type could turn an accrual into a manual entry.
void only_manual(const dg::InvestmentLedgerEntry& stored) {
  if (stored.reference_type && system_reference(*stored.reference_type))
    throw ledger_refused(
        "entries written by activation, payouts and accruals cannot be changed by hand");
}

}  // namespace

bool system_reference(std::string_view reference_type) {
  for (auto r : kSystemReferences)
    if (reference_type == r) return true;
  return false;
}

// Both callbacks are passed into the query, and the read transaction ends only after it returns,
// so they should do little work.
void list(const GovernanceServices& s, const Uuid& tenant_id,
          const std::function<void(std::size_t)>& count,
          const std::function<void(const rg::InvestmentLedgerLine&)>& line) {
  steps::require(s, kLedgerList);
  auto tx = steps::begin_read(s);
  s.ledger.list_with_names(tx, tenant_id, count, line);
  steps::commit(tx);
}

rg::InvestmentLedgerEntryRecord get(const GovernanceServices& s, const Uuid& tenant_id,
                                    const Uuid& id) {
  steps::require(s, kLedgerRead);
  auto tx = steps::begin_read(s);
  const auto entry = s.ledger.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(entry);
}

rg::InvestmentLedgerEntryRecord create(const GovernanceServices& s, const Uuid& tenant_id,
                                       const Uuid& user_id,
                                       const rg::CreateInvestmentLedgerEntryRequest& req) {
  steps::require(s, kLedgerCreate);
  // One clock reading serves both timestamps, so a new entry has equal creation and update times.
  const auto now = s.clock.now();
  dg::InvestmentLedgerEntry e;
  e.id = s.ids.new_v7();
  e.tenant_id = tenant_id;
  e.investment_id = req.investment_id;
  e.entry_type = manual_entry_type(req.entry_type);
  e.settlement_method = manual_settlement(req.settlement_method);
  ledger_fields_from(e, req);
  e.created_by = user_id;
  e.created_at = now;
  e.updated_at = now;
  // Checks that need only the request come before the transaction begins, so a refusal here opens
  // no write. The plan or pool check needs the database and has to wait.
  ledger_nonzero(e.amount);
  manual_reference(e.reference_type);
  auto tx = steps::begin(s);
  not_naming_plan_or_pool(s, tx, tenant_id, e.reference_id);
  const auto record = rg::to_record(s.ledger.create(tx, e));
  steps::audit(s, tx, tenant_id, user_id, std::string(kLedgerCreate), std::string(kLedgerResource),
               record.id, std::nullopt, ledger_entry_state(record));
  steps::commit(tx);
  return record;
}

rg::InvestmentLedgerEntryRecord update(const GovernanceServices& s, const Uuid& tenant_id,
                                       const Uuid& user_id,
                                       const rg::UpdateInvestmentLedgerEntryRequest& req) {
  steps::require(s, kLedgerUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.ledger.find_by_id(tx, tenant_id, req.id);
  const auto before = rg::to_record(stored);
  only_manual(stored);
  // Starting from the stored entry keeps its id, tenant, investment and creation data, which the
  // request does not set.
  dg::InvestmentLedgerEntry e = stored;
  e.entry_type = manual_entry_type(req.entry_type);
  e.settlement_method = manual_settlement(req.settlement_method);
  ledger_fields_from(e, req);
  // The caller's version is passed on, not the one just read: if the request says 3 and the row is
  // at 4, the repository gets 3. Using the stored version would hide a change made in between.
  e.version = req.version;
  ledger_nonzero(e.amount);
  // The copy keeps its stored investment anyway; without this refusal a different id in the
  // request would be dropped silently.
  if (req.investment_id != stored.investment_id)
    throw ledger_refused("an entry stays with its investment: investmentId cannot change");
  // The stored type was checked above; this checks the new one, so a manual entry cannot become a
  // reserved one.
  manual_reference(e.reference_type);
  not_naming_plan_or_pool(s, tx, tenant_id, e.reference_id);
  const auto after = rg::to_record(s.ledger.update(tx, e));
  steps::audit(s, tx, tenant_id, user_id, std::string(kLedgerUpdate), std::string(kLedgerResource),
               req.id, ledger_entry_state(before), ledger_entry_state(after));
  steps::commit(tx);
  return after;
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kLedgerDelete);
  auto tx = steps::begin(s);
  // Read before the deletion, both for the guard and because the audit records this state as the
  // one before, with none after.
  const auto stored = s.ledger.find_by_id(tx, tenant_id, id);
  only_manual(stored);
  s.ledger.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kLedgerDelete), std::string(kLedgerResource),
               id, ledger_entry_state(rg::to_record(stored)), std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::investment_ledger
