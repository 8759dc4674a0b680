// Table and column names of the stock snapshot repository (snapshots, the stock
// summary, the per-product unit map and the reserved quantities). The sets of
// the unit tables list only what these queries use; the units-of-measure
// module has its own sets of the same names.
#pragma once

#include <array>
#include <string_view>

#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::inventory::stocksnapshot {

// Each enumerator's value is the position of its name in kStockSnapshotsIdentTexts, with the
// table's own name at 0: ProductId is 3, and entry 3 is "product_id". A column goes in at the same
// position in both lists; added to the enum alone, it gives every later enumerator its neighbour's
// name, and the compiler does not object.
enum class StockSnapshotsIdent : unsigned char {
  Table,
  Id,
  TenantId,
  ProductId,
  LocationId,
  QuantityOnHand,
  QuantityReserved,
  LastLedgerEntryId,
  LastRecalculatedAt,
  Version,
  CreatedAt,
  UpdatedAt,
  DeletedAt
};
// The written size guards one way only: a fourteenth text fails to compile, while a missing one
// leaves the last entry an empty string_view.
inline constexpr std::array<std::string_view, 13> kStockSnapshotsIdentTexts{"stock_snapshots",
                                                                            "id",
                                                                            "tenant_id",
                                                                            "product_id",
                                                                            "location_id",
                                                                            "quantity_on_hand",
                                                                            "quantity_reserved",
                                                                            "last_ledger_entry_id",
                                                                            "last_recalculated_at",
                                                                            "version",
                                                                            "created_at",
                                                                            "updated_at",
                                                                            "deleted_at"};

// TenantId is 1 and Id is 2 here, the reverse of StockSnapshotsIdent, so a position holds for its
// own set alone. No DeletedAt is listed, so columns named through this set cannot filter out
// deleted products.
enum class ProductsIdent : unsigned char {
  Table,
  TenantId,
  Id,
  Name,
  Sku,
  Barcode,
  CostPrice,
  LowStockThreshold
};
inline constexpr std::array<std::string_view, 8> kProductsIdentTexts{
    "products", "tenant_id", "id", "name", "sku", "barcode", "cost_price", "low_stock_threshold"};

enum class LocationsIdent : unsigned char { Table, TenantId, Id, Name, LocationType };
inline constexpr std::array<std::string_view, 5> kLocationsIdentTexts{
    "locations", "tenant_id", "id", "name", "location_type"};

// An edge counts only while its deleted_at is null, as stock_factor_for_unit reads it, so this set
// carries DeletedAt.
enum class ProductUomEdgeIdent : unsigned char {
  Table,
  TenantId,
  ProductId,
  UnitId,
  ToStockFactor,
  IsStock,
  SortOrder,
  DeletedAt
};
// The texts are laid out in columns but count row by row: entry 3 is "unit_id" and entry 4
// "to_stock_factor", matching UnitId and ToStockFactor.
inline constexpr std::array<std::string_view, 8> kProductUomEdgeIdentTexts{
    "product_uom_edge", "tenant_id", "product_id", "unit_id",
    "to_stock_factor",  "is_stock",  "sort_order", "deleted_at"};

enum class UnitCatalogIdent : unsigned char { Table, TenantId, Id, Code, Name, Symbol };
inline constexpr std::array<std::string_view, 6> kUnitCatalogIdentTexts{
    "unit_catalog", "tenant_id", "id", "code", "name", "symbol"};

enum class ProductUomProfileIdent : unsigned char { Table, TenantId, ProductId, StockUnitId };
inline constexpr std::array<std::string_view, 4> kProductUomProfileIdentTexts{
    "product_uom_profile", "tenant_id", "product_id", "stock_unit_id"};

// DeletedAt (7) comes before CreatedAt (8) here, the reverse of StockSnapshotsIdent; the texts
// below keep the same order.
enum class ProductUomCascadeGroupIdent : unsigned char {
  Table,
  TenantId,
  ProductId,
  Id,
  Label,
  UnitIds,
  SortOrder,
  DeletedAt,
  CreatedAt
};
inline constexpr std::array<std::string_view, 9> kProductUomCascadeGroupIdentTexts{
    "product_uom_cascade_group",
    "tenant_id",
    "product_id",
    "id",
    "label",
    "unit_ids",
    "sort_order",
    "deleted_at",
    "created_at"};

// Location and status belong to the order, not to its lines: SalesOrderItemsIdent has neither, so
// reading reservations by location has to join the two tables.
enum class SalesOrdersIdent : unsigned char { Table, TenantId, Id, LocationId, Status, DeletedAt };
inline constexpr std::array<std::string_view, 6> kSalesOrdersIdentTexts{
    "sales_orders", "tenant_id", "id", "location_id", "status", "deleted_at"};

// Order and line each have their own DeletedAt, and a line reserves stock only while both are
// null.
enum class SalesOrderItemsIdent : unsigned char { Table, TenantId, SoId, ProductId, DeletedAt };
inline constexpr std::array<std::string_view, 5> kSalesOrderItemsIdentTexts{
    "sales_order_items", "tenant_id", "so_id", "product_id", "deleted_at"};

}  // namespace ferrovane::persistence::inventory::stocksnapshot

namespace ferrovane::persistence::utils {
// An explicit specialisation has to sit in a namespace enclosing its template, which is why
// stocksnapshot closes above and utils opens here. It must also be seen before the first use of
// IdentTexts with that enum. The choice goes by type, so enums of the same name in another
// namespace keep their own texts.
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::StockSnapshotsIdent> {
  // A reference, not a copy: the array is an inline constexpr variable, one object for the whole
  // program, and auto takes over its size, so adding a column changes nothing here.
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kStockSnapshotsIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::ProductsIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kProductsIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::LocationsIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kLocationsIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::ProductUomEdgeIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kProductUomEdgeIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::UnitCatalogIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kUnitCatalogIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::ProductUomProfileIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kProductUomProfileIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::ProductUomCascadeGroupIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kProductUomCascadeGroupIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::SalesOrdersIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kSalesOrdersIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::stocksnapshot::SalesOrderItemsIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::stocksnapshot::kSalesOrderItemsIdentTexts;
};
}  // namespace ferrovane::persistence::utils
