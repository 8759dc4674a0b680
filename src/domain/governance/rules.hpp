// The rules an investor, a share class and an equity holder satisfy before
// they are written. Each throws DomainError Validation with the first broken
// rule's message; texts are tested with their surrounding white space
// trimmed and stored as given.
#pragma once

#include <string_view>

#include "domain/governance/equity.hpp"
#include "domain/governance/investor.hpp"

namespace ferrovane::domain::governance {

namespace investor {
// "investor code is required", then "investor name is required".
void validate(const Investor& investor);
// Exactly "individual" / "company"; else GovernanceError Validation
// "unknown investor type: <text>".
InvestorType parse_type(std::string_view text);
// Exactly "active" / "inactive"; else "unknown investor status: <text>".
InvestorStatus parse_status(std::string_view text);
}  // namespace investor

namespace share_class {
// Code, then name, then par value (zero passes).
void validate(const ShareClass& share_class);
// Exactly "inactive" is inactive; every other text is active.
ShareClassStatus status_from_text(std::string_view text);
}  // namespace share_class

namespace equity_holder {
// Code, then name.
void validate(const EquityHolder& holder);
// Exactly "person" / "entity"; else GovernanceError Validation
// "invalid holder_type: <text>".
HolderType parse_holder_type(std::string_view text);
// Exactly "inactive" is inactive; every other text is active.
EquityHolderStatus status_from_text(std::string_view text);
}  // namespace equity_holder

namespace equity_transaction {
// Shares above zero (as stored, at four places), then the holders each type needs.
void validate(const EquityTransaction& transaction);
// Draft to posted or cancelled, or a status to itself; else DomainError
// InvalidStatusTransition naming both words.
void ensure_status_transition(EquityTransactionStatus from, EquityTransactionStatus to);
// Exactly "issue", "transfer", "buyback", and "repurchase" for a buyback;
// else GovernanceError Validation "invalid tx_type: <text>".
EquityTransactionType parse_tx_type(std::string_view text);
// The stored words, read leniently: exactly "transfer" / "buyback" (else an
// issue), exactly "posted" / "cancelled" (else a draft).
EquityTransactionType type_from_text(std::string_view text);
EquityTransactionStatus status_from_text(std::string_view text);
}  // namespace equity_transaction

}  // namespace ferrovane::domain::governance
