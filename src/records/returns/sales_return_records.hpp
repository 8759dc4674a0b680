// Sales returns as the front end sends and receives them: the create and
// update requests with their lines, and the return record with its lines,
// history and credit position. The customer's returnable order lines are the
// ReturnableLineRecord purchase returns answer too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/returns/return_lines.hpp"
#include "domain/returns/sales_return.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"
#include "records/returns/purchase_return_records.hpp"
#include "records/returns/return_records.hpp"
#include "records/shared/vocabularies.hpp"

namespace ferrovane::records::returns {

using domain::returns::ItemCondition;
using domain::returns::RestockAction;

// Quantity and price are in different units. With a `to_stock_factor` of 12, a `stock_quantity` of
// 24 is 2 of `unit_id`, so a `unit_price` of 60 makes the line worth 120; multiplying 24 by 60
// would give 1440. Until the command has set the factor, the two cannot be combined.
struct SalesReturnItemInput {
  // Empty when the line names no order line. `product_id` is always held, so the product is known
  // either way.
  std::optional<domain::shared::Uuid> sales_order_item_id;
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Uuid> unit_id;
  domain::shared::Decimal stock_quantity;  // stock units
  domain::shared::Decimal unit_price;      // per unit of `unit_id`
  // Condition and restock action are separate choices: the type allows Damaged together with
  // Restock, so neither can be inferred from the other. The initializers serve objects built in
  // C++.
  ItemCondition condition = ItemCondition::Good;
  RestockAction restock_action = RestockAction::Restock;
  std::optional<std::string> notes;
  // Stock units in one `unit_id`: set by the command from the product's
  // units, never read from the request.
  domain::shared::Decimal to_stock_factor;
  // The price as entered (per `unit_id`, four places): set with the factor.
  domain::shared::Decimal entered_price;
};

// As with purchase returns, the order may be named here and again per line, and both are optional.
// The customer is a link of its own, so it can be given with no order at all.
struct CreateSalesReturnRequest {
  std::optional<domain::shared::Uuid> sales_order_id;
  std::optional<domain::shared::Uuid> customer_id;
  std::optional<domain::shared::Uuid> location_id;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  // May be empty as far as the type goes; code that needs at least one line has to check for it.
  std::vector<SalesReturnItemInput> items;
};

// The create fields plus `id` and `version`. It restates the whole return, and its lines carry no
// ids, so the list cannot say which stored line each entry replaces.
struct UpdateSalesReturnRequest {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> sales_order_id;
  std::optional<domain::shared::Uuid> customer_id;
  std::optional<domain::shared::Uuid> location_id;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<SalesReturnItemInput> items;
  // The number a client was given in SalesReturnRecord's `version`, sent back with the edit.
  std::int64_t version = 0;
};

// One part of a settlement: the credit applied to an open sales order of
// the return's customer.
struct SalesReturnCreditApplication {
  // Nothing in the list that holds these keeps the same order from appearing twice, so code that
  // checks an order's balance should allow for several amounts against it.
  domain::shared::Uuid sales_order_id;
  domain::shared::Decimal amount;
};

// Settles part or all of a completed return's open credit: cash back by a
// method, applications to orders, and a deduction kept back.
struct SettleSalesReturnCreditRequest {
  // The return being settled, not an order; the orders are named inside `applications`. Unlike the
  // update request, this one carries no version.
  domain::shared::Uuid id;
  // The parts add up to what is settled. For an open credit of 100, cash of 30, applications of 50
  // and a deduction of 20 settle it in full; the same request without the deduction settles 80 and
  // leaves 20 open.
  domain::shared::Decimal cash_amount;
  // Optional because a settlement may pay out no cash. The type does not link it to `cash_amount`,
  // so an amount above zero with no method can be represented.
  std::optional<domain::shared::TxPaymentMethod> cash_method;
  std::vector<SalesReturnCreditApplication> applications;
  domain::shared::Decimal deduction_amount;
  // Likewise not tied to `deduction_amount`: either can be present without the other.
  std::optional<std::string> deduction_reason;
};

// A stored line as answered. `unit_price` changes meaning between input and record: per `unit_id`
// going in, per stock unit coming out. A price of 60 for a unit of 12 comes back as 5 in
// `unit_price`, with 60 in `entered_price` when the line keeps it.
struct SalesReturnItemRecord {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> sales_order_item_id;
  domain::shared::Uuid product_id;
  std::optional<std::string> bill_reference;
  // Held per line as well as on the return, so a line can show its own source order.
  std::optional<std::string> source_order_number;
  std::string product_name;
  std::string product_sku;
  domain::shared::Uuid unit_id;
  domain::shared::Decimal stock_quantity;
  ItemCondition condition = ItemCondition::Good;
  RestockAction restock_action = RestockAction::Restock;
  domain::shared::Decimal unit_price;  // per stock unit
  // Ready-made total for the line, so a reader need not multiply a per-stock-unit price that may
  // not divide evenly: 10 for a unit of 3 has no exact decimal price per stock unit.
  domain::shared::Decimal line_total;
  std::optional<std::string> notes;
  // The price per `unit_id` as entered, when the line keeps it.
  std::optional<domain::shared::Decimal> entered_price;
};

// One history row of a sales return: as the shared history record, but a
// missing reason is left out rather than written as null.
struct SalesReturnActivityRecord {
  // The members match ReturnActivityRecord exactly. A separate type is needed because a
  // description belongs to a type, so one struct cannot both write a null reason and leave it out.
  domain::shared::Uuid id;
  std::string action;
  std::string actor_name;
  domain::shared::Timestamp occurred_at;
  std::optional<std::string> reason;
};

// The answer for one return. Customer and location are nested references, where the requests take
// `customerId` and `locationId`, so a client has to unpack the ids before sending an edit back.
struct SalesReturnRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::optional<std::string> sr_number;
  std::optional<domain::shared::Uuid> sales_order_id;
  std::optional<std::string> sales_order_number;
  std::optional<PartyRef> customer;
  std::optional<LocationRef> location;
  // ReturnStatus reaches this namespace through the using declaration in the purchase return
  // header, so that include is needed for more than ReturnableLineRecord.
  ReturnStatus status = ReturnStatus::Draft;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  // The four amounts are independent members with no arithmetic between them here, so code that
  // fills the record has to keep them consistent with each other.
  domain::shared::Decimal refund_total;
  domain::shared::Decimal credit_amount;
  domain::shared::Decimal settled_amount;
  // The part of the credit a SettleSalesReturnCreditRequest can still draw on.
  domain::shared::Decimal open_credit;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::vector<SalesReturnItemRecord> items;
  std::vector<SalesReturnActivityRecord> activity;
  std::int64_t version = 0;
};

}  // namespace ferrovane::records::returns

namespace ferrovane::records {

namespace rr_ = returns;

// Wire texts for the condition of returned goods. `unknown` is a value of its own that a client
// sends, not a fallback for text that fails to match.
template <>
inline constexpr auto describe_enum<domain::returns::ItemCondition> =
    enumeration<domain::returns::ItemCondition>(
        {{"good", "Good"}, {"damaged", "Damaged"}, {"opened", "Opened"}, {"unknown", "Unknown"}});
// Stops the build when these texts and the domain's table differ.
static_assert(describe_enum<domain::returns::ItemCondition>.texts ==
              domain::returns::kItemConditionTexts);

// The wire vocabulary for what happens to the goods, kept apart from the condition above.
template <>
inline constexpr auto describe_enum<domain::returns::RestockAction> =
    enumeration<domain::returns::RestockAction>({{"restock", "Restock"},
                                                 {"quarantine", "Quarantine"},
                                                 {"scrap", "Scrap"}});
// The same compile-time tie to the domain: a restock action added there has to be added above as
// well.
static_assert(describe_enum<domain::returns::RestockAction>.texts ==
              domain::returns::kRestockActionTexts);

// `to_stock_factor` and `entered_price` have no entry, so they cannot come from a client. Adding
// them would let a request choose its own conversion factor and so change what its quantity is
// worth.
template <>
inline constexpr auto describe<rr_::SalesReturnItemInput> = record<rr_::SalesReturnItemInput>(
    "SalesReturnItemInput",
    opt<&rr_::SalesReturnItemInput::sales_order_item_id>("salesOrderItemId"),
    req<&rr_::SalesReturnItemInput::product_id>("productId"),
    opt<&rr_::SalesReturnItemInput::unit_id>("unitId"),
    req<&rr_::SalesReturnItemInput::stock_quantity>("stockQuantity"),
    req<&rr_::SalesReturnItemInput::unit_price>("unitPrice"),
    req<&rr_::SalesReturnItemInput::condition>("condition"),
    req<&rr_::SalesReturnItemInput::restock_action>("restockAction"),
    opt<&rr_::SalesReturnItemInput::notes>("notes"));

// The sales counterpart of the purchase return request: `salesOrderId` and `customerId` stand
// where that one has `purchaseOrderId` and `supplierId`, and the location is marked for
// sales_returns.
template <>
inline constexpr auto describe<rr_::CreateSalesReturnRequest> =
    record<rr_::CreateSalesReturnRequest>(
        "CreateSalesReturnRequest",
        opt<&rr_::CreateSalesReturnRequest::sales_order_id>("salesOrderId"),
        opt<&rr_::CreateSalesReturnRequest::customer_id>("customerId"),
        opt<&rr_::CreateSalesReturnRequest::location_id>("locationId",
                                                         {.meaning = places("sales_returns")}),
        req<&rr_::CreateSalesReturnRequest::return_date>("returnDate"),
        opt<&rr_::CreateSalesReturnRequest::reason>("reason"),
        opt<&rr_::CreateSalesReturnRequest::notes>("notes"),
        def<&rr_::CreateSalesReturnRequest::items>("items"));

// Keep its shared entries in step with the create description; `id` is marked as naming a
// sales_returns record.
template <>
inline constexpr auto describe<rr_::UpdateSalesReturnRequest> =
    record<rr_::UpdateSalesReturnRequest>(
        "UpdateSalesReturnRequest",
        req<&rr_::UpdateSalesReturnRequest::id>("id", {.meaning = names_record("sales_returns")}),
        opt<&rr_::UpdateSalesReturnRequest::sales_order_id>("salesOrderId"),
        opt<&rr_::UpdateSalesReturnRequest::customer_id>("customerId"),
        opt<&rr_::UpdateSalesReturnRequest::location_id>("locationId",
                                                         {.meaning = places("sales_returns")}),
        req<&rr_::UpdateSalesReturnRequest::return_date>("returnDate"),
        opt<&rr_::UpdateSalesReturnRequest::reason>("reason"),
        opt<&rr_::UpdateSalesReturnRequest::notes>("notes"),
        def<&rr_::UpdateSalesReturnRequest::items>("items"),
        req<&rr_::UpdateSalesReturnRequest::version>("version"));

// `salesOrderId` is marked as naming a sales_orders record, a mark the optional order link of the
// create and update requests does not have.
template <>
inline constexpr auto describe<rr_::SalesReturnCreditApplication> =
    record<rr_::SalesReturnCreditApplication>(
        "SalesReturnCreditApplication",
        req<&rr_::SalesReturnCreditApplication::sales_order_id>(
            "salesOrderId", {.meaning = names_record("sales_orders")}),
        req<&rr_::SalesReturnCreditApplication::amount>("amount"));

// The two amounts and the applications are plain members and go through def, while the method and
// the reason are optionals and go through opt. `id` is the one entry listed with req.
template <>
inline constexpr auto describe<rr_::SettleSalesReturnCreditRequest> =
    record<rr_::SettleSalesReturnCreditRequest>(
        "SettleSalesReturnCreditRequest",
        req<&rr_::SettleSalesReturnCreditRequest::id>("id",
                                                      {.meaning = names_record("sales_returns")}),
        def<&rr_::SettleSalesReturnCreditRequest::cash_amount>("cashAmount"),
        opt<&rr_::SettleSalesReturnCreditRequest::cash_method>("cashMethod"),
        def<&rr_::SettleSalesReturnCreditRequest::applications>("applications"),
        def<&rr_::SettleSalesReturnCreditRequest::deduction_amount>("deductionAmount"),
        opt<&rr_::SettleSalesReturnCreditRequest::deduction_reason>("deductionReason"));

// Optional members are written as null when empty, except `enteredPrice`, whose key is left out.
// It also sets `array_default`, as the same field of ReturnableLineRecord does, so it cannot use
// kReturnOmitted.
template <>
inline constexpr auto describe<rr_::SalesReturnItemRecord> = record<rr_::SalesReturnItemRecord>(
    "SalesReturnItemRecord", req<&rr_::SalesReturnItemRecord::id>("id"),
    opt<&rr_::SalesReturnItemRecord::sales_order_item_id>("salesOrderItemId"),
    req<&rr_::SalesReturnItemRecord::product_id>("productId"),
    opt<&rr_::SalesReturnItemRecord::bill_reference>("billReference"),
    opt<&rr_::SalesReturnItemRecord::source_order_number>("sourceOrderNumber"),
    req<&rr_::SalesReturnItemRecord::product_name>("productName"),
    req<&rr_::SalesReturnItemRecord::product_sku>("productSku"),
    req<&rr_::SalesReturnItemRecord::unit_id>("unitId"),
    req<&rr_::SalesReturnItemRecord::stock_quantity>("stockQuantity"),
    req<&rr_::SalesReturnItemRecord::condition>("condition"),
    req<&rr_::SalesReturnItemRecord::restock_action>("restockAction"),
    req<&rr_::SalesReturnItemRecord::unit_price>("unitPrice"),
    req<&rr_::SalesReturnItemRecord::line_total>("lineTotal"),
    opt<&rr_::SalesReturnItemRecord::notes>("notes"),
    opt<&rr_::SalesReturnItemRecord::entered_price>("enteredPrice", {.absence = Absence::omitted,
                                                                     .array_default = true}));

// The omission option on `reason` is the one difference from how the shared history record is
// described, apart from the type name.
template <>
inline constexpr auto describe<rr_::SalesReturnActivityRecord> =
    record<rr_::SalesReturnActivityRecord>(
        "SalesReturnActivityRecord", req<&rr_::SalesReturnActivityRecord::id>("id"),
        req<&rr_::SalesReturnActivityRecord::action>("action"),
        req<&rr_::SalesReturnActivityRecord::actor_name>("actorName"),
        req<&rr_::SalesReturnActivityRecord::occurred_at>("occurredAt"),
        opt<&rr_::SalesReturnActivityRecord::reason>("reason", kReturnOmitted));

// Every optional member leaves its key out when empty, so a return with no number has no
// `srNumber`, whereas a purchase return writes `prNumber` as null. The amounts are listed with req
// and no absence option, so a client can read them without checking for a missing key.
template <>
inline constexpr auto describe<rr_::SalesReturnRecord> = record<rr_::SalesReturnRecord>(
    "SalesReturnRecord", req<&rr_::SalesReturnRecord::id>("id"),
    req<&rr_::SalesReturnRecord::tenant_id>("tenantId"),
    opt<&rr_::SalesReturnRecord::sr_number>("srNumber", kReturnOmitted),
    opt<&rr_::SalesReturnRecord::sales_order_id>("salesOrderId", kReturnOmitted),
    opt<&rr_::SalesReturnRecord::sales_order_number>("salesOrderNumber", kReturnOmitted),
    opt<&rr_::SalesReturnRecord::customer>("customer", kReturnOmitted),
    opt<&rr_::SalesReturnRecord::location>("location", kReturnOmitted),
    req<&rr_::SalesReturnRecord::status>("status"),
    req<&rr_::SalesReturnRecord::return_date>("returnDate"),
    opt<&rr_::SalesReturnRecord::reason>("reason", kReturnOmitted),
    opt<&rr_::SalesReturnRecord::notes>("notes", kReturnOmitted),
    req<&rr_::SalesReturnRecord::refund_total>("refundTotal"),
    req<&rr_::SalesReturnRecord::credit_amount>("creditAmount"),
    req<&rr_::SalesReturnRecord::settled_amount>("settledAmount"),
    req<&rr_::SalesReturnRecord::open_credit>("openCredit"),
    req<&rr_::SalesReturnRecord::created_at>("createdAt"),
    req<&rr_::SalesReturnRecord::updated_at>("updatedAt"),
    req<&rr_::SalesReturnRecord::items>("items", kReturnOmittedWhenEmpty),
    req<&rr_::SalesReturnRecord::activity>("activity", kReturnOmittedWhenEmpty),
    req<&rr_::SalesReturnRecord::version>("version"));

}  // namespace ferrovane::records
