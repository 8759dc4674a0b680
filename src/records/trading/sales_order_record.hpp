// The sales order as the commands answer it (with its totals, creator, lines
// and charges); the counts of a customer purge are in party_records.hpp. Money amounts take the
// money form (a decimal string or a Money object, never a JSON number); weights, quantities and
// rates the plain decimal form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "records/record.hpp"
#include "records/shared/vocabularies.hpp"
#include "records/trading/order_summaries.hpp"
#include "records/trading/party_records.hpp"

namespace ferrovane::records::trading {

// Who bears a charge.
enum class BilledTo : std::uint8_t { Customer, Company };

// A line holds up to three quantity and price pairs: quantity with unit_price, display_quantity
// with display_unit_price, and entered_quantity with entered_price. Nothing here derives one pair
// from another, so whoever fills the record must keep them in step.
struct SalesOrderItemRecord {
  domain::shared::Uuid id;
  // Empty for a line without a product. product_name and product_sku are plain strings and their
  // keys are written either way, so a reader should test this field, not the name, to learn
  // whether a product is linked.
  std::optional<domain::shared::Uuid> product_id;
  std::optional<std::string> custom_name;
  std::optional<std::string> custom_unit;
  std::string product_name;
  std::string product_sku;
  domain::shared::Decimal quantity;
  // Independent of bill_date: the type allows a reference without a date and a date without a
  // reference, and each is written as null on its own.
  std::optional<std::string> bill_reference;
  std::optional<domain::shared::BusinessDate> bill_date;
  domain::shared::Decimal shipped_quantity;
  domain::shared::Decimal returned_stock_quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
  domain::shared::Decimal line_total;
  std::optional<domain::shared::Uuid> unit_id;
  std::string base_uom;
  // Left out of the answer when absent, while base_uom is always written; a reader needs to cope
  // with a missing salesUom key.
  std::optional<std::string> sales_uom;
  domain::shared::Decimal display_quantity;
  domain::shared::Decimal display_unit_price;
  // The line as entered in its unit, when it keeps it (left out otherwise).
  std::optional<domain::shared::Decimal> entered_quantity;
  // Optional separately from entered_quantity, so the struct itself does not force the two to come
  // as a pair.
  std::optional<domain::shared::Decimal> entered_price;
};

// The starting values (Other, not taxable, billed to the customer) are the same as in
// SalesOrderChargeRequest; change them together, or a charge built here and one read from a
// request would begin differently.
struct SalesOrderChargeRecord {
  domain::shared::Uuid id;
  domain::shared::ChargeKind charge_kind = domain::shared::ChargeKind::Other;
  std::optional<std::string> label;
  domain::shared::Decimal amount;
  bool taxable = false;
  BilledTo billed_to = BilledTo::Customer;
};

// The full answer for one order, with its lines and charges nested inside. The members hold values
// already worked out elsewhere: no total is computed here, so a changed line does not alter
// amounts by itself.
struct SalesOrderRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  // An order can be without a number, in which case the key is left out. Use id to identify an
  // order.
  std::optional<std::string> so_number;
  domain::shared::Uuid customer_id;
  std::optional<std::string> customer_name;
  domain::shared::Uuid location_id;
  std::optional<domain::shared::Uuid> quotation_id;
  domain::shared::SalesOrderStatus status = domain::shared::SalesOrderStatus::Draft;
  domain::shared::BusinessDate order_date;
  std::optional<domain::shared::BusinessDate> delivery_date;
  OrderAmounts amounts;
  // An empty value and zero are different answers: empty is written as null, zero as an amount.
  // The time of the write-off is a separate optional, so setting one of the pair does not set the
  // other.
  std::optional<domain::shared::Decimal> bad_debt_amount;
  std::optional<domain::shared::Timestamp> bad_debt_written_off_at;
  std::optional<std::string> shipping_address;
  std::optional<std::string> notes;
  TradingUserSummary created_by;
  std::vector<SalesOrderItemRecord> items;
  std::vector<SalesOrderChargeRecord> charges;
  // The number a client hands back in UpdateSalesOrderRequest::version to say which state of the
  // order it had loaded.
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  domain::shared::Decimal estimated_weight_kg;
  domain::shared::Decimal credit_applied;  // zero when absent
  std::vector<std::string> stock_warnings;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

// The first word of each pair is the one that travels, the second the enumerator's name. A new
// enumerator needs its pair here too, since the list is written by hand.
template <>
inline constexpr auto describe_enum<trading::BilledTo> =
    enumeration<trading::BilledTo>({{"customer", "Customer"}, {"company", "Company"}});

using OptionalDate = std::optional<plain_date>;
using OptionalMoney = std::optional<money>;

// Optional keys of the order and its lines and charges are left out when
// absent, and its three lists when empty; the bad-debt pair, the product, the
// unit and the bill of a line are written as null.
inline constexpr FieldOpts kOrderOmitted{.absence = Absence::omitted};
// For lists, which have no absent state of their own: an order without charges is written with no
// "charges" key instead of an empty array, so a reader must take a missing key as an empty list.
inline constexpr FieldOpts kOrderOmittedWhenEmpty{.absence = Absence::omitted_when_empty};
// A document line's entry in its own unit: left out when the line keeps none.
inline constexpr FieldOpts kEnteredOmitted{.absence = Absence::omitted, .array_default = true};

// A second template argument picks the written form where the member's type does not settle it: a
// Decimal is written plain unless money is named, and an optional member needs the optional form
// (OptionalDate, std::optional<money>). A line with neither product nor custom name is written
// with "productId" as null and no "customName" key, because only the latter takes kOrderOmitted.
template <>
inline constexpr auto describe<trading::SalesOrderItemRecord> =
    record<trading::SalesOrderItemRecord>(
        "SalesOrderItemRecord", req<&trading::SalesOrderItemRecord::id>("id"),
        opt<&trading::SalesOrderItemRecord::product_id>("productId"),
        opt<&trading::SalesOrderItemRecord::custom_name>("customName", kOrderOmitted),
        opt<&trading::SalesOrderItemRecord::custom_unit>("customUnit", kOrderOmitted),
        req<&trading::SalesOrderItemRecord::product_name>("productName"),
        req<&trading::SalesOrderItemRecord::product_sku>("productSku"),
        req<&trading::SalesOrderItemRecord::quantity>("quantity"),
        opt<&trading::SalesOrderItemRecord::bill_reference>("billReference"),
        opt<&trading::SalesOrderItemRecord::bill_date, OptionalDate>("billDate"),
        req<&trading::SalesOrderItemRecord::shipped_quantity>("shippedQuantity"),
        req<&trading::SalesOrderItemRecord::returned_stock_quantity>("returnedStockQuantity"),
        req<&trading::SalesOrderItemRecord::unit_price, money>("unitPrice"),
        req<&trading::SalesOrderItemRecord::tax_rate>("taxRate"),
        req<&trading::SalesOrderItemRecord::discount_rate>("discountRate"),
        req<&trading::SalesOrderItemRecord::line_total, money>("lineTotal"),
        opt<&trading::SalesOrderItemRecord::unit_id>("unitId"),
        req<&trading::SalesOrderItemRecord::base_uom>("baseUom"),
        opt<&trading::SalesOrderItemRecord::sales_uom>("salesUom", kOrderOmitted),
        req<&trading::SalesOrderItemRecord::display_quantity>("displayQuantity"),
        req<&trading::SalesOrderItemRecord::display_unit_price, money>("displayUnitPrice"),
        opt<&trading::SalesOrderItemRecord::entered_quantity>("enteredQuantity", kEnteredOmitted),
        opt<&trading::SalesOrderItemRecord::entered_price, std::optional<money>>("enteredPrice",
                                                                                 kEnteredOmitted));

// Only the label can be missing from a written charge. The flag and the bearer are written even at
// their starting values, so a reader need not know the defaults.
template <>
inline constexpr auto describe<trading::SalesOrderChargeRecord> =
    record<trading::SalesOrderChargeRecord>(
        "SalesOrderChargeRecord", req<&trading::SalesOrderChargeRecord::id>("id"),
        req<&trading::SalesOrderChargeRecord::charge_kind>("chargeKind"),
        opt<&trading::SalesOrderChargeRecord::label>("label", kOrderOmitted),
        req<&trading::SalesOrderChargeRecord::amount, money>("amount"),
        req<&trading::SalesOrderChargeRecord::taxable>("taxable"),
        req<&trading::SalesOrderChargeRecord::billed_to>("billedTo"));

// Three treatments of a missing value meet here: kOrderOmitted drops the key, a bare opt writes
// null, and kOrderOmittedWhenEmpty drops an empty list. Moving a field from one to another changes
// what clients receive even though the C++ member stays the same. OptionalDate and OptionalMoney
// sit in the enclosing namespace, and the request descriptions use OptionalDate as well.
template <>
inline constexpr auto describe<trading::SalesOrderRecord> = record<trading::SalesOrderRecord>(
    "SalesOrderRecord", req<&trading::SalesOrderRecord::id>("id"),
    req<&trading::SalesOrderRecord::tenant_id>("tenantId"),
    opt<&trading::SalesOrderRecord::so_number>("soNumber", kOrderOmitted),
    req<&trading::SalesOrderRecord::customer_id>("customerId"),
    opt<&trading::SalesOrderRecord::customer_name>("customerName", kOrderOmitted),
    req<&trading::SalesOrderRecord::location_id>("locationId"),
    opt<&trading::SalesOrderRecord::quotation_id>("quotationId", kOrderOmitted),
    req<&trading::SalesOrderRecord::status>("status"),
    req<&trading::SalesOrderRecord::order_date, plain_date>("orderDate"),
    opt<&trading::SalesOrderRecord::delivery_date, OptionalDate>("deliveryDate", kOrderOmitted),
    req<&trading::SalesOrderRecord::amounts>("amounts"),
    opt<&trading::SalesOrderRecord::bad_debt_amount, OptionalMoney>("badDebtAmount"),
    opt<&trading::SalesOrderRecord::bad_debt_written_off_at>("badDebtWrittenOffAt"),
    opt<&trading::SalesOrderRecord::shipping_address>("shippingAddress", kOrderOmitted),
    opt<&trading::SalesOrderRecord::notes>("notes", kOrderOmitted),
    req<&trading::SalesOrderRecord::created_by>("createdBy"),
    def<&trading::SalesOrderRecord::items>("items", kOrderOmittedWhenEmpty),
    def<&trading::SalesOrderRecord::charges>("charges", kOrderOmittedWhenEmpty),
    req<&trading::SalesOrderRecord::version>("version"),
    req<&trading::SalesOrderRecord::created_at>("createdAt"),
    req<&trading::SalesOrderRecord::updated_at>("updatedAt"),
    req<&trading::SalesOrderRecord::estimated_weight_kg>("estimatedWeightKg"),
    def<&trading::SalesOrderRecord::credit_applied>("creditApplied"),
    def<&trading::SalesOrderRecord::stock_warnings>("stockWarnings", kOrderOmittedWhenEmpty));

}  // namespace ferrovane::records
