/*
 * Settles the location and the line units of a returns request, refusing by throwing a
 * CommandError. apply_branch may fill in a request's location, while check_stored_location tests
 * an existing document's and changes nothing; both do nothing when run.scope is empty.
 * resolve_unit fills a missing unit from the product's profile, then confirms that the unit
 * converts to stock units.
 */
#include "desktop/commands/returns/returns_frame.hpp"

#include <string>

#include "desktop/error/command_error.hpp"
#include "domain/errors/application_error.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"

namespace ferrovane::desktop::commands::returns {

using domain::shared::Uuid;

// For a user bound to branch A, no location becomes A, A passes and B throws. The caller's value
// is changed in place, so this must run before the location is used.
void apply_branch(const FrameRun& run, std::optional<Uuid>& location_id) {
  if (!run.scope) return;
  if (!location_id) {
    location_id = run.scope;
    return;
  }
  if (auto refused = check_branch_access(run.scope, *location_id)) throw *refused;
}

void check_stored_location(const FrameRun& run, const std::optional<Uuid>& location_id) {
  if (!run.scope) return;
  // A missing location is checked as a default Uuid, so it goes through the same refusal as
  // another branch's.
  if (auto refused = check_branch_access(run.scope, location_id.value_or(Uuid{}))) throw *refused;
}

domain::shared::Decimal resolve_unit(persistence::db::Executor& db, const Uuid& tenant_id,
                                     const Uuid& product_id, std::optional<Uuid>& unit_id,
                                     DefaultUnit fallback) {
  const std::string product = product_id.to_string();
  if (!unit_id) {
    const auto b = db.backend();
    std::optional<persistence::db::Row> row;
    try {
      // The three queries share the alias unit_id, so one read below serves them all. A profile
      // marked deleted counts as missing.
      const char* sql =
          fallback == DefaultUnit::Stock
              ? "SELECT stock_unit_id AS unit_id FROM product_uom_profile WHERE tenant_id = $1 "
                "AND product_id = $2 AND deleted_at IS NULL"
          : fallback == DefaultUnit::Purchase
              ? "SELECT COALESCE(default_purchase_unit_id, stock_unit_id) AS unit_id FROM "
                "product_uom_profile WHERE tenant_id = $1 AND product_id = $2 AND deleted_at IS "
                "NULL"
              : "SELECT COALESCE(default_sales_unit_id, stock_unit_id) AS unit_id FROM "
                "product_uom_profile WHERE tenant_id = $1 AND product_id = $2 AND deleted_at IS "
                "NULL";
      row = db.fetch_optional(sql, {persistence::db::uuid_value(b, tenant_id),
                                    persistence::db::uuid_value(b, product_id)});
    } catch (const persistence::db::Error& e) {
      // A database error is answered with the same code as a missing profile, but with its own
      // text.
      throw error::CommandError{"VALIDATION", e.what()};
    }
    if (!row) throw error::CommandError{"VALIDATION", "No UOM profile for product " + product};
    // Writes the default back into the caller's line, before the conversion is checked.
    unit_id = persistence::db::uuid_column(*row, "unit_id");
  }
  std::optional<domain::shared::Decimal> factor;
  try {
    // An ApplicationError from the lookup is treated like an absent factor and ends in the refusal
    // below; other exception types pass through.
    factor = persistence::inventory::stock_factor_for_unit(db, tenant_id, product_id, *unit_id);
  } catch (const domain::errors::ApplicationError&) {
    factor.reset();
  }
  if (!factor) {
    throw error::CommandError{"VALIDATION", "No UOM edge found for unit " + unit_id->to_string() +
                                                " on product " + product};
  }
  // For a box of 12 pieces stocked in pieces, this is 12.
  return *factor;
}

}  // namespace ferrovane::desktop::commands::returns
