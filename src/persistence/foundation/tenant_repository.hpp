// Reads of the pulled tenants row and of the tenant's owner.
#pragma once

#include <optional>
#include <string>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "records/foundation/admin_records.hpp"

namespace ferrovane::persistence::foundation {

using records::foundation::TenantRecord;

// The owner's name and address as the settings screen shows them.
struct TenantOwner {
  std::string email;
  std::string full_name;
};

// A tenants row with empty option lists; throws db::Error on a NULL or
// mistyped column.
TenantRecord tenant_from_row(const db::Row& row);
// The live tenants row, or none. Failures: FoundationError Repository.
std::optional<TenantRecord> find_tenant_by_id(db::Executor& db,
                                              const domain::shared::Uuid& tenant_id);
// A live user holding a live "owner" role through a live assignment of the
// tenant (the first the database returns), or none. Failures: FoundationError
// Repository.
std::optional<TenantOwner> find_tenant_owner(db::Executor& db,
                                             const domain::shared::Uuid& tenant_id);

// Writes the tenant setting `defaultLocationId` (the id as lower-case text, or
// "" for none) into the live tenants row, updated_at = now; on the server
// (PostgreSQL) version + 1, while the desktop's copy keeps the cloud's version.
// Whether a row changed is not examined. Failures: FoundationError Repository.
void set_default_location_id(db::Executor& db, const domain::shared::Uuid& tenant_id,
                             const std::optional<domain::shared::Uuid>& location_id,
                             const domain::shared::Timestamp& now);

}  // namespace ferrovane::persistence::foundation
