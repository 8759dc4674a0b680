// The permission lookup on the server dialect: ids bound as native UUIDs, and
// no sign-in cache to fall back on.
#include <gtest/gtest.h>

#include "persistence/db/pool.hpp"
#include "persistence/identity/permission_repository.hpp"
#include "support/pg.hpp"

namespace db = ferrovane::persistence::db;
using ferrovane::domain::shared::Uuid;

// Builds a tenant, a user and a role in a migrated PostgreSQL database and asks the permission
// lookup about that user at three stages: before a role is linked, with two codes linked through
// the role, and after the link is marked deleted. The list of codes and the yes-or-no check are
// asked side by side, so they must agree. The order matters, since each stage builds on the rows
// of the one before.
TEST(PermissionLookupPostgres, RoleTablesAndNoFallback) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pool = db::open_postgres_pool(database.conninfo(), {});

  const Uuid tenant = Uuid::new_v4();
  const Uuid user = Uuid::new_v4();
  const Uuid role = Uuid::new_v4();
  // The one id is bound to both id and tenant_id, so the tenant belongs to itself; its text form
  // serves as the slug.
  pool->execute(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, "
      "status_changed_at) VALUES ($1, $1, 'T', $2, 'PKR', 'Asia/Karachi', 'en', '{}', 'active', "
      "NOW())",
      {db::Value::uuid(tenant), db::Value::text(tenant.to_string())});
  pool->execute(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, $2, "
      "'u@x', 'x', 'U', "
      "'active')",
      {db::Value::uuid(user), db::Value::uuid(tenant)});

  namespace id = ferrovane::persistence::identity;
  EXPECT_TRUE(id::user_permission_codes(*pool, tenant, user).empty());

  pool->execute("INSERT INTO roles (id, tenant_id, name, slug) VALUES ($1, $2, 'r', 'r')",
                {db::Value::uuid(role), db::Value::uuid(tenant)});
  pool->execute("INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
                {db::Value::uuid(Uuid::new_v4()), db::Value::uuid(tenant), db::Value::uuid(user),
                 db::Value::uuid(role)});
  for (const char* code : {"role:read", "audit:read"}) {
    // The migrations seed the catalogue; a code missing from it is added.
    Uuid permission = Uuid::new_v4();
    // A seeded code keeps its own id, so the link below points at the catalogue's row; the fresh
    // id is used just when the insert runs.
    if (auto row = pool->fetch_optional("SELECT id FROM permissions WHERE code = $1",
                                        {db::Value::text(code)})) {
      permission = row->uuid("id");
    } else {
      pool->execute(
          "INSERT INTO permissions (id, code, resource, action, description, category) VALUES ($1, "
          "$2, 'r', 'a', "
          "'d', 'c')",
          {db::Value::uuid(permission), db::Value::text(code)});
    }
    pool->execute(
        "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) VALUES ($1, $2, $3, "
        "$4)",
        {db::Value::uuid(Uuid::new_v4()), db::Value::uuid(tenant), db::Value::uuid(role),
         db::Value::uuid(permission)});
  }
  auto codes = id::user_permission_codes(*pool, tenant, user);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"audit:read", "role:read"}));
  EXPECT_TRUE(id::user_holds_permission(*pool, tenant, user, "role:read"));
  EXPECT_FALSE(id::user_holds_permission(*pool, tenant, user, "tenant:delete"));

  // With no WHERE this marks each link in the table. The role and its two permissions stay, so the
  // lookup must honour the deletion on the link itself.
  pool->execute("UPDATE user_roles SET deleted_at = NOW()");
  EXPECT_TRUE(id::user_permission_codes(*pool, tenant, user).empty());
  EXPECT_FALSE(id::user_holds_permission(*pool, tenant, user, "role:read"));
}
