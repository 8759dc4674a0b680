/*
 * Answers the stock overview and ledger screens by pairing a permission check with one persistence
 * query per use case. Control runs the same way through the readers: require_permission throws or
 * passes, a filter or limit is looked at where there is one, then the query's result is handed
 * back. Two places ask a softer question through holds, which turns a denial into false instead of
 * an error: the choice of location and the showing of cost values. resolve_location_filter reads
 * no stock itself; it only yields a location that a caller can pass on to a listing.
 */
#include "application/inventory/overview.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"
#include "persistence/inventory/stock_overview.hpp"
#include "persistence/trading/sales_order_reservations.hpp"

namespace ferrovane::application::inventory::overview {

namespace {

using domain::errors::AccessError;
using domain::errors::InventoryError;
namespace pinv = persistence::inventory;

// Whether the user holds `code`; a failed lookup is Internal.
bool holds(const InventoryServices& services, std::string_view code) {
  // check reports a refusal by throwing, so reaching the return means the code is held. Only
  // PermissionDenied becomes false; another AccessError is rethrown as InventoryError, so a failed
  // lookup is not mistaken for a plain no.
  try {
    services.check(code);
    return true;
  } catch (const AccessError& e) {
    if (e.variant() == AccessError::Variant::PermissionDenied) return false;
    throw InventoryError::from(e, code);
  }
}

// Run only for its exceptions: the parsed filter is dropped and the query later receives the
// unparsed one.
void check_filter(const pinv::LedgerQueryFilter& filter) {
  domain::inventory::parse_ledger_filter(
      domain::inventory::LedgerFilter{filter.movement_type, filter.date_from, filter.date_to});
}

}  // namespace

std::optional<Uuid> resolve_location_filter(const InventoryServices& services,
                                            const std::optional<Uuid>& branch,
                                            const std::optional<Uuid>& requested) {
  // For a user bound to branch A, a request for A returns at once without a permission lookup. A
  // request for B, or for no location at all, needs the wider permission; without it the answer is
  // quietly A, not an error.
  if (!branch) return requested;
  if (requested == branch) return branch;
  return holds(services, kOtherBranches) ? requested : branch;
}

void list_snapshots(
    const InventoryServices& services, const Uuid& tenant_id,
    const std::optional<Uuid>& location_id,
    const std::function<void(const records::inventory::StockSnapshotRecord&)>& each) {
  require_permission(services, kList);
  pinv::for_each_overview_snapshot(services.shared_db, tenant_id, location_id, each);
}

records::inventory::StockSummary get_summary(const InventoryServices& services,
                                             const Uuid& tenant_id,
                                             const std::optional<std::vector<Uuid>>& snapshot_ids,
                                             const std::optional<Uuid>& location_id) {
  require_permission(services, kRead);
  auto summary = pinv::stock_summary(services.shared_db, tenant_id, snapshot_ids, location_id);
  bool costs = false;
  try {
    costs = holds(services, kCostRead);
  } catch (const InventoryError&) {
    costs = false;
  }
  // The summary is computed in full and the two money values are cleared afterwards, so a user
  // without the cost permission still gets the rest of it.
  if (!costs) {
    summary.total_stock_value.reset();
    summary.total_reserved_value.reset();
  }
  return summary;
}

std::vector<records::inventory::ProductReservation> list_product_reservations(
    const InventoryServices& services, const Uuid& tenant_id, const Uuid& product_id,
    const Uuid& location_id) {
  require_permission(services, kRead);
  // Database errors are turned into InventoryError here, so callers need to handle one error
  // family.
  try {
    return persistence::trading::list_product_reservations(services.shared_db, tenant_id,
                                                           product_id, location_id);
  } catch (const persistence::db::Error& e) {
    throw InventoryError(InventoryError::Variant::Repository, std::string(e.what()));
  }
}

std::vector<records::inventory::PlacementInsight> list_placement_insights(
    const InventoryServices& services, const Uuid& tenant_id, const Uuid& location_id) {
  require_permission(services, kList);
  return pinv::placement_insights(services.shared_db, tenant_id, location_id, services.clock.now());
}

std::vector<records::inventory::StockLedgerEntryRecord> list_ledger(
    const InventoryServices& services, const Uuid& tenant_id,
    const pinv::LedgerListFilter& filter) {
  require_permission(services, kList);
  // A limit of zero answers with an empty list without a query, but only after the permission
  // check. An absent limit goes on to the query.
  if (filter.limit && *filter.limit == 0) return {};
  return pinv::list_filtered(services.shared_db, tenant_id, filter);
}

records::inventory::LedgerPage list_ledger_page(const InventoryServices& services,
                                                const Uuid& tenant_id,
                                                const pinv::LedgerQueryFilter& filter,
                                                std::uint32_t page, std::uint32_t page_size) {
  require_permission(services, kList);
  check_filter(filter);
  return pinv::list_page(services.shared_db, tenant_id, filter, page, page_size);
}

records::inventory::LedgerSummary ledger_summary(const InventoryServices& services,
                                                 const Uuid& tenant_id,
                                                 const pinv::LedgerQueryFilter& filter) {
  require_permission(services, kList);
  check_filter(filter);
  return pinv::ledger_summary(services.shared_db, tenant_id, filter);
}

}  // namespace ferrovane::application::inventory::overview
