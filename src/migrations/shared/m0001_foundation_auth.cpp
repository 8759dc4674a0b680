// Tenancy, identity, access control, device sessions, refresh tokens, the
// audit log and the deletion log of synchronised rows.
//
// Seven tables are written in the form the statement builder renders them
// (quoted identifiers, the builder's type names: uuid_text,
// timestamp_with_timezone_text, ... on SQLite), created IF NOT EXISTS so that
// a run interrupted on SQLite passes over them when repeated. The other three
// are plain scripts per back end.
#include "migrations/shared/business_schema.hpp"

namespace ferrovane::migrations::business {
namespace m0001 {
namespace {

// ---- tenants (builder) -------------------------------------------------------
constexpr std::string_view kTenantsPg = R"sql(CREATE TABLE IF NOT EXISTS "tenants" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "name" varchar(255) NOT NULL,
  "slug" varchar(100) NOT NULL,
  "currency_code" varchar(3) NOT NULL,
  "timezone" varchar(50) NOT NULL,
  "locale" varchar(10) NOT NULL,
  "settings" json NOT NULL,
  "status" varchar(20) NOT NULL,
  "status_reason" text NULL,
  "status_changed_at" timestamp with time zone NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// SQLite derives a column's affinity from words inside the type name. uuid_text, json_text and
// timestamp_with_timezone_text contain TEXT and so hold text, while bigint contains INT and gets
// integer affinity, so renaming a type can change how values are stored. Lengths such as
// varchar(3) bind only on PostgreSQL; SQLite accepts longer text. CURRENT_TIMESTAMP gives UTC text
// here, to the whole second and without a zone suffix.
constexpr std::string_view kTenantsSqlite = R"sql(CREATE TABLE IF NOT EXISTS "tenants" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "name" varchar(255) NOT NULL,
  "slug" varchar(100) NOT NULL,
  "currency_code" varchar(3) NOT NULL,
  "timezone" varchar(50) NOT NULL,
  "locale" varchar(10) NOT NULL,
  "settings" json_text NOT NULL,
  "status" varchar(20) NOT NULL,
  "status_reason" text NULL,
  "status_changed_at" timestamp_with_timezone_text NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp_with_timezone_text NULL,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// ---- users (builder) ---------------------------------------------------------
constexpr std::string_view kUsersPg = R"sql(CREATE TABLE IF NOT EXISTS "users" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "email" varchar(255) NOT NULL,
  "password_hash" varchar(255) NOT NULL,
  "full_name" varchar(255) NOT NULL,
  "phone" varchar(50) NULL,
  "avatar_url" varchar(500) NULL,
  "status" varchar(20) NOT NULL,
  "default_location_id" uuid NULL,
  "all_locations" bool NOT NULL DEFAULT FALSE,
  "email_verified_at" timestamp with time zone NULL,
  "last_login_at" timestamp with time zone NULL,
  "failed_login_attempts" integer NOT NULL DEFAULT 0,
  "locked_until" timestamp with time zone NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE ("tenant_id", "id")
))sql";

// id alone is already unique, so the closing UNIQUE (tenant_id, id) puts no further limit on the
// rows. It serves as the parent key for the composite foreign keys of user_roles, device_sessions,
// refresh_tokens and, in m0002, product_uom_revision, since a foreign key needs a unique key over
// exactly its target columns. The pair also ties child and user to one tenant: a row with tenant A
// and user 7 is rejected when user 7 belongs to tenant B.
constexpr std::string_view kUsersSqlite = R"sql(CREATE TABLE IF NOT EXISTS "users" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "email" varchar(255) NOT NULL,
  "password_hash" varchar(255) NOT NULL,
  "full_name" varchar(255) NOT NULL,
  "phone" varchar(50) NULL,
  "avatar_url" varchar(500) NULL,
  "status" varchar(20) NOT NULL,
  "default_location_id" uuid_text NULL,
  "all_locations" boolean NOT NULL DEFAULT 0,
  "email_verified_at" timestamp_with_timezone_text NULL,
  "last_login_at" timestamp_with_timezone_text NULL,
  "failed_login_attempts" integer NOT NULL DEFAULT 0,
  "locked_until" timestamp_with_timezone_text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp_with_timezone_text NULL,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE ("tenant_id", "id")
))sql";

// ---- roles (builder) ---------------------------------------------------------
constexpr std::string_view kRolesPg = R"sql(CREATE TABLE IF NOT EXISTS "roles" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "name" varchar(255) NOT NULL,
  "slug" varchar(100) NOT NULL,
  "description" text NULL,
  "is_system" bool NOT NULL DEFAULT FALSE,
  "is_default" bool NOT NULL DEFAULT FALSE,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// SQLite keeps booleans as integers, so the FALSE defaults of the PostgreSQL form become 0 here.
// The tables in this migration that carry a role_id declare no foreign key to roles, so the
// existence of a role rests on the code that writes those rows.
constexpr std::string_view kRolesSqlite = R"sql(CREATE TABLE IF NOT EXISTS "roles" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "name" varchar(255) NOT NULL,
  "slug" varchar(100) NOT NULL,
  "description" text NULL,
  "is_system" boolean NOT NULL DEFAULT 0,
  "is_default" boolean NOT NULL DEFAULT 0,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp_with_timezone_text NULL,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// ---- permissions (builder): the global catalogue, code unique over all rows --
constexpr std::string_view kPermissionsPg = R"sql(CREATE TABLE IF NOT EXISTS "permissions" (
  "id" uuid NOT NULL PRIMARY KEY,
  "code" varchar(100) NOT NULL UNIQUE,
  "resource" varchar(50) NOT NULL,
  "action" varchar(50) NOT NULL,
  "description" varchar(255) NOT NULL,
  "category" varchar(50) NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// There is no tenant_id, so tenants share these rows, and role_permissions holds their ids in
// permission_id. The UNIQUE on code has no deleted_at condition: a soft-deleted row still occupies
// its code, and inserting that code again fails until the old row is revived or removed.
constexpr std::string_view kPermissionsSqlite = R"sql(CREATE TABLE IF NOT EXISTS "permissions" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "code" varchar(100) NOT NULL UNIQUE,
  "resource" varchar(50) NOT NULL,
  "action" varchar(50) NOT NULL,
  "description" varchar(255) NOT NULL,
  "category" varchar(50) NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp_with_timezone_text NULL,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// ---- user_roles (script) -----------------------------------------------------
constexpr std::string_view kUserRolesPg = R"sql(CREATE TABLE user_roles (
  id UUID PRIMARY KEY NOT NULL,
  tenant_id UUID NOT NULL,
  user_id UUID NOT NULL,
  role_id UUID NOT NULL,
  assigned_by UUID NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT fk_user_roles_user FOREIGN KEY (tenant_id, user_id)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_user_roles_assigner FOREIGN KEY (tenant_id, assigned_by)
    REFERENCES users (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
))sql";

// NOT NULL is spelled out beside PRIMARY KEY because SQLite otherwise accepts NULL in a text
// primary key. Without IF NOT EXISTS, running this over an existing table is an error. RESTRICT on
// user_id blocks the deletion of a user while an assignment row points to it, and soft-deleted
// assignments count too, since the key does not look at deleted_at. SQLite checks these keys only
// while foreign key enforcement is on for the connection.
constexpr std::string_view kUserRolesSqlite = R"sql(CREATE TABLE user_roles (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  role_id TEXT NOT NULL,
  assigned_by TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, assigned_by) REFERENCES users (tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE
))sql";

// Only live rows enter this index, so history does not stand in the way of a new assignment. Give
// user U role R, set deleted_at on that row, then give R again: the first row has left the index
// and the insert passes. A third insert while the second row is live fails. Both back ends accept
// this partial index syntax, so one text serves them.
constexpr std::string_view kUserRolesIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_user_roles_active_assignment "
    "ON user_roles (tenant_id, user_id, role_id) WHERE deleted_at IS NULL";

// ---- role_permissions (builder) ----------------------------------------------
constexpr std::string_view kRolePermissionsPg =
    R"sql(CREATE TABLE IF NOT EXISTS "role_permissions" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "role_id" uuid NOT NULL,
  "permission_id" uuid NOT NULL,
  "granted_by" uuid NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp with time zone NULL,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// role_id, permission_id and granted_by are plain columns without foreign keys in both forms, so
// PostgreSQL does not need their tables to exist first. The table on its own would accept the same
// permission twice for one role; the grant index created after it rules that out for live rows.
constexpr std::string_view kRolePermissionsSqlite =
    R"sql(CREATE TABLE IF NOT EXISTS "role_permissions" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "role_id" uuid_text NOT NULL,
  "permission_id" uuid_text NOT NULL,
  "granted_by" uuid_text NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "deleted_at" timestamp_with_timezone_text NULL,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// Builder index, deliberately without IF NOT EXISTS.
constexpr std::string_view kRolePermissionsTenantIndex =
    R"sql(CREATE UNIQUE INDEX "idx_role_permissions_tenant_id" ON "role_permissions" ("tenant_id", "id"))sql";

// Allows one live grant for each combination of tenant, role and permission. Withdrawing a grant
// by setting deleted_at frees the combination, so it can be granted again as a new row while the
// old one remains. Clearing deleted_at on an old row fails if a newer live grant already exists.
constexpr std::string_view kRolePermissionsGrantIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_role_permissions_active_grant "
    "ON role_permissions (tenant_id, role_id, permission_id) WHERE deleted_at IS NULL";

// ---- device_sessions (script) ------------------------------------------------
constexpr std::string_view kDeviceSessionsPg = R"sql(CREATE TABLE device_sessions (
  id UUID PRIMARY KEY NOT NULL,
  tenant_id UUID NOT NULL,
  user_id UUID NOT NULL,
  device_name VARCHAR(255) NOT NULL,
  device_fingerprint VARCHAR(255) NOT NULL,
  platform VARCHAR(50) NOT NULL,
  ip_address VARCHAR(45) NULL,
  last_seen_at TIMESTAMPTZ NOT NULL,
  revoked_at TIMESTAMPTZ NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT fk_device_sessions_user FOREIGN KEY (tenant_id, user_id)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// Unlike users, this table declares no UNIQUE (tenant_id, id) of its own; the index created after
// it supplies that key. last_seen_at has no default, so an insert must provide it, while
// created_at and updated_at fill themselves. The defaults act on insert only: nothing in this
// migration refreshes updated_at when a row changes, so the writer has to do it.
constexpr std::string_view kDeviceSessionsSqlite = R"sql(CREATE TABLE device_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  device_fingerprint TEXT NOT NULL,
  platform TEXT NOT NULL,
  ip_address TEXT NULL,
  last_seen_at TEXT NOT NULL,
  revoked_at TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// The key that refresh_tokens references.
constexpr std::string_view kDeviceSessionsIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_device_sessions_tenant_id ON device_sessions (tenant_id, "
    "id)";

// ---- refresh_tokens (script): only a hash of each token is stored -----------
constexpr std::string_view kRefreshTokensPg = R"sql(CREATE TABLE refresh_tokens (
  id UUID PRIMARY KEY NOT NULL,
  tenant_id UUID NOT NULL,
  user_id UUID NOT NULL,
  token_hash VARCHAR(255) NOT NULL,
  device_session_id UUID NULL,
  expires_at TIMESTAMPTZ NOT NULL,
  revoked_at TIMESTAMPTZ NULL,
  last_used_at TIMESTAMPTZ NULL,
  version BIGINT NOT NULL DEFAULT 0,
  deleted_at TIMESTAMPTZ NULL,
  created_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  updated_at TIMESTAMPTZ NOT NULL DEFAULT NOW(),
  CONSTRAINT fk_refresh_tokens_user FOREIGN KEY (tenant_id, user_id)
    REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CONSTRAINT fk_refresh_tokens_session FOREIGN KEY (tenant_id, device_session_id)
    REFERENCES device_sessions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// device_session_id may be NULL, and a composite foreign key with a NULL column is not checked, so
// a token can exist without a session. When it is set, the session must belong to the token's
// tenant. RESTRICT then blocks deleting the session while a token row names it, even if that token
// is revoked, expired or soft-deleted. Removing a session for good therefore means removing its
// tokens first.
constexpr std::string_view kRefreshTokensSqlite = R"sql(CREATE TABLE refresh_tokens (
  id TEXT PRIMARY KEY NOT NULL,
  tenant_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  device_session_id TEXT NULL,
  expires_at TEXT NOT NULL,
  revoked_at TEXT NULL,
  last_used_at TEXT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (tenant_id, user_id) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, device_session_id) REFERENCES device_sessions (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
))sql";

// The condition tests deleted_at and not revoked_at, so a revoked token that has not been
// soft-deleted still holds its hash within the tenant. The same hash under another tenant is a
// different key and is accepted. The leading tenant_id means that a lookup should give both tenant
// and hash to profit from the index.
constexpr std::string_view kRefreshTokensHashIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_refresh_tokens_active_hash "
    "ON refresh_tokens (tenant_id, token_hash) WHERE deleted_at IS NULL";
// Not unique, because several tokens may name the same session. It serves the search for a
// session's tokens. Being partial, it can be used only by queries whose own condition includes
// deleted_at IS NULL; a query over all rows, deleted ones included, cannot rely on it.
constexpr std::string_view kRefreshTokensSessionIndex =
    "CREATE INDEX IF NOT EXISTS idx_refresh_tokens_tenant_session "
    "ON refresh_tokens (tenant_id, device_session_id) WHERE deleted_at IS NULL";

// ---- audit_logs (builder): no updated_at, no deleted_at, no index ------------
constexpr std::string_view kAuditLogsPg = R"sql(CREATE TABLE IF NOT EXISTS "audit_logs" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "user_id" uuid NULL,
  "action" varchar(100) NOT NULL,
  "resource_type" varchar(100) NOT NULL,
  "resource_id" uuid NULL,
  "before_state" json NULL,
  "after_state" json NULL,
  "metadata" json NULL,
  "ip_address" varchar(45) NULL,
  "user_agent" varchar(500) NULL,
  "request_id" varchar(100) NULL,
  "success" bool NOT NULL DEFAULT TRUE,
  "error_message" text NULL,
  "performed_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "version" bigint NOT NULL DEFAULT 0,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// user_id is nullable and has no foreign key, so an entry can be written without a user and does
// not hinder the removal of one. Likewise resource_type and resource_id name the subject without
// any link that the database checks. success defaults to 1, the integer form of TRUE, so a failure
// must be recorded explicitly. performed_at is separate from created_at: a writer may set the
// first to an earlier moment, and both default to the current time.
constexpr std::string_view kAuditLogsSqlite = R"sql(CREATE TABLE IF NOT EXISTS "audit_logs" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "user_id" uuid_text NULL,
  "action" varchar(100) NOT NULL,
  "resource_type" varchar(100) NOT NULL,
  "resource_id" uuid_text NULL,
  "before_state" json_text NULL,
  "after_state" json_text NULL,
  "metadata" json_text NULL,
  "ip_address" varchar(45) NULL,
  "user_agent" varchar(500) NULL,
  "request_id" varchar(100) NULL,
  "success" boolean NOT NULL DEFAULT 1,
  "error_message" text NULL,
  "performed_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "version" bigint NOT NULL DEFAULT 0,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// ---- sync_tombstones (builder, then one raw index) ---------------------------
constexpr std::string_view kSyncTombstonesPg = R"sql(CREATE TABLE IF NOT EXISTS "sync_tombstones" (
  "id" uuid NOT NULL PRIMARY KEY,
  "tenant_id" uuid NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid NOT NULL,
  "deleted_by" uuid NULL,
  "deleted_at" timestamp with time zone NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "created_at" timestamp with time zone NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// deleted_at is mandatory here and has no default, unlike the nullable soft-delete column of the
// other tables. The usual filter deleted_at IS NULL would therefore match no row at all.
// table_name and record_id together identify the removed row; since the table varies from row to
// row, no foreign key could cover record_id.
constexpr std::string_view kSyncTombstonesSqlite =
    R"sql(CREATE TABLE IF NOT EXISTS "sync_tombstones" (
  "id" uuid_text NOT NULL PRIMARY KEY,
  "tenant_id" uuid_text NOT NULL,
  "table_name" varchar(100) NOT NULL,
  "record_id" uuid_text NOT NULL,
  "deleted_by" uuid_text NULL,
  "deleted_at" timestamp_with_timezone_text NOT NULL,
  "version" bigint NOT NULL DEFAULT 0,
  "created_at" timestamp_with_timezone_text NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// Leading with tenant_id and then version lets one tenant's rows be read as a range, for example
// those with version > 40 in rising order. The index is not unique, so rows may share a version,
// as they do when several are left at the default of 0.
constexpr std::string_view kSyncTombstonesIndex =
    "CREATE INDEX IF NOT EXISTS idx_sync_tombstones_tenant_version ON sync_tombstones (tenant_id, "
    "version)";

// The order follows the foreign keys: users before the three tables that refer to it, and
// device_sessions with its unique index before refresh_tokens. PostgreSQL refuses a foreign key
// whose parent table or key is missing. SQLite accepts such a CREATE TABLE and reports the trouble
// only on later writes, so a wrong order can go unnoticed there.
void up(MigrationContext& ctx) {
  // These first four tables declare no foreign keys, so the order among them is free, but users
  // must be in place before user_roles is created.
  steps::per_backend(ctx, kTenantsPg, kTenantsSqlite);
  steps::per_backend(ctx, kUsersPg, kUsersSqlite);
  steps::per_backend(ctx, kRolesPg, kRolesSqlite);
  steps::per_backend(ctx, kPermissionsPg, kPermissionsSqlite);

  steps::per_backend(ctx, kUserRolesPg, kUserRolesSqlite);
  steps::common(ctx, kUserRolesIndex);

  steps::per_backend(ctx, kRolePermissionsPg, kRolePermissionsSqlite);
  steps::common(ctx, kRolePermissionsTenantIndex);
  steps::common(ctx, kRolePermissionsGrantIndex);

  steps::per_backend(ctx, kDeviceSessionsPg, kDeviceSessionsSqlite);
  // Has to run before refresh_tokens is created. Its session key refers to (tenant_id, id) of
  // device_sessions, and this index is the only unique key over that pair; without it PostgreSQL
  // rejects the next table.
  steps::common(ctx, kDeviceSessionsIndex);

  steps::per_backend(ctx, kRefreshTokensPg, kRefreshTokensSqlite);
  steps::common(ctx, kRefreshTokensHashIndex);
  steps::common(ctx, kRefreshTokensSessionIndex);

  steps::per_backend(ctx, kAuditLogsPg, kAuditLogsSqlite);

  steps::per_backend(ctx, kSyncTombstonesPg, kSyncTombstonesSqlite);
  // The same text goes in for both back ends, so the index is identical on each; this is the one
  // step here that passes a single constant twice.
  steps::per_backend(ctx, kSyncTombstonesIndex, kSyncTombstonesIndex);
}

// Plain drops without IF EXISTS: a missing table ends the down run.
void down(MigrationContext& ctx) {
  // The drops run in the exact reverse of the creation order. Indexes need no statements of their
  // own, as both back ends remove them together with their table. Tables of later migrations that
  // refer to tenants or users, such as products, must be gone before this runs.
  steps::common(ctx, R"sql(DROP TABLE "sync_tombstones")sql");
  steps::common(ctx, R"sql(DROP TABLE "audit_logs")sql");
  // refresh_tokens goes before device_sessions because it refers to that table, and PostgreSQL
  // will not drop a table that a foreign key still depends on unless CASCADE is given.
  steps::common(ctx, "DROP TABLE refresh_tokens");
  steps::common(ctx, "DROP TABLE device_sessions");
  steps::common(ctx, R"sql(DROP TABLE "role_permissions")sql");
  steps::common(ctx, "DROP TABLE user_roles");
  steps::common(ctx, R"sql(DROP TABLE "permissions")sql");
  steps::common(ctx, R"sql(DROP TABLE "roles")sql");
  // By now user_roles, device_sessions and refresh_tokens, the tables of this migration that refer
  // to users, have been dropped, so no key from this group holds it back.
  steps::common(ctx, R"sql(DROP TABLE "users")sql");
  steps::common(ctx, R"sql(DROP TABLE "tenants")sql");
}

}  // namespace
}  // namespace m0001

// up and down sit in an unnamed namespace, so this factory is the way for other source files to
// reach them. The enclosing m0001 namespace keeps the names apart from the up and down of the
// sibling migrations. The string repeats the function's name and the compiler does not check that
// the two agree.
std::unique_ptr<const SchemaMigration> m0001_foundation_auth() {
  return std::make_unique<FunctionMigration>("m0001_foundation_auth", &m0001::up, &m0001::down);
}

}  // namespace ferrovane::migrations::business
