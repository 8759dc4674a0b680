// The documents that transactions' allocations name, read for the checks of
// an allocation (application/finance/transactions/allocation_checks.hpp).
#pragma once

#include <optional>
#include <string>

#include "domain/shared/finance_vocabularies.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::finance {

// What an allocation's check needs of its document: the party it names
// (none for a kind that names no party) and its status.
struct AllocationDocument {
  std::optional<domain::shared::Uuid> party_id;
  std::string status;
};

// The live document of `kind` with id `id` in the tenant, or nothing.
// Throws db::Error.
std::optional<AllocationDocument> find_allocation_document(db::Executor& tx,
                                                           domain::shared::AllocationKind kind,
                                                           const domain::shared::Uuid& tenant_id,
                                                           const domain::shared::Uuid& id);

}  // namespace ferrovane::persistence::finance
