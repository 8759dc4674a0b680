// The investment ledger: every money effect of an investment (its principal
// coming in, accruals, payouts, offsets, credits, adjustments) and the
// outstanding balance read from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class LedgerEntryType : std::uint8_t {
  PrincipalIn,
  Accrual,
  Payout,
  Offset,
  Credit,
  Adjustment
};
enum class SettlementMethod : std::uint8_t { Cash, PurchaseOffset, CreditBalance };

struct InvestmentLedgerEntry {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid investment_id;
  LedgerEntryType entry_type = LedgerEntryType::PrincipalIn;
  std::string entry_date;  // "%Y-%m-%d"
  std::optional<std::string> period_start;
  std::optional<std::string> period_end;
  shared::Decimal amount;
  std::optional<SettlementMethod> settlement_method;
  std::optional<std::string> reference_type;
  std::optional<shared::Uuid> reference_id;
  std::optional<std::string> notes;
  shared::Uuid created_by;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

std::string_view text_of(LedgerEntryType type);
std::string_view text_of(SettlementMethod method);

namespace ledger {
// The stored words; an unknown one reads as an adjustment / no method.
LedgerEntryType type_from_text(std::string_view text);
std::optional<SettlementMethod> method_from_text(std::string_view text);
// An entry's amount as it moves the outstanding balance: payouts and offsets
// taken away, the rest added as stored.
shared::Decimal balance_movement(LedgerEntryType type, const shared::Decimal& amount);
// The sum of the entries' movements.
shared::Decimal outstanding_balance(const std::vector<InvestmentLedgerEntry>& entries);
// GovernanceError Validation "Payout amount must be positive" for an amount
// not above zero, "Payout amount <a> exceeds the outstanding balance of <b>"
// above the balance.
void check_payout(const shared::Decimal& amount, const shared::Decimal& balance);
}  // namespace ledger

}  // namespace ferrovane::domain::governance
