// One phone number belongs to one live customer, or one live supplier, of a
// tenant, as the record limits declare it (kOneCustomerPerPhone and
// kOneSupplierPerPhone in domain/shared/record_limits.hpp): two phones clash
// when their keys (the last ten ASCII digits) are equal. Customers and
// suppliers are not compared with each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/context/context.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::commands::trading {

// Nothing for an absent phone or one whose key is empty (no query).
// Otherwise reads the tenant's live rows of the rule's table with a phone and
// throws the CommandError "VALIDATION" with the rule's text ("Phone already
// used by customer <name>") at the first clash, skipping `excluded` (the
// record being updated); a failed read is "INTERNAL" with the database text.
void ensure_unique_phone(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
                         const domain::shared::limits::OnePer& rule,
                         const std::optional<std::string>& phone,
                         const std::optional<domain::shared::Uuid>& excluded);

}  // namespace ferrovane::desktop::commands::trading
