// The location use cases: list, get, create, update and delete.
//
// At most one live location of a tenant is the default one: creating or
// updating a location with the flag set takes it from every other location in
// the same transaction. The tenant setting `defaultLocationId` follows after
// the commit; a failure there is a warning and never fails the use case.
#pragma once

#include <string_view>
#include <vector>

#include "application/inventory/inventory_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/inventory/location_records.hpp"

namespace ferrovane::application::inventory::locations {

using records::inventory::CreateLocationRequest;
using records::inventory::LocationRecord;
using records::inventory::UpdateLocationRequest;

inline constexpr std::string_view kList = "location:list";
inline constexpr std::string_view kRead = "location:read";
inline constexpr std::string_view kCreate = "location:create";
inline constexpr std::string_view kUpdate = "location:update";
inline constexpr std::string_view kDelete = domain::foundation::kLocationDelete;

// "location:list"; every live location by name, active or not.
std::vector<LocationRecord> list(const InventoryServices& services, const Uuid& tenant_id);

// "location:read"; LocationNotFound for no live location of the tenant.
LocationRecord get(const InventoryServices& services, const Uuid& tenant_id,
                   const Uuid& location_id);

// "location:create"; the code trimmed: empty (or "AUTO_GENERATE") draws the
// next location number, otherwise it must pass validate_code (Validation) and
// be free among the live locations (DuplicateLocationCode carrying the code as
// sent). Audit row "location:create".
LocationRecord create(const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
                      const CreateLocationRequest& request);

// "location:update"; the stored row merged with the patch (a given code is
// checked as sent, not trimmed), written under the stored version
// (ConcurrentChange when it moved). Audit row "location:update" with both
// states.
LocationRecord update(const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
                      const Uuid& location_id, const UpdateLocationRequest& request);

// The checks of `update` in its order, nothing written: the permission, the
// live location and a given code. The stored location.
LocationRecord check_update(const InventoryServices& services, const Uuid& tenant_id,
                            const Uuid& location_id, const UpdateLocationRequest& request);

// The locations' own marks made to agree with the tenant's settings after they
// name `location_id` as the default (the top bar's branch choice, the settings
// page, and after each pull the settings this device pulled): that location is marked the default
// and every other one unmarked, in one transaction with its audit rows; with no live location
// named, none is marked. Nothing is written when the marks already agree. No permission of its own:
// it follows a settings change the caller was allowed to make. Returns whether anything was
// written.
bool follow_default_setting(const InventoryServices& services, const Uuid& tenant_id,
                            const Uuid& user_id, const std::optional<Uuid>& location_id);

// "location:delete"; refused, in this order, for no live location
// (LocationNotFound), the default location (Validation "Cannot delete default
// location") and a location where products stand above zero
// (LocationHasInventory with their count, read inside the transaction so
// stock posted meanwhile is seen). Soft delete and audit row
// "location:delete" (before state only).
void remove(const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& location_id);

}  // namespace ferrovane::application::inventory::locations
