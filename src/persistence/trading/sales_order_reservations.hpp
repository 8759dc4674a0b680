// The open reservations of a product at a location: one per live line of a
// live confirmed sales order of that location, with a live customer, whose
// stock quantity is above its shipped stock quantity; by order number.
// Throws db::Error.
#pragma once

#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/overview_records.hpp"

namespace ferrovane::persistence::trading {

std::vector<records::inventory::ProductReservation> list_product_reservations(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& product_id, const domain::shared::Uuid& location_id);

}  // namespace ferrovane::persistence::trading
