/*
 * Runs the bound permission check and rethrows its AccessError as an InventoryError with the code;
 * other exceptions pass through unchanged.
 */
#include "application/inventory/inventory_services.hpp"

#include "domain/errors/area_errors.hpp"

namespace ferrovane::application::inventory {

void require_permission(const InventoryServices& services, std::string_view code) {
  try {
    services.check(code);
  } catch (const domain::errors::AccessError& e) {
    throw domain::errors::InventoryError::from(e, code);
  }
}

}  // namespace ferrovane::application::inventory
