#include "persistence/trading/order_search.hpp"

#include "domain/shared/white_space.hpp"
#include "persistence/catalog/product_repository.hpp"
#include "persistence/db/local_tables.hpp"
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

bool order_search_index_ready(db::Executor& db) {
  return db::local_table_ready(db, kOrderSearchTable);
}

namespace {

// " AND s.id IN (...)": the orders whose own entries match the phrase $m,
// and those pointing to a matching row; bound to the tenant $t, so that the
// orders of a matching customer come from that customer's orders.
std::string candidates(const OrderSearch& what, const std::string& m, const std::string& t) {
  const std::string entries = "SELECT k.document_id FROM " + std::string(kOrderSearchTable) +
                              " f JOIN " + std::string(kOrderSearchKeys) +
                              " k ON k.key = f.rowid WHERE f.body MATCH " + m + " AND k.kind";
  std::string own;
  for (const int kind : what.own_kinds) own += (own.empty() ? "" : ", ") + std::to_string(kind);
  std::string out = " AND s.id IN (" + entries + " IN (" + own + ")";
  for (const auto& ref : what.references) {
    out += " UNION SELECT o.id FROM " + std::string(what.table) + " o WHERE o.tenant_id = " + t +
           " AND o." + std::string(ref.column) + " IS NOT NULL AND o." + std::string(ref.column) +
           " IN (" + entries + " = " + std::to_string(ref.kind) + ")";
  }
  return out + ")";
}

}  // namespace

void push_order_search(SqlUnderConstruction& q, const std::optional<std::string>& search,
                       const OrderSearch& what, const std::optional<db::Value>& indexed_tenant) {
  if (!search) return;
  const auto trimmed = domain::shared::trim_white_space(*search);
  if (trimmed.empty()) return;
  const std::string n = q.next_placeholder();
  std::string clause = " AND (";
  bool first = true;
  for (const auto column : what.columns) {
    if (!first) clause += " OR ";
    first = false;
    clause += "LOWER(" + std::string(column) + ") LIKE " + n + " ESCAPE '\\'";
  }
  clause += " OR EXISTS (SELECT 1 FROM " + std::string(what.lines.table) +
            " i WHERE i.tenant_id = s.tenant_id AND i." + std::string(what.lines.parent_column) +
            " = s.id AND i.deleted_at IS NULL AND LOWER(i.bill_reference) LIKE " + n +
            " ESCAPE '\\'))";
  q.sql += clause;
  q.values.push_back(db::Value::text(search_pattern(*search)));
  // The index finds substrings of three characters or more; a shorter text
  // is compared with every order.
  if (!indexed_tenant) return;
  const auto phrase = catalog::trigram_phrase(trimmed);
  if (!phrase) return;
  const std::string m = q.next_placeholder();
  q.values.push_back(db::Value::text(*phrase));
  const std::string t = q.next_placeholder();
  q.values.push_back(*indexed_tenant);
  q.sql += candidates(what, m, t);
  q.by_index = true;
}

}  // namespace ferrovane::persistence::trading
