// Stored texts and small formats that repositories bind and row decoders
// build, so that what one part of the system writes every other part reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/finance_vocabularies.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::utils {

// The stored text of an optional enum value of a patch; absent stays absent,
// so the update binds nothing new for a field the patch leaves out.
template <class E>
std::optional<std::string> enum_text(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return std::string(domain::shared::to_text(*value));
}

// An owned copy of `text` when `present`, else absent (blank notes are passed
// with present = false and so stored as NULL).
std::optional<std::string> optional_text(bool present, std::string_view text);

// Contexts of the optional end dates of investment and investment-plan patches.
inline constexpr std::string_view kInvestmentEndDateContext = "Investment.end_date: ";
inline constexpr std::string_view kInvestmentPlanEndDateContext =
    "InvestmentEarningPlan.end_date: ";

// Absent -> absent; a "%Y-%m-%d" text -> the date; anything else throws
// GovernanceError Validation(context + the date parser's message).
std::optional<domain::shared::BusinessDate> parse_optional_date(
    const std::optional<std::string>& text, std::string_view context);

// "%Y-%m-%d".
std::string date_text(const domain::shared::BusinessDate& date);
// "%b %Y" in English: "Mar 2026".
std::string month_label(const domain::shared::BusinessDate& date);
inline std::string payout_label() {
  return "Payout";
}
inline std::string stock_take_label() {
  return "Stock take";
}

// `given` when present, else the row's optional text column stock_take_number
// (a missing column or a failed read counts as absent).
std::optional<std::string> stock_take_number_or(const std::optional<std::string>& given,
                                                const db::Row& row);

// The bound values of the party-statement query: $1 tenant, $2 party, $3 date
// from, $4 date to and, only with a location, $5 the location.
db::Values party_statement_values(db::BackendKind backend, const domain::shared::Uuid& tenant_id,
                                  const domain::shared::Uuid& party_id, std::string date_from,
                                  std::string date_to,
                                  const std::optional<domain::shared::Uuid>& location_id);

domain::errors::FoundationError party_statement_error(const db::Error& error);

}  // namespace ferrovane::persistence::utils
