#pragma once
// Small building blocks shared by the migration source files: SQL literals
// for values that come from our own code tables, the time stamp text of a
// migration run, the permission-row pattern, role grants on the server and
// the two row triggers that tie a server table to the sync engine.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "migrations/schema_migration.hpp"
#include "migrations/shared/permission_seeds.hpp"

namespace ferrovane::migrations::shared {

// A text as an SQL string literal: single quotes around it, every single
// quote inside doubled. Only ever applied to texts of our own code tables.
std::string quote_literal(std::string_view text);

// The current UTC time as RFC 3339 text with the offset "+00:00": a fraction
// only when needed (3, 6 or 9 digits), never "Z". PostgreSQL reads the same
// text as a TIMESTAMPTZ literal.
std::string now_timestamp_text();

// Inserts the permission rows in order, one statement each, all stamped with
// one time read before the first. `on_conflict` ends every statement (for
// example "ON CONFLICT (code) DO NOTHING").
void insert_permissions(MigrationContext& ctx, std::span<const PermissionSeed> rows,
                        std::string_view on_conflict = "ON CONFLICT (code) DO NOTHING");

// One rule of a grant statement: the live roles with one of `slugs` receive
// the permissions with one of `codes`.
struct GrantRule {
  std::vector<std::string_view> slugs;
  std::vector<std::string_view> codes;
};

// The server's grant statement: for every live role matched by a rule, a
// role_permissions row per permission of that rule, unless a live grant of
// the same tenant, role and permission exists already.
std::string grant_statement(std::span<const GrantRule> rules);

// "DELETE FROM role_permissions WHERE permission_id IN (...); DELETE FROM
// permissions WHERE code IN (...);" for the given codes.
std::string delete_permissions_script(std::span<const std::string_view> codes);
std::string delete_permissions_script(std::span<const PermissionSeed> rows);

// The sync engine's two row triggers of one server table; with `drop_first`
// each is dropped (if present) before it is created.
std::string sync_triggers_script(std::string_view table, bool drop_first);
std::string drop_sync_triggers_script(std::string_view table);

// Registers one migration defined by two functions.
std::unique_ptr<const SchemaMigration> make_migration(std::string_view name,
                                                      FunctionMigration::Body up,
                                                      FunctionMigration::Body down);

}  // namespace ferrovane::migrations::shared
