#include "domain/trading/quotation.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"

namespace ferrovane::domain::trading {

namespace {

using errors::TradingError;

constexpr std::array<std::string_view, 7> kNames = {"Draft",   "Sent",      "Accepted", "Rejected",
                                                    "Expired", "Converted", "Cancelled"};

[[noreturn]] void refuse(QuotationStatus from, QuotationStatus to) {
  throw TradingError(TradingError::Variant::InvalidStatusTransition,
                     std::string(quotation_status_name(from)),
                     std::string(quotation_status_name(to)));
}

}  // namespace

std::string_view quotation_status_text(QuotationStatus status) {
  return kQuotationStatusTexts[static_cast<std::size_t>(status)];
}

QuotationStatus quotation_status_from_text(std::string_view text) {
  for (std::size_t i = 1; i < kQuotationStatusTexts.size(); ++i) {
    if (kQuotationStatusTexts[i] == text) return static_cast<QuotationStatus>(i);
  }
  return QuotationStatus::Draft;
}

std::string_view quotation_status_name(QuotationStatus status) {
  return kNames[static_cast<std::size_t>(status)];
}

QuotationStatus target_of(QuotationMove move) {
  switch (move) {
    case QuotationMove::Send:
      return QuotationStatus::Sent;
    case QuotationMove::Accept:
      return QuotationStatus::Accepted;
    case QuotationMove::Reject:
      return QuotationStatus::Rejected;
    case QuotationMove::Cancel:
      return QuotationStatus::Cancelled;
    case QuotationMove::Convert:
      return QuotationStatus::Converted;
  }
  return QuotationStatus::Draft;
}

void check_move(const Quotation& q, QuotationMove move) {
  using S = QuotationStatus;
  bool allowed = false;
  switch (move) {
    case QuotationMove::Send:
      allowed = q.status == S::Draft;
      break;
    case QuotationMove::Accept:
    case QuotationMove::Reject:
      allowed = q.status == S::Sent;
      break;
    case QuotationMove::Cancel:
      allowed = q.status == S::Draft || q.status == S::Sent;
      break;
    case QuotationMove::Convert:
      allowed = (q.status == S::Draft || q.status == S::Sent || q.status == S::Accepted) &&
                !q.converted_to_so_id;
      break;
  }
  if (!allowed) refuse(q.status, target_of(move));
}

void check_editable(const Quotation& q) {
  if (q.status != QuotationStatus::Draft) refuse(q.status, q.status);
}

}  // namespace ferrovane::domain::trading
