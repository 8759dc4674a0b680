/*
 * Converts an entered quantity to a product's stock unit by looking up the unit's factor,
 * multiplying with an overflow check and rounding.
 */
#include "desktop/commands/inventory/stock_units.hpp"

#include <optional>
#include <string>

#include "desktop/error/command_error.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"

namespace ferrovane::desktop::commands::inventory {

using domain::shared::Decimal;

Decimal to_stock_units(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
                       const domain::shared::Uuid& product_id, const domain::shared::Uuid& unit_id,
                       const Decimal& quantity) {
  std::optional<Decimal> factor;
  try {
    // A lookup that throws InventoryError and one that finds nothing both end in the same
    // VALIDATION answer; other exceptions pass through.
    factor = persistence::inventory::stock_factor_for_unit(db, tenant_id, product_id, unit_id);
  } catch (const domain::errors::InventoryError&) {
    factor.reset();
  }
  if (!factor) {
    throw error::CommandError{"VALIDATION", "No UOM edge found for unit " + unit_id.to_string() +
                                                " on product " + product_id.to_string()};
  }
  auto product = Decimal::checked_mul(quantity, *factor);
  if (!product) throw error::CommandError{"VALIDATION", "Quantity is out of range"};
  // Rounded once, after multiplying: 0.5 at factor 0.3333 is 0.16665, which becomes 0.1667, and
  // -0.16665 becomes -0.1667.
  return Decimal::round_half_away_from_zero(product.value(), 4);
}

}  // namespace ferrovane::desktop::commands::inventory
