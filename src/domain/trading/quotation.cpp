/*
 * Maps quotation statuses to and from their texts and guards changes to a quotation. The guards
 * only read the quotation and throw on refusal, so a caller runs check_move or check_editable
 * before it writes anything.
 */
#include "domain/trading/quotation.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::trading {

namespace {

using errors::TradingError;

// Indexed by the enum's value, so the order must follow QuotationStatus.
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
  // Starts at 1 because index 0 is draft, which is also the fallback; the index found is cast
  // straight to the enum.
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
  // The quotation's life, the one the server checks pushed quotations by.
  const QuotationStatus to = target_of(move);
  // The lifecycle table is asked by stored text, not by display name. The extra test refuses a
  // conversion whenever an order id is already set, even if the status alone would allow it.
  const bool allowed =
      shared::lifecycle::allows(shared::lifecycle::kQuotation, quotation_status_text(q.status),
                                quotation_status_text(to)) &&
      !(move == QuotationMove::Convert && q.converted_to_so_id);
  if (!allowed) refuse(q.status, to);
}

void check_editable(const Quotation& q) {
  // No target status exists for an edit, so the current one is passed twice: a sent quotation
  // reports from Sent to Sent.
  if (q.status != QuotationStatus::Draft) refuse(q.status, q.status);
}

}  // namespace ferrovane::domain::trading
