#include "persistence/local/sync_outbox/dependants.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/local/sync_outbox/foreign_keys.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/branch_kinds.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::local::sync_outbox {

namespace {

bool is_synced_table(std::string_view table) {
  return std::any_of(kSyncedTableList.begin(), kSyncedTableList.end(),
                     [&](const auto& t) { return t.name == table; });
}

}  // namespace

const std::vector<UndeclaredReference>& undeclared_references() {
  // A line's unit (checked at push against the product's units: a line
  // entered in a unit its product no longer has is refused with its
  // document), the unit a stock take's line was counted in (given up with a
  // unit the server never took, taken along with one refused at the push),
  // and the charge a delivery billed to its order, written in the delivery's
  // step. Left out, with no key on either side: a quotation's
  // `converted_to_so_id` and an order's `quotation_id` name each other as
  // history, records of their own: the quotation's conversion is its own
  // entry, discarded on its own when its order is refused (one order per
  // quotation is the limits' to keep), not a row belonging to the order.
  // Every other column of a synchronised table that names a record without
  // a key is listed, with its reason, where the schema's reference columns
  // are walked (standin_server_keys_test.cpp).
  static const std::vector<UndeclaredReference> kReferences = {
      {"product_prices", "product_id", "products"},
      {"product_prices", "price_level_id", "price_levels"},
      {"product_prices", "unit_id", "unit_catalog"},
      {"quotation_items", "unit_id", "unit_catalog"},
      {"sales_order_items", "unit_id", "unit_catalog"},
      {"purchase_order_items", "unit_id", "unit_catalog"},
      {"stock_take_items", "counted_unit_id", "unit_catalog"},
      {"sales_order_charges", "source_delivery_id", "deliveries"},
  };
  return kReferences;
}

const std::vector<KeyTheServerLeavesOut>& keys_the_server_leaves_out() {
  // Left out: a sales order's `quotation_id`, the quotation it was converted
  // from, named as history: the order is a record of its own, which the
  // one-order-per-quotation limit judges, not a row of the quotation's to
  // go with it (as the quotation's `converted_to_so_id` is none of the
  // order's).
  static const std::vector<KeyTheServerLeavesOut> kKeys = {
      {"customers", "price_level_id", "price_levels"},
      {"damage_case_items", "po_item_id", "purchase_order_items"},
      {"damage_cases", "location_id", "locations"},
      {"damage_cases", "purchase_order_id", "purchase_orders"},
      {"damage_cases", "supplier_id", "suppliers"},
      {"purchase_order_items", "product_id", "products"},
      {"purchase_orders", "confirmed_by", "users"},
      {"purchase_orders", "created_by", "users"},
      {"purchase_orders", "location_id", "locations"},
      {"purchase_orders", "received_by", "users"},
      {"purchase_orders", "supplier_id", "suppliers"},
      {"purchase_returns", "location_id", "locations"},
      {"purchase_returns", "purchase_order_id", "purchase_orders"},
      {"purchase_returns", "supplier_id", "suppliers"},
      {"quotation_items", "product_id", "products"},
      {"quotations", "created_by", "users"},
      {"quotations", "customer_id", "customers"},
      {"sales_order_items", "product_id", "products"},
      {"sales_orders", "confirmed_by", "users"},
      {"sales_orders", "created_by", "users"},
      {"sales_orders", "customer_id", "customers"},
      {"sales_orders", "location_id", "locations"},
      {"sales_returns", "customer_id", "customers"},
      {"sales_returns", "location_id", "locations"},
      {"sales_returns", "sales_order_id", "sales_orders"},
  };
  return kKeys;
}

namespace {

using NamingByTable = std::map<std::string_view, std::vector<NamingColumn>, std::less<>>;

// Built once, on first use, for every table the three lists name (a
// function-local static: the server's threads may ask at once), each
// table's columns in the lists' order; read-only from then on. Every
// entry's text is the lists' own static text.
const NamingByTable& naming_columns_by_table() {
  static const NamingByTable kByTable = [] {
    NamingByTable by_table;
    for (const auto& key : schema::server_foreign_keys())
      by_table[key.table].push_back({key.column, key.parent_table, key.parent_column, true});
    for (const auto& ref : undeclared_references())
      by_table[ref.table].push_back(
          {ref.column, ref.parent_table, declared_key_column(ref.parent_table)});
    for (const auto& key : keys_the_server_leaves_out())
      by_table[key.table].push_back(
          {key.column, key.parent_table, declared_key_column(key.parent_table)});
    return by_table;
  }();
  return kByTable;
}

}  // namespace

const std::vector<NamingColumn>& naming_columns(std::string_view table) {
  const auto& by_table = naming_columns_by_table();
  static const std::vector<NamingColumn> kNone;
  const auto it = by_table.find(table);
  return it == by_table.end() ? kNone : it->second;
}

const std::vector<TypedReference>& typed_references() {
  static const std::vector<TypedReference> kReferences = [] {
    std::vector<TypedReference> out;
    const auto add = [&](const TypedReference& ref) {
      const bool listed = std::any_of(out.begin(), out.end(), [&](const TypedReference& r) {
        return r.table == ref.table && r.type_column == ref.type_column &&
               r.id_column == ref.id_column && r.type == ref.type;
      });
      if (!listed) out.push_back(ref);
    };
    // Money settling a document, and money a document's reference names.
    for (const auto& named : schema::kNamedByType)
      for (const auto& term : named.terms)
        if (!term.table.empty())
          add({named.table, named.type_column, named.id_column, term.type, term.table});
    // The draft freight expense an order's charge billed to the company
    // makes, naming the charge as its source document.
    add({"expenses", "source_document_type", "source_document_id",
         domain::foundation::kChargeExpenseSource, "sales_order_charges"});
    // The stock movements of a document, named by their kind (a receipt's
    // of its purchase order, a dispatch's of its delivery).
    for (const auto* life : domain::shared::lifecycle::lifecycles())
      for (const auto& goods : life->goods)
        if (!goods.kind_column.empty())
          add({goods.table, goods.kind_column, goods.column, goods.kind,
               goods.through.empty() ? life->table : goods.through});
    return out;
  }();
  return kReferences;
}

const std::vector<NamedDocument>& documents_named(std::string_view table) {
  // Built once, like the naming columns it reads, for every table they name
  // (a table naming no document keeps an empty list); the server's rules
  // ask per change of a push.
  static const auto kByTable = [] {
    std::map<std::string_view, std::vector<NamedDocument>, std::less<>> by_table;
    for (const auto& [named_by, columns] : naming_columns_by_table()) {
      auto& out = by_table[named_by];
      for (const auto& c : columns)
        if (domain::shared::lifecycle::lifecycle_of(c.parent_table) != nullptr)
          out.push_back({c.column, c.parent_table, !c.server_key});
    }
    return by_table;
  }();
  static const std::vector<NamedDocument> kNone;
  const auto it = kByTable.find(table);
  return it == kByTable.end() ? kNone : it->second;
}

std::vector<Dependant> dependants_of(db::Executor& db, const std::string& parent_table) {
  std::vector<Dependant> out;
  for (auto& child : children_of(db, parent_table)) {
    if (child.table == parent_table) continue;  // a row referring to its own table
    out.push_back({std::move(child.table), std::move(child.column)});
  }
  const auto add = [&](std::string_view table, std::string_view column) {
    const bool listed = std::any_of(out.begin(), out.end(), [&](const Dependant& d) {
      return d.table == table && d.column == column;
    });
    if (!listed) out.push_back({std::string(table), std::string(column)});
  };
  const auto in_schema = [&](std::string_view table) {
    return db
        .fetch_optional("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1",
                        {db::Value::text(std::string(table))})
        .has_value();
  };
  for (const auto& ref : undeclared_references())
    if (ref.parent_table == parent_table) add(ref.table, ref.column);
  // The server's own keys, which decide what it refuses without its parent
  // (the local schema leaves some of them out), for the tables this file holds.
  for (const auto& key : schema::server_foreign_keys()) {
    if (key.parent_table != parent_table || key.table == parent_table ||
        key.column == "tenant_id" || !is_synced_table(key.table))
      continue;
    if (!in_schema(key.table)) continue;
    add(key.table, key.column);
  }
  // The rows naming a record of the table by their type (an allocation
  // settling an order), each of its type alone.
  for (const auto& ref : typed_references()) {
    if (ref.parent_table != parent_table || !is_synced_table(ref.table) || !in_schema(ref.table))
      continue;
    out.push_back({std::string(ref.table), std::string(ref.id_column), std::string(ref.type_column),
                   std::string(ref.type)});
  }
  return out;
}

namespace {

// The condition a dependant's row meets besides naming the record in its
// column (c.<column> = $3): of the dependant's type, for a reference by
// type, as parameter $4.
std::string of_type(const Dependant& d) {
  if (d.type_column.empty()) return {};
  return " AND c." + utils::quote_identifier(d.type_column) + " = $4";
}

db::Values walk_values(const std::string& tenant, const Dependant& d, const std::string& id) {
  db::Values v{db::Value::text(tenant), db::Value::text(d.table), db::Value::text(id)};
  if (!d.type_column.empty()) v.push_back(db::Value::text(d.type));
  return v;
}

}  // namespace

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
              utils::quote_identifier(dependant.column) + " = $3" + of_type(dependant) +
              " ORDER BY o.created_at, o.id",
          walk_values(tenant, dependant, current.second));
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

std::vector<DependantEntry> dependant_entries(db::Executor& db, const std::string& tenant,
                                              const std::string& table,
                                              const std::string& record_id) {
  std::vector<DependantEntry> found;
  std::map<std::string, std::vector<Dependant>> dependants;
  std::set<std::pair<std::string, std::string>> seen{{table, record_id}};
  std::vector<std::pair<std::string, std::string>> todo{{table, record_id}};
  for (std::size_t i = 0; i < todo.size() && i < 10000; ++i) {
    const auto current = todo[i];
    auto known = dependants.find(current.first);
    if (known == dependants.end())
      known = dependants.emplace(current.first, dependants_of(db, current.first)).first;
    for (const auto& dependant : known->second) {
      const std::string key = utils::quote_identifier(key_column_of(dependant.table));
      const auto rows = db.fetch_all(
          "SELECT c." + key + " AS record_id, o.id AS entry_id, o.action FROM " +
              utils::quote_identifier(dependant.table) +
              " c LEFT JOIN sync_outbox o ON o.tenant_id = $1 AND o.table_name = $2 AND "
              "o.record_id = c." +
              key + " WHERE c.tenant_id = $1 AND c." + utils::quote_identifier(dependant.column) +
              " = $3" + of_type(dependant) + " ORDER BY c." + key,
          walk_values(tenant, dependant, current.second));
      for (const auto& r : rows) {
        std::pair<std::string, std::string> node{dependant.table, r.text("record_id")};
        if (!seen.insert(node).second) continue;
        if (!r.is_null("entry_id"))
          found.push_back({dependant.table, node.second, r.text("entry_id"), r.text("action")});
        todo.push_back(std::move(node));
      }
    }
  }
  return found;
}

bool holds_money(std::string_view table) noexcept {
  static constexpr std::string_view kMoneyTables[] = {
      "investments",
      "investment_ledger_entries",
      "investment_profit_pool_periods",
      "transactions",
      "transaction_allocations",
      "equity_transactions",
      "customer_points_ledger",
      "expenses",
      "salary_advances",
      "advance_recoveries",
      "payroll_items",
      "commission_entries",
  };
  return std::find(std::begin(kMoneyTables), std::end(kMoneyTables), table) !=
         std::end(kMoneyTables);
}

bool keeps_a_life_of_its_own(std::string_view table) {
  const auto moves = [](std::string_view t) { return holds_money(t) || t == "inventory_ledger"; };
  if (moves(table)) return true;
  // The records the money is booked on directly (an equity holder's shares,
  // a sales order's commission), worked out once from the columns the money
  // and stock rows name a record by (naming_columns): every write's capture
  // asks it. Such a record is kept live with a parent deleted by the rule
  // that judges parents without an in-use declaration; a parent that has
  // one (a place, a customer) holds it back all the same, through every
  // naming column (a sales order at a shop deleted, on the PC by its
  // capture check, at push by the server's in-use judgement).
  static const std::set<std::string, std::less<>> booked_on = [&] {
    std::set<std::string, std::less<>> out;
    for (const auto& synced : kSyncedTableList) {
      if (!moves(synced.name)) continue;
      for (const auto& c : naming_columns(synced.name))
        if (c.parent_table != synced.name) out.emplace(c.parent_table);
    }
    return out;
  }();
  return booked_on.contains(table);
}

bool deleted_holds_back(std::string_view parent_table, const std::optional<std::string>& status) {
  if (const auto* rule = domain::shared::lifecycle::archived_by_delete(parent_table))
    return !rule->kept_as_history;
  return !status || *status != "archived";
}

std::optional<DependantCreate> money_dependant(db::Executor& db, const std::string& tenant,
                                               const std::string& table,
                                               const std::string& record_id) {
  for (auto& d : dependant_creates(db, tenant, table, record_id))
    if (holds_money(d.table)) return std::move(d);
  return std::nullopt;
}

}  // namespace ferrovane::persistence::local::sync_outbox
