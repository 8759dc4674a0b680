// A quotation: a priced offer to one customer, with product lines and
// charges, and the rules of its life (draft -> sent -> accepted or rejected;
// draft or sent -> cancelled; draft, sent or accepted -> converted into a
// sales order, once), declared with the other documents' lives in
// domain/shared/record_lifecycles.hpp. Only a draft is edited. Expired is
// read but never set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "domain/trading/unit_entry.hpp"

namespace ferrovane::domain::trading {

enum class QuotationStatus : std::uint8_t {
  Draft,
  Sent,
  Accepted,
  Rejected,
  Expired,
  Converted,
  Cancelled
};

inline constexpr std::array<std::string_view, 7> kQuotationStatusTexts = {
    "draft", "sent", "accepted", "rejected", "expired", "converted", "cancelled"};

// The stored text ("draft", ...).
std::string_view quotation_status_text(QuotationStatus status);
// The stored text read leniently: an exact match of a status other than
// draft gives it, anything else (a capitalised or unknown text) is draft.
QuotationStatus quotation_status_from_text(std::string_view text);
// "Draft", "Sent", ...: the names of the status transition messages.
std::string_view quotation_status_name(QuotationStatus status);

// A sent quotation expires soon on a day when its validity ends on that day
// or within this many days after it (the list's "expiring" filter and figure).
inline constexpr int kExpiringSoonDays = 7;

struct Quotation {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<std::string> quote_number;
  shared::Uuid customer_id;
  QuotationStatus status = QuotationStatus::Draft;
  shared::BusinessDate quote_date;
  shared::BusinessDate valid_until;
  shared::Decimal subtotal;
  shared::Decimal tax_amount;
  shared::Decimal discount_amount;
  shared::Decimal total_amount;
  std::optional<std::string> terms;
  std::optional<std::string> notes;
  std::optional<std::string> customer_notes;
  std::optional<shared::Uuid> converted_to_so_id;
  shared::Uuid created_by;
  std::optional<shared::Timestamp> sent_at;
  std::optional<shared::Timestamp> accepted_at;
  std::optional<shared::Timestamp> rejected_at;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

// A line: always a catalogue product; quantity and price per stock unit,
// `unit_id` the unit it was entered in.
struct QuotationItem {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid quotation_id;
  shared::Uuid product_id;
  std::optional<shared::Uuid> unit_id;
  shared::Decimal stock_quantity;
  shared::Decimal unit_price;
  shared::Decimal tax_rate;
  shared::Decimal discount_rate;
  shared::Decimal line_total;
  // As entered in the line's unit, when the line keeps it: its money is worked from it.
  std::optional<UnitEntry> entered;
  std::int64_t version = 0;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

struct QuotationCharge {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid quotation_id;
  shared::ChargeKind charge_kind = shared::ChargeKind::Other;
  std::optional<std::string> label;
  shared::Decimal amount;
  bool taxable = false;
  bool billed_to_company = false;
  std::int64_t version = 0;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

// The status commands and what each allows.
enum class QuotationMove : std::uint8_t { Send, Accept, Reject, Cancel, Convert };

// The status a move leads to.
QuotationStatus target_of(QuotationMove move);

// Refuses a move the quotation's status does not allow with TradingError
// InvalidStatusTransition "Invalid status transition: from <current> to
// <target>". Conversion also needs a quotation not converted before.
void check_move(const Quotation& quotation, QuotationMove move);

// Refuses the edit of anything but a draft: "Invalid status transition: from
// <current> to <current>".
void check_editable(const Quotation& quotation);

}  // namespace ferrovane::domain::trading
