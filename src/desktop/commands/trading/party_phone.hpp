// One phone number belongs to one live customer, or one live supplier, of a
// tenant: two phones clash when their phone keys (the last ten ASCII digits,
// domain/trading/party.hpp) are equal. Customers and suppliers are not
// compared with each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/context/context.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::commands::trading {

enum class PartyTable : unsigned char { Customers, Suppliers };

// Nothing for an absent phone or one without digits (no query). Otherwise
// reads the tenant's live rows with a phone and throws the CommandError
// "VALIDATION" "Phone already used by <customer|supplier> <name>" at the first
// clash, skipping `excluded` (the record being updated); a failed read is
// "INTERNAL" with the database text.
void ensure_unique_phone(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
                         PartyTable table, const std::optional<std::string>& phone,
                         const std::optional<domain::shared::Uuid>& excluded);

}  // namespace ferrovane::desktop::commands::trading
