/*
 * Maintains a tenant's locations and keeps the default mark on them in line with the tenant's
 * default-location setting. The mark lives on the location rows and changes in the same
 * transaction as the location and its audit row; the setting is written separately after the
 * commit, and its failure does not undo the location. create and update go from mark to setting,
 * while follow_default_setting goes the other way and only adjusts marks. Both update paths share
 * write_update, which merges a patch into a row the caller has already read.
 */
#include "application/inventory/locations.hpp"

#include <algorithm>

#include <optional>
#include <string>
#include <utility>

#include "application/inventory/use_case_steps.hpp"
#include "domain/inventory/location.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/foundation/tenant_repository.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"
#include "records/record.hpp"

namespace ferrovane::application::inventory::locations {

namespace {

using domain::errors::InventoryError;
using persistence::inventory::LocationFields;
namespace loc = domain::inventory::location;

constexpr std::string_view kCreateTarget =
    "ferrovane_application::use_cases::inventory::locations::create";
constexpr std::string_view kUpdateTarget =
    "ferrovane_application::use_cases::inventory::locations::update";

// validate_code returns a message on failure and nothing on success; the message becomes the text
// of the Validation error.
void require_valid_code(std::string_view code) {
  if (auto failure = loc::validate_code(code))
    throw InventoryError(InventoryError::Variant::Validation, std::move(*failure));
}

LocationRecord require_location(const InventoryServices& services, const Uuid& tenant_id,
                                const Uuid& location_id) {
  auto found = services.locations.find_by_id(tenant_id, location_id);
  if (!found) throw InventoryError(InventoryError::Variant::LocationNotFound);
  return std::move(*found);
}

// The tenant setting after the commit; a failure is only a warning.
void write_default_setting(const InventoryServices& services, const Uuid& tenant_id,
                           const std::optional<Uuid>& location_id, std::string_view target,
                           std::string_view warning) {
  // The location's commit has already been called, so an exception escaping here would report a
  // failure for a change that was made. The warning sink is tested first because calling an empty
  // std::function throws.
  try {
    persistence::foundation::set_default_location_id(services.shared_db, tenant_id, location_id,
                                                     services.clock.now());
  } catch (const std::exception& e) {
    if (services.warn) services.warn(target, warning, e.what());
  }
}

}  // namespace

std::vector<LocationRecord> list(const InventoryServices& services, const Uuid& tenant_id) {
  require_permission(services, kList);
  return services.locations.list(tenant_id);
}

LocationRecord get(const InventoryServices& services, const Uuid& tenant_id,
                   const Uuid& location_id) {
  require_permission(services, kRead);
  return require_location(services, tenant_id, location_id);
}

LocationRecord create(const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
                      const CreateLocationRequest& request) {
  require_permission(services, kCreate);
  std::string code(domain::shared::trim_white_space(request.code));
  // A blank code asks for a generated one: the marker kAutoGenerate goes to the repository in its
  // place and needs no validation.
  if (code.empty()) {
    code = loc::kAutoGenerate;
  } else {
    require_valid_code(code);
  }
  // The marker is not a real code, so it is not looked up as a duplicate. The error carries the
  // code as the user sent it, untrimmed.
  if (code != loc::kAutoGenerate && services.locations.find_by_code(tenant_id, code)) {
    throw InventoryError(InventoryError::Variant::DuplicateLocationCode, request.code);
  }

  // Filled by position, so the order must follow the members of LocationFields; many neighbours
  // share a type, and two swapped ones would still compile.
  LocationFields fields{services.ids.new_v7(), tenant_id,
                        request.name,          code,
                        request.address_line1, request.address_line2,
                        request.city,          request.state,
                        request.postal_code,   request.country,
                        request.phone,         request.email,
                        request.is_default,    request.is_active,
                        request.location_type};
  auto tx = detail::begin(services);
  LocationRecord created = services.locations.create(tx, fields);
  // Comes after the insert, since it needs the new id to spare that row; sharing the transaction,
  // the old default loses its mark only if the new location is stored.
  if (request.is_default) services.locations.clear_other_defaults(tx, tenant_id, created.id);
  detail::write_audit(services, tx, tenant_id, user_id, "location:create", "location", created.id,
                      std::nullopt, records::to_value(created));
  detail::commit(tx);

  if (request.is_default) {
    write_default_setting(services, tenant_id, created.id, kCreateTarget,
                          "Failed to patch tenant default_location_id after location create");
  }
  return created;
}

namespace {

// The stored row merged with the patch, written with its audit row in one
// transaction (the other defaults cleared when it is the default).
LocationRecord write_update(const InventoryServices& services, const Uuid& tenant_id,
                            const Uuid& user_id, const LocationRecord& stored,
                            const UpdateLocationRequest& request) {
  const Uuid& location_id = stored.id;
  // An absent field keeps the stored value: a patch with only a city changes the city and nothing
  // else. This list is positional too, so its order matters as in create.
  LocationFields fields{stored.id,
                        tenant_id,
                        request.name.value_or(stored.name),
                        request.code.value_or(stored.code),
                        request.address_line1 ? request.address_line1 : stored.address_line1,
                        stored.address_line2,
                        request.city ? request.city : stored.city,
                        request.state ? request.state : stored.state,
                        request.postal_code ? request.postal_code : stored.postal_code,
                        request.country ? request.country : stored.country,
                        request.phone ? request.phone : stored.phone,
                        request.email ? request.email : stored.email,
                        request.is_default.value_or(stored.is_default),
                        request.is_active.value_or(stored.is_active),
                        request.location_type.value_or(stored.location_type)};
  auto tx = detail::begin(services);
  // Goes by the merged flag, not the request, so merely renaming the default location also clears
  // any other marks.
  if (fields.is_default) services.locations.clear_other_defaults(tx, tenant_id, location_id);
  // The version comes from the caller's earlier read, so `stored` must be a row as it was read,
  // not one altered on the way.
  LocationRecord updated =
      services.locations.update(tx, tenant_id, location_id, fields, stored.version);
  detail::write_audit(services, tx, tenant_id, user_id, "location:update", "location", location_id,
                      records::to_value(stored), records::to_value(updated));
  detail::commit(tx);
  return updated;
}

}  // namespace

// The part of an update that writes nothing, usable on its own. It returns the row it read so that
// update need not read it again; an unknown location is reported before a bad code.
LocationRecord check_update(const InventoryServices& services, const Uuid& tenant_id,
                            const Uuid& location_id, const UpdateLocationRequest& request) {
  require_permission(services, kUpdate);
  LocationRecord stored = require_location(services, tenant_id, location_id);
  if (request.code) require_valid_code(*request.code);
  return stored;
}

LocationRecord update(const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
                      const Uuid& location_id, const UpdateLocationRequest& request) {
  const LocationRecord stored = check_update(services, tenant_id, location_id, request);
  const LocationRecord updated = write_update(services, tenant_id, user_id, stored, request);

  // Three outcomes: a location that is the default now is named in the setting, even if it was so
  // before; one that has just lost the mark empties the setting; one that was not and is not the
  // default leaves it alone.
  if (updated.is_default) {
    write_default_setting(services, tenant_id, location_id, kUpdateTarget,
                          "Failed to patch tenant default_location_id after location update");
  } else if (stored.is_default) {
    write_default_setting(services, tenant_id, std::nullopt, kUpdateTarget,
                          "Failed to clear tenant default_location_id after location update");
  }
  return updated;
}

// Returns whether anything was written. It checks no permission itself and leaves the tenant
// setting untouched, as it calls write_update and not update. With L1 and L2 both marked, naming
// L1 unmarks L2, naming an unmarked L3 marks it and clears both, and naming none unmarks both.
bool follow_default_setting(const InventoryServices& services, const Uuid& tenant_id,
                            const Uuid& user_id, const std::optional<Uuid>& location_id) {
  const auto all = services.locations.list(tenant_id);
  // Ends at all.end() both when no id is given and when the id is not in the list; the code below
  // treats the two alike.
  const auto named = std::find_if(all.begin(), all.end(), [&](const LocationRecord& l) {
    return location_id && l.id == *location_id;
  });
  const bool others_marked = std::any_of(all.begin(), all.end(), [&](const LocationRecord& l) {
    return l.is_default && !(location_id && l.id == *location_id);
  });
  // Returning at once matters: the rows in `all` still show the marks that this write has cleared.
  if (named != all.end() && !named->is_default) {
    // Marking it clears the others in the same transaction.
    UpdateLocationRequest mark;
    mark.is_default = true;
    write_update(services, tenant_id, user_id, *named, mark);
    return true;
  }
  // Here the named location is marked already or there is none, so without other marks the rows
  // agree with the setting, and repeating the call writes nothing.
  if (!others_marked) return false;
  // Every other mark comes off: the named location stays the one default
  // (two devices apart may each have marked another), and with no live
  // location named (none chosen, or one since deleted) none is the default,
  // as the settings say.
  for (const LocationRecord& l : all) {
    // Passes over unmarked rows and the named one. Each remaining row goes through its own
    // write_update, with its own begin, commit and audit row.
    if (!l.is_default || (named != all.end() && l.id == named->id)) continue;
    UpdateLocationRequest unmark;
    unmark.is_default = false;
    write_update(services, tenant_id, user_id, l, unmark);
  }
  return true;
}

void remove(const InventoryServices& services, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& location_id) {
  require_permission(services, kDelete);
  const LocationRecord stored = require_location(services, tenant_id, location_id);
  // Refused before any transaction, so a removal never has to touch the tenant setting.
  if (stored.is_default) {
    throw InventoryError(InventoryError::Variant::Validation,
                         std::string(domain::shared::lifecycle::kDefaultLocationKept));
  }
  auto tx = detail::begin(services);
  // Counted inside the transaction, so stock posted since the read above is seen.
  const auto stocked = persistence::inventory::stocked_product_count(tx, tenant_id, location_id);
  // Throws before the commit, with the count as the error's detail: three stocked products give
  // "3".
  if (stocked > 0) {
    throw InventoryError(InventoryError::Variant::LocationHasInventory, std::to_string(stocked));
  }
  services.locations.remove(tx, tenant_id, location_id);
  // Uses the row read before the removal, the only full copy left for the audit.
  detail::write_audit(services, tx, tenant_id, user_id, "location:delete", "location", location_id,
                      records::to_value(stored), std::nullopt);
  detail::commit(tx);
}

}  // namespace ferrovane::application::inventory::locations
