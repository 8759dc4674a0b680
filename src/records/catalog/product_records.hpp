// The result records of the product and product-price commands. The same
// records are the audit states (value form, keys in byte order) of the
// product and price changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/catalog/product_uom_record.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// One live recipe line of a product.
struct FormulaLineRecord {
  Uuid id;
  Uuid input_product_id;
  Uuid unit_id;
  Decimal quantity_per_unit;
  // Always a number here, while `FormulaLineInput` lets the sender leave it out, so a value has to
  // be settled before a line is stored.
  std::int32_t sort_order = 0;
  // The row id takes part in the comparison: two lines with the same input product, unit and
  // quantity but different ids are unequal.
  friend bool operator==(const FormulaLineRecord&, const FormulaLineRecord&) = default;
};

// A product as stored, with its unit summary. `cost_price` is withheld (left
// absent) for readers without the cost permission; `margin_percent` is never
// stored; `formula` is filled only by the single-product read.
struct ProductRecord {
  Uuid id;
  Uuid tenant_id;
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> barcode;
  std::string status;
  ProductUomRecord uom;
  // An empty value does not mean a cost of zero. `CreateProductRequest` requires a cost, so code
  // that computes with this field must first allow for a reader from whom it was withheld.
  std::optional<Decimal> cost_price;
  Decimal sell_price;
  std::optional<Uuid> commission_rule_id;
  std::optional<Decimal> low_stock_threshold;
  std::optional<Decimal> margin_percent;
  std::optional<Decimal> weight_value;
  std::optional<Uuid> attribute_template_id;
  // Starts as an empty object because a default-constructed `nlohmann::json` is null, and a record
  // filled without attributes would otherwise answer null instead of {}.
  nlohmann::json attributes = nlohmann::json::object();
  // Empty optional and empty list differ: the first says the formula was not loaded, as in any
  // read other than the single-product one, the second that it was loaded and has no lines. Do not
  // take the first for a product without a recipe.
  std::optional<std::vector<FormulaLineRecord>> formula;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// One live price rule of a product.
struct ProductPriceRecord {
  Uuid id;
  Uuid tenant_id;
  Uuid product_id;
  Uuid price_level_id;
  // Always set, although `UpsertProductPriceRequest` and `DraftPriceTierInput` may come without a
  // unit; the unit must be decided before a price becomes this record.
  Uuid unit_id;
  Decimal price;
  Decimal min_quantity;
  // Either end of the period may be missing on its own, so a rule can have a start without an end,
  // or an end without a start.
  std::optional<Timestamp> effective_from;
  std::optional<Timestamp> effective_until;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

namespace cat = catalog;

// Stands before the description of `ProductRecord`, which holds a list of these lines: a
// specialisation has to be declared before its first use.
template <>
inline constexpr auto describe<cat::FormulaLineRecord> = record<cat::FormulaLineRecord>(
    "FormulaLineRecord", req<&cat::FormulaLineRecord::id>("id"),
    req<&cat::FormulaLineRecord::input_product_id>("inputProductId"),
    req<&cat::FormulaLineRecord::unit_id>("unitId"),
    req<&cat::FormulaLineRecord::quantity_per_unit>("quantityPerUnit"),
    req<&cat::FormulaLineRecord::sort_order>("sortOrder"));

// Shared by the product and the price descriptions below, so a change here alters the written form
// of both, and with it their audit states. Being `inline`, it is one object however many sources
// include this header.
inline constexpr FieldOpts kCatalogOmitted{.absence = Absence::omitted};

// `commissionRuleId` is the only optional field here listed without `kCatalogOmitted`, so its
// absence is not treated like that of the others. Keep the difference when adding or regrouping
// fields, since clients and audit states see it.
template <>
inline constexpr auto describe<cat::ProductRecord> = record<cat::ProductRecord>(
    "ProductRecord", req<&cat::ProductRecord::id>("id"),
    req<&cat::ProductRecord::tenant_id>("tenantId"), req<&cat::ProductRecord::sku>("sku"),
    req<&cat::ProductRecord::name>("name"),
    opt<&cat::ProductRecord::description>("description", kCatalogOmitted),
    opt<&cat::ProductRecord::barcode>("barcode", kCatalogOmitted),
    req<&cat::ProductRecord::status>("status"), req<&cat::ProductRecord::uom>("uom"),
    opt<&cat::ProductRecord::cost_price>("costPrice", kCatalogOmitted),
    req<&cat::ProductRecord::sell_price>("sellPrice"),
    opt<&cat::ProductRecord::commission_rule_id>("commissionRuleId"),
    opt<&cat::ProductRecord::low_stock_threshold>("lowStockThreshold", kCatalogOmitted),
    opt<&cat::ProductRecord::margin_percent>("marginPercent", kCatalogOmitted),
    opt<&cat::ProductRecord::weight_value>("weightValue", kCatalogOmitted),
    opt<&cat::ProductRecord::attribute_template_id>("attributeTemplateId", kCatalogOmitted),
    req<&cat::ProductRecord::attributes>("attributes"),
    opt<&cat::ProductRecord::formula>("formula", kCatalogOmitted),
    req<&cat::ProductRecord::version>("version"), req<&cat::ProductRecord::created_at>("createdAt"),
    req<&cat::ProductRecord::updated_at>("updatedAt"));

// Only the two ends of the period are optional; the other fields, the unit included, are in every
// written price.
template <>
inline constexpr auto describe<cat::ProductPriceRecord> = record<cat::ProductPriceRecord>(
    "ProductPriceRecord", req<&cat::ProductPriceRecord::id>("id"),
    req<&cat::ProductPriceRecord::tenant_id>("tenantId"),
    req<&cat::ProductPriceRecord::product_id>("productId"),
    req<&cat::ProductPriceRecord::price_level_id>("priceLevelId"),
    req<&cat::ProductPriceRecord::unit_id>("unitId"), req<&cat::ProductPriceRecord::price>("price"),
    req<&cat::ProductPriceRecord::min_quantity>("minQuantity"),
    opt<&cat::ProductPriceRecord::effective_from>("effectiveFrom", kCatalogOmitted),
    opt<&cat::ProductPriceRecord::effective_until>("effectiveUntil", kCatalogOmitted),
    req<&cat::ProductPriceRecord::version>("version"),
    req<&cat::ProductPriceRecord::created_at>("createdAt"),
    req<&cat::ProductPriceRecord::updated_at>("updatedAt"));

}  // namespace ferrovane::records
