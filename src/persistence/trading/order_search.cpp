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

// The entries of the index whose text matches the phrase $m and whose kind
// is <condition> (" IN (1, 2)", " = 3"): the rows they lead to.
std::string entries(const std::string& m, const std::string& condition) {
  return "SELECT k.document_id FROM " + std::string(kOrderSearchTable) + " f JOIN " +
         std::string(kOrderSearchKeys) + " k ON k.key = f.rowid WHERE f.body MATCH " + m +
         " AND k.kind" + condition;
}

// " AND s.id IN (...)": the orders whose own entries match the phrase $m,
// and (with `party`, and always for the other references) those pointing to
// a matching row; bound to the tenant $t, so that the orders of a matching
// customer come from that customer's orders.
std::string candidates(const OrderSearch& what, const std::string& m, const std::string& t,
                       bool party) {
  std::string own;
  for (const int kind : what.own_kinds) own += (own.empty() ? "" : ", ") + std::to_string(kind);
  std::string out = " AND s.id IN (" + entries(m, " IN (" + own + ")");
  const auto pointing = [&](const SearchReference& ref) {
    out += " UNION SELECT o.id FROM " + std::string(what.table) + " o WHERE o.tenant_id = " + t +
           " AND o." + std::string(ref.column) + " IS NOT NULL AND o." + std::string(ref.column) +
           " IN (" + entries(m, " = " + std::to_string(ref.kind)) + ")";
  };
  if (party) pointing(what.party.reference);
  for (const auto& ref : what.references) pointing(ref);
  return out + ")";
}

// " AND (LOWER(c1) LIKE $n ESCAPE '\' OR ... OR EXISTS (...))" over the
// header columns and the live lines' bill references.
std::string search_clause(const OrderSearch& what, const std::string& n) {
  std::string clause = " AND (";
  bool first = true;
  for (const auto column : what.columns) {
    if (!first) clause += " OR ";
    first = false;
    clause += "LOWER(" + std::string(column) + ") LIKE " + n + " ESCAPE '\\'";
  }
  return clause + " OR EXISTS (SELECT 1 FROM " + std::string(what.lines.table) +
         " i WHERE i.tenant_id = s.tenant_id AND i." + std::string(what.lines.parent_column) +
         " = s.id AND i.deleted_at IS NULL AND LOWER(i.bill_reference) LIKE " + n +
         " ESCAPE '\\'))";
}

}  // namespace

void push_order_search(SqlUnderConstruction& q, const std::optional<std::string>& search,
                       const OrderSearch& what, const std::optional<db::Value>& indexed_tenant) {
  if (!search) return;
  const auto trimmed = domain::shared::trim_white_space(*search);
  if (trimmed.empty()) return;
  q.sql += search_clause(what, q.next_placeholder());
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
  q.sql += candidates(what, m, t, true);
  q.by_index = true;
}

std::optional<SqlUnderConstruction> order_search_matches(const OrderSearch& what,
                                                         SqlUnderConstruction where,
                                                         std::string_view joins,
                                                         const std::optional<std::string>& search,
                                                         const db::Value& tenant) {
  if (!search) return std::nullopt;
  const auto trimmed = domain::shared::trim_white_space(*search);
  const auto phrase = catalog::trigram_phrase(trimmed);
  if (trimmed.empty() || !phrase) return std::nullopt;
  SqlUnderConstruction q{"", std::move(where.values)};
  const std::string n = q.next_placeholder();
  q.values.push_back(db::Value::text(search_pattern(*search)));
  const std::string m = q.next_placeholder();
  q.values.push_back(db::Value::text(*phrase));
  const std::string t = q.next_placeholder();
  q.values.push_back(tenant);

  const auto& party = what.party;
  const std::string column = "s." + std::string(party.reference.column);
  std::string compared;
  for (const auto c : party.columns) {
    compared += (compared.empty() ? "" : " OR ") + ("LOWER(r." + std::string(c) + ") LIKE " + n) +
                " ESCAPE '\\'";
  }
  // Both parts read the same filter (its placeholders bound once); an order
  // of a matching party is in the first part only, one naming no party is
  // compared in the second.
  const std::string table = " FROM " + std::string(what.table) + " s";
  q.sql = "WITH party(id) AS (SELECT r.id FROM " + std::string(party.table) +
          " r WHERE r.tenant_id = " + t + " AND r.deleted_at IS NULL AND (" + compared +
          ") AND r.id IN (" + entries(m, " = " + std::to_string(party.reference.kind)) +
          ")) SELECT id FROM (SELECT s.updated_at AS updated_at, s.id AS id" + table + where.sql +
          " AND " + column + " IN (SELECT id FROM party) UNION ALL SELECT s.updated_at, s.id" +
          table + std::string(joins) + where.sql + search_clause(what, n) +
          candidates(what, m, t, false) + " AND (" + column +
          " NOT IN (SELECT id FROM party)) IS NOT FALSE) ORDER BY updated_at "
          "DESC, id DESC";
  q.by_index = true;
  return q;
}

}  // namespace ferrovane::persistence::trading
