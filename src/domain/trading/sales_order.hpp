// A sales order as the selling code passes it around: the header with its
// six amounts, its lines (a catalogue product, or a custom line with its own
// name and unit) and its charges, with the small rules that read them.
//
// The paid amount of every order read is the sum of the live allocations of
// posted transactions to it, never the stored paid_amount column.
#pragma once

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

using shared::BusinessDate;
using shared::ChargeKind;
using shared::SalesOrderStatus;
using shared::Timestamp;
using shared::Uuid;

struct SalesOrder {
  Uuid id;
  Uuid tenant_id;
  std::optional<std::string> so_number;
  Uuid customer_id;
  Uuid location_id;
  std::optional<Uuid> quotation_id;
  SalesOrderStatus status = SalesOrderStatus::Draft;
  BusinessDate order_date;
  std::optional<BusinessDate> delivery_date;
  shared::Decimal subtotal;
  shared::Decimal tax_amount;
  shared::Decimal discount_amount;
  shared::Decimal shipping_amount;
  shared::Decimal total_amount;
  shared::Decimal paid_amount;
  std::optional<std::string> shipping_address;
  std::optional<std::string> notes;
  std::optional<std::string> customer_notes;
  Uuid created_by;
  std::optional<Uuid> confirmed_by;
  std::optional<Timestamp> confirmed_at;
  std::int64_t version = 0;
  std::optional<Timestamp> deleted_at;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<shared::Decimal> bad_debt_amount;
  std::optional<Timestamp> bad_debt_written_off_at;
};

struct SalesOrderItem {
  Uuid id;
  Uuid tenant_id;
  Uuid so_id;
  std::optional<Uuid> product_id;
  std::optional<std::string> custom_name;
  std::optional<std::string> custom_unit;
  std::optional<std::string> bill_reference;
  std::optional<BusinessDate> bill_date;
  std::optional<Uuid> unit_id;
  shared::Decimal stock_quantity;
  shared::Decimal shipped_quantity;
  shared::Decimal shipped_stock_quantity;
  shared::Decimal unit_price;
  shared::Decimal tax_rate;
  shared::Decimal discount_rate;
  shared::Decimal line_total;
  // As entered in the line's unit, when the line keeps it: its money is worked from it.
  std::optional<UnitEntry> entered;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

struct SalesOrderCharge {
  Uuid id;
  Uuid tenant_id;
  Uuid sales_order_id;
  ChargeKind charge_kind = ChargeKind::Other;
  std::optional<std::string> label;
  shared::Decimal amount;
  bool taxable = false;
  bool billed_to_company = false;
  std::optional<Uuid> source_delivery_id;
  std::int64_t version = 0;
  std::optional<Timestamp> deleted_at;
  Timestamp created_at;
  Timestamp updated_at;
};

// The stored status text read leniently: "confirmed", "completed" and
// "cancelled" byte for byte, anything else draft.
SalesOrderStatus status_from_text(std::string_view text);
// "Draft", "Confirmed", "Completed", "Cancelled": the names of the status
// transition messages.
std::string_view status_name(SalesOrderStatus status);

// What is still to ship of a line in stock units: zero for a custom line,
// else stock quantity - shipped stock quantity (negative when over-shipped).
shared::Decimal open_stock_quantity(const SalesOrderItem& line);

// total - paid, exactly.
shared::Decimal unpaid_balance(const SalesOrder& order);

// True when the text is absent or only Unicode white space.
bool is_blank(const std::optional<std::string>& text);

}  // namespace ferrovane::domain::trading
