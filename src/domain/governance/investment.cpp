/*
 * Turns investment kinds and statuses into words and back, and refuses an investment whose money,
 * dates or equity link break the rules. The status words are also what ensure_status_transition
 * looks up in the shared lifecycle, so a word changed in text_of changes which moves are found. An
 * unknown word is not an error when parsed: it becomes the default and is written back as that
 * default's word.
 */
#include "domain/governance/investment.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::governance {

namespace {

// Throws at the first broken rule, so the order of the calls in validate decides which message is
// seen.
void investment_rule(bool broken, std::string_view message) {
  if (broken)
    throw errors::DomainError(errors::DomainError::Variant::Validation, std::string(message));
}

}  // namespace

std::string_view text_of(InvestmentKind kind) {
  switch (kind) {
    case InvestmentKind::Loan:
      return "loan";
    case InvestmentKind::Grant:
      return "grant";
    case InvestmentKind::Equity:
      break;
  }
  return "equity";
}

std::string_view text_of(InvestmentStatus status) {
  switch (status) {
    case InvestmentStatus::Active:
      return "active";
    case InvestmentStatus::Closed:
      return "closed";
    case InvestmentStatus::Cancelled:
      return "cancelled";
    case InvestmentStatus::Draft:
      break;
  }
  return "draft";
}

namespace investment {

void validate(const Investment& i) {
  investment_rule(!finance::stored_money(i.principal_amount).is_positive(),
                  "principal_amount must be greater than zero");
  // An end date equal to the start date passes, and so does an absent one.
  investment_rule(i.end_date && *i.end_date < i.start_date,
                  "end_date must be on or after start_date");
  investment_rule(i.shares && !finance::stored_money(*i.shares).is_positive(),
                  "shares must be greater than zero");
  // A holder and a class without shares count 2 and are refused; 0 and 3 pass.
  const int given = (i.equity_holder_id ? 1 : 0) + (i.share_class_id ? 1 : 0) + (i.shares ? 1 : 0);
  investment_rule(given != 0 && given != 3,
                  "equity_holder_id, share_class_id and shares must be given together");
}

void ensure_status_transition(InvestmentStatus from, InvestmentStatus to) {
  // The investment's life, the one the server checks pushed investments by.
  if (!shared::lifecycle::allows(shared::lifecycle::kInvestment, text_of(from), text_of(to)))
    throw errors::DomainError(errors::DomainError::Variant::InvalidStatusTransition,
                              std::string(text_of(from)), std::string(text_of(to)));
}

InvestmentKind parse_kind(std::string_view text) {
  if (text == "loan") return InvestmentKind::Loan;
  if (text == "grant") return InvestmentKind::Grant;
  return InvestmentKind::Equity;
}

InvestmentStatus parse_status(std::string_view text) {
  if (text == "active") return InvestmentStatus::Active;
  if (text == "closed") return InvestmentStatus::Closed;
  if (text == "cancelled") return InvestmentStatus::Cancelled;
  return InvestmentStatus::Draft;
}

}  // namespace investment

}  // namespace ferrovane::domain::governance
