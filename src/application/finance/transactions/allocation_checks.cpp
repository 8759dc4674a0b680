/*
 * Builds the allocations that spread a finance transaction's amount over documents, and checks
 * them against those documents. validate_allocations turns the requested input into rows and tests
 * what the request alone can show; the check functions take such rows and read the orders,
 * expenses, payroll runs or investments they name. Branch and party checks can share one
 * OrderHeads, which loads the orders up front. Refusals are thrown as FinanceError and nothing is
 * written here, so a caller runs the checks it needs and stops at the first exception.
 */
#include "application/finance/transactions/allocation_checks.hpp"

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"
#include "persistence/finance/allocation_documents.hpp"
#include "persistence/finance/payroll_balance.hpp"
#include "persistence/trading/order_payment.hpp"

namespace ferrovane::application::finance::transactions {

namespace {

namespace df = domain::finance;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Uuid;
using persistence::trading::OrderHead;
using persistence::trading::PaidOrder;

// Gives broken allocation rules the Validation variant, which keeps them apart from the Repository
// variant used for database failures.
FinanceError allocation_refusal(std::string text) {
  return FinanceError(FinanceError::Variant::Validation, std::move(text));
}

// An empty result means the type is not an order. The branch, party and order-total checks use
// this as their filter and pass over such allocations.
std::optional<PaidOrder> order_kind(const std::string& applies_to_type) {
  if (applies_to_type == df::kSalesOrder) return PaidOrder::Sales;
  if (applies_to_type == df::kPurchaseOrder) return PaidOrder::Purchase;
  return std::nullopt;
}

TradingError::Variant not_found_of(PaidOrder kind) {
  return kind == PaidOrder::Sales ? TradingError::Variant::SalesOrderNotFound
                                  : TradingError::Variant::PurchaseOrderNotFound;
}

}  // namespace

OrderHeads::OrderHeads(persistence::db::Executor& tx, const Uuid& tenant_id,
                       const Allocations& allocations) {
  // Ids are grouped by the numeric value of PaidOrder, which also indexes found_. Both arrays rely
  // on the two kinds having the values 0 and 1.
  std::array<std::vector<Uuid>, 2> ids;
  for (const auto& a : allocations)
    if (const auto kind = order_kind(a.applies_to_type))
      ids[static_cast<std::size_t>(*kind)].push_back(a.applies_to_id);
  for (const auto kind : {PaidOrder::Sales, PaidOrder::Purchase}) {
    const auto i = static_cast<std::size_t>(kind);
    // A kind that no allocation names costs no query; the other is read in one call for all its
    // ids.
    if (ids[i].empty()) continue;
    // A database failure keeps its own kind, so the front end sees the
    // sanitised database message, never the raw text.
    try {
      found_[i] = persistence::trading::find_order_heads(tx, kind, tenant_id, ids[i]);
    } catch (const persistence::db::Error& e) {
      throw FinanceError(FinanceError::Variant::Repository, std::string(e.what()));
    }
  }
}

// An order that the load did not find is refused here, on first use, with the trading area's
// not-found text under a finance Validation error. The reference points into this object, so it
// must not outlive it.
const OrderHead& OrderHeads::of(PaidOrder kind, const Uuid& id) const {
  const auto& found = found_[static_cast<std::size_t>(kind)];
  const auto it = found.find(id);
  if (it == found.end()) throw allocation_refusal(TradingError(not_found_of(kind)).message());
  return it->second;
}

Allocations validate_allocations(
    const Uuid& tenant_id, const Uuid& transaction_id, const Decimal& amount,
    const std::vector<records::finance::TransactionAllocationInput>& requested,
    const Allocations& stored, const domain::shared::Clock& clock,
    domain::shared::IdGenerator& ids) {
  // Stored ids are queued by document so that an edited allocation keeps its row identity. With a
  // stored row for order X and a request for X and Y, X takes the stored id and Y gets a new one.
  std::map<std::pair<std::string, Uuid>, std::deque<Uuid>> reusable;
  for (const auto& a : stored) reusable[{a.applies_to_type, a.applies_to_id}].push_back(a.id);
  const auto now = clock.now();
  Allocations built;
  built.reserve(requested.size());
  for (const auto& input : requested) {
    df::TransactionAllocation a;
    // Looked up, not inserted: a new document makes no empty queue.
    const auto queue = reusable.find({input.applies_to_type, input.applies_to_id});
    if (queue == reusable.end() || queue->second.empty()) {
      a.id = ids.new_v7();
    } else {
      a.id = queue->second.front();
      // Each stored id is handed out once; a repeated document gets the next queued id or a new
      // one, and is refused further down.
      queue->second.pop_front();
    }
    a.tenant_id = tenant_id;
    a.transaction_id = transaction_id;
    a.applies_to_type = input.applies_to_type;
    a.applies_to_id = input.applies_to_id;
    // Checked as it will be stored: four places.
    a.amount = df::stored_money(input.amount);
    a.notes = input.notes;
    a.created_at = now;
    a.updated_at = now;
    try {
      df::transaction::validate_allocation(a);
    } catch (const DomainError& e) {
      throw FinanceError::from(e);
    }
    built.push_back(std::move(a));
  }
  // The key is type and id together, so equal ids under two different types count as two
  // documents. This runs after the rows are built, so a row that is invalid by itself is reported
  // first.
  std::set<std::pair<std::string, Uuid>> seen;
  for (const auto& a : built) {
    if (!seen.insert({a.applies_to_type, a.applies_to_id}).second)
      throw allocation_refusal("each document may only be allocated once per transaction");
  }
  Decimal total;
  for (const auto& a : built) {
    auto sum = Decimal::checked_add(total, a.amount);
    // A sum too large to represent is refused with the same text as one above the amount, instead
    // of letting the addition overflow.
    if (!sum)
      throw allocation_refusal(std::string(df::transaction::kAllocatedWithinAmount.refusal));
    total = sum.value();
  }
  // Both sides are compared in stored precision. For an amount of 100, rows of 60 and 40 pass and
  // 60 and 40.0001 are refused; 60 alone passes too, as the amount need not be used up.
  if (total > df::stored_money(amount))
    throw allocation_refusal(std::string(df::transaction::kAllocatedWithinAmount.refusal));
  return built;
}

void check_allocation_branch(persistence::db::Executor& tx, const Uuid& tenant_id,
                             const Allocations& allocations, const std::optional<Uuid>& branch) {
  // Tested before OrderHeads is built, so a transaction without a branch reads no orders.
  if (!branch) return;
  check_allocation_branch(OrderHeads(tx, tenant_id, allocations), allocations, branch);
}

void check_allocation_branch(const OrderHeads& heads, const Allocations& allocations,
                             const std::optional<Uuid>& branch) {
  if (!branch) return;
  for (const auto& a : allocations) {
    const auto kind = order_kind(a.applies_to_type);
    if (!kind) continue;
    // Looking up the head also refuses an order that does not exist, so a missing order fails here
    // with its own text and not as a branch mismatch.
    if (heads.of(*kind, a.applies_to_id).location_id != branch)
      throw allocation_refusal("allocation belongs to a different branch");
  }
}

void check_allocation_parties(persistence::db::Executor& tx, const Uuid& tenant_id,
                              const Allocations& allocations, df::TxType type,
                              const std::optional<domain::shared::PartyType>& party_type,
                              const std::optional<Uuid>& party_id) {
  check_allocation_parties(OrderHeads(tx, tenant_id, allocations), allocations, type, party_type,
                           party_id);
}

// Money direction, party type and party id must all agree with the order: In from its customer for
// a sale, Out to its supplier for a purchase. A transaction without a party type fails for either
// kind.
void check_allocation_parties(const OrderHeads& heads, const Allocations& allocations,
                              df::TxType type,
                              const std::optional<domain::shared::PartyType>& party_type,
                              const std::optional<Uuid>& party_id) {
  for (const auto& a : allocations) {
    const auto kind = order_kind(a.applies_to_type);
    if (!kind) continue;
    const OrderHead& order = heads.of(*kind, a.applies_to_id);
    if (*kind == PaidOrder::Sales) {
      if (type != df::TxType::In || party_type != domain::shared::PartyType::Customer ||
          party_id != order.party_id)
        throw allocation_refusal(
            "allocation to a sales order needs a receipt from the order's customer");
    } else if (type != df::TxType::Out || party_type != domain::shared::PartyType::Supplier ||
               party_id != order.party_id) {
      throw allocation_refusal(
          "allocation to a purchase order needs a payment to the order's supplier");
    }
  }
}

// Covers every allocation kind, not just orders, and reads one document per allocation. The order
// of tests decides the message: unknown type, missing document, status, then direction and party.
void check_allocation_documents(persistence::db::Executor& tx, const Uuid& tenant_id,
                                const Allocations& allocations, df::TxType type,
                                const std::optional<domain::shared::PartyType>& party_type,
                                const std::optional<Uuid>& party_id) {
  using domain::shared::AllocationKind;
  for (const auto& a : allocations) {
    const auto kind = domain::shared::from_text_exact<AllocationKind>(a.applies_to_type);
    if (!kind) throw allocation_refusal("invalid appliesToType: " + a.applies_to_type);
    std::optional<persistence::finance::AllocationDocument> document;
    try {
      document =
          persistence::finance::find_allocation_document(tx, *kind, tenant_id, a.applies_to_id);
    } catch (const persistence::db::Error& e) {
      throw FinanceError(FinanceError::Variant::Repository, std::string(e.what()));
    }
    const auto& rule = df::transaction::allocation_rule(*kind);
    if (!document) {
      // Each case throws, which is what lets the lines below dereference the document. A new
      // AllocationKind needs its own case here, or a missing document would reach them.
      switch (*kind) {
        case AllocationKind::SalesOrder:
          throw allocation_refusal(TradingError(not_found_of(PaidOrder::Sales)).message());
        case AllocationKind::PurchaseOrder:
          throw allocation_refusal(TradingError(not_found_of(PaidOrder::Purchase)).message());
        case AllocationKind::Expense:
          throw FinanceError(FinanceError::Variant::ExpenseNotFound);
        case AllocationKind::Payroll:
          throw FinanceError(FinanceError::Variant::PayrollRunNotFound);
        case AllocationKind::Investment:
          throw allocation_refusal("Investment not found");
      }
    }
    // Status comes before the fit, so a closed document is reported as such even when the party is
    // wrong as well.
    if (df::transaction::takes_no_allocation(*kind, document->status))
      throw allocation_refusal("allocation to a " + document->status + " " +
                               std::string(rule.document) + " is not allowed");
    if (!df::transaction::allocation_fits(*kind, type, party_type, party_id, document->party_id))
      throw allocation_refusal(std::string(rule.refusal));
  }
}

// Only the increase over the previous allocations is tested, because the stored paid amount
// already holds them when previous_counted is set. Expense total 100, paid 60 of which 60 is from
// this transaction: raising it to 90 adds 30 and passes at 90, raising it to 110 adds 50 and is
// refused at 110.
void check_allocation_outstanding(persistence::db::Executor& tx,
                                  const persistence::finance::ExpenseRepository& expenses,
                                  const Uuid& tenant_id, const Allocations& previous,
                                  bool previous_counted, const Allocations& next) {
  struct Sums {
    Decimal previous;
    Decimal next;
  };
  std::map<std::pair<std::string, Uuid>, Sums> keys;
  // Orders are left out because check_order_allocation_totals handles them.
  const auto counted = [](const df::TransactionAllocation& a) {
    return a.applies_to_type == df::kExpense || a.applies_to_type == df::kPayroll;
  };
  // When the previous rows are not part of the paid amount, they stay at zero here and the full
  // new amount counts as increase.
  if (previous_counted) {
    for (const auto& a : previous)
      if (counted(a)) keys[{a.applies_to_type, a.applies_to_id}].previous += a.amount;
  }
  for (const auto& a : next)
    if (counted(a)) keys[{a.applies_to_type, a.applies_to_id}].next += a.amount;
  for (const auto& [key, sums] : keys) {
    const Decimal increase = sums.next - sums.previous;
    // An unchanged, lowered or dropped allocation is accepted without reading the document, so an
    // amount can still be reduced on one that is already overpaid.
    if (!increase.is_positive()) continue;
    if (key.first == df::kExpense) {
      // A missing expense surfaces as an exception from this call, while the payroll reader
      // returns an empty result that is tested below.
      const auto expense = expenses.find_by_id(tx, tenant_id, key.second);
      // The expense's total, as its allocation rule declares it for the
      // server's check of a push too.
      if (expense.paid_amount + increase > expense.total_amount)
        throw allocation_refusal(std::string(
            df::transaction::allocation_rule(domain::shared::AllocationKind::Expense).over_total));
    } else {
      std::optional<persistence::finance::PayrollBalance> run;
      try {
        run = persistence::finance::payroll_run_balance(tx, tenant_id, key.second);
      } catch (const persistence::db::Error& e) {
        throw FinanceError(FinanceError::Variant::Repository, std::string(e.what()));
      }
      if (!run) throw FinanceError(FinanceError::Variant::PayrollRunNotFound);
      // What its items owe, as its allocation rule declares it.
      if (run->paid_amount + increase > run->net_total)
        throw allocation_refusal(std::string(
            df::transaction::allocation_rule(domain::shared::AllocationKind::Payroll).over_total));
    }
  }
}

// Takes orders from both lists, so one that the edit drops is checked as well as one it adds. The
// set removes repeats, and only ids are passed on, no amounts.
void check_order_allocation_totals(persistence::db::Executor& tx, const Uuid& tenant_id,
                                   const Allocations& previous, const Allocations& next) {
  std::set<std::pair<std::string, Uuid>> orders;
  for (const auto* list : {&previous, &next})
    for (const auto& a : *list)
      if (order_kind(a.applies_to_type)) orders.insert({a.applies_to_type, a.applies_to_id});
  // The set's order (by kind, then id) is the order of the checks, each kind
  // read in one go.
  std::vector<Uuid> ids;
  for (auto at = orders.begin(); at != orders.end();) {
    const std::string type = at->first;
    ids.clear();
    // This inner loop moves the outer iterator, which has no step of its own. The first entry
    // always matches its own type, so each pass advances by at least one.
    for (; at != orders.end() && at->first == type; ++at) ids.push_back(at->second);
    try {
      // The kind can be dereferenced because only types that order_kind recognises were put into
      // the set.
      persistence::trading::order_payment::check_allocations_within_totals(tx, *order_kind(type),
                                                                           tenant_id, ids);
    } catch (const TradingError& e) {
      // Database failures keep the Repository variant and pass on the first payload text; every
      // other trading error becomes a Validation refusal with its full message.
      if (e.variant() == TradingError::Variant::Repository)
        throw FinanceError(FinanceError::Variant::Repository, e.payload().at(0));
      throw allocation_refusal(e.message());
    }
  }
}

}  // namespace ferrovane::application::finance::transactions
