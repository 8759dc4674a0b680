/*
 * Gives ledger entry types and settlement methods their words and works out what an investment
 * still owes. balance_movement sets the sign of one entry, outstanding_balance adds the signed
 * amounts up, and check_payout holds a payout against a balance its caller passes in, which
 * therefore has to be up to date.
 */
#include "domain/governance/ledger.hpp"

#include "domain/errors/area_errors.hpp"

namespace ferrovane::domain::governance {

using shared::Decimal;

std::string_view text_of(LedgerEntryType type) {
  switch (type) {
    case LedgerEntryType::PrincipalIn:
      return "principal_in";
    case LedgerEntryType::Accrual:
      return "accrual";
    case LedgerEntryType::Payout:
      return "payout";
    case LedgerEntryType::Offset:
      return "offset";
    case LedgerEntryType::Credit:
      return "credit";
    case LedgerEntryType::Adjustment:
      break;
  }
  return "adjustment";
}

std::string_view text_of(SettlementMethod method) {
  switch (method) {
    case SettlementMethod::PurchaseOffset:
      return "purchase_offset";
    case SettlementMethod::CreditBalance:
      return "credit_balance";
    case SettlementMethod::Cash:
      break;
  }
  return "cash";
}

namespace ledger {

LedgerEntryType type_from_text(std::string_view text) {
  // Adjustment is not listed because the fallback already gives it. A new type has to be added
  // here, or its word reads as an adjustment.
  for (auto t : {LedgerEntryType::PrincipalIn, LedgerEntryType::Accrual, LedgerEntryType::Payout,
                 LedgerEntryType::Offset, LedgerEntryType::Credit})
    if (text == text_of(t)) return t;
  return LedgerEntryType::Adjustment;
}

std::optional<SettlementMethod> method_from_text(std::string_view text) {
  for (auto m :
       {SettlementMethod::Cash, SettlementMethod::PurchaseOffset, SettlementMethod::CreditBalance})
    if (text == text_of(m)) return m;
  return std::nullopt;
}

Decimal balance_movement(LedgerEntryType type, const Decimal& amount) {
  // The sign comes from the type, so payouts and offsets are expected as positive amounts; an
  // adjustment lowers the balance only when its own amount is negative.
  const bool out = type == LedgerEntryType::Payout || type == LedgerEntryType::Offset;
  return out ? amount.negated() : amount;
}

Decimal outstanding_balance(const std::vector<InvestmentLedgerEntry>& entries) {
  Decimal balance;
  // Principal of 1000, an accrual of 50 and a payout of 200 leave 850. deleted_at is not looked
  // at, so every entry handed in counts.
  for (const auto& e : entries)
    balance = Decimal::add(balance, balance_movement(e.entry_type, e.amount));
  return balance;
}

void check_payout(const Decimal& amount, const Decimal& balance) {
  using errors::GovernanceError;
  // Tested before the balance, since a negative amount would pass the comparison below.
  if (!amount.is_positive())
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("Payout amount must be positive"));
  // Paying out the exact balance is allowed.
  if (amount <= balance) return;
  throw GovernanceError(GovernanceError::Variant::Validation,
                        "Payout amount " + Decimal::to_text(amount) +
                            " exceeds the outstanding balance of " + Decimal::to_text(balance));
}

}  // namespace ledger

}  // namespace ferrovane::domain::governance
