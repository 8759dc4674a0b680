// One row of the stock snapshot listings: a product's stock at a location,
// with the product's unit map filled in afterwards by the listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/inventory/location.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::persistence::inventory {

struct SnapshotUnitEdge {
  domain::shared::Uuid unit_id;
  std::string code;
  std::string name;
  std::optional<std::string> symbol;
  domain::shared::Decimal to_stock_factor;
  bool is_stock = false;
  std::int32_t sort_order = 0;
  friend bool operator==(const SnapshotUnitEdge&, const SnapshotUnitEdge&) = default;
};

struct SnapshotCascadeGroup {
  domain::shared::Uuid id;
  std::string label;
  std::vector<domain::shared::Uuid> unit_ids;
  std::int32_t sort_order = 0;
  friend bool operator==(const SnapshotCascadeGroup&, const SnapshotCascadeGroup&) = default;
};

struct StockSnapshotRow {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string sku;
  domain::shared::Uuid location_id;
  std::string location_name;
  domain::inventory::location::LocationType location_type =
      domain::inventory::location::LocationType::Warehouse;
  domain::shared::Decimal quantity_on_hand;
  domain::shared::Decimal reserved;
  domain::shared::Decimal available;  // on hand minus reserved
  std::optional<domain::shared::Decimal> low_stock_threshold;
  std::optional<std::string> unit_symbol;
  domain::shared::Timestamp updated_at;
  // Filled by the listing from the per-product unit map.
  std::vector<SnapshotUnitEdge> unit_edges;
  std::vector<SnapshotCascadeGroup> cascade_groups;
  std::optional<domain::shared::Uuid> stock_unit_id;
  std::optional<domain::shared::Timestamp> last_synced_at;

  friend bool operator==(const StockSnapshotRow&, const StockSnapshotRow&) = default;
};

// Reads quantity_on_hand, reserved_qty, id, tenant_id, product_id,
// product_name, sku, location_id, location_name, location_type,
// low_stock_threshold, unit_symbol, updated_at in that order. Missing names
// and sku read "N/A"; an absent or unknown location type is a warehouse; an
// unreadable threshold or unit symbol is absent. Any other failure is the
// column's db::Error.
StockSnapshotRow stock_snapshot_from_row(const db::Row& row);

}  // namespace ferrovane::persistence::inventory
