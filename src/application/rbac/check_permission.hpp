// The one place where a permission is decided: the user holds the required
// code when the permission lookup returns it byte for byte (no case folding,
// no wildcard, no hierarchy). An empty grant list refuses every code.
#pragma once

#include <string_view>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application::rbac {

// Returns on success; throws AccessError PermissionDenied(code) on refusal,
// and passes the lookup's AccessError Repository through unchanged.
void check(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
           const domain::shared::Uuid& user_id, std::string_view required_code);

}  // namespace ferrovane::application::rbac
