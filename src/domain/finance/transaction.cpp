/*
 * Turns the finance enumerations into their stored texts and back, and checks amounts,
 * allocations, status moves and the match between a transaction and a document. Reading a text
 * never fails, since an unknown one falls back to a default. The validators and the status check
 * throw a DomainError, while the two allocation predicates only answer true or false and leave the
 * refusal to their caller. Both amount checks go through stored_money, so they judge the value at
 * four places.
 */
#include "domain/finance/transaction.hpp"

#include <array>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::finance {

using errors::DomainError;
using shared::Decimal;

namespace {
// The enumerator's value is the index into these arrays, so the texts must stand in the order of
// the enumerators: Draft 0, Posted 1, Reversed 2.
constexpr std::array<std::string_view, 2> kTxTypeTexts = {"in", "out"};
constexpr std::array<std::string_view, 3> kTxStatusTexts = {"draft", "posted", "reversed"};
// A transaction is created a draft, or posted as it is made (a payment, a
// posted creation, a return's credit): the states the server judges a new
// one's moves from.
static_assert(kTxStatusTexts[static_cast<std::size_t>(TxStatus::Draft)] ==
                  shared::lifecycle::kTransaction.states.front() &&
              kTxStatusTexts[static_cast<std::size_t>(TxStatus::Posted)] ==
                  foundation::kTransactionPosted);
}  // namespace

std::string_view text_of(TxType type) {
  return kTxTypeTexts[static_cast<std::size_t>(type)];
}

std::string_view text_of(TxStatus status) {
  return kTxStatusTexts[static_cast<std::size_t>(status)];
}

TxType tx_type_from_text(std::string_view text) {
  return text == "out" ? TxType::Out : TxType::In;
}

TxStatus tx_status_from_text(std::string_view text) {
  if (text == "reversed") return TxStatus::Reversed;
  if (text == "posted") return TxStatus::Posted;
  return TxStatus::Draft;
}

shared::PartyType party_type_from_text(std::string_view text) {
  const auto known = shared::from_text_exact<shared::PartyType>(text);
  return known ? *known : shared::PartyType::Customer;
}

shared::TxPaymentMethod method_from_text(std::string_view text) {
  const auto known = shared::from_text_exact<shared::TxPaymentMethod>(text);
  return known ? *known : shared::TxPaymentMethod::Cash;
}

Decimal stored_money(const Decimal& value) {
  // Rounding comes first, so the rescale has no digits left to drop and only fixes the scale:
  // 0.00005 becomes 0.0001, and 1.5 becomes 1.5000.
  return Decimal::rescale(Decimal::round_half_away_from_zero(value, 4), 4);
}

namespace transaction {

// Amounts are compared as they will be stored (four places): 0.00004 is zero.
void validate_amount(const Decimal& amount) {
  // Only the check uses the rounded value; the caller's amount stays as it was. 0.00005 passes, as
  // it rounds up to 0.0001.
  if (!stored_money(amount).is_positive())
    throw DomainError(DomainError::Variant::Validation,
                      std::string("transaction amount must be greater than zero"));
}

void validate_allocation(const TransactionAllocation& allocation) {
  if (!stored_money(allocation.amount).is_positive())
    throw DomainError(DomainError::Variant::Validation,
                      std::string("allocation amount must be greater than zero"));
  if (shared::trim_white_space(allocation.applies_to_type).empty())
    throw DomainError(DomainError::Variant::Validation,
                      std::string("applies_to_type must not be empty"));
}

void ensure_status_transition(TxStatus from, TxStatus to) {
  // The transaction's declared life, which the server's push check reads too.
  if (!shared::lifecycle::allows(shared::lifecycle::kTransaction, text_of(from), text_of(to)))
    throw DomainError(DomainError::Variant::InvalidStatusTransition, std::string(text_of(from)),
                      std::string(text_of(to)));
}

bool allocation_fits(shared::AllocationKind kind, TxType type,
                     const std::optional<shared::PartyType>& party_type,
                     const std::optional<shared::Uuid>& party_id,
                     const std::optional<shared::Uuid>& document_party) {
  const AllocationRule& rule = allocation_rule(kind);
  if (rule.takes && *rule.takes != type) return false;
  // Expenses and payroll runs name no party, so for them the direction alone decides and the party
  // arguments are ignored.
  if (!rule.party) return true;
  // Two empty optionals compare equal, so party_id must be tested by itself; otherwise a
  // transaction without a party would fit a document whose party is missing.
  return party_type == rule.party && party_id && party_id == document_party;
}

bool takes_no_allocation(shared::AllocationKind kind, std::string_view status) {
  if (status == "cancelled") return true;
  const bool orders =
      kind == shared::AllocationKind::SalesOrder || kind == shared::AllocationKind::PurchaseOrder;
  // Orders take money while still a draft, so a draft sales order gives false here and a draft
  // expense true.
  return !orders && status == "draft";
}

}  // namespace transaction

}  // namespace ferrovane::domain::finance
