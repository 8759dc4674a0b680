/*
 * Refuses a phone that another live row of the tenant already holds in the rule's table. SQL
 * narrows the rows to the live ones with a phone, and the clash itself is decided in code by
 * comparing keys.
 */
#include "desktop/commands/trading/party_phone.hpp"

#include "desktop/error/command_error.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::desktop::commands::trading {

namespace db = persistence::db;

void ensure_unique_phone(db::Executor& conn, const domain::shared::Uuid& tenant_id,
                         const domain::shared::limits::OnePer& rule,
                         const std::optional<std::string>& phone,
                         const std::optional<domain::shared::Uuid>& excluded) {
  if (!phone) return;
  // "+1 555-010-0199" and "(555) 010-0199" both give the key 5550100199, so the two clash although
  // their texts differ.
  const std::string key = rule.key(*phone);
  if (key.empty()) return;
  const std::string column(rule.column);
  // Table and column names cannot be bound as parameters, so they are joined in from the rule; the
  // tenant id is bound as $1.
  const std::string sql = "SELECT id, " + std::string(rule.name) + ", " + column + " FROM " +
                          std::string(rule.table) +
                          " WHERE tenant_id = $1 AND deleted_at IS NULL AND " + column +
                          " IS NOT NULL AND " + column + " <> ''";
  std::vector<db::Row> rows;
  try {
    rows = conn.fetch_all(sql, {db::uuid_value(conn.backend(), tenant_id)});
  } catch (const db::Error& e) {
    throw error::internal(e.what());
  }
  const std::string skip = excluded ? excluded->to_string() : std::string();
  // A null column and one that fails to read both become empty text, so one odd row does not end
  // the check.
  const auto text = [](const db::Row& row, std::string_view name) {
    try {
      return row.optional_text(name).value_or("");
    } catch (const db::Error&) {
      return std::string();
    }
  };
  for (const auto& row : rows) {
    if (excluded) {
      // Ids compare in their canonical form, whatever form the row stores.
      const auto id = domain::shared::Uuid::parse(text(row, "id"));
      // On an update the record's own row is passed over before the keys are compared, so it can
      // keep its phone.
      if (id && id.value().to_string() == skip) continue;
    }
    if (rule.key(text(row, column)) == key)
      throw error::CommandError{"VALIDATION",
                                domain::shared::limits::holder_refusal(rule, text(row, rule.name))};
  }
}

}  // namespace ferrovane::desktop::commands::trading
