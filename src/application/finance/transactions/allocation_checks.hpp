// The checks of a transaction's allocations against the documents they
// settle, run inside the use case's open transaction (so they see what it
// has written), and the building of an allocation list from a request.
//
// All of them throw FinanceError and write nothing.
#pragma once

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "domain/finance/transaction.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "persistence/trading/order_payment.hpp"
#include "records/finance/transaction_records.hpp"

namespace ferrovane::application::finance::transactions {

using Allocations = std::vector<domain::finance::TransactionAllocation>;

// The allocations of a request, in request order, for a transaction whose
// live allocations are `stored`: a document allocated before keeps its
// allocation's id. Validation "validation failed: ..." for a bad row, then
// "each document may only be allocated once per transaction", then
// "allocation total must not exceed transaction amount" (equal passes: the
// limit declared as domain::finance::transaction::kAllocatedWithinAmount,
// which the server checks at push too).
Allocations validate_allocations(
    const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& transaction_id,
    const domain::shared::Decimal& amount,
    const std::vector<records::finance::TransactionAllocationInput>& requested,
    const Allocations& stored, const domain::shared::Clock& clock,
    domain::shared::IdGenerator& ids);

// The live sales and purchase orders the allocations name, read together (a
// statement per kind of order), for the checks below: a use case that runs
// both reads them once. A failed read is Repository with the database text.
class OrderHeads {
 public:
  OrderHeads(persistence::db::Executor& tx, const domain::shared::Uuid& tenant_id,
             const Allocations& allocations);

  // The order of an allocation to one; Validation "Sales order not found" /
  // "Purchase order not found" when it is missing or deleted.
  const persistence::trading::OrderHead& of(persistence::trading::PaidOrder kind,
                                            const domain::shared::Uuid& id) const;

 private:
  std::array<std::unordered_map<domain::shared::Uuid, persistence::trading::OrderHead>, 2> found_;
};

// Every allocated sales or purchase order must lie in `branch` ("allocation
// belongs to a different branch"); nothing is checked without a branch. A
// missing order is Validation "Sales order not found" / "Purchase order not
// found"; a failed read is Repository with the database text.
void check_allocation_branch(persistence::db::Executor& tx, const domain::shared::Uuid& tenant_id,
                             const Allocations& allocations,
                             const std::optional<domain::shared::Uuid>& branch);
// The same over orders already read.
void check_allocation_branch(const OrderHeads& heads, const Allocations& allocations,
                             const std::optional<domain::shared::Uuid>& branch);

// A sales order takes only a receipt ("in") of its own customer, a purchase
// order only a payment ("out") to its own supplier; otherwise Validation
// "allocation to a sales order needs a receipt from the order's customer" /
// "allocation to a purchase order needs a payment to the order's supplier".
void check_allocation_parties(persistence::db::Executor& tx, const domain::shared::Uuid& tenant_id,
                              const Allocations& allocations, domain::finance::TxType type,
                              const std::optional<domain::shared::PartyType>& party_type,
                              const std::optional<domain::shared::Uuid>& party_id);
// The same over orders already read.
void check_allocation_parties(const OrderHeads& heads, const Allocations& allocations,
                              domain::finance::TxType type,
                              const std::optional<domain::shared::PartyType>& party_type,
                              const std::optional<domain::shared::Uuid>& party_id);

// Each allocation names a document it can settle: its `applies_to_type` is
// exactly one of the allocation kinds (Validation "invalid appliesToType:
// ..."), the document of that kind is live (Validation "Sales order not
// found" / "Purchase order not found" / "Investment not found",
// ExpenseNotFound, PayrollRunNotFound), takes money (Validation "allocation
// to a cancelled sales order is not allowed" and the like: a cancelled
// document, or a draft expense, payroll run or investment), and the
// transaction's type and party are the ones the document takes (the kind's
// rule's refusal, domain::finance::transaction::allocation_rule). Runs
// before anything is written.
void check_allocation_documents(persistence::db::Executor& tx,
                                const domain::shared::Uuid& tenant_id,
                                const Allocations& allocations, domain::finance::TxType type,
                                const std::optional<domain::shared::PartyType>& party_type,
                                const std::optional<domain::shared::Uuid>& party_id);

// The increase over `previous` (counted only when `previous_counted`) per
// expense and payroll run must fit the document's open balance: Validation
// "allocation exceeds expense outstanding balance" / "allocation exceeds
// payroll run outstanding balance"; a missing document is ExpenseNotFound /
// PayrollRunNotFound.
void check_allocation_outstanding(persistence::db::Executor& tx,
                                  const persistence::finance::ExpenseRepository& expenses,
                                  const domain::shared::Uuid& tenant_id,
                                  const Allocations& previous, bool previous_counted,
                                  const Allocations& next);

// After the write: every sales and purchase order named by either list holds
// its posted allocations within its total: Validation "Validation error:
// payment allocation would exceed order total or order was not found".
void check_order_allocation_totals(persistence::db::Executor& tx,
                                   const domain::shared::Uuid& tenant_id,
                                   const Allocations& previous, const Allocations& next);

}  // namespace ferrovane::application::finance::transactions
