#include "persistence/local/sync_outbox/dependants.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "persistence/local/sync_outbox/foreign_keys.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::local::sync_outbox {

const std::vector<UndeclaredReference>& undeclared_references() {
  static const std::vector<UndeclaredReference> kReferences = {
      {"product_prices", "product_id", "products"},
      {"product_prices", "price_level_id", "price_levels"},
      {"product_prices", "unit_id", "unit_catalog"},
  };
  return kReferences;
}

std::vector<Dependant> dependants_of(db::Executor& db, const std::string& parent_table) {
  std::vector<Dependant> out;
  for (auto& child : children_of(db, parent_table)) {
    if (child.table == parent_table) continue;  // a row referring to its own table
    out.push_back({std::move(child.table), std::move(child.column)});
  }
  for (const auto& ref : undeclared_references()) {
    if (ref.parent_table != parent_table) continue;
    const bool listed = std::any_of(out.begin(), out.end(), [&](const Dependant& d) {
      return d.table == ref.table && d.column == ref.column;
    });
    if (!listed) out.push_back({std::string(ref.table), std::string(ref.column)});
  }
  return out;
}

std::vector<DependantCreate> dependant_creates(db::Executor& db, const std::string& tenant,
                                               const std::string& table,
                                               const std::string& record_id) {
  std::vector<DependantCreate> found;
  std::set<std::pair<std::string, std::string>> seen{{table, record_id}};
  std::vector<std::pair<std::string, std::string>> todo{{table, record_id}};
  for (std::size_t i = 0; i < todo.size() && i < 10000; ++i) {
    const auto current = todo[i];
    for (const auto& dependant : dependants_of(db, current.first)) {
      const std::string key = key_column_of(dependant.table);
      const auto rows = db.fetch_all(
          "SELECT o.id AS entry_id, o.record_id, o.sent_at IS NOT NULL AS sent FROM sync_outbox o "
          "JOIN " +
              utils::quote_identifier(dependant.table) + " c ON c." + utils::quote_identifier(key) +
              " = o.record_id WHERE o.tenant_id = $1 AND o.table_name = $2 AND o.action = "
              "'create' AND c." +
              utils::quote_identifier(dependant.column) + " = $3 ORDER BY o.created_at, o.id",
          {db::Value::text(tenant), db::Value::text(dependant.table),
           db::Value::text(current.second)});
      for (const auto& r : rows) {
        std::pair<std::string, std::string> node{dependant.table, r.text("record_id")};
        if (!seen.insert(node).second) continue;
        found.push_back({dependant.table, node.second, r.text("entry_id"), r.i64("sent") == 1});
        todo.push_back(std::move(node));
      }
    }
  }
  return found;
}

}  // namespace ferrovane::persistence::local::sync_outbox
