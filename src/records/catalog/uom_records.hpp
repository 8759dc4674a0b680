// Units of measure: the unit catalogue row, a product's unit set-up (profile,
// conversion edges, cascade groups) as the repositories return it, the inputs
// of their writes and the one request record of unit creation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

namespace ds = ferrovane::domain::shared;

// The dimension kinds and statuses a unit may carry. They travel as plain
// texts; only the table's checks enforce them.
inline constexpr std::string_view kUnitDimensionKinds[] = {"count",  "length", "area",  "volume",
                                                           "weight", "power",  "custom"};
inline constexpr std::string_view kUnitStatusActive = "active";
inline constexpr std::string_view kUnitStatusArchived = "archived";

// One unit of a tenant's unit catalogue.
struct UomUnitRecord {
  ds::Uuid id;
  ds::Uuid tenant_id;
  std::string code;
  std::string name;
  std::string symbol;
  std::string dimension_kind;
  std::string status;
  std::int16_t precision_scale = 0;
  ds::Decimal base_factor;
  std::int64_t version = 0;
  ds::Timestamp created_at;
  ds::Timestamp updated_at;
  friend bool operator==(const UomUnitRecord&, const UomUnitRecord&) = default;
};

// The request of unit creation; the texts are stored as given.
struct CreateUomUnitRequest {
  std::string code;
  std::string name;
  std::string symbol;
  std::string dimension_kind;
  std::string status;
  std::int16_t precision_scale = 0;
};

// One unit a product uses, with its factor to the product's stock unit and
// its roles.
struct ProductUomEdgeRecord {
  ds::Uuid id;
  ds::Uuid tenant_id;
  ds::Uuid product_id;
  ds::Uuid unit_id;
  std::string unit_code;
  std::string unit_name;
  std::optional<std::string> unit_symbol;
  ds::Decimal to_stock_factor;
  bool is_stock = false;
  bool is_sales = false;
  bool is_purchase = false;
  bool is_loose = false;
  bool is_reporting = false;
  std::int16_t sort_order = 0;
  std::int64_t version = 0;
  ds::Timestamp created_at;
  ds::Timestamp updated_at;
  friend bool operator==(const ProductUomEdgeRecord&, const ProductUomEdgeRecord&) = default;
};

// What an edge write takes: no id, no sort order, no version.
struct ProductUomEdgeInput {
  ds::Uuid product_id;
  ds::Uuid unit_id;
  ds::Decimal to_stock_factor;
  bool is_stock = false;
  bool is_sales = false;
  bool is_purchase = false;
  bool is_loose = false;
  bool is_reporting = false;
};

// A labelled, ordered list of at least two of a product's configured units.
struct UomCascadeGroupRecord {
  ds::Uuid id;
  ds::Uuid tenant_id;
  ds::Uuid product_id;
  std::string label;
  std::vector<ds::Uuid> unit_ids;
  std::int16_t sort_order = 0;
  std::int64_t version = 0;
  ds::Timestamp created_at;
  ds::Timestamp updated_at;
  friend bool operator==(const UomCascadeGroupRecord&, const UomCascadeGroupRecord&) = default;
};

// The label exactly as received (the write trims it) and the unit ids in the
// order received, duplicates included.
struct CreateCascadeGroupInput {
  ds::Uuid product_id;
  std::string label;
  std::vector<ds::Uuid> unit_ids;
};

// A group keeps its product: only label and units change.
struct UpdateCascadeGroupInput {
  ds::Uuid id;
  std::string label;
  std::vector<ds::Uuid> unit_ids;
};
using CascadeGroupChanges = UpdateCascadeGroupInput;

// A product's stock unit and its default units.
struct ProductUomProfileRecord {
  ds::Uuid product_id;
  ds::Uuid tenant_id;
  ds::Uuid stock_unit_id;
  std::string stock_unit_code;
  ds::Uuid default_purchase_unit_id;
  ds::Uuid default_sales_unit_id;
  std::optional<ds::Uuid> default_loose_unit_id;
  std::optional<ds::Uuid> default_price_unit_id;
  std::int64_t version = 0;
  ds::Timestamp created_at;
  ds::Timestamp updated_at;
  friend bool operator==(const ProductUomProfileRecord&, const ProductUomProfileRecord&) = default;
};

struct ProductUomProfileInput {
  ds::Uuid product_id;
  ds::Uuid stock_unit_id;
  ds::Uuid default_purchase_unit_id;
  ds::Uuid default_sales_unit_id;
  std::optional<ds::Uuid> default_loose_unit_id;
  std::optional<ds::Uuid> default_price_unit_id;
};

// One product's whole unit set-up: the profile with its live edges and live
// cascade groups, each list by sort order and then id.
struct ProductUomDetail {
  ProductUomProfileRecord profile;
  std::vector<ProductUomEdgeRecord> edges;
  std::vector<UomCascadeGroupRecord> cascade_groups;
  friend bool operator==(const ProductUomDetail&, const ProductUomDetail&) = default;
};

// One unit of a unit preset: the unit with its factor to the stock unit (as
// stored, unrounded) and its roles.
struct UomPresetEdge {
  ds::Uuid unit_id;
  std::string unit_code;
  std::string unit_name;
  std::optional<std::string> unit_symbol;
  ds::Decimal to_stock_factor;
  bool is_stock = false;
  bool is_sales = false;
  bool is_purchase = false;
  bool is_loose = false;
  bool is_reporting = false;
  friend bool operator==(const UomPresetEdge&, const UomPresetEdge&) = default;
};

// A unit set-up that products of the tenant use, known by its signature, with
// the default units and edges of one product that has it. The default loose
// unit is not part of a preset.
struct UomPreset {
  std::string signature;
  std::optional<std::string> label;
  ds::Uuid stock_unit_id;
  ds::Uuid default_purchase_unit_id;
  ds::Uuid default_sales_unit_id;
  std::optional<ds::Uuid> default_price_unit_id;
  std::vector<UomPresetEdge> edges;
  friend bool operator==(const UomPreset&, const UomPreset&) = default;
};

// The label row of a preset signature after a write.
struct UomPresetLabelRow {
  ds::Uuid id;
  std::int64_t version = 0;
  friend bool operator==(const UomPresetLabelRow&, const UomPresetLabelRow&) = default;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

template <>
inline constexpr auto describe<catalog::UomUnitRecord> = record<catalog::UomUnitRecord>(
    "UomUnitRecord", req<&catalog::UomUnitRecord::id>("id"),
    req<&catalog::UomUnitRecord::tenant_id>("tenantId"), req<&catalog::UomUnitRecord::code>("code"),
    req<&catalog::UomUnitRecord::name>("name"), req<&catalog::UomUnitRecord::symbol>("symbol"),
    req<&catalog::UomUnitRecord::dimension_kind>("dimensionKind"),
    req<&catalog::UomUnitRecord::status>("status"),
    req<&catalog::UomUnitRecord::precision_scale>("precisionScale"),
    req<&catalog::UomUnitRecord::base_factor>("baseFactor"),
    req<&catalog::UomUnitRecord::version>("version"),
    req<&catalog::UomUnitRecord::created_at>("createdAt"),
    req<&catalog::UomUnitRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<catalog::CreateUomUnitRequest> =
    record<catalog::CreateUomUnitRequest>(
        "CreateUomUnitRequest", req<&catalog::CreateUomUnitRequest::code>("code"),
        req<&catalog::CreateUomUnitRequest::name>("name"),
        req<&catalog::CreateUomUnitRequest::symbol>("symbol"),
        req<&catalog::CreateUomUnitRequest::dimension_kind>("dimensionKind"),
        req<&catalog::CreateUomUnitRequest::status>("status"),
        req<&catalog::CreateUomUnitRequest::precision_scale>("precisionScale"));

template <>
inline constexpr auto describe<catalog::ProductUomEdgeRecord> =
    record<catalog::ProductUomEdgeRecord>(
        "ProductUomEdgeRecord", req<&catalog::ProductUomEdgeRecord::id>("id"),
        req<&catalog::ProductUomEdgeRecord::tenant_id>("tenantId"),
        req<&catalog::ProductUomEdgeRecord::product_id>("productId"),
        req<&catalog::ProductUomEdgeRecord::unit_id>("unitId"),
        req<&catalog::ProductUomEdgeRecord::unit_code>("unitCode"),
        req<&catalog::ProductUomEdgeRecord::unit_name>("unitName"),
        opt<&catalog::ProductUomEdgeRecord::unit_symbol>("unitSymbol",
                                                         {.absence = Absence::omitted}),
        req<&catalog::ProductUomEdgeRecord::to_stock_factor>("toStockFactor"),
        req<&catalog::ProductUomEdgeRecord::is_stock>("isStock"),
        req<&catalog::ProductUomEdgeRecord::is_sales>("isSales"),
        req<&catalog::ProductUomEdgeRecord::is_purchase>("isPurchase"),
        req<&catalog::ProductUomEdgeRecord::is_loose>("isLoose"),
        req<&catalog::ProductUomEdgeRecord::is_reporting>("isReporting"),
        req<&catalog::ProductUomEdgeRecord::sort_order>("sortOrder"),
        req<&catalog::ProductUomEdgeRecord::version>("version"),
        req<&catalog::ProductUomEdgeRecord::created_at>("createdAt"),
        req<&catalog::ProductUomEdgeRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<catalog::UomCascadeGroupRecord> =
    record<catalog::UomCascadeGroupRecord>(
        "UomCascadeGroupRecord", req<&catalog::UomCascadeGroupRecord::id>("id"),
        req<&catalog::UomCascadeGroupRecord::tenant_id>("tenantId"),
        req<&catalog::UomCascadeGroupRecord::product_id>("productId"),
        req<&catalog::UomCascadeGroupRecord::label>("label"),
        def<&catalog::UomCascadeGroupRecord::unit_ids>("unitIds",
                                                       {.absence = Absence::omitted_when_empty}),
        req<&catalog::UomCascadeGroupRecord::sort_order>("sortOrder"),
        req<&catalog::UomCascadeGroupRecord::version>("version"),
        req<&catalog::UomCascadeGroupRecord::created_at>("createdAt"),
        req<&catalog::UomCascadeGroupRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<catalog::ProductUomProfileRecord> =
    record<catalog::ProductUomProfileRecord>(
        "ProductUomProfileRecord", req<&catalog::ProductUomProfileRecord::product_id>("productId"),
        req<&catalog::ProductUomProfileRecord::tenant_id>("tenantId"),
        req<&catalog::ProductUomProfileRecord::stock_unit_id>("stockUnitId"),
        req<&catalog::ProductUomProfileRecord::stock_unit_code>("stockUnitCode"),
        req<&catalog::ProductUomProfileRecord::default_purchase_unit_id>("defaultPurchaseUnitId"),
        req<&catalog::ProductUomProfileRecord::default_sales_unit_id>("defaultSalesUnitId"),
        opt<&catalog::ProductUomProfileRecord::default_loose_unit_id>(
            "defaultLooseUnitId", {.absence = Absence::omitted}),
        opt<&catalog::ProductUomProfileRecord::default_price_unit_id>("defaultPriceUnitId"),
        req<&catalog::ProductUomProfileRecord::version>("version"),
        req<&catalog::ProductUomProfileRecord::created_at>("createdAt"),
        req<&catalog::ProductUomProfileRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<catalog::ProductUomDetail> = record<catalog::ProductUomDetail>(
    "ProductUomDetail", req<&catalog::ProductUomDetail::profile>("profile"),
    def<&catalog::ProductUomDetail::edges>("edges", {.absence = Absence::omitted_when_empty}),
    def<&catalog::ProductUomDetail::cascade_groups>("cascadeGroups",
                                                    {.absence = Absence::omitted_when_empty}));

template <>
inline constexpr auto describe<catalog::UomPresetEdge> = record<catalog::UomPresetEdge>(
    "UomPresetEdge", req<&catalog::UomPresetEdge::unit_id>("unitId"),
    req<&catalog::UomPresetEdge::unit_code>("unitCode"),
    req<&catalog::UomPresetEdge::unit_name>("unitName"),
    opt<&catalog::UomPresetEdge::unit_symbol>("unitSymbol", {.absence = Absence::omitted}),
    req<&catalog::UomPresetEdge::to_stock_factor>("toStockFactor"),
    req<&catalog::UomPresetEdge::is_stock>("isStock"),
    req<&catalog::UomPresetEdge::is_sales>("isSales"),
    req<&catalog::UomPresetEdge::is_purchase>("isPurchase"),
    req<&catalog::UomPresetEdge::is_loose>("isLoose"),
    req<&catalog::UomPresetEdge::is_reporting>("isReporting"));

template <>
inline constexpr auto describe<catalog::UomPreset> = record<catalog::UomPreset>(
    "UomPreset", req<&catalog::UomPreset::signature>("signature"),
    opt<&catalog::UomPreset::label>("label", {.absence = Absence::omitted}),
    req<&catalog::UomPreset::stock_unit_id>("stockUnitId"),
    req<&catalog::UomPreset::default_purchase_unit_id>("defaultPurchaseUnitId"),
    req<&catalog::UomPreset::default_sales_unit_id>("defaultSalesUnitId"),
    opt<&catalog::UomPreset::default_price_unit_id>("defaultPriceUnitId"),
    req<&catalog::UomPreset::edges>("edges"));

}  // namespace ferrovane::records
