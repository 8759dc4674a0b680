// The production order records: an order with its input and charge lines as
// the commands answer it, the result of posting, and the requests that create
// and edit one (line quantities in the line's own unit).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

// The enumerator values double as positions in kProductionStatusTexts, counting from Draft as 0,
// and the describe_enum entries further down run in the same order. Adding, removing or moving an
// enumerator means changing both text lists in the same step.
enum class ProductionStatus : std::uint8_t { Draft, Posted, Cancelled };
// Position is the link between a text and its enumerator. The size is spelled out, so a fourth
// text would not compile, while a missing one would leave an empty view in the last slot.
inline constexpr std::array<std::string_view, 3> kProductionStatusTexts{"draft", "posted",
                                                                        "cancelled"};
constexpr std::string_view to_text(ProductionStatus s) {
  // The status must be one of the three enumerators: the index is not checked, and a value cast
  // from a larger number would read past the table. Cancelled has the value 2 and gives
  // "cancelled". The view points at a string literal, so it stays valid after the call.
  return kProductionStatusTexts[static_cast<std::size_t>(s)];
}

// Same scheme as the status: the value is the position of the text, so Charge, value 1, reads as
// "charge".
enum class ProductionLineKind : std::uint8_t { Input, Charge };
inline constexpr std::array<std::string_view, 2> kProductionLineKindTexts{"input", "charge"};
constexpr std::string_view to_text(ProductionLineKind k) {
  return kProductionLineKindTexts[static_cast<std::size_t>(k)];
}

// One struct serves both kinds of line, told apart by line_kind. Product, unit, quantity, cost,
// label and amount are optional, and the struct does not tie any of them to a kind, so code that
// reads a line has to test each optional before using it.
struct ProductionLineRecord {
  domain::shared::Uuid id;
  ProductionLineKind line_kind = ProductionLineKind::Input;
  std::int32_t sort_order = 0;
  std::optional<domain::shared::Uuid> product_id;
  // A plain string, like sku and unit_name: a line without a product_id or unit_id still has
  // these, empty unless the code filling the record sets them.
  std::string product_name;
  std::string sku;
  std::optional<domain::shared::Uuid> unit_id;
  std::string unit_name;
  std::optional<domain::shared::Decimal> stock_quantity;
  std::optional<domain::shared::Decimal> unit_cost;
  std::optional<std::string> label;
  std::optional<domain::shared::Decimal> amount;
};

struct ProductionOrderRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string production_number;
  domain::shared::Uuid location_id;
  std::string location_name;
  // Held as text, so the type does not check that it is a date or in which format; the request
  // carries it the same way.
  std::string production_date;
  domain::shared::Uuid output_product_id;
  std::string output_product_name;
  std::string output_product_sku;
  domain::shared::Uuid output_unit_id;
  std::string output_unit_name;
  domain::shared::Decimal output_quantity;
  ProductionStatus status = ProductionStatus::Draft;
  std::optional<std::string> notes;
  domain::shared::Uuid created_by;
  std::optional<std::string> created_by_name;
  // Optional, as is unit_cost below, so that an unknown cost stays distinct from a cost of zero.
  std::optional<domain::shared::Decimal> material_cost;
  std::optional<domain::shared::Decimal> unit_cost;
  // Independent of status as far as the struct goes: setting Posted does not fill it, so the code
  // that builds the record sets both.
  std::optional<domain::shared::Timestamp> posted_at;
  // The number a caller hands back in UpdateProductionOrderRequest::version to say which state of
  // the order the edit started from.
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::vector<ProductionLineRecord> line_items;
};

// The order and the products with negative stock travel in one reply, so negative stock is
// reported beside the order and not in place of it.
struct ProductionPostResult {
  ProductionOrderRecord order;
  std::vector<domain::shared::Uuid> negative_stock_product_ids;
};

// There is no sort order here, unlike in ProductionLineRecord: the position in line_items is the
// one hint of order that a request gives.
struct ProductionLineRequest {
  // Creation and editing share this type, so a line may come without an id.
  std::optional<domain::shared::Uuid> id;
  ProductionLineKind line_kind = ProductionLineKind::Input;
  std::optional<domain::shared::Uuid> product_id;
  std::optional<domain::shared::Uuid> unit_id;
  // Counted in the unit named by unit_id, whatever the word stock in the name suggests. Two boxes
  // are sent as 2 with the id of the box unit.
  std::optional<domain::shared::Decimal> stock_quantity;
  std::optional<std::string> label;
  std::optional<domain::shared::Decimal> amount;
};

// Creation and editing take the same keys; an edit also names the version
// the caller last read.
struct ProductionOrderRequest {
  domain::shared::Uuid location_id;
  std::string production_date;
  domain::shared::Uuid output_product_id;
  domain::shared::Uuid output_unit_id;
  domain::shared::Decimal output_quantity;
  std::optional<std::string> notes;
  // A plain vector cannot tell a list that was not sent from one sent empty; both reach the
  // command as no lines.
  std::vector<ProductionLineRequest> line_items;
};

// Wraps the creation request instead of repeating its fields, so a field added to
// ProductionOrderRequest, together with its description, becomes part of both.
struct UpdateProductionOrderRequest {
  ProductionOrderRequest order;
  std::int64_t version = 0;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

// The entries name no enumerator, so they have to stand in the order of the enum. The first text
// of a pair is the one that to_text gives.
template <>
inline constexpr auto describe_enum<inventory::ProductionStatus> =
    enumeration<inventory::ProductionStatus>({{"draft", "Draft"},
                                              {"posted", "Posted"},
                                              {"cancelled", "Cancelled"}});
// Stops the build when the two text lists differ in spelling, order or length. It compares text
// with text, so it cannot notice that the enumerators themselves were moved.
static_assert(describe_enum<inventory::ProductionStatus>.texts ==
              inventory::kProductionStatusTexts);

template <>
inline constexpr auto describe_enum<inventory::ProductionLineKind> =
    enumeration<inventory::ProductionLineKind>({{"input", "Input"}, {"charge", "Charge"}});
static_assert(describe_enum<inventory::ProductionLineKind>.texts ==
              inventory::kProductionLineKindTexts);

// Each member pointer is checked by the compiler, but the key beside it is a bare string: renaming
// the member breaks the build, changing the key changes the reply without a sound.
template <>
inline constexpr auto describe<inventory::ProductionLineRecord> =
    record<inventory::ProductionLineRecord>(
        "ProductionLineRecord", req<&inventory::ProductionLineRecord::id>("id"),
        req<&inventory::ProductionLineRecord::line_kind>("lineKind"),
        req<&inventory::ProductionLineRecord::sort_order>("sortOrder"),
        opt<&inventory::ProductionLineRecord::product_id>("productId"),
        req<&inventory::ProductionLineRecord::product_name>("productName"),
        req<&inventory::ProductionLineRecord::sku>("sku"),
        opt<&inventory::ProductionLineRecord::unit_id>("unitId"),
        req<&inventory::ProductionLineRecord::unit_name>("unitName"),
        opt<&inventory::ProductionLineRecord::stock_quantity>("stockQuantity"),
        opt<&inventory::ProductionLineRecord::unit_cost>("unitCost"),
        opt<&inventory::ProductionLineRecord::label>("label"),
        opt<&inventory::ProductionLineRecord::amount>("amount"));

// The optional keys set no absence option, so an order without notes is written with notes as
// null. The stock take and transfer replies leave such a key out instead.
template <>
inline constexpr auto describe<inventory::ProductionOrderRecord> =
    record<inventory::ProductionOrderRecord>(
        "ProductionOrderRecord", req<&inventory::ProductionOrderRecord::id>("id"),
        req<&inventory::ProductionOrderRecord::tenant_id>("tenantId"),
        req<&inventory::ProductionOrderRecord::production_number>("productionNumber"),
        req<&inventory::ProductionOrderRecord::location_id>("locationId"),
        req<&inventory::ProductionOrderRecord::location_name>("locationName"),
        req<&inventory::ProductionOrderRecord::production_date>("productionDate"),
        req<&inventory::ProductionOrderRecord::output_product_id>("outputProductId"),
        req<&inventory::ProductionOrderRecord::output_product_name>("outputProductName"),
        req<&inventory::ProductionOrderRecord::output_product_sku>("outputProductSku"),
        req<&inventory::ProductionOrderRecord::output_unit_id>("outputUnitId"),
        req<&inventory::ProductionOrderRecord::output_unit_name>("outputUnitName"),
        req<&inventory::ProductionOrderRecord::output_quantity>("outputQuantity"),
        req<&inventory::ProductionOrderRecord::status>("status"),
        opt<&inventory::ProductionOrderRecord::notes>("notes"),
        req<&inventory::ProductionOrderRecord::created_by>("createdBy"),
        opt<&inventory::ProductionOrderRecord::created_by_name>("createdByName"),
        opt<&inventory::ProductionOrderRecord::material_cost>("materialCost"),
        opt<&inventory::ProductionOrderRecord::unit_cost>("unitCost"),
        opt<&inventory::ProductionOrderRecord::posted_at>("postedAt"),
        req<&inventory::ProductionOrderRecord::version>("version"),
        req<&inventory::ProductionOrderRecord::created_at>("createdAt"),
        req<&inventory::ProductionOrderRecord::updated_at>("updatedAt"),
        req<&inventory::ProductionOrderRecord::line_items>("lineItems"));

// The id list has no omission option: with no product below zero the key is still there, holding
// an empty list.
template <>
inline constexpr auto describe<inventory::ProductionPostResult> =
    record<inventory::ProductionPostResult>(
        "ProductionPostResult", req<&inventory::ProductionPostResult::order>("order"),
        req<&inventory::ProductionPostResult::negative_stock_product_ids>(
            "negativeStockProductIds"));

// The order of the keys is also their order in the array form. Since lineKind is required and
// comes second, a shortened array can lose its last five values but must still hold a place for
// id.
template <>
inline constexpr auto describe<inventory::ProductionLineRequest> =
    record<inventory::ProductionLineRequest>(
        "ProductionLineRequest",
        opt<&inventory::ProductionLineRequest::id>("id", {.array_default = true}),
        req<&inventory::ProductionLineRequest::line_kind>("lineKind"),
        opt<&inventory::ProductionLineRequest::product_id>("productId", {.array_default = true}),
        opt<&inventory::ProductionLineRequest::unit_id>("unitId", {.array_default = true}),
        opt<&inventory::ProductionLineRequest::stock_quantity>("stockQuantity",
                                                               {.array_default = true}),
        opt<&inventory::ProductionLineRequest::label>("label", {.array_default = true}),
        opt<&inventory::ProductionLineRequest::amount>("amount", {.array_default = true}));

// Described under the name CreateProductionOrderRequest, although the struct also serves as the
// body of an edit. With def, a missing lineItems key leaves the member at its default, an empty
// list.
template <>
inline constexpr auto describe<inventory::ProductionOrderRequest> =
    record<inventory::ProductionOrderRequest>(
        "CreateProductionOrderRequest",
        req<&inventory::ProductionOrderRequest::location_id>(
            "locationId", {.meaning = places("production_orders")}),
        req<&inventory::ProductionOrderRequest::production_date>("productionDate"),
        req<&inventory::ProductionOrderRequest::output_product_id>("outputProductId"),
        req<&inventory::ProductionOrderRequest::output_unit_id>("outputUnitId"),
        req<&inventory::ProductionOrderRequest::output_quantity>("outputQuantity"),
        opt<&inventory::ProductionOrderRequest::notes>("notes", {.array_default = true}),
        def<&inventory::ProductionOrderRequest::line_items>("lineItems"));

// With flat, the keys of the order stand at the same level as version instead of under an "order"
// key, so an edit is a creation request plus one required key.
template <>
inline constexpr auto describe<inventory::UpdateProductionOrderRequest> =
    record<inventory::UpdateProductionOrderRequest>(
        "UpdateProductionOrderRequest",
        flat<&inventory::UpdateProductionOrderRequest::order>("order"),
        req<&inventory::UpdateProductionOrderRequest::version>("version"));

}  // namespace ferrovane::records
