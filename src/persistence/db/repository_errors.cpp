/*
 * Turns a database Error into an area error by choosing its class and variant. InventoryError is
 * built in two ways, as Internal and as Repository, so those two functions are not
 * interchangeable.
 */
#include "persistence/db/repository_errors.hpp"

namespace ferrovane::persistence::db {

using namespace domain::errors;

CatalogError catalog_db_error(const Error& e) {
  return CatalogError(CatalogError::Variant::Repository, e.what());
}

InventoryError inventory_db_error(const Error& e) {
  return InventoryError(InventoryError::Variant::Internal, e.what());
}

InventoryError production_db_error(const Error& e) {
  return InventoryError(InventoryError::Variant::Repository, e.what());
}

FoundationError audit_log_db_error(const Error& e) {
  return FoundationError(FoundationError::Variant::Repository, e.what());
}

}  // namespace ferrovane::persistence::db
