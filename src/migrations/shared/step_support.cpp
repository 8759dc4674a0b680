/*
 * Holds the helpers that migration steps use to write SQL: quoting, permission rows, role grants
 * and sync triggers. Most of them return text for the caller to run; insert_permissions runs its
 * statements itself through the migration context. Values are embedded through quote_literal,
 * directly or by way of in_list, whereas table names go into the trigger scripts unquoted and must
 * be plain identifiers.
 */
#include "migrations/shared/step_support.hpp"

#include "persistence/db/time_text.hpp"

namespace ferrovane::migrations::shared {

// O'Brien becomes 'O''Brien', and an empty text becomes ''. Backslashes pass through unchanged.
// The reserved size is exact for a text without quotes; otherwise the string grows.
std::string quote_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string now_timestamp_text() {
  return persistence::db::now_rfc3339();
}

void insert_permissions(MigrationContext& ctx, std::span<const PermissionSeed> rows,
                        std::string_view on_conflict) {
  const std::string time = quote_literal(now_timestamp_text());
  for (const PermissionSeed& row : rows) {
    std::string sql =
        "INSERT INTO permissions (id, code, resource, action, description, category, version, "
        "created_at, "
        "updated_at) VALUES (";
    // The id comes from the code rather than from a random source. The blank after the closing
    // bracket separates it from the conflict clause; with an empty clause a duplicate raises an
    // error.
    sql += quote_literal(permission_id_for_code(row.code)) + ", " + quote_literal(row.code) + ", " +
           quote_literal(row.resource) + ", " + quote_literal(row.action) + ", " +
           quote_literal(row.description) + ", " + quote_literal(row.category) + ", 0, " + time +
           ", " + time + ") ";
    sql += on_conflict;
    ctx.run_script(sql);
  }
}

namespace {

std::string in_list(const std::vector<std::string_view>& items) {
  std::string out = "(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quote_literal(items[i]);
  }
  return out + ")";
}

}  // namespace

// The rules are joined with OR into one join condition, so a role and permission matched by two
// rules still yield one row. Separate statements glued by UNION ALL would yield two, as NOT EXISTS
// does not see rows the same statement inserts. At least one rule is needed, or the condition is
// empty.
std::string grant_statement(std::span<const GrantRule> rules) {
  std::string cond;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i) cond += " OR ";
    cond +=
        "(r.slug IN " + in_list(rules[i].slugs) + " AND p.code IN " + in_list(rules[i].codes) + ")";
  }
  return "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id, granted_by, "
         "version, created_at, "
         "updated_at) SELECT gen_random_uuid(), r.tenant_id, r.id, p.id, NULL, 0, NOW(), NOW() "
         "FROM roles r JOIN "
         "permissions p ON (" +
         cond +
         ") WHERE r.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM role_permissions x WHERE "
         "x.tenant_id = "
         "r.tenant_id AND x.role_id = r.id AND x.permission_id = p.id AND x.deleted_at IS NULL)";
}

std::string delete_permissions_script(std::span<const std::string_view> codes) {
  const std::string list = in_list(std::vector<std::string_view>(codes.begin(), codes.end()));
  // Grants go first: their permission ids are looked up through the permissions rows, which the
  // second statement removes.
  return "DELETE FROM role_permissions WHERE permission_id IN (SELECT id FROM permissions WHERE "
         "code IN " +
         list + "); DELETE FROM permissions WHERE code IN " + list + ";";
}

std::string delete_permissions_script(std::span<const PermissionSeed> rows) {
  std::vector<std::string_view> codes;
  for (const auto& row : rows) codes.push_back(row.code);
  return delete_permissions_script(std::span<const std::string_view>(codes));
}

// For a table items the names are trg_sync_items and trg_sync_items_delete. The sync functions
// accept a table only if it has a trigger of the first name, so the pattern must stay the same
// there. That trigger runs BEFORE because the function sets version and updated_at on NEW, which
// has no effect in an AFTER trigger. Without drop_first, an existing trigger of the same name
// makes CREATE TRIGGER fail.
std::string sync_triggers_script(std::string_view table, bool drop_first) {
  const std::string t(table);
  std::string sql;
  if (drop_first) sql += "DROP TRIGGER IF EXISTS trg_sync_" + t + " ON " + t + "; ";
  sql += "CREATE TRIGGER trg_sync_" + t + " BEFORE INSERT OR UPDATE ON " + t +
         " FOR EACH ROW EXECUTE FUNCTION on_sync_table_change(); ";
  if (drop_first) sql += "DROP TRIGGER IF EXISTS trg_sync_" + t + "_delete ON " + t + "; ";
  sql += "CREATE TRIGGER trg_sync_" + t + "_delete AFTER DELETE ON " + t +
         " FOR EACH ROW EXECUTE FUNCTION on_sync_table_change();";
  return sql;
}

// Must build the same two names as sync_triggers_script; because of IF EXISTS a differing name
// would leave the trigger in place without an error.
std::string drop_sync_triggers_script(std::string_view table) {
  const std::string t(table);
  return "DROP TRIGGER IF EXISTS trg_sync_" + t + " ON " + t +
         "; DROP TRIGGER IF EXISTS trg_sync_" + t + "_delete ON " + t + ";";
}

std::unique_ptr<const SchemaMigration> make_migration(std::string_view name,
                                                      FunctionMigration::Body up,
                                                      FunctionMigration::Body down) {
  return std::make_unique<FunctionMigration>(name, up, down);
}

}  // namespace ferrovane::migrations::shared
