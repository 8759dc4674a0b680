/*
 * Records, edits, reallocates, deletes, reverses and reads a tenant's financial transactions, with
 * the rights and money rules around them. A typical write checks the caller's right, opens one
 * database transaction, tests the request against the stored row and the documents its allocations
 * name, writes through the repository, adds an audit row and commits last. A throw before the
 * commit leaves the whole change uncommitted, so the steps need no undoing of their own. The
 * order-total check has to follow the write because it reads what this transaction has written,
 * while the other allocation checks run before it. No changing state is kept between calls; the
 * services arrive through FinanceServices.
 */
#include "application/finance/transactions/transactions.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "application/finance/transactions/allocation_checks.hpp"
#include "application/finance/transactions/user_audit_entry.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/db/error.hpp"
#include "persistence/trading/order_payment.hpp"
#include "records/record.hpp"

namespace ferrovane::application::finance::transactions {

namespace {

namespace df = domain::finance;
namespace rf = records::finance;
using domain::errors::AccessError;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::errors::FoundationError;
using domain::shared::Decimal;
using domain::shared::PartyType;
using domain::shared::TxPaymentMethod;
using domain::shared::Uuid;
using persistence::db::Transaction;

constexpr std::string_view kResource = "financial_transaction";

// Turns a refused right into a FinanceError, so that callers meet one error type. create calls
// s.check directly instead, because it has to catch the refusal and try a second right.
void require(const FinanceServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw FinanceError::from(e);
  }
}

FinanceError validation(std::string text) {
  return FinanceError(FinanceError::Variant::Validation, std::move(text));
}

// Called after the right is checked, so a refused user opens no transaction. A failure to begin is
// reported as Internal.
Transaction begin(const FinanceServices& s) {
  try {
    return s.transactions.begin();
  } catch (const FoundationError& e) {
    throw FinanceError(FinanceError::Variant::Internal, e.message());
  }
}

// Has to be the last database step: rows written and audited before it stand only once it
// succeeds. A database error here becomes Internal, and the caller gets no record back.
void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw FinanceError(FinanceError::Variant::Internal, std::string(e.what()));
  }
}

// Inserts the audit row through the caller's open transaction, so the change and its trace are
// committed together or not at all; it must therefore be called before commit. A creation has no
// before image, a deletion passes neither image, and a failed insert aborts the use case.
void audit(const FinanceServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string_view action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after,
           std::optional<nlohmann::json> metadata = std::nullopt) {
  try {
    s.audit.insert(tx, user_audit_entry(s.clock, s.ids, tenant_id, user_id, action, kResource, id,
                                        std::move(before), std::move(after), std::move(metadata)));
  } catch (const FoundationError& e) {
    throw FinanceError(FinanceError::Variant::Internal, e.message());
  } catch (const persistence::db::Error& e) {
    throw FinanceError(FinanceError::Variant::Internal, std::string(e.what()));
  }
}

// Absent or empty: none; otherwise exactly one of the texts.
template <class E>
std::optional<E> parse_optional(const std::optional<std::string>& text, std::string_view what) {
  // An empty text counts as absent, so a form that sends "" for the party type or the method
  // clears it instead of being refused.
  if (!text || text->empty()) return std::nullopt;
  const auto parsed = domain::shared::from_text_exact<E>(*text);
  if (!parsed) throw validation("invalid " + std::string(what) + ": " + *text);
  return parsed;
}

// Unlike the optional fields, the direction is mandatory: an empty text is refused here, as is any
// spelling other than these two.
df::TxType parse_tx_type(const std::string& text) {
  if (text == "in") return df::TxType::In;
  if (text == "out") return df::TxType::Out;
  throw validation("invalid tx_type: " + text);
}

df::TxStatus parse_status(const std::string& text) {
  if (text == "draft") return df::TxStatus::Draft;
  if (text == "posted") return df::TxStatus::Posted;
  if (text == "reversed") return df::TxStatus::Reversed;
  throw validation("invalid transaction status: " + text);
}

// A business date ("2026-03-01") or an RFC 3339 date-time; anything else is
// refused rather than stored as sent.
void check_tx_date(const std::string& text) {
  if (domain::shared::BusinessDate::parse(text)) return;
  if (domain::shared::Timestamp::parse_rfc3339(text)) return;
  throw validation("invalid tx_date: " + text);
}

// Callers pass the amount after stored_money, so the rule is applied to the figure that will be
// written and not to the one that was sent.
void check_amount(const Decimal& amount) {
  try {
    df::transaction::validate_amount(amount);
  } catch (const DomainError& e) {
    throw FinanceError::from(e);
  }
}

// Lets callers treat a missing list and an empty one alike. The result is a reference, either into
// the request or to the static empty list, so the request must outlive it.
const std::vector<rf::TransactionAllocationInput>& inputs(
    const std::optional<std::vector<rf::TransactionAllocationInput>>& allocations) {
  static const std::vector<rf::TransactionAllocationInput> kNone;
  return allocations ? *allocations : kNone;
}

// Reads the raw request rows, before validate_allocations has seen them. A kind that is not
// recognised simply does not count as an order here; refusing it is left to the later checks.
bool names_order(const std::vector<rf::TransactionAllocationInput>& allocations) {
  for (const auto& a : allocations)
    if (a.applies_to_type == df::kSalesOrder || a.applies_to_type == df::kPurchaseOrder)
      return true;
  return false;
}

// The receipt a user may record with "sales_order:receive_payment" alone.
void ensure_receive_payment_scope(const rf::CreateTransactionRequest& r) {
  // Judges the request alone, without the database. That the orders belong to the paying customer
  // can only be tested in create, once their heads can be read.
  const auto& allocations = inputs(r.allocations);
  // Findings are gathered in one flag and reported after the loop, so each way of leaving the
  // scope gives the same refusal. A draft fails here too, as this right covers posted receipts
  // only.
  bool ok = r.post.value_or(false) && r.tx_type == "in" && r.party_type == "customer" &&
            r.party_id && !r.reference_type && !r.reference_id && !allocations.empty();
  Decimal total;
  for (const auto& a : allocations) {
    // One row for another kind of document spoils the whole request. With an amount of 100, sales
    // order rows of 60 and 40 pass; rows of 60 and 30 are refused because 10 would stay
    // unallocated.
    if (a.applies_to_type != df::kSalesOrder) ok = false;
    total += df::stored_money(a.amount);
  }
  // Both sides have gone through stored_money, so the comparison is between figures in the form in
  // which they are kept.
  if (!ok || total != df::stored_money(r.amount))
    throw FinanceError(FinanceError::Variant::Unauthorized,
                       std::string("sales_order:receive_payment only covers a customer receipt "
                                   "fully allocated to sales orders"));
}

// A sales return's credit note pays out only what was not paid back against
// the return: its allocations and the return's refunds and deductions (its
// posted "out" transactions) stay within the note's amount together, as
// settling the return's credit keeps them.
void check_credit_note_room(const FinanceServices& s, Transaction& tx, const Uuid& tenant_id,
                            const df::FinanceTransaction& t, const Allocations& allocations) {
  constexpr std::string_view kSalesReturn = "sales_return";
  // Only a posted receipt that refers to a sales return can be a credit note; anything else has no
  // such limit and passes untouched.
  if (t.tx_type != df::TxType::In || t.status != df::TxStatus::Posted || !t.reference_id ||
      t.reference_type != kSalesReturn)
    return;
  // A return may have several posted receipts, and the oldest one is taken as its credit note. If
  // the transaction at hand is not that one, the limit does not apply to it.
  const auto note =
      s.transaction_repo.oldest_posted(tx, tenant_id, kSalesReturn, *t.reference_id, t.tx_type);
  if (!note || note->id != t.id) return;
  // Starts from what was already paid out or deducted against the return, then adds the requested
  // allocations. These are the full new list, so the ones they replace must not be added as well.
  // For a note of 100 with 30 refunded, allocations of 70 pass (100 in all) and 80 are refused
  // (110).
  Decimal settled = s.transaction_repo.posted_total(tx, tenant_id, kSalesReturn, *t.reference_id,
                                                    df::TxType::Out);
  for (const auto& a : allocations) {
    // A sum too large for Decimal certainly exceeds the note, so an overflow gives the same
    // refusal as a plain excess.
    auto sum = Decimal::checked_add(settled, a.amount);
    if (!sum) throw validation("settlement exceeds open customer credit");
    settled = sum.value();
  }
  if (settled > t.amount) throw validation("settlement exceeds open customer credit");
}

// "credit" is the method of a credit note's settlement, which moves no
// money: a sales return's credit note and deductions, a damage case's or a
// purchase return's credit from the supplier. A recorded transaction takes
// it only as such a supplier's credit (money out to a supplier, settling
// what is owed to it); a receipt or any other payment "by credit" would
// mark debt paid that nobody paid, and no day's cash would count it.
void check_method(const df::FinanceTransaction& t) {
  // A transaction without a method passes, since an empty optional never equals Credit. With
  // credit, a missing party type is refused just like a customer, because only Supplier matches
  // below.
  if (t.method != TxPaymentMethod::Credit) return;
  if (t.tx_type == df::TxType::Out && t.party_type == PartyType::Supplier) return;
  throw validation(
      "a payment by credit records no money: choose cash, bank, card or other (a credit note is "
      "settled through its return)");
}

nlohmann::json snapshot(const rf::FinanceTransactionRecord& record) {
  return records::to_value(record);
}

}  // namespace

// Builds the row from the request, applies the rules that need no database, then opens the
// transaction for the document checks and the write. A caller without the ordinary rights may
// continue on the narrower receive-payment right, which adds a scope check before the transaction
// and a customer check inside it.
FinanceTransactionRecord create(const FinanceServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rf::CreateTransactionRequest& r) {
  const bool post = r.post.value_or(false);
  bool via_receive_payment = false;
  try {
    s.check(kCreate);
    // Posting at once needs the update right as well, because it does in one call what would
    // otherwise be a creation followed by an update.
    if (post) s.check(kUpdate);
  } catch (const AccessError& e) {
    // The first refusal is kept, so a user who also lacks the receive-payment right is told about
    // the ordinary right that was missing and not about the fallback.
    const FinanceError refused = FinanceError::from(e);
    try {
      s.check(kReceivePayment);
    } catch (const AccessError&) {
      throw refused;
    }
    ensure_receive_payment_scope(r);
    via_receive_payment = true;
  }

  // The clock is read once, so created_at and updated_at of a new row are identical.
  const auto now = s.clock.now();
  df::FinanceTransaction t;
  // The caller may choose the id. It is fixed before the allocations are built, since they are
  // made for this transaction id.
  t.id = r.id ? *r.id : s.ids.new_v7();
  t.party_type = parse_optional<PartyType>(r.party_type, "party_type");
  t.tx_type = parse_tx_type(r.tx_type);
  t.method = parse_optional<TxPaymentMethod>(r.method, "method");
  t.tenant_id = tenant_id;
  t.created_by = user_id;
  t.tx_date = r.tx_date;
  t.party_id = r.party_id;
  // An investor's transaction belongs to no branch, so a location sent with it is dropped. The
  // branch check further down then has nothing to compare and passes.
  t.location_id = t.party_type == PartyType::Investor ? std::nullopt : r.location_id;
  t.amount = df::stored_money(r.amount);
  t.reference_type = r.reference_type;
  t.reference_id = r.reference_id;
  t.notes = r.notes;
  t.created_at = now;
  t.updated_at = now;
  check_amount(t.amount);
  check_tx_date(t.tx_date);
  check_method(t);

  const auto& requested = inputs(r.allocations);
  const bool trading_party =
      t.party_type == PartyType::Customer || t.party_type == PartyType::Supplier;
  const bool other_or_none = !t.party_type || t.party_type == PartyType::Other;
  // Customers and suppliers always need a branch. Without a party, or with party Other, only an
  // opening balance, a manual charge or a row naming an order needs one: a manual charge with no
  // party and no location is refused, a plain expense payment is not. This must be worked out
  // before the reference is cleared below, because it reads reference_type.
  const bool branch_required =
      trading_party ||
      (other_or_none && (t.reference_type == "opening_balance" ||
                         t.reference_type == "manual_charge" || names_order(requested)));
  if (branch_required && !t.location_id)
    throw validation("branch is required for this transaction");

  // A new transaction has no stored allocations, so the empty list means that no earlier
  // allocation ids are carried over.
  const Allocations allocations =
      validate_allocations(tenant_id, t.id, t.amount, requested, {}, s.clock, s.ids);
  if (!allocations.empty()) {
    t.reference_type.reset();
    t.reference_id.reset();
  }

  Transaction tx = begin(s);
  // The allocated orders, read once for the branch and the party checks.
  const OrderHeads heads(tx, tenant_id, allocations);
  check_allocation_branch(heads, allocations, t.location_id);
  // The receive-payment right extends only to the paying customer's own orders, so each order's
  // party is compared with the transaction's. This comes before check_allocation_parties, which
  // would report the same mismatch as Validation; here it is a matter of rights and gives
  // Unauthorized.
  if (via_receive_payment) {
    for (const auto& a : allocations) {
      const auto head = [&] {
        try {
          return persistence::trading::find_order_head(tx, persistence::trading::PaidOrder::Sales,
                                                       tenant_id, a.applies_to_id);
        } catch (const persistence::db::Error& e) {
          throw FinanceError(FinanceError::Variant::Repository, std::string(e.what()));
        }
      }();
      if (!head) throw validation("Sales order not found");
      if (t.party_id != head->party_id)
        throw FinanceError(FinanceError::Variant::Unauthorized,
                           std::string("sales_order:receive_payment only covers the order's own "
                                       "customer"));
    }
  }
  check_allocation_parties(heads, allocations, t.tx_type, t.party_type, t.party_id);
  check_allocation_documents(tx, tenant_id, allocations, t.tx_type, t.party_type, t.party_id);
  // Nothing was allocated before, so the full amount of each allocation has to fit the open
  // balance of its expense or payroll run.
  check_allocation_outstanding(tx, s.expenses, tenant_id, {}, false, allocations);
  // A posted creation is written posted (the draft it passes through, version
  // 0, is never seen outside this transaction): version 1, as posting a draft
  // leaves it.
  if (post) {
    // Has to be set before the repository call, as the row is written with the status and version
    // held in t.
    t.status = df::TxStatus::Posted;
    t.version = 1;
  }
  // The row re-read with its party, and the allocations as stored.
  const df::FinanceTransaction stored = s.transaction_repo.create(tx, t, allocations);
  // Read back so that the totals check, the audit row and the returned record all rest on the
  // allocations as they were stored.
  const auto written = s.transaction_repo.allocations_of(tx, tenant_id, t.id);
  check_order_allocation_totals(tx, tenant_id, {}, written);
  auto result = rf::to_dto(stored, written);
  audit(s, tx, tenant_id, user_id, "transaction:create", t.id, std::nullopt, snapshot(result));
  commit(tx);
  return result;
}

// Edits a draft in up to two writes inside one transaction: the rewrite of the row and its
// allocations, then the posting if asked for. If the posting or a check after it fails, the
// rewrite is not committed either.
FinanceTransactionRecord update(const FinanceServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rf::UpdateTransactionRequest& r) {
  require(s, kUpdate);
  // Parsed before the transaction is opened, so an unknown status costs no database work.
  const df::TxStatus requested_status = parse_status(r.status);
  Transaction tx = begin(s);
  const auto stored = s.transaction_repo.find_with_allocations(tx, tenant_id, r.id);
  // Taken before anything is written; it becomes the audit row's before image.
  const auto before = rf::to_dto(stored.transaction, stored.allocations);
  if (stored.transaction.status != df::TxStatus::Draft)
    throw validation("only draft transactions can be edited");

  // Starting from the stored row keeps what an edit does not touch: the id, the creator, the
  // creation time and also the direction, so a receipt cannot be turned into a payment here.
  df::FinanceTransaction t = stored.transaction;
  t.party_type = parse_optional<PartyType>(r.party_type, "party_type");
  // A missing location keeps the stored one, whereas a missing party type, method or party id
  // clears the stored value. Changing the party to an investor drops the location even if one was
  // sent.
  t.location_id = t.party_type == PartyType::Investor
                      ? std::nullopt
                      : (r.location_id ? r.location_id : stored.transaction.location_id);
  t.method = parse_optional<TxPaymentMethod>(r.method, "method");
  t.tx_date = r.tx_date;
  t.party_id = r.party_id;
  t.amount = df::stored_money(r.amount);
  t.reference_type = r.reference_type;
  t.reference_id = r.reference_id;
  t.notes = r.notes;
  t.status = df::TxStatus::Draft;
  // The version the caller worked from, not the one just read, goes to the repository. Using the
  // stored one would hide that the draft had changed in the meantime.
  t.version = r.version;
  // These describe the party of the row as it was read; kept, they could put the old party's name
  // beside a new party id.
  t.party_name.reset();
  t.party_code.reset();
  check_amount(t.amount);
  check_tx_date(t.tx_date);
  check_method(t);

  const Allocations allocations = validate_allocations(
      tenant_id, t.id, t.amount, inputs(r.allocations), stored.allocations, s.clock, s.ids);
  // As on creation: a transaction that settles documents through its
  // allocations keeps no single reference, or the reference's document would
  // count the same money once more.
  if (!allocations.empty()) {
    t.reference_type.reset();
    t.reference_id.reset();
  }
  const OrderHeads heads(tx, tenant_id, allocations);
  check_allocation_branch(heads, allocations, t.location_id);
  check_allocation_parties(heads, allocations, t.tx_type, t.party_type, t.party_id);
  check_allocation_documents(tx, tenant_id, allocations, t.tx_type, t.party_type, t.party_id);
  // A draft's own allocations do not count against a document, hence false: the full new amount
  // must fit, not just the increase. If a draft held 40 of an expense with 50 open, raising it to
  // 70 is refused, although the increase is only 30.
  check_allocation_outstanding(tx, s.expenses, tenant_id, stored.allocations, false, allocations);

  df::FinanceTransaction written = s.transaction_repo.update(tx, t, allocations);
  // Posting uses the version returned by the rewrite, because that write has already raised it: a
  // draft at version 3 becomes 4 when rewritten and 5 when posted. Passing the request's version
  // here would name a state that no longer exists.
  if (requested_status == df::TxStatus::Posted)
    written = s.transaction_repo.set_status(tx, tenant_id, t.id, df::TxStatus::Posted,
                                            written.version, std::nullopt);
  const auto now_allocated =
      s.transaction_repo.find_with_allocations(tx, tenant_id, t.id).allocations;
  // Runs after the posting, since only posted allocations count towards an order's total. Both the
  // old and the new list are given, so an order dropped by this edit is checked too.
  check_order_allocation_totals(tx, tenant_id, stored.allocations, now_allocated);
  auto result = rf::to_dto(written, now_allocated);
  audit(s, tx, tenant_id, user_id, "transaction:update", r.id, snapshot(before), snapshot(result));
  commit(tx);
  return result;
}

// Changes only what a transaction settles, and its notes when given; the amount, party and
// direction stay as stored. The method is not checked again, so a credit note can be allocated
// here although it could not be recorded through create.
FinanceTransactionRecord reallocate(const FinanceServices& s, const Uuid& tenant_id,
                                    const Uuid& user_id,
                                    const rf::ReallocateTransactionRequest& r) {
  require(s, kUpdate);
  Transaction tx = begin(s);
  const auto stored = s.transaction_repo.find_with_allocations(tx, tenant_id, r.id);
  const auto& t = stored.transaction;
  // Drafts and posted transactions may both be reallocated; the difference between them matters
  // again at the outstanding check below.
  if (t.status == df::TxStatus::Reversed)
    throw validation("reversed transactions cannot be reallocated");
  const auto before = rf::to_dto(t, stored.allocations);
  const Allocations allocations = validate_allocations(
      tenant_id, t.id, t.amount, inputs(r.allocations), stored.allocations, s.clock, s.ids);
  // Relies on the stored reference to the sales return, which this function leaves in place even
  // when there are allocations, unlike create and update.
  check_credit_note_room(s, tx, tenant_id, t, allocations);
  const OrderHeads heads(tx, tenant_id, allocations);
  check_allocation_branch(heads, allocations, t.location_id);
  check_allocation_parties(heads, allocations, t.tx_type, t.party_type, t.party_id);
  check_allocation_documents(tx, tenant_id, allocations, t.tx_type, t.party_type, t.party_id);
  // A posted transaction's old allocations already reduce the open balance, so only the increase
  // must fit. With 40 posted to an expense and 50 still open, going to 70 needs 30 and passes,
  // while going to 100 needs 60 and is refused. For a draft the full amount is measured.
  check_allocation_outstanding(tx, s.expenses, tenant_id, stored.allocations,
                               t.status == df::TxStatus::Posted, allocations);
  const auto written =
      s.transaction_repo.replace_allocations(tx, tenant_id, t.id, r.version, allocations, r.notes);
  const auto now_allocated =
      s.transaction_repo.find_with_allocations(tx, tenant_id, t.id).allocations;
  check_order_allocation_totals(tx, tenant_id, stored.allocations, now_allocated);
  auto result = rf::to_dto(written, now_allocated);
  audit(s, tx, tenant_id, user_id, "transaction:reallocate", r.id, snapshot(before),
        snapshot(result));
  commit(tx);
  return result;
}

void remove(const FinanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  require(s, kDelete);
  Transaction tx = begin(s);
  (void)s.transaction_repo.find_with_allocations(tx, tenant_id, id);
  // The row read just before is discarded: that call matters only for the error it may raise ahead
  // of the deletion.
  s.transaction_repo.soft_delete(tx, tenant_id, id, version);
  audit(s, tx, tenant_id, user_id, "transaction:delete", id, std::nullopt, std::nullopt);
  commit(tx);
}

// Changes the status alone and leaves the allocations in place, so the returned record and the
// audit row still show what the transaction had settled.
FinanceTransactionRecord reverse(const FinanceServices& s, const Uuid& tenant_id,
                                 const Uuid& user_id, const rf::ReverseTransactionRequest& r) {
  require(s, kReverse);
  Transaction tx = begin(s);
  const auto stored = s.transaction_repo.find_with_allocations(tx, tenant_id, r.id);
  const auto& t = stored.transaction;
  const auto before = rf::to_dto(t, stored.allocations);
  // What a document wrote (a return's credit note and refunds included) is
  // changed through that document only: reversing it alone would leave the
  // document's own figures (a return's open credit, a customer's balance)
  // untrue.
  if (t.reference_id && t.reference_type) {
    // A null result means the reference type is not a known document; such a transaction, like one
    // whose document does not write its own money, may be reversed here.
    const auto* source = df::transaction::document_reference(*t.reference_type);
    if (source != nullptr && source->writes_its_money) {
      // Builds a readable name for the refusal: "sales_return" becomes "sales return", followed by
      // the document's number if one is found, so the user knows where to go.
      std::string document(source->type);
      std::replace(document.begin(), document.end(), '_', ' ');
      if (const auto number = s.transaction_repo.source_document_number(tx, tenant_id, source->type,
                                                                        *t.reference_id))
        document += " " + *number;
      throw validation(
          "source-managed transactions must be reversed through their source workflow (" +
          document + ")");
    }
  }
  try {
    // Asked before the write, so a status that cannot move to Reversed is refused with the
    // domain's own error and nothing is changed.
    df::transaction::ensure_status_transition(t.status, df::TxStatus::Reversed);
  } catch (const DomainError& e) {
    throw FinanceError::from(e);
  }
  const auto written = s.transaction_repo.set_status(tx, tenant_id, r.id, df::TxStatus::Reversed,
                                                     r.version, std::nullopt);
  const auto allocations =
      s.transaction_repo.find_with_allocations(tx, tenant_id, r.id).allocations;
  auto result = rf::to_dto(written, allocations);
  std::optional<nlohmann::json> metadata;
  // Without a reason the audit row carries no metadata at all, instead of an empty entry.
  if (r.reason) metadata = nlohmann::json{{"reason", *r.reason}};
  audit(s, tx, tenant_id, user_id, "transaction:reverse", r.id, snapshot(before), snapshot(result),
        std::move(metadata));
  commit(tx);
  return result;
}

FinanceTransactionRecord get(const FinanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  Transaction tx = begin(s);
  auto found = s.transaction_repo.find_with_allocations(tx, tenant_id, id);
  commit(tx);
  return rf::to_dto(found.transaction, found.allocations);
}

void list(const FinanceServices& s, const Uuid& tenant_id,
          const std::optional<std::pair<PartyType, Uuid>>& party,
          const std::optional<Uuid>& location, const std::function<void(std::size_t)>& count,
          const std::function<void(const FinanceTransactionRecord&)>& sink) {
  require(s, kList);
  Transaction tx = begin(s);
  // Converts and hands over one record at a time while the transaction is still open, so sink runs
  // inside it; a throw from sink skips the commit.
  const auto each = [&](const domain::finance::FinanceTransactionWithAllocations& f) {
    sink(rf::to_dto(f.transaction, f.allocations));
  };
  if (party) {
    s.transaction_repo.list_by_party(tx, tenant_id, party->first, party->second, location, count,
                                     each);
  } else {
    s.transaction_repo.list_all(tx, tenant_id, location, count, each);
  }
  commit(tx);
}

void list_window(const FinanceServices& s, const Uuid& tenant_id,
                 const std::optional<std::pair<PartyType, Uuid>>& party,
                 const std::optional<Uuid>& location,
                 const std::optional<domain::finance::TxType>& tx_type,
                 const records::ListWindow& window, const std::function<void(std::size_t)>& count,
                 const std::function<void(const FinanceTransactionRecord&)>& sink) {
  // Leaves before the permission check and begin below because list does both itself; running them
  // first would check twice and open a second transaction.
  if (window.whole()) {
    list(s, tenant_id, party, location, count, [&](const FinanceTransactionRecord& r) {
      // list has no direction parameter, so the rows are filtered here as they arrive. In the
      // windowed query the direction goes to the repository, since filtering afterwards would
      // leave a window short of rows.
      if (!tx_type || r.tx_type == *tx_type) sink(r);
    });
    return;
  }
  require(s, kList);
  Transaction tx = begin(s);
  s.transaction_repo.list_window(tx, tenant_id, {party, location, tx_type}, window,
                                 [&](const domain::finance::FinanceTransactionWithAllocations& f) {
                                   sink(rf::to_dto(f.transaction, f.allocations));
                                 });
  commit(tx);
}

rf::TransactionSummary summary(const FinanceServices& s, const Uuid& tenant_id,
                               const std::optional<Uuid>& location) {
  require(s, kList);
  Transaction tx = begin(s);
  const auto totals = s.transaction_repo.allocation_summary(tx, tenant_id, location);
  commit(tx);
  return {totals.received_total, totals.paid_total, totals.unallocated_total};
}

}  // namespace ferrovane::application::finance::transactions
