#include "application/rbac/check_permission.hpp"

#include <algorithm>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/identity/permission_repository.hpp"

namespace ferrovane::application::rbac {

void check(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
           const domain::shared::Uuid& user_id, std::string_view required_code) {
  const std::string required(required_code);
  const std::vector<std::string> granted =
      persistence::identity::user_permission_codes(db, tenant_id, user_id);
  if (std::find(granted.begin(), granted.end(), required) != granted.end()) return;
  throw domain::errors::AccessError(domain::errors::AccessError::Variant::PermissionDenied,
                                    required);
}

}  // namespace ferrovane::application::rbac
