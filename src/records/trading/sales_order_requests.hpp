// The argument and list records of the sales-order commands: the create and
// update requests with their lines and charges, the filters of the page, the
// options, the status counts and the customer's line list, and the rows and
// figures those reads answer with. Amounts travel in the money form (decimal
// strings); quantities and rates as decimal strings.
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
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::records::trading {

// One line of a create or update request. `quantity` and `unitPrice` are in
// the product's stock unit; `unitId` is the unit the line was entered in.
struct SalesOrderItemRequest {
  // Optional because a line can be sent before it has an id; SalesOrderItemRecord, which answers
  // with stored lines, has it as a plain value.
  std::optional<domain::shared::Uuid> id;
  // The struct does not tie this to custom_name: both, either or neither can be present, so code
  // that reads a line has to decide what each combination means.
  std::optional<domain::shared::Uuid> product_id;
  std::optional<std::string> custom_name;
  std::optional<std::string> custom_unit;
  // Names the unit that entered_quantity and entered_price are counted in; it does not change the
  // meaning of quantity and unit_price.
  std::optional<domain::shared::Uuid> unit_id;
  std::optional<std::string> bill_reference;
  std::optional<domain::shared::BusinessDate> bill_date;
  // Must be sent even when the entered pair is. For a line entered as 2 boxes of 12 at 120 a box,
  // the stock-unit figures are 24 at 10 each.
  domain::shared::Decimal quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal tax_rate;
  domain::shared::Decimal discount_rate;
  // The line as entered in its unit `unit_id`, when the editor sends it:
  // the quantity of that unit and the price of one of it. The stock-unit
  // quantity and price are then worked from it.
  std::optional<domain::shared::Decimal> entered_quantity;
  // Price of one entered unit, not of the whole line: 120 in the example of 2 boxes at 120 each.
  // It is optional apart from entered_quantity, so check both before working from them.
  std::optional<domain::shared::Decimal> entered_price;
};

// One charge of a request: a new charge has no id (or the nil id).
struct SalesOrderChargeRequest {
  std::optional<domain::shared::Uuid> id;
  domain::shared::ChargeKind charge_kind = domain::shared::ChargeKind::Other;
  std::optional<std::string> label;
  domain::shared::Decimal amount;
  // May be left out of a request, and then stays false; the same goes for billed_to, which stays
  // Customer. A charge sent with just a kind and an amount is therefore untaxed and billed to the
  // customer.
  bool taxable = false;
  BilledTo billed_to = BilledTo::Customer;
};

// What a client may state about an order. Status, order number and totals have no member here, so
// they cannot be set through a create or an update; they appear only in the answers. The same
// struct serves both requests, as UpdateSalesOrderRequest embeds it.
struct SalesOrderRequest {
  domain::shared::Uuid customer_id;
  domain::shared::Uuid location_id;
  // The quotation the order is made from. An update that leaves it out keeps
  // the order's link; sent null, it unlinks the order.
  Clearable<domain::shared::Uuid> quotation_id;
  domain::shared::BusinessDate order_date;
  std::optional<domain::shared::BusinessDate> delivery_date;
  // Stands beside the charges list, not in it, and has to be sent even when there is no shipping
  // to pay, as zero.
  domain::shared::Decimal shipping_amount;
  std::optional<std::string> shipping_address;
  std::optional<std::string> notes;
  // A missing "items" key and an empty array both arrive as an empty vector, so later code cannot
  // tell them apart. This differs from quotation_id, whose Clearable type keeps "left out" and
  // "null" separate. The same holds for charges.
  std::vector<SalesOrderItemRequest> items;
  std::vector<SalesOrderChargeRequest> charges;
};

// The update request: the whole order again, with the version it was loaded at.
struct UpdateSalesOrderRequest {
  SalesOrderRequest order;
  // The starting 0 matters just to C++ code that builds the struct; a request read from a client
  // has to carry its own version.
  std::int64_t version = 0;
};

// Page and page size have defaults and the other members are optional, so an empty object is a
// complete request: page 1 with 25 rows.
struct SalesOrderPageFilter {
  std::optional<std::string> search;
  std::optional<domain::shared::SalesOrderStatus> status;
  std::optional<domain::shared::Uuid> customer_id;
  std::optional<domain::shared::Uuid> location_id;
  // Counts from 1, so the first row to read is (page - 1) * page_size. Both are 32-bit: widen
  // before multiplying, since page 200,000,001 at 25 rows gives 5,000,000,000, above the
  // 4,294,967,295 that 32 bits hold.
  std::uint32_t page = 1;
  std::uint32_t page_size = 25;
};

// One row of the list, with the customer, location and quotation shown by name or number beside
// their ids, so a client can draw the row without loading those records. It has no lines or
// charges; SalesOrderRecord carries them.
struct SalesOrderPageRow {
  domain::shared::Uuid id;
  std::int64_t version = 0;
  std::optional<std::string> so_number;
  domain::shared::SalesOrderStatus status = domain::shared::SalesOrderStatus::Draft;
  domain::shared::BusinessDate order_date;
  std::optional<domain::shared::BusinessDate> delivery_date;
  domain::shared::Timestamp updated_at;
  domain::shared::Uuid customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_code;
  std::optional<std::string> customer_phone;
  domain::shared::Uuid location_id;
  std::optional<std::string> location_name;
  std::optional<domain::shared::Uuid> quotation_id;
  std::optional<std::string> quotation_number;
  // The same type as in SalesOrderRecord, so a change to OrderAmounts reaches both the list and
  // the single order.
  OrderAmounts amounts;
  domain::shared::Decimal credit_applied;
  std::string created_by_name;
  // One list for the whole order, whereas in SalesOrderItemRecord each line has its own optional
  // reference. It is written even when empty.
  std::vector<std::string> bill_references;
  // Counts lines, not quantities, as does delivered_line_count. A part-shipped line cannot be
  // expressed in these two numbers, which is why a reader should look at any_shipped to learn
  // whether goods have left.
  std::uint64_t deliverable_line_count = 0;
  std::uint64_t delivered_line_count = 0;
  bool any_shipped = false;
};

// The page numbers repeat the filter's names and defaults, so a client can match an answer to its
// request. total is 64-bit while the page fields are 32-bit; do not narrow it when working out a
// number of pages.
struct SalesOrderPage {
  std::vector<SalesOrderPageRow> items;
  std::uint32_t page = 1;
  std::uint32_t page_size = 25;
  std::uint64_t total = 0;
};

// Unlike SalesOrderPageFilter it takes several statuses and a limit, and has no page number: the
// options are one capped list, not a run of pages. Every member may be left out.
struct SalesOrderOptionsFilter {
  std::optional<domain::shared::Uuid> customer_id;
  std::optional<domain::shared::Uuid> location_id;
  // A missing key and an empty array look alike here, so an empty list has to be read as "no
  // status named".
  std::vector<domain::shared::SalesOrderStatus> statuses;
  bool balance_due_only = false;
  bool has_shipped_only = false;
  std::optional<std::string> search;
  // Has no default in the type, so "not given" stays distinct from 0 and the code that runs the
  // query chooses what applies.
  std::optional<std::uint32_t> limit;
};

// A lighter row than SalesOrderPageRow: the money figures lie directly in it, not under
// OrderAmounts, and delivery date, quotation and location name are left away.
struct SalesOrderOption {
  domain::shared::Uuid id;
  std::int64_t version = 0;
  std::optional<std::string> so_number;
  domain::shared::SalesOrderStatus status = domain::shared::SalesOrderStatus::Draft;
  domain::shared::BusinessDate order_date;
  domain::shared::Timestamp updated_at;
  domain::shared::Uuid customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_code;
  std::optional<std::string> customer_phone;
  domain::shared::Uuid location_id;
  domain::shared::Decimal total_amount;
  domain::shared::Decimal paid_amount;
  // Filled by the query that builds the row; nothing here recomputes it from total_amount and
  // paid_amount, so set all three from the same state of the order.
  domain::shared::Decimal balance_due;
  domain::shared::Decimal credit_applied;
  bool has_shipped = false;
};

// Plain counters starting at 0. total is a field of its own and not a sum made here, so the code
// that fills the others has to fill it too. Counting a further status needs both a member and an
// entry in the description below.
struct SalesOrderStatusCounts {
  std::uint64_t total = 0;
  std::uint64_t draft = 0;
  std::uint64_t confirmed = 0;
  std::uint64_t completed = 0;
  std::uint64_t cancelled = 0;
};

// The two counts measure different things: a customer with 3 orders of 4 lines each has
// order_count 3 and line_item_count 12.
struct CustomerSalesSummary {
  std::uint64_t order_count = 0;
  domain::shared::Decimal gross_sales;
  std::uint64_t line_item_count = 0;
};

// Asks for the lines of one party across its documents, so party_id is the one member without a
// default or an optional. The page size starts at 50, twice that of the order list.
struct PartyLineItemFilter {
  domain::shared::Uuid party_id;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> search;
  std::uint32_t page = 1;
  std::uint32_t page_size = 50;
};

// One document line on its own, with the number and date of its document copied in so that it can
// be listed without the document. The names speak of a party and a document, not of a customer and
// an order, which leaves the shape free of either side of trade.
struct PartyLineItemRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid document_id;
  std::optional<std::string> document_number;
  domain::shared::BusinessDate order_date;
  std::optional<domain::shared::Uuid> product_id;
  // Optional here, though a plain string in SalesOrderItemRecord: a line without a product is
  // written with a null SKU, while product_name is still given.
  std::optional<std::string> product_sku;
  std::string product_name;
  std::optional<domain::shared::Uuid> unit_id;
  domain::shared::Decimal stock_quantity;
  domain::shared::Decimal unit_price;
  domain::shared::Decimal line_total;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

// The name given to the record is its own string and differs from the C++ type's name; renaming
// the struct does not rename what clients see. Both prices name the money form, while quantities
// and rates stay plain decimals.
template <>
inline constexpr auto describe<trading::SalesOrderItemRequest> =
    record<trading::SalesOrderItemRequest>(
        "CreateSalesOrderItemRequest",
        opt<&trading::SalesOrderItemRequest::id>("id", {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::product_id>("productId", {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::custom_name>("customName", {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::custom_unit>("customUnit", {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::unit_id>("unitId", {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::bill_reference>("billReference",
                                                             {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::bill_date, OptionalDate>("billDate",
                                                                      {.array_default = true}),
        req<&trading::SalesOrderItemRequest::quantity>("quantity"),
        req<&trading::SalesOrderItemRequest::unit_price, money>("unitPrice"),
        req<&trading::SalesOrderItemRequest::tax_rate>("taxRate"),
        req<&trading::SalesOrderItemRequest::discount_rate>("discountRate"),
        opt<&trading::SalesOrderItemRequest::entered_quantity>("enteredQuantity",
                                                               {.array_default = true}),
        opt<&trading::SalesOrderItemRequest::entered_price, std::optional<money>>(
            "enteredPrice", {.array_default = true}));

// Shares its record name and its keys with the charge in the answer, so a charge that was read can
// be sent back. The rules are looser on the way in: id may be missing, and taxable and billedTo
// fall back to the member defaults.
template <>
inline constexpr auto describe<trading::SalesOrderChargeRequest> =
    record<trading::SalesOrderChargeRequest>(
        "SalesOrderChargeRecord", opt<&trading::SalesOrderChargeRequest::id>("id"),
        req<&trading::SalesOrderChargeRequest::charge_kind>("chargeKind"),
        opt<&trading::SalesOrderChargeRequest::label>("label"),
        req<&trading::SalesOrderChargeRequest::amount, money>("amount"),
        def<&trading::SalesOrderChargeRequest::taxable>("taxable"),
        def<&trading::SalesOrderChargeRequest::billed_to>("billedTo"));

// quotationId has three outcomes: no key keeps the link on an update, null removes it, and an id
// sets it. The other optional members, such as notes, are plain std::optional and hold just
// "value" or "no value". locationId is marked as the place where a sales order belongs.
template <>
inline constexpr auto describe<trading::SalesOrderRequest> = record<trading::SalesOrderRequest>(
    "CreateSalesOrderRequest", req<&trading::SalesOrderRequest::customer_id>("customerId"),
    req<&trading::SalesOrderRequest::location_id>("locationId",
                                                  {.meaning = places("sales_orders")}),
    opt<&trading::SalesOrderRequest::quotation_id>("quotationId", {.array_default = true}),
    req<&trading::SalesOrderRequest::order_date, plain_date>("orderDate"),
    opt<&trading::SalesOrderRequest::delivery_date, OptionalDate>("deliveryDate",
                                                                  {.array_default = true}),
    req<&trading::SalesOrderRequest::shipping_amount, money>("shippingAmount"),
    opt<&trading::SalesOrderRequest::shipping_address>("shippingAddress", {.array_default = true}),
    opt<&trading::SalesOrderRequest::notes>("notes", {.array_default = true}),
    def<&trading::SalesOrderRequest::items>("items"),
    def<&trading::SalesOrderRequest::charges>("charges"));

// flat puts the order's own keys beside "version" instead of under an "order" key: {"customerId":
// ..., "items": [...], "version": 3}. For that reason a key added to SalesOrderRequest must not be
// called "version".
template <>
inline constexpr auto describe<trading::UpdateSalesOrderRequest> =
    record<trading::UpdateSalesOrderRequest>(
        "UpdateSalesOrderRequest", flat<&trading::UpdateSalesOrderRequest::order>("order"),
        req<&trading::UpdateSalesOrderRequest::version>("version"));

// The location carries lists_at where the create request carries places: here it narrows what is
// listed, there it says where the order is put.
template <>
inline constexpr auto describe<trading::SalesOrderPageFilter> =
    record<trading::SalesOrderPageFilter>(
        "SalesOrderPageFilter",
        opt<&trading::SalesOrderPageFilter::search>("search", {.array_default = true}),
        opt<&trading::SalesOrderPageFilter::status>("status", {.array_default = true}),
        opt<&trading::SalesOrderPageFilter::customer_id>("customerId", {.array_default = true}),
        opt<&trading::SalesOrderPageFilter::location_id>("locationId",
                                                         {.array_default = true,
                                                          .meaning = lists_at("sales_orders")}),
        def<&trading::SalesOrderPageFilter::page>("page"),
        def<&trading::SalesOrderPageFilter::page_size>("pageSize"));

// No field takes kOrderOmitted, so a missing number, name or date is written as null and a row has
// the same keys whatever its order holds. The full record leaves such keys out, and a client
// cannot treat the two alike.
template <>
inline constexpr auto describe<trading::SalesOrderPageRow> = record<trading::SalesOrderPageRow>(
    "SalesOrderPageRow", req<&trading::SalesOrderPageRow::id>("id"),
    req<&trading::SalesOrderPageRow::version>("version"),
    opt<&trading::SalesOrderPageRow::so_number>("soNumber"),
    req<&trading::SalesOrderPageRow::status>("status"),
    req<&trading::SalesOrderPageRow::order_date, plain_date>("orderDate"),
    opt<&trading::SalesOrderPageRow::delivery_date, OptionalDate>("deliveryDate"),
    req<&trading::SalesOrderPageRow::updated_at>("updatedAt"),
    req<&trading::SalesOrderPageRow::customer_id>("customerId"),
    opt<&trading::SalesOrderPageRow::customer_name>("customerName"),
    opt<&trading::SalesOrderPageRow::customer_code>("customerCode"),
    opt<&trading::SalesOrderPageRow::customer_phone>("customerPhone"),
    req<&trading::SalesOrderPageRow::location_id>("locationId"),
    opt<&trading::SalesOrderPageRow::location_name>("locationName"),
    opt<&trading::SalesOrderPageRow::quotation_id>("quotationId"),
    opt<&trading::SalesOrderPageRow::quotation_number>("quotationNumber"),
    req<&trading::SalesOrderPageRow::amounts>("amounts"),
    req<&trading::SalesOrderPageRow::credit_applied>("creditApplied"),
    req<&trading::SalesOrderPageRow::created_by_name>("createdByName"),
    req<&trading::SalesOrderPageRow::bill_references>("billReferences"),
    req<&trading::SalesOrderPageRow::deliverable_line_count>("deliverableLineCount"),
    req<&trading::SalesOrderPageRow::delivered_line_count>("deliveredLineCount"),
    req<&trading::SalesOrderPageRow::any_shipped>("anyShipped"));

// Carries the general name "Page", not the C++ type's name, so the name alone does not tell a
// client what kind of rows are inside.
template <>
inline constexpr auto describe<trading::SalesOrderPage> =
    record<trading::SalesOrderPage>("Page", req<&trading::SalesOrderPage::items>("items"),
                                    req<&trading::SalesOrderPage::page>("page"),
                                    req<&trading::SalesOrderPage::page_size>("pageSize"),
                                    req<&trading::SalesOrderPage::total>("total"));

// The three def entries take the member initialisers when the key is missing: no statuses, and
// both flags false.
template <>
inline constexpr auto describe<trading::SalesOrderOptionsFilter> =
    record<trading::SalesOrderOptionsFilter>(
        "SalesOrderOptionsFilter",
        opt<&trading::SalesOrderOptionsFilter::customer_id>("customerId", {.array_default = true}),
        opt<&trading::SalesOrderOptionsFilter::location_id>("locationId",
                                                            {.array_default = true,
                                                             .meaning = lists_at("sales_orders")}),
        def<&trading::SalesOrderOptionsFilter::statuses>("statuses"),
        def<&trading::SalesOrderOptionsFilter::balance_due_only>("balanceDueOnly"),
        def<&trading::SalesOrderOptionsFilter::has_shipped_only>("hasShippedOnly"),
        opt<&trading::SalesOrderOptionsFilter::search>("search", {.array_default = true}),
        opt<&trading::SalesOrderOptionsFilter::limit>("limit", {.array_default = true}));

// The total, paid and due amounts name the money form one by one, because they are Decimal members
// of the row itself; a further amount added here has to name it as well.
template <>
inline constexpr auto describe<trading::SalesOrderOption> = record<trading::SalesOrderOption>(
    "SalesOrderOption", req<&trading::SalesOrderOption::id>("id"),
    req<&trading::SalesOrderOption::version>("version"),
    opt<&trading::SalesOrderOption::so_number>("soNumber"),
    req<&trading::SalesOrderOption::status>("status"),
    req<&trading::SalesOrderOption::order_date, plain_date>("orderDate"),
    req<&trading::SalesOrderOption::updated_at>("updatedAt"),
    req<&trading::SalesOrderOption::customer_id>("customerId"),
    opt<&trading::SalesOrderOption::customer_name>("customerName"),
    opt<&trading::SalesOrderOption::customer_code>("customerCode"),
    opt<&trading::SalesOrderOption::customer_phone>("customerPhone"),
    req<&trading::SalesOrderOption::location_id>("locationId"),
    req<&trading::SalesOrderOption::total_amount, money>("totalAmount"),
    req<&trading::SalesOrderOption::paid_amount, money>("paidAmount"),
    req<&trading::SalesOrderOption::balance_due, money>("balanceDue"),
    req<&trading::SalesOrderOption::credit_applied>("creditApplied"),
    req<&trading::SalesOrderOption::has_shipped>("hasShipped"));

// Zero counts are written too, so a client can read each counter without first checking that it is
// there.
template <>
inline constexpr auto describe<trading::SalesOrderStatusCounts> =
    record<trading::SalesOrderStatusCounts>(
        "SalesOrderStatusCounts", req<&trading::SalesOrderStatusCounts::total>("total"),
        req<&trading::SalesOrderStatusCounts::draft>("draft"),
        req<&trading::SalesOrderStatusCounts::confirmed>("confirmed"),
        req<&trading::SalesOrderStatusCounts::completed>("completed"),
        req<&trading::SalesOrderStatusCounts::cancelled>("cancelled"));

template <>
inline constexpr auto describe<trading::CustomerSalesSummary> =
    record<trading::CustomerSalesSummary>(
        "CustomerSalesSummary", req<&trading::CustomerSalesSummary::order_count>("orderCount"),
        req<&trading::CustomerSalesSummary::gross_sales>("grossSales"),
        req<&trading::CustomerSalesSummary::line_item_count>("lineItemCount"));

// page and pageSize are req here, unlike the def entries in SalesOrderPageFilter: a client has to
// send both, and the struct's 1 and 50 serve only filters built in C++.
template <>
inline constexpr auto describe<trading::PartyLineItemFilter> = record<trading::PartyLineItemFilter>(
    "PartyLineItemFilter", req<&trading::PartyLineItemFilter::party_id>("partyId"),
    opt<&trading::PartyLineItemFilter::location_id>("locationId",
                                                    {.array_default = true,
                                                     .meaning = lists_at("purchase_orders")}),
    opt<&trading::PartyLineItemFilter::search>("search", {.array_default = true}),
    req<&trading::PartyLineItemFilter::page>("page"),
    req<&trading::PartyLineItemFilter::page_size>("pageSize"));

// Absent optionals are written as null, as in SalesOrderPageRow. The quantity goes out as
// "stockQuantity", a different key from the "quantity" of an order line, so the two line shapes
// cannot be read with one reader.
template <>
inline constexpr auto describe<trading::PartyLineItemRecord> = record<trading::PartyLineItemRecord>(
    "PartyLineItemRecord", req<&trading::PartyLineItemRecord::id>("id"),
    req<&trading::PartyLineItemRecord::document_id>("documentId"),
    opt<&trading::PartyLineItemRecord::document_number>("documentNumber"),
    req<&trading::PartyLineItemRecord::order_date, plain_date>("orderDate"),
    opt<&trading::PartyLineItemRecord::product_id>("productId"),
    opt<&trading::PartyLineItemRecord::product_sku>("productSku"),
    req<&trading::PartyLineItemRecord::product_name>("productName"),
    opt<&trading::PartyLineItemRecord::unit_id>("unitId"),
    req<&trading::PartyLineItemRecord::stock_quantity>("stockQuantity"),
    req<&trading::PartyLineItemRecord::unit_price>("unitPrice"),
    req<&trading::PartyLineItemRecord::line_total>("lineTotal"));

}  // namespace ferrovane::records
