#include "persistence/trading/order_search.hpp"

#include "domain/shared/white_space.hpp"
#include "persistence/trading/party_search.hpp"

namespace ferrovane::persistence::trading {

void SqlUnderConstruction::bind(std::string_view prefix, db::Value value) {
  sql += prefix;
  sql += next_placeholder();
  values.push_back(std::move(value));
}

void push_id_filter(SqlUnderConstruction& q, db::BackendKind backend, std::string_view column,
                    const std::optional<domain::shared::Uuid>& id) {
  if (!id) return;
  q.bind(" AND " + std::string(column) + " = ", db::uuid_value(backend, *id));
}

void push_order_search(SqlUnderConstruction& q, const std::optional<std::string>& search,
                       std::span<const std::string_view> columns, SearchLines lines) {
  if (!search || domain::shared::trim_white_space(*search).empty()) return;
  const std::string n = q.next_placeholder();
  std::string clause = " AND (";
  bool first = true;
  for (const auto column : columns) {
    if (!first) clause += " OR ";
    first = false;
    clause += "LOWER(" + std::string(column) + ") LIKE " + n + " ESCAPE '\\'";
  }
  clause += " OR EXISTS (SELECT 1 FROM " + std::string(lines.table) +
            " i WHERE i.tenant_id = s.tenant_id AND i." + std::string(lines.parent_column) +
            " = s.id AND i.deleted_at IS NULL AND LOWER(i.bill_reference) LIKE " + n +
            " ESCAPE '\\'))";
  q.sql += clause;
  q.values.push_back(db::Value::text(search_pattern(*search)));
}

}  // namespace ferrovane::persistence::trading
