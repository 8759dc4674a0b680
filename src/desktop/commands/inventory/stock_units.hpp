// A quantity entered in one of a product's units, in the product's stock unit.
#pragma once

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::commands::inventory {

// quantity x the product's factor for the unit, rounded to four places,
// halves away from zero. Without a live edge for the unit (or when it cannot
// be read): CommandError VALIDATION "No UOM edge found for unit <unit> on
// product <product>"; a product beyond the decimal range: VALIDATION
// "Quantity is out of range".
domain::shared::Decimal to_stock_units(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant_id,
                                       const domain::shared::Uuid& product_id,
                                       const domain::shared::Uuid& unit_id,
                                       const domain::shared::Decimal& quantity);

}  // namespace ferrovane::desktop::commands::inventory
