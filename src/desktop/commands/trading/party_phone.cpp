#include "desktop/commands/trading/party_phone.hpp"

#include "desktop/error/command_error.hpp"
#include "domain/trading/party.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::desktop::commands::trading {

namespace db = persistence::db;

void ensure_unique_phone(db::Executor& conn, const domain::shared::Uuid& tenant_id,
                         PartyTable table, const std::optional<std::string>& phone,
                         const std::optional<domain::shared::Uuid>& excluded) {
  if (!phone) return;
  const std::string key = domain::trading::normalize_phone(*phone);
  if (key.empty()) return;
  static const std::string customers =
      "SELECT id, name, phone FROM customers WHERE tenant_id = $1 AND deleted_at IS NULL AND "
      "phone IS NOT NULL AND phone <> ''";
  static const std::string suppliers =
      "SELECT id, name, phone FROM suppliers WHERE tenant_id = $1 AND deleted_at IS NULL AND "
      "phone IS NOT NULL AND phone <> ''";
  std::vector<db::Row> rows;
  try {
    rows = conn.fetch_all(table == PartyTable::Customers ? customers : suppliers,
                          {db::uuid_value(conn.backend(), tenant_id)});
  } catch (const db::Error& e) {
    throw error::internal(e.what());
  }
  const std::string skip = excluded ? excluded->to_string() : std::string();
  const auto text = [](const db::Row& row, std::string_view column) {
    try {
      return row.optional_text(column).value_or("");
    } catch (const db::Error&) {
      return std::string();
    }
  };
  for (const auto& row : rows) {
    if (excluded) {
      // Ids compare in their canonical form, whatever form the row stores.
      const auto id = domain::shared::Uuid::parse(text(row, "id"));
      if (id && id.value().to_string() == skip) continue;
    }
    if (domain::trading::normalize_phone(text(row, "phone")) == key) {
      throw error::CommandError{"VALIDATION",
                                std::string("Phone already used by ") +
                                    (table == PartyTable::Customers ? "customer " : "supplier ") +
                                    text(row, "name")};
    }
  }
}

}  // namespace ferrovane::desktop::commands::trading
