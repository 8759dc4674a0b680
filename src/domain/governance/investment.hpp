// An investment: money (or equity) an investor puts into the business, with
// its life draft -> active -> closed or cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class InvestmentKind : std::uint8_t { Equity, Loan, Grant };
enum class InvestmentStatus : std::uint8_t { Draft, Active, Closed, Cancelled };

struct Investment {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid investor_id;
  std::optional<std::string> investment_number;
  InvestmentKind kind = InvestmentKind::Equity;
  shared::Decimal principal_amount;
  std::string start_date;  // "%Y-%m-%d"
  std::optional<std::string> end_date;
  InvestmentStatus status = InvestmentStatus::Draft;
  std::optional<std::string> notes;
  shared::Uuid created_by;
  std::optional<shared::Uuid> equity_holder_id;
  std::optional<shared::Uuid> share_class_id;
  std::optional<shared::Decimal> shares;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  std::optional<std::string> investor_name;  // read through the investor, never written
};

std::string_view text_of(InvestmentKind kind);
std::string_view text_of(InvestmentStatus status);

namespace investment {
// Principal above zero (as stored); an end date not before the start date
// (compared as texts); shares, when given, above zero; holder, class and
// shares all given or none. Throws DomainError Validation.
void validate(const Investment& investment);
// The moves the investment's life lists (draft -> active or cancelled,
// active -> closed or cancelled); nothing else (a status to itself neither).
// Throws DomainError InvalidStatusTransition.
void ensure_status_transition(InvestmentStatus from, InvestmentStatus to);
// Exactly "loan" / "grant"; every other text is equity.
InvestmentKind parse_kind(std::string_view text);
// Exactly "active" / "closed" / "cancelled"; every other text is a draft.
InvestmentStatus parse_status(std::string_view text);
}  // namespace investment

}  // namespace ferrovane::domain::governance
