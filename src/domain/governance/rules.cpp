/*
 * Checks investors, share classes, equity holders and equity transactions, and turns their words
 * into enum values. Field rules and refused status moves throw DomainError, while the `parse_`
 * functions throw GovernanceError on a word they don't know. The `_from_text` functions never
 * refuse a word but fall back to a default. Each function judges only its arguments, so nothing
 * here compares a record with others, for example to find a code used twice.
 */
#include "domain/governance/rules.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::governance {

namespace {

using errors::DomainError;
using errors::GovernanceError;

// Throws at the first condition that is true, so the order of the calls in each `validate` fixes
// which message wins when several rules are broken.
void governance_rule(bool broken, std::string_view message) {
  if (broken) throw DomainError(DomainError::Variant::Validation, std::string(message));
}

bool governance_blank(std::string_view text) {
  return shared::trim_white_space(text).empty();
}

// Being `[[noreturn]]` lets the `parse_` functions end on this call without a return value, so it
// must keep throwing on every path. The refused text goes into the message unchanged.
[[noreturn]] void governance_unknown(std::string_view prefix, std::string_view text) {
  throw GovernanceError(GovernanceError::Variant::Validation,
                        std::string(prefix) + std::string(text));
}

}  // namespace

namespace investor {

void validate(const Investor& investor) {
  governance_rule(governance_blank(investor.code), "investor code is required");
  governance_rule(governance_blank(investor.name), "investor name is required");
}

// The match is exact: "Company" or "company " with a trailing space is refused.
InvestorType parse_type(std::string_view text) {
  if (text == "company") return InvestorType::Company;
  if (text == "individual") return InvestorType::Individual;
  governance_unknown("unknown investor type: ", text);
}

InvestorStatus parse_status(std::string_view text) {
  if (text == "inactive") return InvestorStatus::Inactive;
  if (text == "active") return InvestorStatus::Active;
  governance_unknown("unknown investor status: ", text);
}

}  // namespace investor

namespace share_class {

void validate(const ShareClass& share_class) {
  governance_rule(governance_blank(share_class.code), "share class code must not be empty");
  governance_rule(governance_blank(share_class.name), "share class name must not be empty");
  governance_rule(share_class.par_value.is_negative(), "par_value must be >= 0");
}

// The fallback is the active state, so an empty text or "Inactive" with a capital reads as active.
ShareClassStatus status_from_text(std::string_view text) {
  return text == "inactive" ? ShareClassStatus::Inactive : ShareClassStatus::Active;
}

}  // namespace share_class

namespace equity_holder {

void validate(const EquityHolder& holder) {
  governance_rule(governance_blank(holder.code), "equity holder code must not be empty");
  governance_rule(governance_blank(holder.name), "equity holder name must not be empty");
}

// Unlike `status_from_text` below, this has no default: a holder type that matches neither word
// throws.
HolderType parse_holder_type(std::string_view text) {
  if (text == "person") return HolderType::Person;
  if (text == "entity") return HolderType::Entity;
  governance_unknown("invalid holder_type: ", text);
}

EquityHolderStatus status_from_text(std::string_view text) {
  return text == "inactive" ? EquityHolderStatus::Inactive : EquityHolderStatus::Active;
}

}  // namespace equity_holder

// Issue shares the final return with any value outside the enum, the same default `type_from_text`
// uses for unknown words.
std::string_view text_of(EquityTransactionType type) {
  switch (type) {
    case EquityTransactionType::Transfer:
      return "transfer";
    case EquityTransactionType::Buyback:
      return "buyback";
    case EquityTransactionType::Issue:
      break;
  }
  return "issue";
}

// These words serve as lookup keys for `ensure_status_transition` and as the texts of its error,
// so changing one affects both.
std::string_view text_of(EquityTransactionStatus status) {
  switch (status) {
    case EquityTransactionStatus::Posted:
      return "posted";
    case EquityTransactionStatus::Cancelled:
      return "cancelled";
    case EquityTransactionStatus::Draft:
      break;
  }
  return "draft";
}

namespace equity_transaction {

void validate(const EquityTransaction& t) {
  // Tested on the stored form, so 0.00001, positive as given, is zero at four places and is
  // refused.
  governance_rule(!finance::stored_money(t.shares).is_positive(),
                  "shares must be greater than zero");
  const bool from = t.from_holder_id.has_value();
  const bool to = t.to_holder_id.has_value();
  // A holder that the type has no use for is refused rather than ignored. For issues and buybacks,
  // a missing holder is reported before a surplus one.
  switch (t.tx_type) {
    case EquityTransactionType::Issue:
      governance_rule(!to, "issue transactions require to_holder_id");
      governance_rule(from, "issue transactions must not set from_holder_id");
      break;
    case EquityTransactionType::Transfer:
      governance_rule(!from || !to,
                      "transfer transactions require from_holder_id and to_holder_id");
      break;
    case EquityTransactionType::Buyback:
      governance_rule(!from, "buyback transactions require from_holder_id");
      governance_rule(to, "buyback transactions must not set to_holder_id");
      break;
  }
}

void ensure_status_transition(EquityTransactionStatus from, EquityTransactionStatus to) {
  // Equality is tested first, so saving a posted or cancelled transaction with its status
  // unchanged passes without consulting the life. Pools differ: a closed one is refused even then.
  if (from == to ||
      shared::lifecycle::allows(shared::lifecycle::kEquityTransaction, text_of(from), text_of(to)))
    return;
  throw DomainError(DomainError::Variant::InvalidStatusTransition, std::string(text_of(from)),
                    std::string(text_of(to)));
}

EquityTransactionType parse_tx_type(std::string_view text) {
  if (text == "issue") return EquityTransactionType::Issue;
  if (text == "transfer") return EquityTransactionType::Transfer;
  // Both words give one value, which `text_of` writes back as "buyback". Store that word, not the
  // one received: `type_from_text` does not know "repurchase" and would read it as an issue.
  if (text == "buyback" || text == "repurchase") return EquityTransactionType::Buyback;
  governance_unknown("invalid tx_type: ", text);
}

EquityTransactionType type_from_text(std::string_view text) {
  if (text == "transfer") return EquityTransactionType::Transfer;
  if (text == "buyback") return EquityTransactionType::Buyback;
  return EquityTransactionType::Issue;
}

// An unknown word reads as a draft, the one status from which the life still allows a move.
EquityTransactionStatus status_from_text(std::string_view text) {
  if (text == "posted") return EquityTransactionStatus::Posted;
  if (text == "cancelled") return EquityTransactionStatus::Cancelled;
  return EquityTransactionStatus::Draft;
}

}  // namespace equity_transaction

}  // namespace ferrovane::domain::governance
