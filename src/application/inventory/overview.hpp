// The stock overview and stock ledger use cases: every one checks its
// permission first, reads through the shared handle and writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "persistence/inventory/ledger_queries.hpp"
#include "records/inventory/overview_records.hpp"
#include "records/inventory/stock_summaries.hpp"

namespace ferrovane::application::inventory::overview {

inline constexpr std::string_view kList = "inventory:list";
inline constexpr std::string_view kRead = "inventory:read";
inline constexpr std::string_view kOtherBranches = "inventory:read_other_branches";
inline constexpr std::string_view kCostRead = "product:cost_read";

// The location a listing reads for a user bound to `branch` (none: every
// location): the request as sent when the user is free, or asks for the own
// branch, or holds "inventory:read_other_branches"; otherwise the branch.
std::optional<Uuid> resolve_location_filter(const InventoryServices& services,
                                            const std::optional<Uuid>& branch,
                                            const std::optional<Uuid>& requested);

// "inventory:list"; each snapshot handed to `each` as it is read (see
// persistence::inventory::for_each_overview_snapshot).
void list_snapshots(
    const InventoryServices& services, const Uuid& tenant_id,
    const std::optional<Uuid>& location_id,
    const std::function<void(const records::inventory::StockSnapshotRecord&)>& each);

// "inventory:read"; both values are left out unless the user holds
// "product:cost_read" (a failed lookup counts as not held).
records::inventory::StockSummary get_summary(const InventoryServices& services,
                                             const Uuid& tenant_id,
                                             const std::optional<std::vector<Uuid>>& snapshot_ids,
                                             const std::optional<Uuid>& location_id);

// "inventory:read"; a failed read is Repository with the database's text.
std::vector<records::inventory::ProductReservation> list_product_reservations(
    const InventoryServices& services, const Uuid& tenant_id, const Uuid& product_id,
    const Uuid& location_id);

// "inventory:list".
std::vector<records::inventory::PlacementInsight> list_placement_insights(
    const InventoryServices& services, const Uuid& tenant_id, const Uuid& location_id);

// "inventory:list" each; the page and the totals check the filter first
// (InvalidMovementType, Validation "Invalid ledger date range").
std::vector<records::inventory::StockLedgerEntryRecord> list_ledger(
    const InventoryServices& services, const Uuid& tenant_id,
    const persistence::inventory::LedgerListFilter& filter);
records::inventory::LedgerPage list_ledger_page(
    const InventoryServices& services, const Uuid& tenant_id,
    const persistence::inventory::LedgerQueryFilter& filter, std::uint32_t page,
    std::uint32_t page_size);
records::inventory::LedgerSummary ledger_summary(
    const InventoryServices& services, const Uuid& tenant_id,
    const persistence::inventory::LedgerQueryFilter& filter);

}  // namespace ferrovane::application::inventory::overview
