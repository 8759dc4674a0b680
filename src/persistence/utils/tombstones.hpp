// Deletion tombstones of synchronised rows (table sync_tombstones).
//
// A soft delete of a synchronised row writes one tombstone in the same
// transaction. Tombstone versions are one sequence per tenant across all
// tables: the inserting statement itself takes one more than the tenant's
// highest (1 for the first), so the number and the row commit together.
#pragma once

#include <string_view>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::utils {

// Writes the tombstone of `record_id` in `table_name` (a synchronised table's
// name from code); deleted_at and created_at are `deleted_at`. Throws db::Error.
void write_tombstone(db::Executor& tx, const domain::shared::Uuid& tombstone_id,
                     const domain::shared::Uuid& tenant_id, std::string_view table_name,
                     const domain::shared::Uuid& record_id, domain::shared::Timestamp deleted_at);

}  // namespace ferrovane::persistence::utils
