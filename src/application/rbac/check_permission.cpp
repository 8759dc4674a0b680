/*
 * Turns the permission lookup's yes or no into a plain return or a thrown AccessError. There is no
 * result for a caller to test, so code after the call runs only when the permission is held.
 */
#include "application/rbac/check_permission.hpp"

#include <algorithm>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/identity/permission_repository.hpp"

namespace ferrovane::application::rbac {

void check(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
           const domain::shared::Uuid& user_id, std::string_view required_code) {
  if (persistence::identity::user_holds_permission(db, tenant_id, user_id, required_code)) return;
  throw domain::errors::AccessError(domain::errors::AccessError::Variant::PermissionDenied,
                                    std::string(required_code));
}

}  // namespace ferrovane::application::rbac
