// The price level use cases: get, list, reorder, create, update and delete.
//
// Each checks its own permission first (a denial is CatalogError
// Unauthorized, a failed lookup Internal "repository error: ..."), then calls
// the store, which commits its own writes (see PriceLevelRepository). The
// audit row of a create, update or delete is inserted afterwards on the
// shared handle (Internal with the insert's text when it fails). Reorder
// writes no audit row. Nothing here records outbox rows: the commands run
// these inside their write transaction (the shared handle is then that
// transaction, so a failed audit insert undoes the change too) and record
// the changed rows before committing.
//
// Default rule: a create or update with isDefault true makes the level the
// tenant's only live default; switching the flag off on the current default
// needs another live default (else DefaultPriceLevelRequired, nothing
// written). A tenant may have no default at all.
#pragma once

#include <string_view>
#include <vector>

#include "application/catalog/products.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/catalog/price_level_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/catalog/price_level_records.hpp"

namespace ferrovane::application::catalog {

using records::catalog::CreatePriceLevelRequest;
using records::catalog::PriceLevelRecord;
using records::catalog::UpdatePriceLevelRequest;

// What the price level use cases hold: the store and the audit log over the
// shared handle, the caller's permission check, and the clock and id source
// of the audit rows.
struct PriceLevelServices {
  const persistence::catalog::PriceLevelRepository& levels;
  const persistence::foundation::AuditLogRepository& audit;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

namespace price_levels {

inline constexpr std::string_view kRead = "price_level:read";
inline constexpr std::string_view kList = "price_level:list";
inline constexpr std::string_view kCreate = "price_level:create";
inline constexpr std::string_view kUpdate = "price_level:update";
inline constexpr std::string_view kDelete = domain::foundation::kPriceLevelDelete;

// "price_level:read"; NotFound "Price level not found: <id>".
PriceLevelRecord get(const PriceLevelServices& services, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& level_id);

// "price_level:list"; the live levels by ascending priority.
std::vector<PriceLevelRecord> list(const PriceLevelServices& services,
                                   const domain::shared::Uuid& tenant_id);

// "price_level:update"; positions 0, 1, 2, ... in list order, then the list.
std::vector<PriceLevelRecord> reorder(const PriceLevelServices& services,
                                      const domain::shared::Uuid& tenant_id,
                                      const std::vector<domain::shared::Uuid>& level_ids);

// "price_level:create"; the level as stored, audit "price_level:create".
PriceLevelRecord create(const PriceLevelServices& services, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& user_id,
                        const CreatePriceLevelRequest& request);

// "price_level:update"; the live level (NotFound "Price level not found:
// <id>"), the default rule, the versioned patch, audit "price_level:update".
PriceLevelRecord update(const PriceLevelServices& services, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& user_id, const domain::shared::Uuid& level_id,
                        const UpdatePriceLevelRequest& request);

// "price_level:delete"; the soft delete (also of a default level, and a
// success when no live level has the id), audit "price_level:delete" with
// the level as found, if any, as before state.
void remove(const PriceLevelServices& services, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& level_id);

}  // namespace price_levels
}  // namespace ferrovane::application::catalog
