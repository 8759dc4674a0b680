// What the party deletes do to the party's own financial transactions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::finance {

struct ChangedTransaction {
  domain::shared::Uuid id;
  std::int64_t version = 0;  // after the change
};

// Soft-deletes, in `tx`, the party's live transactions whose reference type
// is "opening_balance" or "manual_charge" (deleted_at and updated_at now,
// version + 1) and returns them with their new versions. `party_type` is "customer",
// "supplier", "investor" or "other". Throws db::Error.
std::vector<ChangedTransaction> soft_delete_by_party(db::Executor& tx,
                                                     const domain::shared::Uuid& tenant_id,
                                                     std::string_view party_type,
                                                     const domain::shared::Uuid& party_id,
                                                     const domain::shared::Clock& clock);

}  // namespace ferrovane::persistence::finance
