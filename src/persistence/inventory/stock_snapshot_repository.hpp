// The stock snapshots as the stock rules of the location and order use cases
// read and move them. Quantities are read as decimals and added up in C++.
// Every failure is InventoryError Internal with the database's text.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::inventory {

using domain::shared::Decimal;
using domain::shared::Uuid;

// (product id, quantity on hand) of every live snapshot at the location whose
// product and location rows exist (deleted or not), on `conn`.
std::vector<std::pair<Uuid, Decimal>> on_hand_at_location(db::Executor& conn, const Uuid& tenant_id,
                                                          const Uuid& location_id);

// How many products of on_hand_at_location stand above zero.
std::int64_t stocked_product_count(db::Executor& conn, const Uuid& tenant_id,
                                   const Uuid& location_id);

// Sets the stored reserved quantity of a live snapshot to what the live
// confirmed sales orders of its location still have to ship of its product
// (open_reservation of stock_overview.hpp), version + 1, when the two differ.
// Order use cases call it, inside their transaction and after their writes,
// for every (product, location) whose reservation they may have changed; the
// stored figure is therefore never moved by a delta and cannot drift (custom
// lines, lines that change product, a snapshot made after the confirmation).
// A pair without a live snapshot changes nothing.
void refresh_reserved(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                      const Uuid& location_id, const domain::shared::Clock& clock);
// The same for each of `product_ids` (repeats counted once) at the
// location, the reservations read once for them all (open_reservations) and
// their snapshots read together: what a write that moves many products at
// once (a dispatch, an order's save) calls instead of one refresh a product.
void refresh_reserved(db::Executor& tx, const Uuid& tenant_id, const std::vector<Uuid>& product_ids,
                      const Uuid& location_id, const domain::shared::Clock& clock);

}  // namespace ferrovane::persistence::inventory

namespace ferrovane::persistence::inventory {

// How many stock units one `unit_id` of the product is: the live unit edge's
// to_stock_factor. None when the product has no live edge for the unit.
// Failures: InventoryError Internal.
std::optional<Decimal> stock_factor_for_unit(db::Executor& conn, const Uuid& tenant_id,
                                             const Uuid& product_id, const Uuid& unit_id);

}  // namespace ferrovane::persistence::inventory
