// Financial transactions (money received or paid) and their allocations to
// the documents they settle, as the finance use cases and storage see them,
// with the rules every write of them obeys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/finance_vocabularies.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"

namespace ferrovane::domain::finance {

enum class TxType : std::uint8_t { In, Out };
enum class TxStatus : std::uint8_t { Draft, Posted, Reversed };

std::string_view text_of(TxType type);
std::string_view text_of(TxStatus status);

// Stored texts read leniently: exactly "out" is out (else in); exactly
// "posted" or "reversed" (else draft); "supplier", "investor", "other" (else
// customer); "bank", "card", "credit", "other" (else cash).
TxType tx_type_from_text(std::string_view text);
TxStatus tx_status_from_text(std::string_view text);
shared::PartyType party_type_from_text(std::string_view text);
shared::TxPaymentMethod method_from_text(std::string_view text);

struct FinanceTransaction {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<std::string> tx_number;
  TxType tx_type = TxType::In;
  std::string tx_date;
  std::optional<shared::PartyType> party_type;
  std::optional<shared::Uuid> party_id;
  std::optional<shared::Uuid> location_id;
  shared::Decimal amount;
  std::optional<shared::TxPaymentMethod> method;
  std::optional<std::string> reference_type;
  std::optional<shared::Uuid> reference_id;
  std::optional<std::string> notes;
  TxStatus status = TxStatus::Draft;
  shared::Uuid created_by;
  std::int64_t version = 0;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  std::optional<shared::Timestamp> deleted_at;
  // Display only, filled by the reads that join the party.
  std::optional<std::string> party_name;
  std::optional<std::string> party_code;
};

struct TransactionAllocation {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid transaction_id;
  std::string applies_to_type;
  shared::Uuid applies_to_id;
  shared::Decimal amount;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  std::optional<shared::Timestamp> deleted_at;
  // Display only: the number of the allocated document.
  std::optional<std::string> reference_number;
};

struct FinanceTransactionWithAllocations {
  FinanceTransaction transaction;
  std::vector<TransactionAllocation> allocations;
};

struct AllocationSummary {
  shared::Decimal received_total;
  shared::Decimal paid_total;
  shared::Decimal unallocated_total;
};

// The document kinds an allocation names (shared::AllocationKind's texts).
inline constexpr std::string_view kSalesOrder = shared::to_text(shared::AllocationKind::SalesOrder);
inline constexpr std::string_view kPurchaseOrder =
    shared::to_text(shared::AllocationKind::PurchaseOrder);
inline constexpr std::string_view kExpense = shared::to_text(shared::AllocationKind::Expense);
inline constexpr std::string_view kPayroll = shared::to_text(shared::AllocationKind::Payroll);
inline constexpr std::string_view kInvestment = shared::to_text(shared::AllocationKind::Investment);

// An amount as the server's DECIMAL(19,4) columns keep it: four fraction
// digits, rounded half away from zero.
shared::Decimal stored_money(const shared::Decimal& value);

namespace transaction {

// Each throws errors::DomainError: Validation with the rule's text, or
// InvalidStatusTransition carrying both status texts.

// "transaction amount must be greater than zero".
void validate_amount(const shared::Decimal& amount);
// "allocation amount must be greater than zero", then "applies_to_type must
// not be empty" (blank after trimming Unicode white space).
void validate_allocation(const TransactionAllocation& allocation);
// Draft to posted and posted to reversed; nothing else, a status to itself included.
void ensure_status_transition(TxStatus from, TxStatus to);

// What a document of one kind asks of the transactions allocated to it: the
// table that holds such documents, the party it names (its column), the
// type of transaction it takes, and the text of a refusal; and, for a
// document that keeps its total, that what its live allocations of posted
// transactions settle stays within it. Read by the money commands on one
// device and by the server's check of a push.
struct AllocationRule {
  std::string_view table;
  std::optional<shared::PartyType> party;  // none: the document names no party
  std::string_view party_column;           // empty without a party
  std::optional<TxType> takes;             // none: money in and out
  std::string_view refusal;
  std::string_view document;  // its name in a text ("sales order")
  // The document's column of its total (empty: none is kept, as a payroll
  // run's is its items' and an investment's money goes both ways), and the
  // refusal of an allocation that takes what is settled past it.
  std::string_view total = {};
  std::string_view over_total = {};
  // A total the document keeps in no column of its own but in its live
  // items: their table, their column naming the document and the column of
  // each one's share (a payroll run owes the net pay of its items). Empty
  // where the document's column holds it, or it keeps none.
  struct ItemsTotal {
    std::string_view table;
    std::string_view parent;
    std::string_view amount;
  };
  ItemsTotal items = {};
  // The state the document's own pay step moves it to, which books what it
  // finds open and allocates it to the document (a payroll run's "paid"):
  // that move pushed beside its payment refused past the total is refused
  // with it, the document left to be paid again for what is open. Empty:
  // no such step.
  std::string_view pay_step = {};
  // The reference type by which the document's own money names it:
  // posted transactions whose reference names the document settle it
  // beside its allocations (an expense's payment by its pay step, which
  // books what it finds open and allocates nothing). Empty: only
  // allocations settle it.
  std::string_view paid_by_reference = {};
  // The refusal of a change of the document that lowers its own total below
  // what its posted payments settle (`under_total_refusal` gives its whole
  // text), by the command and by the server alike: an order saved on one
  // device with fewer pieces while another took a payment for it. Empty:
  // no command lowers the total while money settles it.
  std::string_view under_total = {};
  // The document's column of what is written off of it as bad debt, and the
  // refusal of a write-off where nothing of its total is left unpaid, by the
  // command and by the server alike: what is written off and what its posted
  // payments settle stay within its total (an order paid in full on one
  // device and written off for the old unpaid balance on another counts the
  // money twice). Empty: the document is not written off.
  std::string_view written_off = {};
  std::string_view written_off_refusal = {};
  // Whether what is settled of the document stays within a total.
  constexpr bool keeps_total() const { return !total.empty() || !items.table.empty(); }
};
inline constexpr std::string_view kOverOrderTotal =
    "payment allocation would exceed order total or order was not found";
inline constexpr std::string_view kOrderUnderTotal =
    "The order total cannot be less than the payments already allocated to it";
inline constexpr std::string_view kNothingUnpaid =
    "Sales order must have a positive unpaid balance";
inline constexpr std::array<AllocationRule, 5> kAllocationRules = {{
    {"sales_orders",
     shared::PartyType::Customer,
     "customer_id",
     TxType::In,
     "allocation to a sales order needs a receipt from the order's customer",
     "sales order",
     "total_amount",
     kOverOrderTotal,
     {},
     "",
     "",
     kOrderUnderTotal,
     "bad_debt_amount",
     kNothingUnpaid},
    {"purchase_orders",
     shared::PartyType::Supplier,
     "supplier_id",
     TxType::Out,
     "allocation to a purchase order needs a payment to the order's supplier",
     "purchase order",
     "total_amount",
     kOverOrderTotal,
     {},
     "",
     "",
     kOrderUnderTotal},
    {"expenses",
     std::nullopt,
     "",
     TxType::Out,
     "allocation to an expense needs a payment",
     "expense",
     "total_amount",
     "allocation exceeds expense outstanding balance",
     {},
     "paid",
     kExpense},
    {"payroll_runs",
     std::nullopt,
     "",
     TxType::Out,
     "allocation to a payroll run needs a payment",
     "payroll run",
     "",
     "allocation exceeds payroll run outstanding balance",
     {"payroll_items", "payroll_run_id", "net_amount"},
     "paid"},
    {"investments", shared::PartyType::Investor, "investor_id", std::nullopt,
     "allocation to an investment needs a transaction of the investment's investor", "investment"},
}};
static_assert(kAllocationRules.size() == shared::kAllocationKindTexts.size());
constexpr const AllocationRule& allocation_rule(shared::AllocationKind kind) {
  return kAllocationRules[static_cast<std::size_t>(kind)];
}
// The refusal of a document's total lowered below the `paid` its posted
// payments settle: "The order total cannot be less than the payments
// already allocated to it (40). Reverse or reallocate the payments first".
inline std::string under_total_refusal(const AllocationRule& rule, std::string_view paid) {
  return std::string(rule.under_total) + " (" + std::string(paid) +
         "). Reverse or reallocate the payments first";
}
// What the live allocations of one transaction settle together stays within
// its amount, whatever its status: money settles no more than it is (a
// customer's receipt of 100 kept on account is applied to one order of 100,
// not to two). Read by the money commands on one device and by the server's
// check of a push.
struct AllocatedWithinAmount {
  std::string_view table;   // the transactions
  std::string_view amount;  // their column of the amount
  std::string_view allocation_table;
  std::string_view allocation_money;  // the allocation's column naming its transaction
  std::string_view allocation_amount;
  std::string_view refusal;
};
inline constexpr AllocatedWithinAmount kAllocatedWithinAmount{
    "transactions",   "amount", "transaction_allocations",
    "transaction_id", "amount", "allocation total must not exceed transaction amount"};

// The documents a transaction's reference (its reference type and id) may
// name: the type's text, the table of such documents and the column of their
// number. Most of them write the transactions that name them and read them
// back (an expense's paid amount, a return's credit settled), so one is
// changed through its document alone; an order is named by a reference the
// user gives, which the transaction register shows by the order's number.
// Any other reference type is the user's own text and names no record.
struct DocumentReference {
  std::string_view type;
  std::string_view table;
  std::string_view number_column;
  // The document writes the transactions that name it.
  bool writes_its_money = true;
};
inline constexpr std::array<DocumentReference, 10> kDocumentReferences = {{
    {"sales_return", "sales_returns", "sr_number"},
    {"purchase_return", "purchase_returns", "pr_number"},
    {"damage_case", "damage_cases", "dc_number"},
    {kExpense, "expenses", "expense_number"},
    {kPayroll, "payroll_runs", "run_number"},
    {"salary_advance", "salary_advances", "advance_number"},
    {kInvestment, "investments", "investment_number"},
    {"delivery", "deliveries", "delivery_number"},
    {kSalesOrder, "sales_orders", "so_number", false},
    {kPurchaseOrder, "purchase_orders", "po_number", false},
}};
// The document `reference_type` names; null for a type of the user's own.
constexpr const DocumentReference* document_reference(std::string_view reference_type) {
  for (const auto& r : kDocumentReferences)
    if (r.type == reference_type) return &r;
  return nullptr;
}

// Whether a transaction of `type` with the party (`party_type`, `party_id`)
// may settle a document of `kind` whose own party is `document_party`.
bool allocation_fits(shared::AllocationKind kind, TxType type,
                     const std::optional<shared::PartyType>& party_type,
                     const std::optional<shared::Uuid>& party_id,
                     const std::optional<shared::Uuid>& document_party);
// The document statuses that take no money: a cancelled document (and a
// draft expense, payroll run or investment, which is not yet owed) shows
// none of what is allocated to it.
bool takes_no_allocation(shared::AllocationKind kind, std::string_view status);

}  // namespace transaction

}  // namespace ferrovane::domain::finance
