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

// Moves the stored reserved quantity of a live snapshot by `delta` (signed;
// the result may go below zero), version + 1. A pair without a live snapshot
// changes nothing.
void adjust_reserved(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                     const Uuid& location_id, const Decimal& delta,
                     const domain::shared::Clock& clock);

}  // namespace ferrovane::persistence::inventory

namespace ferrovane::persistence::inventory {

// How many stock units one `unit_id` of the product is: the live unit edge's
// to_stock_factor. None when the product has no live edge for the unit.
// Failures: InventoryError Internal.
std::optional<Decimal> stock_factor_for_unit(db::Executor& conn, const Uuid& tenant_id,
                                             const Uuid& product_id, const Uuid& unit_id);

}  // namespace ferrovane::persistence::inventory
