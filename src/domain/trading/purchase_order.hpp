// A purchase order as the buying code passes it around: the header with its
// six amounts and its lines (a catalogue product each, quantities and prices
// in the product's stock unit), with the small rules that read them.
//
// The paid amount of every order read is the sum of the live allocations of
// posted transactions to it, never the stored paid_amount column.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "domain/trading/unit_entry.hpp"

namespace ferrovane::domain::trading {

enum class PurchaseOrderStatus : std::uint8_t { Draft, Confirmed, Received, Cancelled };
inline constexpr std::array<std::string_view, 4> kPurchaseOrderStatusTexts = {
    "draft", "confirmed", "received", "cancelled"};

struct PurchaseOrder {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<std::string> po_number;
  shared::Uuid supplier_id;
  shared::Uuid location_id;
  PurchaseOrderStatus status = PurchaseOrderStatus::Draft;
  shared::BusinessDate order_date;
  std::optional<shared::BusinessDate> expected_date;
  std::optional<shared::BusinessDate> received_date;
  shared::Decimal subtotal;
  shared::Decimal tax_amount;
  shared::Decimal discount_amount;
  shared::Decimal shipping_amount;
  shared::Decimal total_amount;
  shared::Decimal paid_amount;
  std::optional<std::string> supplier_reference;
  std::optional<std::string> notes;
  shared::Uuid created_by;
  std::optional<shared::Uuid> confirmed_by;
  std::optional<shared::Timestamp> confirmed_at;
  std::optional<shared::Uuid> received_by;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

struct PurchaseOrderItem {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid po_id;
  shared::Uuid product_id;
  std::optional<shared::Uuid> unit_id;
  shared::Decimal stock_quantity;
  shared::Decimal received_quantity;
  shared::Decimal damaged_quantity;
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

// The stored status text read leniently: "confirmed", "received" and
// "cancelled" byte for byte, anything else draft.
PurchaseOrderStatus purchase_status_from_text(std::string_view text);
// "Draft", "Confirmed", "Received", "Cancelled": the names the status
// transition messages show.
std::string_view purchase_status_name(PurchaseOrderStatus status);

// The order's number, else its id as text: the label of ledger notes.
std::string order_label(const PurchaseOrder& order);

// Sets the line's prices and rates and its line total (net of discount,
// without tax, from the line's entry when it keeps one), stored with four
// fraction digits. A price given per stock unit goes with a line whose entry
// the caller has cleared.
void set_line_prices(PurchaseOrderItem& line, const shared::Decimal& unit_price,
                     const shared::Decimal& tax_rate, const shared::Decimal& discount_rate);

// Subtotal, discount, tax and total of the order from its lines and its
// shipping amount (kept); the paid amount is not touched.
void recompute_amounts(PurchaseOrder& order, const std::vector<PurchaseOrderItem>& lines);

// The stored amounts `recompute_amounts` gives an order whose lines sum to
// `sums` (domain::trading::line_sums), at its shipping amount.
struct PurchaseAmounts {
  shared::Decimal subtotal;
  shared::Decimal discount_amount;
  shared::Decimal tax_amount;
  shared::Decimal total_amount;
};
struct LineSums;
PurchaseAmounts purchase_amounts(const LineSums& sums, const shared::Decimal& shipping_amount);

// Every line has received at least what it ordered (true without lines).
bool fully_received(const std::vector<PurchaseOrderItem>& lines);

// The value checks of a line as entered (create, update, correction):
// "Quantity must be greater than zero", "Unit price cannot be negative", then
// the rates (tax first); TradingError Validation.
void validate_line_values(const shared::Decimal& quantity, const shared::Decimal& unit_price,
                          const shared::Decimal& tax_rate, const shared::Decimal& discount_rate);

}  // namespace ferrovane::domain::trading

namespace ferrovane::domain::shared {
template <>
struct VocabularyTexts<trading::PurchaseOrderStatus> {
  static constexpr const auto& texts = trading::kPurchaseOrderStatusTexts;
};
}  // namespace ferrovane::domain::shared
