/*
 * Turns optional texts and business dates into the forms that are stored or shown, builds the
 * bound values of the party statement, and wraps its database errors for the domain.
 */
#include "persistence/utils/enum_texts.hpp"

#include <array>

#include <fmt/format.h>

#include "persistence/db/binders.hpp"

namespace ferrovane::persistence::utils {

using domain::errors::FoundationError;
using domain::errors::GovernanceError;
using domain::shared::BusinessDate;

std::optional<std::string> optional_text(bool present, std::string_view text) {
  if (!present) return std::nullopt;
  return std::string(text);
}

// Only an absent optional skips the parser; an empty string is handed to it like any other text.
// The context goes in front of the parser's message unchanged, so it must bring its own separator,
// as in "Investment.end_date: ".
std::optional<BusinessDate> parse_optional_date(const std::optional<std::string>& text,
                                                std::string_view context) {
  if (!text) return std::nullopt;
  auto parsed = BusinessDate::parse(*text);
  if (!parsed)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string(context) + parsed.error());
  return parsed.value();
}

std::string date_text(const BusinessDate& date) {
  return date.to_text();
}

std::string month_label(const BusinessDate& date) {
  // Fixed English names: labels must not follow the process locale.
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months count from 1 and the array from 0: month 3 of 2026 takes kMonths[2] and gives "Mar
  // 2026". The year is padded to four digits.
  return fmt::format("{} {:04}", kMonths[date.month() - 1], date.year());
}

std::optional<std::string> stock_take_number_or(const std::optional<std::string>& given,
                                                const db::Row& row) {
  // A given empty string counts as present, so the row is not read.
  if (given) return given;
  try {
    return row.optional_text("stock_take_number");
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

// The order must match the placeholders. Without a location there are four values, so the
// statement must then have no $5.
db::Values party_statement_values(db::BackendKind backend, const domain::shared::Uuid& tenant_id,
                                  const domain::shared::Uuid& party_id, std::string date_from,
                                  std::string date_to,
                                  const std::optional<domain::shared::Uuid>& location_id) {
  db::Values values{db::uuid_value(backend, tenant_id), db::uuid_value(backend, party_id),
                    db::date_text_value(backend, std::move(date_from)),
                    db::date_text_value(backend, std::move(date_to))};
  if (location_id) values.push_back(db::uuid_value(backend, *location_id));
  return values;
}

// Only the message text is carried over; the kind of database error is lost to the caller.
FoundationError party_statement_error(const db::Error& error) {
  return FoundationError(FoundationError::Variant::Repository, std::string(error.what()));
}

}  // namespace ferrovane::persistence::utils
