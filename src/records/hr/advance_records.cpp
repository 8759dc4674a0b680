/*
 * Turns salary advance statuses into texts and back.
 */
#include "records/hr/advance_records.hpp"

namespace ferrovane::records::hr {

// The enumerator's value is the index into the text table, so both must keep the same order.
std::string_view text_of(SalaryAdvanceStatus status) {
  return kSalaryAdvanceStatusTexts[static_cast<std::size_t>(status)];
}

SalaryAdvanceStatus advance_status_from_text(std::string_view text) {
  if (text == "partially_recovered") return SalaryAdvanceStatus::PartiallyRecovered;
  if (text == "recovered") return SalaryAdvanceStatus::Recovered;
  if (text == "cancelled") return SalaryAdvanceStatus::Cancelled;
  // Unknown text, even an empty one, also reads as Outstanding.
  return SalaryAdvanceStatus::Outstanding;
}

}  // namespace ferrovane::records::hr
