// The argument records of the product and product-price commands: the create
// and update requests with their drafts (price tiers, unit profile, formula),
// the list filter and the price upsert.
//
// Reading only checks JSON kinds and presence; the use cases check values.
// Array forms: optional fields of the create request after `sellPrice` may be
// left off the end; the update request must always carry all fifteen elements
// (its last one, `version`, is required).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/catalog/draft_uom_profile_input.hpp"
#include "records/catalog/product_uom_record.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// One first price of a new product.
struct DraftPriceTierInput {
  Uuid price_level_id;
  // May be left out, whereas a stored `ProductPriceRecord` always has a unit. There is no product
  // id in this draft because the product is created by the same request.
  std::optional<Uuid> unit_id;
  Decimal price;
  Decimal min_quantity;
};

// One input product of a recipe, per unit of the output product.
struct FormulaLineInput {
  Uuid input_product_id;
  Uuid unit_id;
  Decimal quantity_per_unit;
  // Optional so that a line sent without a position can be told from one sent with 0. The line has
  // no id of its own either, so a draft formula cannot point at a stored `FormulaLineRecord`.
  std::optional<std::int32_t> sort_order;
};

// The new product together with the drafts that belong to it. The members stand in the order of
// the array form, with the drafts last so that a short array can stop before them.
struct CreateProductRequest {
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> barcode;
  std::optional<std::string> status;
  ProductUomRecord uom;
  // A plain value, so a product cannot be created without stating its cost, while `ProductRecord`
  // may answer it without one.
  Decimal cost_price;
  Decimal sell_price;
  std::optional<Uuid> commission_rule_id;
  std::optional<Decimal> low_stock_threshold;
  std::optional<Decimal> weight_value;
  std::optional<Uuid> attribute_template_id;
  std::optional<nlohmann::json> attributes;
  // For each of the three drafts, absent and present are separate cases: a list sent as [] arrives
  // as a present, empty list, not as a missing one.
  std::optional<std::vector<DraftPriceTierInput>> draft_price_tiers;
  std::optional<DraftUomProfileInput> draft_uom_profile;
  std::optional<std::vector<FormulaLineInput>> draft_formula;
};

// A patch: absent and null mean "leave as it is", except for the commission
// rule, where null clears it.
struct UpdateProductRequest {
  std::optional<std::string> sku;
  std::optional<std::string> name;
  // Since null leaves the stored value, this request cannot empty the description, and the same
  // holds for the barcode, threshold, weight and attribute template. An empty string is not null:
  // it arrives as a present value.
  std::optional<std::string> description;
  std::optional<std::string> barcode;
  std::optional<std::string> status;
  std::optional<Decimal> cost_price;
  std::optional<Decimal> sell_price;
  // Needs three states where `std::optional` has two: absent keeps the stored rule, null removes
  // it and an id sets it. With a plain optional, a patch that only renames the product could not
  // be told from one that clears its rule.
  Clearable<Uuid> commission_rule_id;
  std::optional<Decimal> low_stock_threshold;
  std::optional<Decimal> weight_value;
  std::optional<Uuid> attribute_template_id;
  // Being optional, {} and absent stay apart: {} is a present value, while absent or null leaves
  // the stored attributes as they are.
  std::optional<nlohmann::json> attributes;
  // The patch has no `uom` member as the create request has, so this draft is its only way to
  // carry unit changes. Price tiers are missing too; prices have their own request,
  // `UpsertProductPriceRequest`.
  std::optional<DraftUomProfileInput> draft_uom_profile;
  // Carries the lines as one list without row ids, so a single line cannot be addressed. An empty
  // list is present and therefore not the "leave as it is" case.
  std::optional<std::vector<FormulaLineInput>> draft_formula;
  // The one member without a "leave as it is" form: it is required even when nothing else is sent,
  // so the 0 here only serves code that builds the request itself.
  std::int64_t version = 0;
};

// Both criteria are optional, and an empty string is a present value, distinct from a criterion
// that was not sent.
struct ProductListFilter {
  std::optional<std::string> status;
  std::optional<std::string> search;
};

// One price rule, named by its key (product, level, unit, minimum quantity).
struct UpsertProductPriceRequest {
  Uuid product_id;
  Uuid price_level_id;
  // Part of the key although it may be absent, so a unit has to be settled before the request can
  // be matched with a stored rule.
  std::optional<Uuid> unit_id;
  Decimal price;
  // Part of the key: for the same product, level and unit, minimum quantities 1 and 10 name two
  // rules.
  Decimal min_quantity;
  // The period is not part of the key. Two requests that agree in product, level, unit and minimum
  // quantity but differ in dates name the same rule, not two rules in succession.
  std::optional<Timestamp> effective_from;
  std::optional<Timestamp> effective_until;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

namespace cat = catalog;

// `unitId` is second of four and required fields follow it, so an array must still hold its place:
// [level, null, price, minimum].
template <>
inline constexpr auto describe<cat::DraftPriceTierInput> = record<cat::DraftPriceTierInput>(
    "DraftPriceTierInput", req<&cat::DraftPriceTierInput::price_level_id>("priceLevelId"),
    opt<&cat::DraftPriceTierInput::unit_id>("unitId", {.array_default = true}),
    req<&cat::DraftPriceTierInput::price>("price"),
    req<&cat::DraftPriceTierInput::min_quantity>("minQuantity"));

// `sortOrder` has no `array_default`, unlike the other optional fields in this file: an array must
// carry its fourth element, null for none.
template <>
inline constexpr auto describe<cat::FormulaLineInput> = record<cat::FormulaLineInput>(
    "FormulaLineInput", req<&cat::FormulaLineInput::input_product_id>("inputProductId"),
    req<&cat::FormulaLineInput::unit_id>("unitId"),
    req<&cat::FormulaLineInput::quantity_per_unit>("quantityPerUnit"),
    opt<&cat::FormulaLineInput::sort_order>("sortOrder"));

// An array holds 8 to 16 elements: the eighth is `sellPrice`, the last required one.
// `description`, `barcode` and `status` are also marked `array_default`, but they stand before
// required fields and so need null in their place. A new optional field belongs at the end, or
// every later position shifts.
template <>
inline constexpr auto describe<cat::CreateProductRequest> = record<cat::CreateProductRequest>(
    "CreateProductRequest", req<&cat::CreateProductRequest::sku>("sku"),
    req<&cat::CreateProductRequest::name>("name"),
    opt<&cat::CreateProductRequest::description>("description", {.array_default = true}),
    opt<&cat::CreateProductRequest::barcode>("barcode", {.array_default = true}),
    opt<&cat::CreateProductRequest::status>("status", {.array_default = true}),
    req<&cat::CreateProductRequest::uom>("uom"),
    req<&cat::CreateProductRequest::cost_price>("costPrice"),
    req<&cat::CreateProductRequest::sell_price>("sellPrice"),
    opt<&cat::CreateProductRequest::commission_rule_id>("commissionRuleId",
                                                        {.array_default = true}),
    opt<&cat::CreateProductRequest::low_stock_threshold>("lowStockThreshold",
                                                         {.array_default = true}),
    opt<&cat::CreateProductRequest::weight_value>("weightValue", {.array_default = true}),
    opt<&cat::CreateProductRequest::attribute_template_id>("attributeTemplateId",
                                                           {.array_default = true}),
    opt<&cat::CreateProductRequest::attributes>("attributes", {.array_default = true}),
    opt<&cat::CreateProductRequest::draft_price_tiers>("draftPriceTiers", {.array_default = true}),
    opt<&cat::CreateProductRequest::draft_uom_profile>("draftUomProfile", {.array_default = true}),
    opt<&cat::CreateProductRequest::draft_formula>("draftFormula", {.array_default = true}));

// The marks on the optional fields do not shorten the array, because the required `version` comes
// last: a change of name alone still sends fifteen elements, with the version in the fifteenth.
template <>
inline constexpr auto describe<cat::UpdateProductRequest> = record<cat::UpdateProductRequest>(
    "UpdateProductRequest", opt<&cat::UpdateProductRequest::sku>("sku", {.array_default = true}),
    opt<&cat::UpdateProductRequest::name>("name", {.array_default = true}),
    opt<&cat::UpdateProductRequest::description>("description", {.array_default = true}),
    opt<&cat::UpdateProductRequest::barcode>("barcode", {.array_default = true}),
    opt<&cat::UpdateProductRequest::status>("status", {.array_default = true}),
    opt<&cat::UpdateProductRequest::cost_price>("costPrice", {.array_default = true}),
    opt<&cat::UpdateProductRequest::sell_price>("sellPrice", {.array_default = true}),
    opt<&cat::UpdateProductRequest::commission_rule_id>("commissionRuleId",
                                                        {.array_default = true}),
    opt<&cat::UpdateProductRequest::low_stock_threshold>("lowStockThreshold",
                                                         {.array_default = true}),
    opt<&cat::UpdateProductRequest::weight_value>("weightValue", {.array_default = true}),
    opt<&cat::UpdateProductRequest::attribute_template_id>("attributeTemplateId",
                                                           {.array_default = true}),
    opt<&cat::UpdateProductRequest::attributes>("attributes", {.array_default = true}),
    opt<&cat::UpdateProductRequest::draft_uom_profile>("draftUomProfile", {.array_default = true}),
    opt<&cat::UpdateProductRequest::draft_formula>("draftFormula", {.array_default = true}),
    req<&cat::UpdateProductRequest::version>("version"));

// With both fields marked, even an empty array is long enough; a search without a status needs
// null first, as in [null, "abc"].
template <>
inline constexpr auto describe<cat::ProductListFilter> = record<cat::ProductListFilter>(
    "ProductListFilter", opt<&cat::ProductListFilter::status>("status", {.array_default = true}),
    opt<&cat::ProductListFilter::search>("search", {.array_default = true}));

// An array holds 5 to 7 elements: the two dates may be left off the end, while a missing unit
// needs null in third place because `price` and `minQuantity` follow.
template <>
inline constexpr auto describe<cat::UpsertProductPriceRequest> =
    record<cat::UpsertProductPriceRequest>(
        "UpsertProductPriceRequest", req<&cat::UpsertProductPriceRequest::product_id>("productId"),
        req<&cat::UpsertProductPriceRequest::price_level_id>("priceLevelId"),
        opt<&cat::UpsertProductPriceRequest::unit_id>("unitId", {.array_default = true}),
        req<&cat::UpsertProductPriceRequest::price>("price"),
        req<&cat::UpsertProductPriceRequest::min_quantity>("minQuantity"),
        opt<&cat::UpsertProductPriceRequest::effective_from>("effectiveFrom",
                                                             {.array_default = true}),
        opt<&cat::UpsertProductPriceRequest::effective_until>("effectiveUntil",
                                                              {.array_default = true}));

}  // namespace ferrovane::records
