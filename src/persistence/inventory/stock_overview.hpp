// The stock overview reads of the stock snapshots: the listing with each
// product's units and live reservations, and the stock summary.
//
// The reserved quantity of a snapshot is what live confirmed sales orders of
// its location still have to ship of its product: the sum of the open
// quantities (stock quantity minus shipped stock quantity, when above zero)
// of their live lines, rounded to four places. It is read from the order
// lines at every call (never from the stored column) and added up in C++
// decimals: SQLite would add the quantity texts as floating-point numbers.
//
// Every failure is InventoryError Internal with the database's text, or
// "Stock valuation overflow" / "Reserved valuation overflow".
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/overview_records.hpp"
#include "records/inventory/stock_summaries.hpp"

namespace ferrovane::persistence::inventory {

// The reserved quantity of one product at one location, as above.
domain::shared::Decimal open_reservation(db::Executor& conn, const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& product_id,
                                         const domain::shared::Uuid& location_id);

// The same of each of `product_ids` at the location, in their order, from one
// read of the location's open lines (for a write that moves many products'
// reservations at once).
std::vector<domain::shared::Decimal> open_reservations(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& product_ids, const domain::shared::Uuid& location_id);

// The tenant's live snapshots (of one location when given) whose product and
// location rows exist, by product name, then location name, handed to `each`
// one at a time as their rows are read: a tenant may hold hundreds of
// thousands, and the caller writes each into its reply. The record is valid
// only during the call.
void for_each_overview_snapshot(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const std::optional<domain::shared::Uuid>& location_id,
    const std::function<void(const records::inventory::StockSnapshotRecord&)>& each);

// Counts and values over the same snapshots (products present), narrowed to
// `snapshot_ids` when given (an empty list keeps none). Both values present.
records::inventory::StockSummary stock_summary(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const std::optional<std::vector<domain::shared::Uuid>>& snapshot_ids,
    const std::optional<domain::shared::Uuid>& location_id);

}  // namespace ferrovane::persistence::inventory
