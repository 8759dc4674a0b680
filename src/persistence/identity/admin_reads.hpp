// Local reads of the pulled identity tables: the permission catalogue with
// the names of the roles that grant each permission, the tenant's roles, and
// the tenant's users with their role names. These tables change only through
// sync, so every operation here only reads, on the shared pool, outside any
// transaction. Every database or decoding failure is FoundationError
// Repository carrying the error's display text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "records/foundation/admin_records.hpp"

namespace ferrovane::persistence::identity {

using records::foundation::PermissionRecord;
using records::foundation::RoleRecord;
using records::foundation::UserRecord;

// ---- permissions ----

// One permission row with an empty role list; throws db::Error on a NULL or
// mistyped column.
PermissionRecord permission_from_row(const db::Row& row);
// The whole catalogue, one record per code in ascending byte order of the
// code, each with the names of its live, non-deleted roles of every tenant
// present (each name once, in the database's name order).
std::vector<PermissionRecord> list_with_roles(db::Executor& db);

// ---- roles ----

RoleRecord role_from_row(const db::Row& row);
// The tenant's live roles in the database's order.
std::vector<RoleRecord> list_roles(db::Executor& db, const domain::shared::Uuid& tenant_id);
std::optional<RoleRecord> find_role(db::Executor& db, const domain::shared::Uuid& tenant_id,
                                    const domain::shared::Uuid& role_id);

// ---- users ----

using records::foundation::UserListFilter;

// The "%text%" LIKE pattern that matches `text` literally (backslash is the
// escape character).
std::string like_pattern(std::string_view text);

// One users row with an empty role list.
UserRecord user_from_row(const db::Row& row);
// The names of the user's live roles; a name that does not read as text is "".
std::vector<std::string> find_role_names(db::Executor& db, const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& user_id);
std::vector<UserRecord> find_users(db::Executor& db, const domain::shared::Uuid& tenant_id,
                                   const UserListFilter& filter);
std::optional<UserRecord> find_user_by_id(db::Executor& db, const domain::shared::Uuid& tenant_id,
                                          const domain::shared::Uuid& id);

}  // namespace ferrovane::persistence::identity
