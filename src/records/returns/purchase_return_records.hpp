// Purchase returns as the front end sends and receives them: the create and
// update requests with their lines, the return record with its lines and
// history, and the supplier's order lines that can still be sent back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/returns/return_lines.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/unit_entry.hpp"
#include "records/record.hpp"
#include "records/returns/return_records.hpp"

namespace ferrovane::records::returns {

using domain::returns::ReturnStatus;

// One line of a create or update request. All but `entered` come from the client; that last member
// has no entry in the description below, which is what keeps a request from setting it.
struct PurchaseReturnItemInput {
  // May be empty, for goods sent back without naming an order line. There is then no order line
  // for `entered` to be taken from, so code that reads `entered` has to cope with it being empty.
  std::optional<domain::shared::Uuid> purchase_order_item_id;
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Uuid> unit_id;
  domain::shared::Decimal stock_quantity;
  // Empty means the client gave no cost; zero is a cost of its own. The sales side differs, as its
  // line input always holds a price.
  std::optional<domain::shared::Decimal> unit_cost;
  std::optional<std::string> notes;
  // Set by the use case from the order line it is returned from, never read
  // from the request: its entry in the order line's unit.
  std::optional<domain::trading::UnitEntry> entered;
};

// The order can be named at two levels: once here for the whole return, and per line through
// `purchase_order_item_id`. Both are optional and the type does not make them agree, so code that
// relies on a match has to check it.
struct CreatePurchaseReturnRequest {
  std::optional<domain::shared::Uuid> purchase_order_id;
  std::optional<domain::shared::Uuid> supplier_id;
  std::optional<domain::shared::Uuid> location_id;
  // Plain text, so neither a format nor a non-empty value is guaranteed by the type.
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<PurchaseReturnItemInput> items;
};

// Same fields as the create request plus `id` and `version`. It states the return in full: an
// empty `notes` cannot be told apart from notes the client wanted to keep, so a client should send
// every value it means to hold on to.
struct UpdatePurchaseReturnRequest {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> purchase_order_id;
  std::optional<domain::shared::Uuid> supplier_id;
  std::optional<domain::shared::Uuid> location_id;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  // These lines have no ids, so an incoming line cannot be matched to a stored one by id;
  // `purchase_order_item_id` and `product_id` are links to other things and may repeat within the
  // list.
  std::vector<PurchaseReturnItemInput> items;
  std::int64_t version = 0;
};

// A stored line as answered, with the product's name and SKU beside its id for display. Unlike the
// input line it always has a unit.
struct PurchaseReturnItemRecord {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> purchase_order_item_id;
  // Kept per line, beside the single `purchase_order_number` of the return, so that lines can each
  // show the order they came from.
  std::optional<std::string> source_order_number;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string product_sku;
  domain::shared::Uuid unit_id;
  domain::shared::Decimal stock_quantity;
  std::optional<domain::shared::Decimal> unit_cost;
  // Always present, even on a line whose `unit_cost` is empty, so a reader should show this value
  // and not multiply the cost out again.
  domain::shared::Decimal line_total;
  std::optional<std::string> notes;
};

// The answer for one return. Supplier and location are nested references here but bare ids in the
// requests, so a client that edits a return sends `supplier.id` back as `supplierId`.
struct PurchaseReturnRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::optional<std::string> pr_number;
  std::optional<domain::shared::Uuid> purchase_order_id;
  std::optional<std::string> purchase_order_number;
  std::optional<PartyRef> supplier;
  std::optional<LocationRef> location;
  ReturnStatus status = ReturnStatus::Draft;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  // Shipment reference and carrier appear in neither request above, so a client that creates or
  // updates a return cannot set them that way.
  std::optional<std::string> shipment_reference;
  std::optional<std::string> carrier;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  // A plain member that nothing here computes: whoever fills the record has to set it along with
  // the items.
  domain::shared::Decimal total_cost;
  std::vector<PurchaseReturnItemRecord> items;
  std::vector<ReturnActivityRecord> activity;
  std::int64_t version = 0;
};

// One order line of the party with what can still be sent back on it.
struct ReturnableLineRecord {
  // Goes back as the order line link of a return line: `purchaseOrderItemId` for a supplier's
  // order, `salesOrderItemId` for a customer's, because both kinds of return answer with this
  // record.
  domain::shared::Uuid order_item_id;
  domain::shared::Uuid order_id;
  std::optional<std::string> order_number;
  std::string order_date;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string product_sku;
  // The unit `entered_price` is counted in. It may be empty, so check it before reading that price
  // as a price per unit.
  std::optional<domain::shared::Uuid> unit_id;
  std::optional<std::string> bill_reference;
  domain::shared::Decimal unit_price;
  // The three quantities stand side by side and the struct does not derive one from another. Code
  // that fills the record has to set all three consistently.
  domain::shared::Decimal fulfilled_quantity;
  domain::shared::Decimal returned_quantity;
  domain::shared::Decimal remaining_quantity;
  // The price of one of `unit_id` as the order line was entered, when it keeps
  // its entry and takes no discount: what a return in that unit starts at.
  std::optional<domain::shared::Decimal> entered_price;
};

}  // namespace ferrovane::records::returns

namespace ferrovane::records {

namespace rr_ = returns;

// Sales returns use this specialization too, through their include of this header. A second one
// for the same enum there would be a redefinition.
template <>
inline constexpr auto describe_enum<domain::returns::ReturnStatus> =
    enumeration<domain::returns::ReturnStatus>({{"draft", "Draft"},
                                                {"approved", "Approved"},
                                                {"completed", "Completed"},
                                                {"cancelled", "Cancelled"}});
// Holds the wire texts to the domain's table at compile time, so a status added or renamed on one
// side alone does not build.
static_assert(describe_enum<domain::returns::ReturnStatus>.texts ==
              domain::returns::kReturnStatusTexts);

// Also used by the sales return descriptions, so a change here alters the JSON of both documents.
// An empty optional described with it has no key at all.
inline constexpr FieldOpts kReturnOmitted{.absence = Absence::omitted};
// The list version: with no activity rows the `activity` key is missing instead of holding an
// empty array.
inline constexpr FieldOpts kReturnOmittedWhenEmpty{.absence = Absence::omitted_when_empty};

// `entered` is left out on purpose: listing it would let a client supply the order line's entry
// itself.
template <>
inline constexpr auto describe<rr_::PurchaseReturnItemInput> = record<rr_::PurchaseReturnItemInput>(
    "PurchaseReturnItemInput",
    opt<&rr_::PurchaseReturnItemInput::purchase_order_item_id>("purchaseOrderItemId"),
    req<&rr_::PurchaseReturnItemInput::product_id>("productId"),
    opt<&rr_::PurchaseReturnItemInput::unit_id>("unitId"),
    req<&rr_::PurchaseReturnItemInput::stock_quantity>("stockQuantity"),
    opt<&rr_::PurchaseReturnItemInput::unit_cost>("unitCost"),
    opt<&rr_::PurchaseReturnItemInput::notes>("notes"));

// Only `locationId` carries a meaning, places("purchase_returns"). `items` is listed with def,
// being a plain vector and not an optional.
template <>
inline constexpr auto describe<rr_::CreatePurchaseReturnRequest> =
    record<rr_::CreatePurchaseReturnRequest>(
        "CreatePurchaseReturnRequest",
        opt<&rr_::CreatePurchaseReturnRequest::purchase_order_id>("purchaseOrderId"),
        opt<&rr_::CreatePurchaseReturnRequest::supplier_id>("supplierId"),
        opt<&rr_::CreatePurchaseReturnRequest::location_id>(
            "locationId", {.meaning = places("purchase_returns")}),
        req<&rr_::CreatePurchaseReturnRequest::return_date>("returnDate"),
        opt<&rr_::CreatePurchaseReturnRequest::reason>("reason"),
        opt<&rr_::CreatePurchaseReturnRequest::notes>("notes"),
        def<&rr_::CreatePurchaseReturnRequest::items>("items"));

// Repeats the create entries and adds `id`, marked as naming a purchase_returns record, and
// `version`. A field wired into the create description alone would not be read on update.
template <>
inline constexpr auto describe<rr_::UpdatePurchaseReturnRequest> =
    record<rr_::UpdatePurchaseReturnRequest>(
        "UpdatePurchaseReturnRequest",
        req<&rr_::UpdatePurchaseReturnRequest::id>("id",
                                                   {.meaning = names_record("purchase_returns")}),
        opt<&rr_::UpdatePurchaseReturnRequest::purchase_order_id>("purchaseOrderId"),
        opt<&rr_::UpdatePurchaseReturnRequest::supplier_id>("supplierId"),
        opt<&rr_::UpdatePurchaseReturnRequest::location_id>(
            "locationId", {.meaning = places("purchase_returns")}),
        req<&rr_::UpdatePurchaseReturnRequest::return_date>("returnDate"),
        opt<&rr_::UpdatePurchaseReturnRequest::reason>("reason"),
        opt<&rr_::UpdatePurchaseReturnRequest::notes>("notes"),
        def<&rr_::UpdatePurchaseReturnRequest::items>("items"),
        req<&rr_::UpdatePurchaseReturnRequest::version>("version"));

// No entry takes an absence option, so a line with no source order still writes
// `sourceOrderNumber`, as null.
template <>
inline constexpr auto describe<rr_::PurchaseReturnItemRecord> =
    record<rr_::PurchaseReturnItemRecord>(
        "PurchaseReturnItemRecord", req<&rr_::PurchaseReturnItemRecord::id>("id"),
        opt<&rr_::PurchaseReturnItemRecord::purchase_order_item_id>("purchaseOrderItemId"),
        opt<&rr_::PurchaseReturnItemRecord::source_order_number>("sourceOrderNumber"),
        req<&rr_::PurchaseReturnItemRecord::product_id>("productId"),
        req<&rr_::PurchaseReturnItemRecord::product_name>("productName"),
        req<&rr_::PurchaseReturnItemRecord::product_sku>("productSku"),
        req<&rr_::PurchaseReturnItemRecord::unit_id>("unitId"),
        req<&rr_::PurchaseReturnItemRecord::stock_quantity>("stockQuantity"),
        opt<&rr_::PurchaseReturnItemRecord::unit_cost>("unitCost"),
        req<&rr_::PurchaseReturnItemRecord::line_total>("lineTotal"),
        opt<&rr_::PurchaseReturnItemRecord::notes>("notes"));

// Missing values follow two rules here. Supplier and location lose their key, and the lists do so
// when empty, but the other optionals, such as `prNumber`, `notes` and `carrier`, are written as
// null. The damage case and sales return records omit theirs instead, so do not copy entries
// between them without checking the option.
template <>
inline constexpr auto describe<rr_::PurchaseReturnRecord> = record<rr_::PurchaseReturnRecord>(
    "PurchaseReturnRecord", req<&rr_::PurchaseReturnRecord::id>("id"),
    req<&rr_::PurchaseReturnRecord::tenant_id>("tenantId"),
    opt<&rr_::PurchaseReturnRecord::pr_number>("prNumber"),
    opt<&rr_::PurchaseReturnRecord::purchase_order_id>("purchaseOrderId"),
    opt<&rr_::PurchaseReturnRecord::purchase_order_number>("purchaseOrderNumber"),
    opt<&rr_::PurchaseReturnRecord::supplier>("supplier", kReturnOmitted),
    opt<&rr_::PurchaseReturnRecord::location>("location", kReturnOmitted),
    req<&rr_::PurchaseReturnRecord::status>("status"),
    req<&rr_::PurchaseReturnRecord::return_date>("returnDate"),
    opt<&rr_::PurchaseReturnRecord::reason>("reason"),
    opt<&rr_::PurchaseReturnRecord::notes>("notes"),
    opt<&rr_::PurchaseReturnRecord::shipment_reference>("shipmentReference"),
    opt<&rr_::PurchaseReturnRecord::carrier>("carrier"),
    req<&rr_::PurchaseReturnRecord::created_at>("createdAt"),
    req<&rr_::PurchaseReturnRecord::updated_at>("updatedAt"),
    req<&rr_::PurchaseReturnRecord::total_cost>("totalCost"),
    req<&rr_::PurchaseReturnRecord::items>("items", kReturnOmittedWhenEmpty),
    req<&rr_::PurchaseReturnRecord::activity>("activity", kReturnOmittedWhenEmpty),
    req<&rr_::PurchaseReturnRecord::version>("version"));

// `enteredPrice` spells out its options because it needs `array_default` on top of omission, which
// kReturnOmitted does not set; swapping in the shared constant would drop that setting.
template <>
inline constexpr auto describe<rr_::ReturnableLineRecord> = record<rr_::ReturnableLineRecord>(
    "ReturnableLineRecord", req<&rr_::ReturnableLineRecord::order_item_id>("orderItemId"),
    req<&rr_::ReturnableLineRecord::order_id>("orderId"),
    opt<&rr_::ReturnableLineRecord::order_number>("orderNumber", kReturnOmitted),
    req<&rr_::ReturnableLineRecord::order_date>("orderDate"),
    req<&rr_::ReturnableLineRecord::product_id>("productId"),
    req<&rr_::ReturnableLineRecord::product_name>("productName"),
    req<&rr_::ReturnableLineRecord::product_sku>("productSku"),
    opt<&rr_::ReturnableLineRecord::unit_id>("unitId", kReturnOmitted),
    opt<&rr_::ReturnableLineRecord::bill_reference>("billReference", kReturnOmitted),
    req<&rr_::ReturnableLineRecord::unit_price>("unitPrice"),
    req<&rr_::ReturnableLineRecord::fulfilled_quantity>("fulfilledQuantity"),
    req<&rr_::ReturnableLineRecord::returned_quantity>("returnedQuantity"),
    req<&rr_::ReturnableLineRecord::remaining_quantity>("remainingQuantity"),
    opt<&rr_::ReturnableLineRecord::entered_price>("enteredPrice", {.absence = Absence::omitted,
                                                                    .array_default = true}));

}  // namespace ferrovane::records
