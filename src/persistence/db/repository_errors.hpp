#pragma once
// Database failures as the area errors of the repositories. Only the error's
// display text travels on, unchanged, so the command layer can still
// recognise a constraint from the engine's wording.
#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {

// CatalogError Repository: "Repository error: " + text.
domain::errors::CatalogError catalog_db_error(const Error& e);
// InventoryError Internal: "Internal error: " + text.
domain::errors::InventoryError inventory_db_error(const Error& e);
// InventoryError Repository (production order reads): "Repository error: " + text.
domain::errors::InventoryError production_db_error(const Error& e);
// FoundationError Repository (the audit log): "Repository error: " + text.
domain::errors::FoundationError audit_log_db_error(const Error& e);

}  // namespace ferrovane::persistence::db
