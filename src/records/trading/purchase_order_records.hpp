// The purchase order as the commands answer it (header, amounts, creator and
// lines with their units), the requests of the buying commands and the list
// filter. Money amounts take the money form; quantities and rates the plain
// decimal form. Keys the record leaves out when they have no value are left
// out of the JSON (poNumber, supplierName, the optional dates and texts,
// salesUom, and items when the order has no live line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/purchase_order.hpp"
#include "records/record.hpp"
#include "records/shared/list_window.hpp"
#include "records/trading/order_summaries.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::records::trading {

// Pairs plain structs with compile-time descriptions that give their fields a JSON key, a written
// form and, for optional ones, a rule for having no value. The structs hold data only: the
// commands fill the records and read the requests, and nothing here works out or checks an amount.
// The second half reopens the outer records namespace, because a specialization must be declared
// in a namespace that encloses its template. Struct and description have to change together: the
// compiler checks the member pointers, but not that a key's text is the one callers use. Line
// types are described ahead of the orders that hold them.
struct PurchaseOrderItemRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string product_sku;
  domain::shared::Decimal quantity;
  // Received, damaged and returned quantities travel as separate figures beside the ordered
  // quantity. Nothing here nets one against another or holds them within the ordered amount, so
  // the code that fills the record must keep them consistent.
  domain::shared::Decimal received_quantity;
  domain::shared::Decimal damaged_quantity;
  domain::shared::Decimal returned_stock_quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
  domain::shared::Decimal line_total;
  std::optional<domain::shared::Uuid> unit_id;
  std::string base_uom;
  std::optional<std::string> sales_uom;
  // Not optional, unlike the unit id and sales unit above, so both display fields must be set for
  // a line without a unit too. Otherwise a default-constructed Decimal goes out as if it were the
  // line's figure.
  domain::shared::Decimal display_quantity;
  domain::shared::Decimal display_unit_price;
  // The line as entered in its unit, when it keeps it (left out otherwise).
  std::optional<domain::shared::Decimal> entered_quantity;
  std::optional<domain::shared::Decimal> entered_price;
};

// Used for answers only; create and update have their own request types, so the tenant, status,
// creator and timestamps here are not fields a caller can send through those requests.
struct PurchaseOrderRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::optional<std::string> po_number;
  domain::shared::Uuid supplier_id;
  std::optional<std::string> supplier_name;
  domain::shared::Uuid location_id;
  // Starts as Draft, so code that builds a record and forgets to copy the status would report a
  // confirmed or received order as a draft.
  domain::trading::PurchaseOrderStatus status = domain::trading::PurchaseOrderStatus::Draft;
  domain::shared::BusinessDate order_date;
  std::optional<domain::shared::BusinessDate> expected_date;
  std::optional<domain::shared::BusinessDate> received_date;
  OrderAmounts amounts;
  std::optional<std::string> supplier_reference;
  std::optional<std::string> notes;
  TradingUserSummary created_by;
  std::vector<PurchaseOrderItemRecord> items;
  // Callers keep this number to send it back: the update and price adjustment requests carry a
  // version, while the receive request has none.
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// `page` and `pageSize` narrow nothing; a window (`limit`, `offset`:
// records/shared/list_window.hpp) answers that window of the orders the
// filter keeps, and only with one does `search` narrow them.
struct PurchaseOrderFilter {
  std::optional<domain::shared::Uuid> supplier_id;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<domain::trading::PurchaseOrderStatus> status;
  // With limit 50 and offset 100 the window holds the 101st to the 150th order kept. Setting page
  // to 3 with a page size of 50 does not move the list there.
  std::uint32_t page = 1;
  std::uint32_t page_size = 50;
  // Orders whose number, supplier's name or supplier's reference contain it
  // (any ASCII case).
  std::optional<std::string> search;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The purchase orders list's figures over every order the filter keeps
// (trading_purchase_order_figures): the open orders (draft or confirmed),
// those confirmed and waiting to be received, the open orders' total, and
// what is left to pay on every order that is not cancelled.
struct PurchaseOrderFigures {
  std::uint64_t open = 0;
  // Already counted in the open figure, so the two must not be added together. With 3 draft and 2
  // confirmed orders, open is 5 and this is 2.
  std::uint64_t to_receive = 0;
  domain::shared::Decimal open_value;
  // Covers a wider set than the open value: a received order that is not fully paid counts here
  // but not there, so this figure can be the larger of the two.
  domain::shared::Decimal unpaid;
};

// One line of a create or update: quantity and unit price in the product's
// stock unit; `unitId` the unit it was entered in.
struct CreatePurchaseOrderItemRequest {
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Uuid> unit_id;
  // Stays a plain field even when the entered pair below is sent, so a request always has a
  // stock-unit quantity and price, although the entered pair then decides them.
  domain::shared::Decimal quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
  // The line as entered in its unit `unit_id`, when the editor sends it:
  // the quantity of that unit and the price of one of it. The stock-unit
  // quantity and price are then worked from it.
  std::optional<domain::shared::Decimal> entered_quantity;
  // For example, 2 boxes of 12 entered at 24.00 a box stand for a stock-unit quantity of 24 at
  // 2.00 each; both ways the line is worth 48.00 before tax and discount.
  std::optional<domain::shared::Decimal> entered_price;
};

struct CreatePurchaseOrderRequest {
  domain::shared::Uuid supplier_id;
  domain::shared::Uuid location_id;
  domain::shared::BusinessDate order_date;
  std::optional<domain::shared::BusinessDate> expected_date;
  std::optional<std::string> supplier_reference;
  // Not optional, so an order without shipping carries an explicit zero instead of leaving the
  // amount out.
  domain::shared::Decimal shipping_amount;
  std::optional<std::string> notes;
  std::vector<CreatePurchaseOrderItemRequest> items;
};

// Wraps the whole create request, so a field added there becomes part of updates as well. The
// lines inside carry no line id, so an update names products and not the stored lines it replaces
// or keeps.
struct UpdatePurchaseOrderRequest {
  CreatePurchaseOrderRequest order;
  std::int64_t version = 0;
};

// The line is named by its own id, as answered in the order's items, and not by its product id. No
// unit is sent with the quantity, so the request itself cannot say that it is counted in another
// one.
struct ReceivePurchaseOrderItemRequest {
  domain::shared::Uuid item_id;
  domain::shared::Decimal quantity;
};

struct ReceivePurchaseOrderRequest {
  std::vector<ReceivePurchaseOrderItemRequest> items;
};

struct AdjustPurchaseOrderPricesItemRequest {
  domain::shared::Uuid item_id;
  domain::shared::Decimal unit_price;
};

// One version and one reason cover all the lines in the request. The reason is a plain string and
// not an optional one, unlike an order's notes.
struct AdjustPurchaseOrderPricesRequest {
  std::int64_t version = 0;
  std::string reason;
  std::vector<AdjustPurchaseOrderPricesItemRequest> items;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

// The first text of each pair is the lowercase status word. The pairs must keep the order of the
// domain's own list of texts, which the assertion below compares.
template <>
inline constexpr auto describe_enum<domain::trading::PurchaseOrderStatus> =
    enumeration<domain::trading::PurchaseOrderStatus>({{"draft", "Draft"},
                                                       {"confirmed", "Confirmed"},
                                                       {"received", "Received"},
                                                       {"cancelled", "Cancelled"}});
// Stops the build when these texts and the domain's differ, for instance when a status is renamed
// or added in one place only, or when two rows are swapped.
static_assert(describe_enum<domain::trading::PurchaseOrderStatus>.texts ==
              domain::trading::kPurchaseOrderStatusTexts);

// For optional fields whose key disappears when they hold no value. It does not suit the items
// list, which is a vector and is never without a value; that one uses the rule for empty lists
// instead.
inline constexpr FieldOpts kPurchaseOmitted{.absence = Absence::omitted};

// Prices and the line total name the money form explicitly; a Decimal entry without it takes the
// plain form, so forgetting it on a new price changes how the number is written. An optional price
// needs the form wrapped in std::optional to match its field. The unit id does not ask for
// omission, unlike the sales unit.
template <>
inline constexpr auto describe<trading::PurchaseOrderItemRecord> =
    record<trading::PurchaseOrderItemRecord>(
        "PurchaseOrderItemRecord", req<&trading::PurchaseOrderItemRecord::id>("id"),
        req<&trading::PurchaseOrderItemRecord::product_id>("productId"),
        req<&trading::PurchaseOrderItemRecord::product_name>("productName"),
        req<&trading::PurchaseOrderItemRecord::product_sku>("productSku"),
        req<&trading::PurchaseOrderItemRecord::quantity>("quantity"),
        req<&trading::PurchaseOrderItemRecord::received_quantity>("receivedQuantity"),
        req<&trading::PurchaseOrderItemRecord::damaged_quantity>("damagedQuantity"),
        req<&trading::PurchaseOrderItemRecord::returned_stock_quantity>("returnedStockQuantity"),
        req<&trading::PurchaseOrderItemRecord::unit_price, money>("unitPrice"),
        req<&trading::PurchaseOrderItemRecord::tax_rate>("taxRate"),
        req<&trading::PurchaseOrderItemRecord::discount_rate>("discountRate"),
        req<&trading::PurchaseOrderItemRecord::line_total, money>("lineTotal"),
        opt<&trading::PurchaseOrderItemRecord::unit_id>("unitId"),
        req<&trading::PurchaseOrderItemRecord::base_uom>("baseUom"),
        opt<&trading::PurchaseOrderItemRecord::sales_uom>("salesUom", kPurchaseOmitted),
        req<&trading::PurchaseOrderItemRecord::display_quantity>("displayQuantity"),
        req<&trading::PurchaseOrderItemRecord::display_unit_price, money>("displayUnitPrice"),
        opt<&trading::PurchaseOrderItemRecord::entered_quantity>("enteredQuantity",
                                                                 kEnteredOmitted),
        opt<&trading::PurchaseOrderItemRecord::entered_price, std::optional<money>>(
            "enteredPrice", kEnteredOmitted));

// Business dates name the plain date form, while the two timestamps use their type's own. Because
// items is left out when empty, a reader must take a missing key as an order without live lines
// and not as an error.
template <>
inline constexpr auto describe<trading::PurchaseOrderRecord> = record<trading::PurchaseOrderRecord>(
    "PurchaseOrderRecord", req<&trading::PurchaseOrderRecord::id>("id"),
    req<&trading::PurchaseOrderRecord::tenant_id>("tenantId"),
    opt<&trading::PurchaseOrderRecord::po_number>("poNumber", kPurchaseOmitted),
    req<&trading::PurchaseOrderRecord::supplier_id>("supplierId"),
    opt<&trading::PurchaseOrderRecord::supplier_name>("supplierName", kPurchaseOmitted),
    req<&trading::PurchaseOrderRecord::location_id>("locationId"),
    req<&trading::PurchaseOrderRecord::status>("status"),
    req<&trading::PurchaseOrderRecord::order_date, plain_date>("orderDate"),
    opt<&trading::PurchaseOrderRecord::expected_date, std::optional<plain_date>>("expectedDate",
                                                                                 kPurchaseOmitted),
    opt<&trading::PurchaseOrderRecord::received_date, std::optional<plain_date>>("receivedDate",
                                                                                 kPurchaseOmitted),
    req<&trading::PurchaseOrderRecord::amounts>("amounts"),
    opt<&trading::PurchaseOrderRecord::supplier_reference>("supplierReference", kPurchaseOmitted),
    opt<&trading::PurchaseOrderRecord::notes>("notes", kPurchaseOmitted),
    req<&trading::PurchaseOrderRecord::created_by>("createdBy"),
    def<&trading::PurchaseOrderRecord::items>("items", {.absence = Absence::omitted_when_empty}),
    req<&trading::PurchaseOrderRecord::version>("version"),
    req<&trading::PurchaseOrderRecord::created_at>("createdAt"),
    req<&trading::PurchaseOrderRecord::updated_at>("updatedAt"));

// The location carries a meaning built with lists_at, while the create request uses places; both
// name "purchase_orders", and that text must stay the same in the two. Limit and offset come from
// the shared window helpers, which are instantiated with this filter type.
template <>
inline constexpr auto describe<trading::PurchaseOrderFilter> = record<trading::PurchaseOrderFilter>(
    "PurchaseOrderFilter",
    opt<&trading::PurchaseOrderFilter::supplier_id>("supplierId", {.array_default = true}),
    opt<&trading::PurchaseOrderFilter::location_id>("locationId",
                                                    {.array_default = true,
                                                     .meaning = lists_at("purchase_orders")}),
    opt<&trading::PurchaseOrderFilter::status>("status", {.array_default = true}),
    req<&trading::PurchaseOrderFilter::page>("page"),
    req<&trading::PurchaseOrderFilter::page_size>("pageSize"),
    opt<&trading::PurchaseOrderFilter::search>("search", {.array_default = true}),
    window_limit<trading::PurchaseOrderFilter>(), window_offset<trading::PurchaseOrderFilter>());

// The two counts are whole numbers and take no form; only the open value and the unpaid amount are
// money.
template <>
inline constexpr auto describe<trading::PurchaseOrderFigures> =
    record<trading::PurchaseOrderFigures>(
        "PurchaseOrderFigures", req<&trading::PurchaseOrderFigures::open>("open"),
        req<&trading::PurchaseOrderFigures::to_receive>("toReceive"),
        req<&trading::PurchaseOrderFigures::open_value, money>("openValue"),
        req<&trading::PurchaseOrderFigures::unpaid, money>("unpaid"));

template <>
inline constexpr auto describe<trading::CreatePurchaseOrderItemRequest> =
    record<trading::CreatePurchaseOrderItemRequest>(
        "CreatePurchaseOrderItemRequest",
        req<&trading::CreatePurchaseOrderItemRequest::product_id>("productId"),
        opt<&trading::CreatePurchaseOrderItemRequest::unit_id>("unitId", {.array_default = true}),
        req<&trading::CreatePurchaseOrderItemRequest::quantity>("quantity"),
        req<&trading::CreatePurchaseOrderItemRequest::unit_price, money>("unitPrice"),
        req<&trading::CreatePurchaseOrderItemRequest::tax_rate>("taxRate"),
        req<&trading::CreatePurchaseOrderItemRequest::discount_rate>("discountRate"),
        opt<&trading::CreatePurchaseOrderItemRequest::entered_quantity>("enteredQuantity",
                                                                        {.array_default = true}),
        opt<&trading::CreatePurchaseOrderItemRequest::entered_price, std::optional<money>>(
            "enteredPrice", {.array_default = true}));

// Only the location has a meaning attached here, as the place the new order is for. Items uses def
// where the single fields use req, and an empty list is a value the struct can hold, so the
// command has to decide what an order without lines means.
template <>
inline constexpr auto describe<trading::CreatePurchaseOrderRequest> =
    record<trading::CreatePurchaseOrderRequest>(
        "CreatePurchaseOrderRequest",
        req<&trading::CreatePurchaseOrderRequest::supplier_id>("supplierId"),
        req<&trading::CreatePurchaseOrderRequest::location_id>(
            "locationId", {.meaning = places("purchase_orders")}),
        req<&trading::CreatePurchaseOrderRequest::order_date, plain_date>("orderDate"),
        opt<&trading::CreatePurchaseOrderRequest::expected_date, std::optional<plain_date>>(
            "expectedDate", {.array_default = true}),
        opt<&trading::CreatePurchaseOrderRequest::supplier_reference>("supplierReference",
                                                                      {.array_default = true}),
        req<&trading::CreatePurchaseOrderRequest::shipping_amount, money>("shippingAmount"),
        opt<&trading::CreatePurchaseOrderRequest::notes>("notes", {.array_default = true}),
        def<&trading::CreatePurchaseOrderRequest::items>("items"));

// The order is joined with flat and not nested with req, so its keys sit beside the version. The
// create request therefore must not gain a key called "version" of its own, as the two would
// collide.
template <>
inline constexpr auto describe<trading::UpdatePurchaseOrderRequest> =
    record<trading::UpdatePurchaseOrderRequest>(
        "UpdatePurchaseOrderRequest", flat<&trading::UpdatePurchaseOrderRequest::order>("order"),
        req<&trading::UpdatePurchaseOrderRequest::version>("version"));

// The quantity takes the plain decimal form, like the quantities in the order's answer, so the
// same text can be read from one and sent in the other.
template <>
inline constexpr auto describe<trading::ReceivePurchaseOrderItemRequest> =
    record<trading::ReceivePurchaseOrderItemRequest>(
        "ReceivePurchaseOrderItemRequest",
        req<&trading::ReceivePurchaseOrderItemRequest::item_id>("itemId"),
        req<&trading::ReceivePurchaseOrderItemRequest::quantity>("quantity"));

template <>
inline constexpr auto describe<trading::ReceivePurchaseOrderRequest> =
    record<trading::ReceivePurchaseOrderRequest>(
        "ReceivePurchaseOrderRequest", def<&trading::ReceivePurchaseOrderRequest::items>("items"));

// The new price takes the money form, the same as the unit price in the answer. No quantity, tax
// or discount rate is described, so this request can change nothing but prices on a line.
template <>
inline constexpr auto describe<trading::AdjustPurchaseOrderPricesItemRequest> =
    record<trading::AdjustPurchaseOrderPricesItemRequest>(
        "AdjustPurchaseOrderPricesItemRequest",
        req<&trading::AdjustPurchaseOrderPricesItemRequest::item_id>("itemId"),
        req<&trading::AdjustPurchaseOrderPricesItemRequest::unit_price, money>("unitPrice"));

template <>
inline constexpr auto describe<trading::AdjustPurchaseOrderPricesRequest> =
    record<trading::AdjustPurchaseOrderPricesRequest>(
        "AdjustPurchaseOrderPricesRequest",
        req<&trading::AdjustPurchaseOrderPricesRequest::version>("version"),
        req<&trading::AdjustPurchaseOrderPricesRequest::reason>("reason"),
        def<&trading::AdjustPurchaseOrderPricesRequest::items>("items"));

}  // namespace ferrovane::records
