// Table and column names of the units-of-measure repository.
#pragma once

#include <array>
#include <string_view>

#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::catalog::uom {

// Each enumerator has the same position as its text in the array that follows: Table is 0 for
// "product_uom_profile" and StockUnitId is 3 for "stock_unit_id". A new column must be inserted at
// the same place in both.
enum class ProductUomProfileIdent : unsigned char {
  Table,
  ProductId,
  TenantId,
  StockUnitId,
  DefaultPurchaseUnitId,
  DefaultSalesUnitId,
  DefaultLooseUnitId,
  DefaultPriceUnitId,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
// The size is written out. One text too many does not compile, but one too few does and leaves an
// empty name at the end, so raise the number together with the enum.
inline constexpr std::array<std::string_view, 12> kProductUomProfileIdentTexts{
    "product_uom_profile",
    "product_id",
    "tenant_id",
    "stock_unit_id",
    "default_purchase_unit_id",
    "default_sales_unit_id",
    "default_loose_unit_id",
    "default_price_unit_id",
    "version",
    "deleted_at",
    "created_at",
    "updated_at"};

enum class ProductUomEdgeIdent : unsigned char {
  Table,
  Id,
  TenantId,
  ProductId,
  UnitId,
  ToStockFactor,
  IsStock,
  IsSales,
  IsPurchase,
  IsLoose,
  IsReporting,
  SortOrder,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
// The texts are packed five to a line, so the second line starts at position 5 (ToStockFactor) and
// the third at 10 (IsReporting).
inline constexpr std::array<std::string_view, 16> kProductUomEdgeIdentTexts{
    "product_uom_edge", "id",         "tenant_id", "product_id",  "unit_id",
    "to_stock_factor",  "is_stock",   "is_sales",  "is_purchase", "is_loose",
    "is_reporting",     "sort_order", "version",   "deleted_at",  "created_at",
    "updated_at"};

// UnitIds names the column that holds a JSON array of unit ids, the one read_unit_ids decodes, and
// not a single id as the other id columns do.
enum class ProductUomCascadeGroupIdent : unsigned char {
  Table,
  Id,
  TenantId,
  ProductId,
  Label,
  UnitIds,
  SortOrder,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
inline constexpr std::array<std::string_view, 11> kProductUomCascadeGroupIdentTexts{
    "product_uom_cascade_group",
    "id",
    "tenant_id",
    "product_id",
    "label",
    "unit_ids",
    "sort_order",
    "version",
    "deleted_at",
    "created_at",
    "updated_at"};

// Covers only part of the table. Columns such as status, precision_scale and base_factor have no
// enumerator here, and the unit catalogue repository writes its column names directly in its SQL.
enum class UnitCatalogIdent : unsigned char { Table, Id, TenantId, Code, Name, Symbol };
inline constexpr std::array<std::string_view, 6> kUnitCatalogIdentTexts{
    "unit_catalog", "id", "tenant_id", "code", "name", "symbol"};

enum class ProductUomPresetLabelsIdent : unsigned char {
  Table,
  Id,
  TenantId,
  Signature,
  Label,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
inline constexpr std::array<std::string_view, 9> kProductUomPresetLabelsIdentTexts{
    "product_uom_preset_labels",
    "id",
    "tenant_id",
    "signature",
    "label",
    "version",
    "deleted_at",
    "created_at",
    "updated_at"};

}  // namespace ferrovane::persistence::catalog::uom

namespace ferrovane::persistence::utils {
// These specializations tie each enum type to its text array at compile time. They have to be
// visible before code uses IdentTexts with that enum.
template <>
struct IdentTexts<ferrovane::persistence::catalog::uom::ProductUomProfileIdent> {
  // The member is a reference, so the array is not copied, and auto takes on its size. For the
  // same reason the compiler accepts another table's array here, so check the pairing by eye.
  static constexpr const auto& texts =
      ferrovane::persistence::catalog::uom::kProductUomProfileIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::catalog::uom::ProductUomEdgeIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::catalog::uom::kProductUomEdgeIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::catalog::uom::ProductUomCascadeGroupIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::catalog::uom::kProductUomCascadeGroupIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::catalog::uom::UnitCatalogIdent> {
  static constexpr const auto& texts = ferrovane::persistence::catalog::uom::kUnitCatalogIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::catalog::uom::ProductUomPresetLabelsIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::catalog::uom::kProductUomPresetLabelsIdentTexts;
};
}  // namespace ferrovane::persistence::utils
