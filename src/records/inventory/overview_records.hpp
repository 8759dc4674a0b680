// The replies of the stock overview and stock ledger reads: a product's stock
// at a location with its live reservations, one open reservation of a sales
// order, the placement insight of a product at a location, and one page of
// ledger entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/inventory/location.hpp"
#include "domain/inventory/stock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/inventory/ledger_records.hpp"
#include "records/inventory/location_records.hpp"
#include "records/record.hpp"

namespace ferrovane::records::inventory {

// Reuses the unit types of the ledger records, so a snapshot and a ledger entry present a
// product's units in the same shape. Changing StockUomEdge or StockUomCascadeGroup therefore
// alters both replies.
struct StockSnapshotRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid product_id;
  std::string product_name;
  std::string sku;
  domain::shared::Uuid location_id;
  std::string location_name;
  // Needs the description of LocationType from the location records, which is why that header is
  // included although no location record is used here.
  domain::inventory::location::LocationType location_type =
      domain::inventory::location::LocationType::Warehouse;
  // On hand, reserved and available are three given figures. The struct does not work out the
  // third from the others, so code that alters one of them in memory must also update the others
  // that depend on it.
  domain::shared::Decimal on_hand;
  domain::shared::Decimal reserved;
  domain::shared::Decimal available;
  // No value means that no threshold is known, which is different from a threshold of zero. Check
  // for a value before comparing it with the stock.
  std::optional<domain::shared::Decimal> low_stock_threshold;
  std::optional<std::string> unit_symbol;
  std::optional<domain::shared::Uuid> stock_unit_id;
  std::vector<StockUomEdge> uom_edges;
  std::vector<StockUomCascadeGroup> uom_cascade_groups;
  domain::shared::Timestamp last_updated_at;
  // Optional while `last_updated_at` is not, so a snapshot may never have been synced. The key is
  // then left out of the reply.
  std::optional<domain::shared::Timestamp> last_synced_at;
};

// Refers to the order by a required id and an optional number, so use `so_id` to identify it and
// be ready for a missing `so_number` in a display.
struct ProductReservation {
  domain::shared::Uuid so_id;
  std::optional<std::string> so_number;
  std::string customer_name;
  std::optional<std::string> customer_phone;
  domain::shared::Decimal reserved_quantity;
  // The unit belongs to `reserved_quantity`. As it may be absent and can differ between
  // reservations, do not add up quantities without looking at it.
  std::optional<domain::shared::Uuid> unit_id;
};

// Describes the last incoming movement and the last sale as two independent groups, so either may
// be missing. The location is not part of the reply, so a caller holding insights for several
// locations must keep track of which is which.
struct PlacementInsight {
  domain::shared::Uuid product_id;
  std::optional<domain::shared::Timestamp> last_in_at;
  std::optional<domain::shared::Decimal> last_in_quantity;
  // An optional enum and not a default value: with no incoming movement there is no type to
  // report, and falling back to Receipt would claim one.
  std::optional<domain::inventory::MovementType> last_in_movement_type;
  std::optional<std::string> last_in_reference_label;
  std::optional<domain::shared::Decimal> last_in_balance_before;
  std::optional<domain::shared::Timestamp> last_sale_at;
  std::optional<std::string> last_sale_reference_label;
  // Unlike the members above it has no absent state, so a product without sales still reports a
  // number.
  domain::shared::Decimal sold_quantity_30d;
};

// Holds one slice of the entries along with the paging values. `total` is a separate 64-bit member
// and not the size of `items`, so do not use it to loop over the vector.
struct LedgerPage {
  std::vector<StockLedgerEntryRecord> items;
  // Starts at 1, so the first page is 1 and not 0. Code that derives an offset has to subtract
  // one: page 3 at 25 per page starts after 50 entries.
  std::uint32_t page = 1;
  std::uint32_t page_size = 25;
  std::uint64_t total = 0;
};

}  // namespace ferrovane::records::inventory

namespace ferrovane::records {

// An empty list of units or groups drops its key, as do the absent optionals. The three stock
// figures are req entries, so they stay in the reply when they are zero.
template <>
inline constexpr auto describe<inventory::StockSnapshotRecord> =
    record<inventory::StockSnapshotRecord>(
        "StockSnapshotRecord", req<&inventory::StockSnapshotRecord::id>("id"),
        req<&inventory::StockSnapshotRecord::tenant_id>("tenantId"),
        req<&inventory::StockSnapshotRecord::product_id>("productId"),
        req<&inventory::StockSnapshotRecord::product_name>("productName"),
        req<&inventory::StockSnapshotRecord::sku>("sku"),
        req<&inventory::StockSnapshotRecord::location_id>("locationId"),
        req<&inventory::StockSnapshotRecord::location_name>("locationName"),
        req<&inventory::StockSnapshotRecord::location_type>("locationType"),
        req<&inventory::StockSnapshotRecord::on_hand>("onHand"),
        req<&inventory::StockSnapshotRecord::reserved>("reserved"),
        req<&inventory::StockSnapshotRecord::available>("available"),
        opt<&inventory::StockSnapshotRecord::low_stock_threshold>("lowStockThreshold",
                                                                  {.absence = Absence::omitted}),
        opt<&inventory::StockSnapshotRecord::unit_symbol>("unitSymbol",
                                                          {.absence = Absence::omitted}),
        opt<&inventory::StockSnapshotRecord::stock_unit_id>("stockUnitId",
                                                            {.absence = Absence::omitted}),
        req<&inventory::StockSnapshotRecord::uom_edges>("uomEdges",
                                                        {.absence = Absence::omitted_when_empty}),
        req<&inventory::StockSnapshotRecord::uom_cascade_groups>(
            "uomCascadeGroups", {.absence = Absence::omitted_when_empty}),
        req<&inventory::StockSnapshotRecord::last_updated_at>("lastUpdatedAt"),
        opt<&inventory::StockSnapshotRecord::last_synced_at>("lastSyncedAt",
                                                             {.absence = Absence::omitted}));

template <>
inline constexpr auto describe<inventory::ProductReservation> =
    record<inventory::ProductReservation>(
        "ProductReservation", req<&inventory::ProductReservation::so_id>("soId"),
        opt<&inventory::ProductReservation::so_number>("soNumber", {.absence = Absence::omitted}),
        req<&inventory::ProductReservation::customer_name>("customerName"),
        opt<&inventory::ProductReservation::customer_phone>("customerPhone",
                                                            {.absence = Absence::omitted}),
        req<&inventory::ProductReservation::reserved_quantity>("reservedQuantity"),
        opt<&inventory::ProductReservation::unit_id>("unitId", {.absence = Absence::omitted}));

// The optional entries set no omission, in contrast to the snapshot and the reservation above.
// Absent values here follow the default of opt, so adding the option would change the reply for
// clients.
template <>
inline constexpr auto describe<inventory::PlacementInsight> = record<inventory::PlacementInsight>(
    "PlacementInsight", req<&inventory::PlacementInsight::product_id>("productId"),
    opt<&inventory::PlacementInsight::last_in_at>("lastInAt"),
    opt<&inventory::PlacementInsight::last_in_quantity>("lastInQuantity"),
    opt<&inventory::PlacementInsight::last_in_movement_type>("lastInMovementType"),
    opt<&inventory::PlacementInsight::last_in_reference_label>("lastInReferenceLabel"),
    opt<&inventory::PlacementInsight::last_in_balance_before>("lastInBalanceBefore"),
    opt<&inventory::PlacementInsight::last_sale_at>("lastSaleAt"),
    opt<&inventory::PlacementInsight::last_sale_reference_label>("lastSaleReferenceLabel"),
    req<&inventory::PlacementInsight::sold_quantity_30d>("soldQuantity30d"));

// The described name is "Page" and not the C++ name, so a search for "LedgerPage" will not find it
// in output. `items` is not marked to be omitted when empty, unlike the unit lists of the entries
// inside it.
template <>
inline constexpr auto describe<inventory::LedgerPage> = record<inventory::LedgerPage>(
    "Page", req<&inventory::LedgerPage::items>("items"), req<&inventory::LedgerPage::page>("page"),
    req<&inventory::LedgerPage::page_size>("pageSize"),
    req<&inventory::LedgerPage::total>("total"));

}  // namespace ferrovane::records
