// The server's unique keys and parents on both stores of the stand-in,
// walked from the schema's own lists (persistence/schema/server_keys.inc):
// every partial unique index of the shared migrations takes two rows that
// differ only in its condition, and refuses a third that meets it; every
// parent the server holds deleted refuses a live child.
//
// The rows are built from the columns of the schema: every column the
// local schema requires, the first value a CHECK of the local table allows
// for a text, fresh values for the columns of the table's other unique keys.
// The parents a row names are rows of their own on the memory store (which
// refuses a row naming a parent it does not hold) and are left out on the
// PostgreSQL one, whose throw-away database keeps no foreign keys: this test
// is about keys and deletions, not about the values of references.
#include <array>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "desktop/commands/sync/sync_commands.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/trading/trading_rules.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/local/sync_outbox/dependants.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/sync_tables.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/server_keys.hpp"
#include "persistence/schema/totalled_lines.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace schema = persistence::schema;
using domain::shared::Decimal;
using domain::shared::Uuid;
using nlohmann::json;
using Check = schema::KeyConditionTerm::Test;

// The tables whose rows only the administration state writes.
const std::set<std::string> kServerOwned = {"tenants", "users", "roles", "user_roles",
                                            "role_permissions"};

// The tables a device writes (those the server keeps itself, as the stock
// figures, have no write permission).
bool pushable(std::string_view table) {
  if (kServerOwned.contains(std::string(table)) || table == "audit_logs" ||
      persistence::local::sync_outbox::is_pull_only_table(table))
    return false;
  const auto permissions = domain::foundation::sync_write_permissions();
  return std::any_of(permissions.begin(), permissions.end(),
                     [&](const auto& p) { return p.table == table; });
}

// The columns of a unique key besides the tenant.
std::vector<std::string> own_columns(const schema::ServerUniqueKey& key) {
  std::vector<std::string> out;
  std::string_view rest = key.columns;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string column(rest.substr(0, comma));
    if (column != "tenant_id") out.push_back(column);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// Rows of money, shares or stock, which live on with a deleted parent.
bool moves(std::string_view table) {
  return persistence::local::sync_outbox::holds_money(table) || table == "inventory_ledger";
}

// The code a pushed change's result was refused with ("accepted" when it
// was taken), and the message of its refusal (empty when it has none).
std::string code_of(const json& result) {
  if (result.value("status", "") == "accepted") return "accepted";
  const auto error = result.find("error");
  return error != result.end() && error->is_object() ? error->value("code", "") : std::string();
}
std::string message_of(const json& result) {
  const auto error = result.find("error");
  return error != result.end() && error->is_object() ? error->value("message", "") : std::string();
}

class StandinServerKeys : public StandinStoreHolder,
                          public StandinTest,
                          public ::testing::WithParamInterface<StandinStore> {
 protected:
  StandinServerKeys() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) {
      FV_REQUIRE_PG();
      // Rows without their parents: this database keeps no foreign keys.
      auto pg = db::open_postgres_pool(store_database_->conninfo(), {});
      pg->execute(
          "DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.conrelid::regclass AS t, c.conname "
          "FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace WHERE c.contype = "
          "'f' AND n.nspname = 'public' AND c.confrelid <> 'tenants'::regclass LOOP EXECUTE "
          "format('ALTER TABLE %s DROP CONSTRAINT %I', r.t, r.conname); END LOOP; END $$");
      pg->close();
    }
    const json ids = seed(
        {{"tenant", {{"slug", "acme"}}},
         {"users",
          {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    tenant_ = ids.at("tenantId").get<std::string>();
    const Answer signed_in = login("owner@acme.test", "pass-owner", kDevice);
    ASSERT_EQ(signed_in.status, 200) << signed_in.text;
    token_ = signed_in.body["data"]["accessToken"].get<std::string>();
    user_ = signed_in.body["data"]["user"]["id"].get<std::string>();
    local_ = open_migrated_sqlite(sqlite_options(dir_), Schema::SharedLocal);
  }
  void TearDown() override {
    if (local_) local_->close();
  }

  bool memory() const { return GetParam() == StandinStore::Memory; }

  // One change pushed alone: its result.
  json push(const std::string& table, const std::string& id, const std::string& action,
            const json& data, std::int64_t base = 0) {
    json change = {{"change_id", Uuid::new_v4().to_string()},
                   {"table", table},
                   {"id", id},
                   {"action", action},
                   {"base_version", base}};
    if (!data.is_null()) change["data"] = data;
    const Answer a = post("/v1/sync/push", {{"changes", json::array({change})}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["results"][0];
  }

  // The first value each "column IN ('a', ...)" check of the local table
  // allows (or "column = 'a' OR column = ...").
  const std::map<std::string, std::string>& literals(const std::string& table) {
    auto [it, fresh] = literals_.try_emplace(table);
    if (!fresh) return it->second;
    const auto sql =
        local_->fetch_optional("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = $1",
                               {db::Value::text(table)});
    if (!sql) return it->second;
    const std::string text = sql->text("sql");
    static const std::regex in_list(R"re("?([a-z_]+)"?\s+IN\s*\(\s*'([^']*)')re");
    static const std::regex compared(R"re(\b([a-z_]+) = '([^']*)' OR \1 = ')re");
    for (const auto* form : {&in_list, &compared}) {
      for (auto m = std::sregex_iterator(text.begin(), text.end(), *form);
           m != std::sregex_iterator(); ++m)
        it->second.try_emplace((*m)[1].str(), (*m)[2].str());
    }
    return it->second;
  }

  // A value other than `not_this` that the local table's "column IN (...)"
  // check allows.
  std::string other_allowed(const std::string& table, const std::string& column,
                            const std::string& not_this) {
    const std::string sql =
        local_
            ->fetch_one("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = $1",
                        {db::Value::text(table)})
            .text("sql");
    const std::regex list(column + R"re("?\s+IN\s*\(([^)]*)\))re");
    std::smatch m;
    if (!std::regex_search(sql, m, list)) return {};
    static const std::regex quoted("'([^']*)'");
    const std::string values = m[1].str();
    for (auto q = std::sregex_iterator(values.begin(), values.end(), quoted);
         q != std::sregex_iterator(); ++q)
      if ((*q)[1].str() != not_this) return (*q)[1].str();
    return {};
  }

  // A change making a new row.
  static json change_of(const std::string& table, const std::string& id, const json& data) {
    return json{{"change_id", Uuid::new_v4().to_string()},
                {"table", table},
                {"id", id},
                {"action", "create"},
                {"base_version", 0},
                {"data", data}};
  }

  // The columns the local table requires.
  const std::set<std::string>& required(const std::string& table) {
    auto [it, fresh] = required_.try_emplace(table);
    if (fresh) {
      for (const auto& c : local_->fetch_all("PRAGMA table_info(\"" + table + "\")"))
        if (c.i64("notnull") == 1) it->second.insert(c.text("name"));
    }
    return it->second;
  }

  // A parent a row names: the owner, or a row of its own on the memory store.
  std::string parent_of(const std::string& parent) {
    if (parent == "users") return user_;
    if (parent == "tenants") return tenant_;
    const std::string id = Uuid::new_v4().to_string();
    if (memory()) {
      const Answer a =
          post("/__standin/sync/rows",
               {{"tenantId", tenant_}, {"table", parent}, {"id", id}, {"data", json::object()}});
      EXPECT_EQ(a.status, 200) << a.text;
    }
    return id;
  }

  // The table's parent (through its foreign keys) named by `column`, if any.
  static std::optional<std::string> parent_table(const std::string& table,
                                                 const std::string& column) {
    for (const auto& key : schema::server_foreign_keys_of(table))
      if (key.column == column) return std::string(key.parent_table);
    return std::nullopt;
  }

  // A fresh value of a column (a new one on every call).
  json fresh_value(const std::string& table, const std::string& column) {
    const auto n = ++counter_;
    if (const auto parent = parent_table(table, column)) return parent_of(*parent);
    const auto* rule = schema::find_server_column(table, column);
    // Codes are upper case, slugs lower case.
    if (column.find("slug") != std::string::npos) return "u" + std::to_string(n);
    if (rule == nullptr) return "U" + std::to_string(n);
    switch (rule->kind) {
      case schema::ColumnKind::Uuid:
        return Uuid::new_v4().to_string();
      case schema::ColumnKind::Numeric:
      case schema::ColumnKind::Real:
        return std::to_string(n % 90) + "." + std::to_string(n % 9 + 1);
      case schema::ColumnKind::SmallInt:
      case schema::ColumnKind::Integer:
      case schema::ColumnKind::BigInt:
        return n;
      case schema::ColumnKind::Boolean:
        return 1;
      case schema::ColumnKind::Date:
        // An end comes after every start.
        return std::string(column == "period_end" || column == "end_date" ? "2027" : "2026") +
               "-03-" + std::string(n % 28 + 1 < 10 ? "0" : "") + std::to_string(n % 28 + 1);
      case schema::ColumnKind::Timestamp:
        return "2026-03-01T10:00:00." + std::to_string(100 + n % 900) + "Z";
      case schema::ColumnKind::Time:
        return "10:00:00";
      case schema::ColumnKind::Json:
        return json::object();
      default:
        return "U" + std::to_string(n);
    }
  }

  // A row of `table` with every required column filled, the given values
  // over them, and the columns of the table's other unique keys fresh.
  json row_of(const std::string& table, const json& given) {
    json row = json::object();
    const std::string key(desktop::sync::sync_key_column(table));
    for (const auto& column : schema::server_columns_of(table)) {
      const std::string name(column.column);
      if (name == key || name == "tenant_id" || name == "version" || name == "deleted_at") continue;
      if (!required(table).contains(name)) continue;
      if (name == "precision_scale") {
        row[name] = 2;
      } else if (const auto it = literals(table).find(name); it != literals(table).end()) {
        row[name] = it->second;
      } else if (name == "status") {
        row[name] = "active";
      } else if (name == "created_at" || name == "updated_at") {
        row[name] = "2026-03-01T10:00:00.000Z";
      } else {
        row[name] = fresh_value(table, name);
      }
    }
    for (const auto& unique : schema::server_unique_keys()) {
      if (unique.table != table) continue;
      for (const auto& column : own_columns(unique)) {
        if (column == key || given.contains(column)) continue;
        row[column] = fresh_value(table, column);
      }
      // A key the workspace holds once by a mark (its one default level)
      // has no value to make fresh: the row leaves it free, unmarked.
      if (!own_columns(unique).empty() || !unique.partial()) continue;
      if (const auto terms = schema::key_condition_terms(unique.condition))
        for (const auto& term : *terms)
          if (term.test == Check::IsTrue && !given.contains(term.column)) row[term.column] = 0;
    }
    // Columns the checks that tie columns together need.
    if (table == "production_order_items") {
      row["line_kind"] = "input";
      row["stock_quantity"] = "3.5000";
      for (const char* column : {"product_id", "unit_id"})
        if (!given.contains(column)) row[column] = fresh_value(table, column);
    }
    if (table == "report_definitions") row["export_formats"] = json{"csv", "pdf"};
    // A paid record's item pays only what the rows linked to it add up to:
    // one made with no such rows pays nothing of them.
    for (const auto& rule : domain::shared::limits::paid_once_rules())
      if (table == rule.link_table && !rule.short_refusal.empty() && row.contains(rule.paid) &&
          !given.contains(rule.paid))
        row[std::string(rule.paid)] = "0";
    // A movement out of stock is of a kind that takes stock out.
    if (table == "inventory_ledger" && !given.contains("movement_type") &&
        given.value("quantity", json()).is_string() &&
        given["quantity"].get<std::string>().starts_with("-"))
      row["movement_type"] = "adjustment_out";
    if (table == "suppliers") row["currency_code"] = "PKR";
    if (table == "product_uom_cascade_group")
      row["unit_ids"] = json{Uuid::new_v4().to_string(), Uuid::new_v4().to_string()};
    // A document's sums are what its lines make: nothing, without lines.
    if (schema::totalled_document_of(table) != nullptr)
      for (const char* column : {"subtotal", "discount_amount", "tax_amount", "shipping_amount",
                                 "total_amount", "refund_total"})
        if (schema::find_server_column(table, column) != nullptr) row[column] = "0";
    // And its lines and charges add nothing to them, unless given figures.
    if (const auto* line = schema::totalled_line_of(table);
        line != nullptr && schema::totalled_document_of(line->parent_table) != nullptr)
      for (const char* column : {"unit_price", "line_total", "amount", "tax_rate", "discount_rate"})
        if (schema::find_server_column(table, column) != nullptr) row[column] = "0";
    row["deleted_at"] = nullptr;
    for (const auto& [name, value] : given.items()) row[name] = value;
    // An advance leaves what it advanced less its recoveries: none.
    if (table == "salary_advances") {
      if (!given.contains("amount")) row["amount"] = row["outstanding_amount"];
      if (!given.contains("outstanding_amount")) row["outstanding_amount"] = row["amount"];
    }
    // A document given only its total ships it, which its lines do not make.
    if (const auto* document = schema::totalled_document_of(table);
        document != nullptr && given.contains("total_amount") && !given.contains("subtotal") &&
        !given.contains("shipping_amount") &&
        schema::find_server_column(table, "shipping_amount") != nullptr)
      row["shipping_amount"] = given["total_amount"];
    return row;
  }

  // A row's total set to `value`; a document that keeps what its lines add
  // up to ships it, which its lines (none) do not make.
  static void set_total(const std::string& table, json& row, const std::string& column,
                        const std::string& value) {
    row[column] = value;
    if (schema::totalled_document_of(table) != nullptr && column == "total_amount" &&
        schema::find_server_column(table, "shipping_amount") != nullptr)
      row["shipping_amount"] = value;
  }

  // A document's row holding the sums its lines make, each line of no
  // discount or tax (as row_of makes them).
  static json summed(const std::string& table, json row, const std::vector<json>& lines) {
    const auto* document = schema::totalled_document_of(table);
    if (document == nullptr) return row;
    const auto figure = [](const json& data, const char* column) {
      const auto value = data.contains(column) ? Decimal::from_json(data.at(column))
                                               : Decimal::from_json(json("0"));
      return value ? value.value() : Decimal();
    };
    Decimal sum;
    for (const auto& line : lines)
      sum += document->sums == schema::DocumentSums::LineTotals
                 ? figure(line, "line_total")
                 : figure(line, "stock_quantity") * figure(line, "unit_price");
    if (document->sums == schema::DocumentSums::LineTotals) {
      row["refund_total"] = Decimal::to_text(sum);
      return row;
    }
    row["subtotal"] = Decimal::to_text(sum);
    row["total_amount"] = Decimal::to_text(sum + figure(row, "shipping_amount"));
    return row;
  }

  // `row` of a line of `table` holding the line_total its own quantity,
  // price and rates make, where its table's line_total is made so.
  static json with_its_line_total(const std::string& table, json row) {
    const auto* line = schema::totalled_line_of(table);
    if (line == nullptr || !schema::figure_made_of_its_own(*line) || !row.is_object()) return row;
    const auto figure = [&](const char* column) {
      const auto value =
          row.contains(column) ? Decimal::from_json(row.at(column)) : Decimal::from_json(json("0"));
      return value ? value.value() : Decimal();
    };
    row[std::string(line->figure)] = Decimal::to_text(
        domain::trading::line_figures(figure("stock_quantity"), figure("unit_price"),
                                      figure("tax_rate"), figure("discount_rate"))
            .line_total);
    return row;
  }

  static constexpr const char* kDevice = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1";
  TempDir dir_;
  std::shared_ptr<db::Pool> local_;
  std::string tenant_;
  std::string token_;
  std::string user_;
  std::int64_t counter_ = 0;
  std::map<std::string, std::map<std::string, std::string>> literals_;
  std::map<std::string, std::set<std::string>> required_;
};

// A term's value in a row that meets it, and in one that does not.
json meeting(const schema::KeyConditionTerm& term, bool met) {
  switch (term.test) {
    case Check::IsNull:
      return met ? json() : json("2026-03-02T10:00:00.000Z");
    case Check::IsNotNull:
      return met ? json("kept") : json();
    case Check::IsTrue:
      return met ? 1 : 0;
    case Check::IsFalse:
      return met ? 0 : 1;
    case Check::EqualsText:
      return met ? json(term.text) : json(term.text + "-other");
  }
  return nullptr;
}

// For each term of each partial unique index: a row that meets the
// condition, a second that differs from it only in that term (the same key:
// both are taken), and a third that meets it with the first one's key
// (refused, naming the clash).
TEST_P(StandinServerKeys, EveryPartialUniqueIndexCountsTheRowsItsConditionCounts) {
  std::size_t walked = 0;
  for (const auto& unique : schema::server_unique_keys()) {
    if (!unique.partial() || !pushable(unique.table)) continue;
    const std::string table(unique.table);
    const auto terms = schema::key_condition_terms(unique.condition);
    ASSERT_TRUE(terms) << table << ": " << unique.condition;
    for (std::size_t flipped = 0; flipped < terms->size(); ++flipped) {
      SCOPED_TRACE(table + " (" + std::string(unique.columns) + ") WHERE " +
                   std::string(unique.condition) + ", not " + terms->at(flipped).column);
      json key = json::object();
      for (const auto& column : own_columns(unique)) key[column] = fresh_value(table, column);
      json met = key;
      for (const auto& term : *terms) {
        // A key column the condition wants present keeps its key value.
        if (term.test == Check::IsNotNull && met.contains(term.column)) continue;
        met[term.column] = meeting(term, true);
      }
      json unmet = met;
      unmet[terms->at(flipped).column] = meeting(terms->at(flipped), false);

      const std::string first = Uuid::new_v4().to_string();
      const json one = push(table, first, "create", row_of(table, met));
      ASSERT_EQ(one["status"], "accepted") << one.dump();
      const json two = push(table, Uuid::new_v4().to_string(), "create", row_of(table, unmet));
      EXPECT_EQ(two["status"], "accepted") << two.dump();
      const json third = row_of(table, met);
      const json three = push(table, Uuid::new_v4().to_string(), "create", third);
      EXPECT_EQ(three["status"], "error") << three.dump();
      const std::string code = three["error"].value("code", "");
      EXPECT_TRUE(code == "SYNC_DUPLICATE_KEY" || code == "SYNC_DUPLICATE_NUMBER") << three.dump();
      // Either store words the clash alike: in the key's own words where it
      // declares them, else by the values of it the row holds.
      if (code == "SYNC_DUPLICATE_KEY") {
        std::string what;
        for (const auto& column : own_columns(unique))
          what += (what.empty() ? "" : ", ") + column + " " + third.at(column).dump();
        const auto* words =
            schema::server_key_words_of(unique.table, unique.columns, unique.condition);
        EXPECT_EQ(three["error"].value("message", ""),
                  words != nullptr ? std::string(words->words)
                                   : "Another " + table + " record already holds " +
                                         (what.empty() ? "the workspace's one record" : what) +
                                         " on the server");
      }
      // A key of the workspace's one record (no column of its own) has no
      // fresh value for the next term: the first row gives its place up.
      if (own_columns(unique).empty()) {
        EXPECT_EQ(push(table, first, "delete", nullptr,
                       one["server_version"].get<std::int64_t>())["status"],
                  "accepted");
      }
      ++walked;
    }
  }
  EXPECT_GT(walked, 30U);
}

// A row clashing with two keys (a level made the default under another's
// slug) is told of the first of them in the server's key order, the same on
// either store, whichever index PostgreSQL meets first.
TEST_P(StandinServerKeys, ARowClashingWithTwoKeysIsToldTheSameOnEitherStore) {
  const json level = row_of("price_levels", {{"slug", "retail"}, {"is_default", 1}});
  ASSERT_EQ(push("price_levels", Uuid::new_v4().to_string(), "create", level)["status"],
            "accepted");
  const json twice = push("price_levels", Uuid::new_v4().to_string(), "create",
                          row_of("price_levels", {{"slug", "retail"}, {"is_default", 1}}));
  EXPECT_EQ(twice["error"].value("code", ""), "SYNC_DUPLICATE_KEY") << twice.dump();
  EXPECT_EQ(twice["error"].value("message", ""),
            "Another device made another price level the default first: the workspace keeps one "
            "default price level.");
  const json slug = push("price_levels", Uuid::new_v4().to_string(), "create",
                         row_of("price_levels", {{"slug", "retail"}, {"is_default", 0}}));
  EXPECT_EQ(slug["error"].value("message", ""),
            "Another price_levels record already holds slug \"retail\" on the server");
}

// The case of the product's second unit: the box of 6 beside the piece.
TEST_P(StandinServerKeys, AProductsSecondUnitIsTakenBesideItsStockUnit) {
  const std::string product = parent_of("product_uom_profile");
  const auto edge = [&](const std::string& unit, int is_stock, const std::string& factor) {
    return row_of("product_uom_edge", {{"product_id", product},
                                       {"unit_id", unit},
                                       {"to_stock_factor", factor},
                                       {"is_stock", is_stock},
                                       {"is_sales", 1}});
  };
  const json piece = push("product_uom_edge", Uuid::new_v4().to_string(), "create",
                          edge(parent_of("unit_catalog"), 1, "1"));
  ASSERT_EQ(piece["status"], "accepted") << piece.dump();
  const json box = push("product_uom_edge", Uuid::new_v4().to_string(), "create",
                        edge(parent_of("unit_catalog"), 0, "6"));
  EXPECT_EQ(box["status"], "accepted") << box.dump();
  const json second_stock = push("product_uom_edge", Uuid::new_v4().to_string(), "create",
                                 edge(parent_of("unit_catalog"), 1, "12"));
  EXPECT_EQ(second_stock["error"].value("code", ""), "SYNC_DUPLICATE_KEY") << second_stock.dump();
}

// Every parent and child of the schema: once the server holds the parent
// deleted, a live row of the child naming it is refused, saying so; the
// child sent deleted is taken. Rows of money, shares and stock movements
// are kept with their deleted parent (below), and so are the rows of a
// record whose delete archives it as history (a product). A record kept
// from its delete only while in use, deleted under a live row that names
// it, leaves that row its changes.
TEST_P(StandinServerKeys, ALiveRowOfAParentTheServerHoldsDeletedIsRefused) {
  std::size_t walked = 0;
  std::set<std::string> kept;
  // A record kept from its delete only while in use, deleted while a row it
  // does not count names it (a place an employee works at, whatever the
  // row keeps of its own): that row goes on naming it and takes its
  // changes; a row moved to name it is refused as a new one is.
  const auto kept_naming = [&](const std::string& child, const std::string& parent,
                               const std::string& column) {
    SCOPED_TRACE(child + "." + column + " -> " + parent + " (named before its delete)");
    const std::string kept_parent = Uuid::new_v4().to_string();
    const json kept_made = push(parent, kept_parent, "create", row_of(parent, json::object()));
    ASSERT_EQ(kept_made["status"], "accepted") << kept_made.dump();
    const std::string kept_id = Uuid::new_v4().to_string();
    const json kept_row = row_of(child, {{column, kept_parent}});
    const json kept_child = push(child, kept_id, "create", kept_row);
    ASSERT_EQ(kept_child["status"], "accepted") << kept_child.dump();
    const std::string moved_id = Uuid::new_v4().to_string();
    const json moved_child = push(child, moved_id, "create", row_of(child, json::object()));
    ASSERT_EQ(moved_child["status"], "accepted") << moved_child.dump();
    // Where the row counts for the record, the record stays (the in-use walk).
    if (push(parent, kept_parent, "delete", nullptr,
             kept_made["server_version"].get<std::int64_t>())["status"] != "accepted")
      return;
    const json changed =
        push(child, kept_id, "update", kept_row, kept_child["server_version"].get<std::int64_t>());
    EXPECT_EQ(changed["status"], "accepted") << changed.dump();
    const json moved = push(child, moved_id, "update", row_of(child, {{column, kept_parent}}),
                            moved_child["server_version"].get<std::int64_t>());
    EXPECT_EQ(moved["error"].value("code", ""), "SYNC_PARENT_DELETED") << moved.dump();
    kept.insert(child + "." + column);
  };
  for (const auto& key : schema::server_foreign_keys()) {
    const std::string child(key.table);
    const std::string parent(key.parent_table);
    // Money, shares and stock movements (and the records they are booked
    // on) are kept with a deleted parent.
    const bool own_life = std::any_of(schema::server_foreign_keys().begin(),
                                      schema::server_foreign_keys().end(), [&](const auto& below) {
                                        return below.parent_table == child &&
                                               below.table != child && moves(below.table);
                                      });
    // A record whose life never deletes it (a stock take) is never held
    // deleted beside a live row naming it.
    const auto* life = domain::shared::lifecycle::lifecycle_of(parent);
    const bool never_deleted =
        life != nullptr && std::none_of(life->moves.begin(), life->moves.end(), [](const auto& m) {
          return m.to == domain::shared::lifecycle::kDeleted;
        });
    if (key.column != "tenant_id" && pushable(child) && pushable(parent) && life == nullptr &&
        domain::shared::lifecycle::in_use_of(parent) != nullptr &&
        key.parent_column == desktop::sync::sync_key_column(parent))
      kept_naming(child, parent, std::string(key.column));
    if (key.column == "tenant_id" || !pushable(child) || !pushable(parent) || moves(child) ||
        own_life || never_deleted)
      continue;
    SCOPED_TRACE(child + "." + std::string(key.column) + " -> " + parent);
    const std::string parent_id = Uuid::new_v4().to_string();
    json parent_row = row_of(parent, json::object());
    // A line its kept figure holds from its removal (an order line shipped
    // in part) is deleted having taken nothing.
    for (const auto& rule : domain::shared::limits::within_rules())
      if (rule.line_table == parent && !rule.removed_refusal.empty())
        parent_row[std::string(rule.line_kept)] = "0";
    if (life != nullptr && !domain::shared::lifecycle::allows(
                               *life, parent_row.value(std::string(life->column), std::string()),
                               domain::shared::lifecycle::kDeleted)) {
      // A record whose life may not end in a delete where it starts (a
      // return is never deleted) reaches the server deleted.
      json deleted = parent_row;
      deleted["deleted_at"] = "2026-03-02T10:00:00.000Z";
      const json made = push(parent, parent_id, "create", deleted);
      ASSERT_EQ(made["status"], "accepted") << made.dump();
    } else {
      const json made = push(parent, parent_id, "create", parent_row);
      ASSERT_EQ(made["status"], "accepted") << made.dump();
      const json gone =
          push(parent, parent_id, "delete", nullptr, made["server_version"].get<std::int64_t>());
      ASSERT_EQ(gone["status"], "accepted") << gone.dump();
    }
    const std::string named =
        key.parent_column == desktop::sync::sync_key_column(parent)
            ? parent_id
            : parent_row.at(std::string(key.parent_column)).get<std::string>();
    const std::string child_id = Uuid::new_v4().to_string();
    const json refused =
        push(child, child_id, "create", row_of(child, {{std::string(key.column), named}}));
    // A record its delete archives as history (a product, deleted without
    // its row as a PC's archive sends it) goes on taking the rows naming it.
    const auto* archived = domain::shared::lifecycle::archived_by_delete(parent);
    if (archived != nullptr && archived->kept_as_history) {
      EXPECT_EQ(refused["status"], "accepted") << refused.dump();
      ++walked;
      continue;
    }
    EXPECT_EQ(refused["status"], "error") << refused.dump();
    EXPECT_EQ(refused["error"].value("code", ""), "SYNC_PARENT_DELETED") << refused.dump();
    // Sent again as a deleted row, it is taken: nothing of it is live.
    json deleted_child = row_of(child, {{std::string(key.column), named}});
    deleted_child["deleted_at"] = "2026-03-02T10:00:00.000Z";
    const json taken = push(child, child_id, "create", deleted_child);
    EXPECT_EQ(taken["status"], "accepted") << taken.dump();
    ++walked;
  }
  EXPECT_GT(walked, 60U);
  EXPECT_TRUE(kept.contains("employees.location_id"));
}

// A row refused for a parent the server holds deleted takes with it what
// its step wrote that names it, whichever judgement refuses it: walked over
// every record of a declared life (read from the lives) and every row of
// such a record through the server's keys (read from the schema) that the
// server refuses for a deleted parent (the row's first naming column whose
// parent the server holds deleted, sync_outbox::naming_columns), each
// pushed in one push with the record in a state that moves its goods, the
// rows its declared goods are (a stock movement naming it by reference) and
// money booked for it (a transaction naming it by reference). The row is
// refused SYNC_PARENT_DELETED and nothing else of the push is taken: one
// device writes none of them without it, and taken, the server would keep
// goods or money for a record no holder holds once the row is given up.
TEST_P(StandinServerKeys, ARowRefusedForADeletedParentTakesTheGoodsAndMoneyOfItsStep) {
  namespace lifecycle = domain::shared::lifecycle;
  namespace so = persistence::local::sync_outbox;
  std::set<std::string> walked;
  // A record of `parent` the server holds deleted, whose live children it
  // holds back: its id, or none.
  const auto deleted_parent = [&](const std::string& parent) -> std::optional<std::string> {
    const auto* archived = lifecycle::archived_by_delete(parent);
    if (!pushable(parent) || (archived != nullptr && archived->kept_as_history))
      return std::nullopt;
    const std::string id = Uuid::new_v4().to_string();
    json row = row_of(parent, json::object());
    const auto* life = lifecycle::lifecycle_of(parent);
    if (life != nullptr &&
        !lifecycle::allows(*life, row.value(std::string(life->column), std::string()),
                           lifecycle::kDeleted)) {
      row["deleted_at"] = "2026-03-02T10:00:00.000Z";
      if (push(parent, id, "create", row)["status"] != "accepted") return std::nullopt;
    } else {
      const json made = push(parent, id, "create", row);
      if (made["status"] != "accepted" ||
          push(parent, id, "delete", nullptr,
               made["server_version"].get<std::int64_t>())["status"] != "accepted")
        return std::nullopt;
    }
    // A deleted row naming parents the server does not hold is kept as
    // nothing (gone with its parent): no parent to walk.
    const auto held = server_rows_of(get("/__standin/sync/rows").body, parent, {});
    const auto it = held.find(id);
    if (it == held.end() || it->second["deleted"] != true) return std::nullopt;
    return id;
  };
  for (const auto* life : lifecycle::lifecycles()) {
    const std::string table(life->table);
    if (!pushable(table)) continue;
    const auto open_state = std::find_if(life->states.begin(), life->states.end(), [&](auto state) {
      return state != lifecycle::kDeleted && !lifecycle::moves_no_goods(*life, state);
    });
    if (open_state == life->states.end()) continue;
    // The rows refused for a deleted parent: the record's own, and each row
    // of it through the server's keys that keeps no life of its own.
    std::vector<std::pair<std::string, std::string>> refusable{{table, ""}};
    for (const auto& key : schema::server_foreign_keys())
      if (key.parent_table == table && key.table != table && pushable(key.table) &&
          !moves(key.table) && !so::keeps_a_life_of_its_own(key.table))
        refusable.emplace_back(std::string(key.table), std::string(key.column));
    for (const auto& [child, of_record] : refusable) {
      if (so::keeps_a_life_of_its_own(child)) continue;
      // Its first naming column whose parent the server holds deleted.
      std::optional<std::pair<std::string, std::string>> named;
      for (const auto& column : so::naming_columns(child)) {
        const std::string parent(column.parent_table);
        if (column.column == "tenant_id" || parent == table || parent == child ||
            parent == "users" || column.parent_column != desktop::sync::sync_key_column(parent) ||
            column.column == of_record)
          continue;
        if (const auto id = deleted_parent(parent)) {
          named.emplace(std::string(column.column), *id);
          break;
        }
      }
      if (!named) continue;
      SCOPED_TRACE(child + "." + named->first + " (of " + table + ")");
      const std::string record = Uuid::new_v4().to_string();
      json record_row = row_of(table, {{std::string(life->column), std::string(*open_state)}});
      std::string refused_id = record;
      json changes = json::array();
      if (of_record.empty()) {
        record_row[named->first] = named->second;
        changes.push_back(change_of(table, record, record_row));
      } else {
        changes.push_back(change_of(table, record, record_row));
        refused_id = Uuid::new_v4().to_string();
        changes.push_back(
            change_of(child, refused_id,
                      row_of(child, {{of_record, record}, {named->first, named->second}})));
      }
      for (const auto& goods : life->goods) {
        if (!goods.through.empty()) continue;
        json moved = row_of(std::string(goods.table), {{std::string(goods.column), record}});
        if (!goods.kind_column.empty()) moved[std::string(goods.kind_column)] = goods.kind;
        changes.push_back(change_of(std::string(goods.table), Uuid::new_v4().to_string(), moved));
      }
      changes.push_back(change_of("transactions", Uuid::new_v4().to_string(),
                                  row_of("transactions", {{"reference_id", record}})));
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      ASSERT_EQ(a.status, 200) << a.text;
      const json& results = a.body["data"]["results"];
      ASSERT_EQ(results.size(), changes.size());
      for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::string what = changes[i]["table"].get<std::string>();
        SCOPED_TRACE(what);
        EXPECT_EQ(results[i].value("status", ""), "error") << results[i].dump();
        if (changes[i]["id"] == refused_id) {
          EXPECT_EQ(results[i]["error"].is_object() ? results[i]["error"].value("code", "") : "",
                    "SYNC_PARENT_DELETED")
              << results[i].dump();
        }
      }
      walked.insert(child);
    }
  }
  EXPECT_TRUE(walked.contains("damage_case_items")) << ::testing::PrintToString(walked);
  EXPECT_GT(walked.size(), 10U) << ::testing::PrintToString(walked);
}

// A row naming a record by its type (an allocation the document it settles,
// a transaction the document its reference names, a stock movement the
// document it moves the goods of: sync_outbox::typed_references), walked
// over every such reference: another device deletes the record, and this
// one, not pulled, moves it on and writes the row in the same step. The
// server refuses the move and the row with it and holds no live row naming
// the deleted record, as one device, which refuses the move of a record it
// holds deleted, writes neither. An allocation sent on its own is refused
// all the same; money whose reference a person gave (a transaction's
// reference, which the transaction's command takes as the user's text and
// a record's delete takes nothing of) is taken as on one device, unless the
// record's life makes such money only with its own move. A record whose
// life never deletes it (a return, a delivery, a stock take: cancelled
// instead, their money and goods judged by the life's paid-back, held-back
// and goods rules) is listed with that reason. The other order, money first
// and the delete after: an order's delete under its posted payments is the
// paid-back walk's (AMoveTheRecordsPaymentsForbidIsRefused); an expense, a
// payroll run and an investment take money only once moved on from the
// draft they are deleted from, and a delete made on the draft's copy is
// refused by their life as stale.
TEST_P(StandinServerKeys, ARowNamingADeletedRecordByItsTypeIsRefusedWithItsMove) {
  namespace lifecycle = domain::shared::lifecycle;
  namespace so = persistence::local::sync_outbox;
  std::set<std::string> walked;
  std::set<std::string> never_deleted;
  for (const auto& ref : so::typed_references()) {
    const std::string table(ref.table);
    const std::string parent(ref.parent_table);
    const std::string type(ref.type);
    if (!pushable(table) || !pushable(parent)) continue;
    SCOPED_TRACE(table + "." + std::string(ref.type_column) + " = " + type + " -> " + parent);
    // A state the record is deleted from and a move on from there.
    const auto* life = lifecycle::lifecycle_of(parent);
    std::optional<std::pair<std::string, std::string>> move;
    // An advance keeps no declared life and is never deleted: it is
    // cancelled, and its money is given with its create, not a move.
    if (parent == "salary_advances") {
      never_deleted.insert(parent);
      continue;
    }
    if (life != nullptr) {
      for (const auto& m : life->moves)
        if (m.to != lifecycle::kDeleted && lifecycle::allows(*life, m.from, lifecycle::kDeleted)) {
          move.emplace(std::string(m.from), std::string(m.to));
          break;
        }
      if (!move) {
        never_deleted.insert(parent);
        continue;
      }
    }
    // The record, made and deleted on the server by another device: its
    // row as this device holds it, and the version it read.
    const auto deleted_apart = [&](const std::string& id) {
      json row = row_of(parent, json::object());
      if (move) row[std::string(life->column)] = move->first;
      const json made = push(parent, id, "create", row);
      EXPECT_EQ(made["status"], "accepted") << made.dump();
      const auto version = made["server_version"].get<std::int64_t>();
      const json gone = push(parent, id, "delete", nullptr, version);
      EXPECT_EQ(gone["status"], "accepted") << gone.dump();
      return std::pair{row, version};
    };
    // The row naming it; an allocation hangs under money the server holds.
    const auto naming = [&](const std::string& id) {
      json row =
          row_of(table, {{std::string(ref.type_column), type}, {std::string(ref.id_column), id}});
      if (table == "transaction_allocations") {
        const std::string money = Uuid::new_v4().to_string();
        const json paid = push("transactions", money, "create", row_of("transactions", {}));
        EXPECT_EQ(paid["status"], "accepted") << paid.dump();
        row["transaction_id"] = money;
      }
      return row;
    };
    // Nothing live on the server names the record by this type.
    const auto named_live = [&](const std::string& id) {
      std::size_t n = 0;
      for (const auto& [row_id, row] :
           server_rows_of(get("/__standin/sync/rows").body, table,
                          {std::string(ref.type_column), std::string(ref.id_column)}))
        if (row["deleted"] != true && row[std::string(ref.type_column)] == type &&
            row[std::string(ref.id_column)] == id)
          ++n;
      return n;
    };
    const std::string record = Uuid::new_v4().to_string();
    auto [row, version] = deleted_apart(record);
    if (move) row[std::string(life->column)] = move->second;
    const std::string step = Uuid::new_v4().to_string();
    json moved = change_of(parent, record, row);
    moved["action"] = "update";
    moved["base_version"] = version;
    moved["step"] = step;
    json named = change_of(table, Uuid::new_v4().to_string(), naming(record));
    named["step"] = step;
    const Answer a =
        post("/v1/sync/push", {{"changes", json::array({moved, named})}}, bearer(token_));
    ASSERT_EQ(a.status, 200) << a.text;
    const json& results = a.body["data"]["results"];
    ASSERT_EQ(results.size(), 2U) << a.text;
    // A record of no declared life (an order's charge) is edited, not
    // moved: the edit is refused all the same, as a deleted record is not
    // brought back, and the row with it.
    const auto held = server_rows_of(get("/__standin/sync/rows").body, parent, {});
    ASSERT_TRUE(held.contains(record));
    EXPECT_EQ(held.at(record)["deleted"], true);
    EXPECT_EQ(results[0].value("status", ""), "error") << results[0].dump();
    EXPECT_EQ(results[1].value("status", ""), "error") << results[1].dump();
    EXPECT_EQ(named_live(record), 0U);

    // The row sent on its own.
    const std::string alone = Uuid::new_v4().to_string();
    (void)deleted_apart(alone);
    const json sent = push(table, Uuid::new_v4().to_string(), "create", naming(alone));
    const auto* reference = domain::finance::transaction::document_reference(type);
    const bool made_by_its_move =
        life != nullptr &&
        std::any_of(life->made_into.begin(), life->made_into.end(), [&](const auto& made) {
          return made.table == table && made.kind == type && !made.derived_only;
        });
    if (table == "transactions" && reference != nullptr && !made_by_its_move) {
      EXPECT_EQ(code_of(sent), "accepted") << sent.dump();
    } else if (table == "transaction_allocations") {
      EXPECT_EQ(code_of(sent), "SYNC_ALLOCATION_INVALID") << sent.dump();
      EXPECT_EQ(named_live(alone), 0U);
    }
    walked.insert(table + "." + type);
  }
  // Every document an allocation settles, and the money and goods of a
  // record one device deletes.
  for (const char* settled :
       {"transaction_allocations.sales_order", "transaction_allocations.expense",
        "transaction_allocations.payroll", "transaction_allocations.investment",
        "transactions.expense", "inventory_ledger.production_order"})
    EXPECT_TRUE(walked.contains(settled)) << settled << " " << ::testing::PrintToString(walked);
  for (const char* cancelled : {"purchase_orders", "sales_returns", "deliveries", "stock_takes"})
    EXPECT_TRUE(never_deleted.contains(cancelled))
        << cancelled << " " << ::testing::PrintToString(never_deleted);
}

// Every synchronised table a device writes, walked from the PC's list of
// them: a row made and synced, deleted by one device, and then edited by
// another on the copy it read before the delete, and again over the
// server's deleted copy (a user keeping his edit). A deletion is a move of
// every record's life, declared or not: both edits are refused
// SYNC_STATE_CONFLICT, "deleted: another device deleted it first", and the
// server still holds the row deleted, as one device writes nothing to a
// record it deleted. A record kept under a key of what it is for, which one
// device's own write brings back under the same identity
// (lifecycle::kBroughtBackByKey: an employee's day of attendance marked
// again), takes the edit over the server's copy, and a record whose life
// never deletes it (a return: cancelled instead) is listed with that reason.
TEST_P(StandinServerKeys, AnEditOfARowTheServerHoldsDeletedDoesNotBringItBack) {
  namespace lifecycle = domain::shared::lifecycle;
  std::set<std::string> refused;
  std::set<std::string> brought_back;
  std::set<std::string> never_deleted;
  for (const auto& rule : persistence::local::sync_outbox::kSyncTableRules) {
    const std::string table(rule.name);
    if (!pushable(table)) continue;
    SCOPED_TRACE(table);
    const auto* life = lifecycle::lifecycle_of(table);
    json row = row_of(table, json::object());
    if (life != nullptr) {
      const auto from = std::find_if(life->moves.begin(), life->moves.end(),
                                     [](const auto& m) { return m.to == lifecycle::kDeleted; });
      if (from == life->moves.end()) {
        never_deleted.insert(table);
        continue;
      }
      row[std::string(life->column)] = std::string(from->from);
    }
    // A line its kept figure holds from its removal (an order line shipped
    // in part) is deleted having taken nothing.
    for (const auto& within : domain::shared::limits::within_rules())
      if (within.line_table == table && !within.removed_refusal.empty())
        row[std::string(within.line_kept)] = "0";
    // An allocation settles a live order of 100 from its customer's receipt.
    if (table == "transaction_allocations") {
      const std::string customer = parent_of("customers");
      const std::string order = Uuid::new_v4().to_string();
      ASSERT_EQ(push("sales_orders", order, "create",
                     row_of("sales_orders", {{"customer_id", customer},
                                             {"status", "confirmed"},
                                             {"total_amount", "100"}}))["status"],
                "accepted");
      const std::string receipt = Uuid::new_v4().to_string();
      ASSERT_EQ(push("transactions", receipt, "create",
                     row_of("transactions", {{"tx_type", "in"},
                                             {"party_type", "customer"},
                                             {"party_id", customer},
                                             {"status", "draft"},
                                             {"amount", "100"}}))["status"],
                "accepted");
      row = row_of(table, {{"transaction_id", receipt},
                           {"applies_to_type", "sales_order"},
                           {"applies_to_id", order},
                           {"amount", "10"}});
    }
    const std::string id = Uuid::new_v4().to_string();
    const json made = push(table, id, "create", row);
    ASSERT_EQ(made["status"], "accepted") << made.dump();
    const auto read = made["server_version"].get<std::int64_t>();
    const json gone = push(table, id, "delete", nullptr, read);
    ASSERT_EQ(gone["status"], "accepted") << gone.dump();
    const auto deleted = gone["server_version"].get<std::int64_t>();
    json edited = row;
    if (edited.contains("notes")) edited["notes"] = "Changed apart";
    const json on_older = push(table, id, "update", edited, read);
    const json over_server = push(table, id, "update", edited, deleted);
    const auto held = server_rows_of(get("/__standin/sync/rows").body, table, {});
    ASSERT_TRUE(held.contains(id));
    if (lifecycle::brought_back_by_key(table) != nullptr) {
      // The edit is taken, on the older copy (the same device building on
      // the base its delete was built on) or over the server's.
      EXPECT_EQ(held.at(id)["deleted"], false) << on_older.dump() << over_server.dump();
      brought_back.insert(table);
      continue;
    }
    for (const json* answer : {&on_older, &over_server}) {
      EXPECT_EQ(code_of(*answer), "SYNC_STATE_CONFLICT") << answer->dump();
      EXPECT_NE(message_of(*answer).find(" deleted: another device deleted it first, and a "
                                         "deleted "),
                std::string::npos)
          << answer->dump();
    }
    EXPECT_EQ(held.at(id)["deleted"], true);
    refused.insert(table);
  }
  EXPECT_EQ(brought_back, (std::set<std::string>{"employee_attendance", "employee_evaluations",
                                                 "employee_evaluation_marks"}));
  for (const char* table : {"sales_order_charges", "salary_advances", "customers", "drivers",
                            "transaction_allocations", "sales_orders", "products"})
    EXPECT_TRUE(refused.contains(table)) << table << " " << ::testing::PrintToString(refused);
  for (const char* cancelled : {"sales_returns", "deliveries", "stock_takes"})
    EXPECT_TRUE(never_deleted.contains(cancelled))
        << cancelled << " " << ::testing::PrintToString(never_deleted);
}

// An archived record is kept as history: its prices and units may go on
// naming it; and a row of money or a stock movement is kept with a parent
// deleted for good, where one device keeps it so: a draft investment, which
// keeps its investor from nothing, goes on naming him once he is deleted.
TEST_P(StandinServerKeys, AnArchivedParentKeepsTakingItsChildren) {
  const std::string product = Uuid::new_v4().to_string();
  json archived = row_of("products", {{"status", "archived"}});
  const json made = push("products", product, "create", archived);
  ASSERT_EQ(made["status"], "accepted") << made.dump();
  archived["deleted_at"] = "2026-03-02T10:00:00.000Z";
  const json gone =
      push("products", product, "update", archived, made["server_version"].get<std::int64_t>());
  ASSERT_EQ(gone["status"], "accepted") << gone.dump();
  const json price = push("product_prices", Uuid::new_v4().to_string(), "create",
                          row_of("product_prices", {{"product_id", product}}));
  EXPECT_EQ(price["status"], "accepted") << price.dump();

  // A record made and then deleted on the server.
  const auto deleted = [&](const std::string& table) {
    const std::string id = Uuid::new_v4().to_string();
    const json made_row = push(table, id, "create", row_of(table, json::object()));
    EXPECT_EQ(made_row["status"], "accepted") << made_row.dump();
    EXPECT_EQ(push(table, id, "delete", nullptr,
                   made_row["server_version"].get<std::int64_t>())["status"],
              "accepted");
    return id;
  };
  const std::string investor = Uuid::new_v4().to_string();
  const json investor_made =
      push("investors", investor, "create", row_of("investors", json::object()));
  ASSERT_EQ(investor_made["status"], "accepted") << investor_made.dump();
  const std::string draft_id = Uuid::new_v4().to_string();
  json draft = row_of("investments", {{"investor_id", investor}, {"status", "draft"}});
  const json draft_made = push("investments", draft_id, "create", draft);
  ASSERT_EQ(draft_made["status"], "accepted") << draft_made.dump();
  ASSERT_EQ(push("investors", investor, "delete", nullptr,
                 investor_made["server_version"].get<std::int64_t>())["status"],
            "accepted");
  draft["notes"] = "Second tranche";
  const json investment = push("investments", draft_id, "update", draft,
                               draft_made["server_version"].get<std::int64_t>());
  EXPECT_EQ(investment["status"], "accepted") << investment.dump();
  const json stock = push("inventory_ledger", Uuid::new_v4().to_string(), "create",
                          row_of("inventory_ledger", {{"product_id", deleted("products")}}));
  EXPECT_EQ(stock["status"], "accepted") << stock.dump();
}

// Points used apart on two devices: the server takes the entries while the
// customer's balance stays at zero or above, and refuses the one that would
// take it below, with the figure; an entry that raises the balance is always
// taken.
TEST_P(StandinServerKeys, APointsEntryThatTakesTheBalanceBelowZeroIsRefused) {
  const std::string customer = parent_of("customers");
  const auto entry = [&](const std::string& type, const std::string& points) {
    return row_of("customer_points_ledger",
                  {{"customer_id", customer}, {"entry_type", type}, {"points", points}});
  };
  const auto send = [&](const std::string& type, const std::string& points) {
    return push("customer_points_ledger", Uuid::new_v4().to_string(), "create",
                entry(type, points));
  };
  ASSERT_EQ(send("earn", "150")["status"], "accepted");
  // One device's expiry of the 150 arrives first ...
  ASSERT_EQ(send("expire", "-150.0000")["status"], "accepted");
  // ... then the other device's redemption made apart from it.
  const json redeemed = send("redeem", "-80");
  EXPECT_EQ(redeemed["status"], "error") << redeemed.dump();
  EXPECT_EQ(redeemed["error"].value("code", ""), "SYNC_BALANCE_CONFLICT") << redeemed.dump();
  EXPECT_NE(redeemed["error"].value("message", "").find("-80"), std::string::npos)
      << redeemed.dump();
  EXPECT_EQ(send("earn", "50")["status"], "accepted");
  EXPECT_EQ(send("redeem", "-30")["status"], "accepted");
  EXPECT_EQ(send("redeem", "-20.0001")["error"].value("code", ""), "SYNC_BALANCE_CONFLICT");
  // An adjustment below zero is the user's own, as on one device.
  EXPECT_EQ(send("adjust", "-100")["status"], "accepted");
}

// A device gives back what another's expiry took of its own redemption's
// points in the redemption's step: the server counts the step's returns
// first and takes the step's points entries together, or refuses them all
// naming the step where a redemption still takes the balance below zero,
// whichever comes first in the push.
TEST_P(StandinServerKeys, AReturnOfAnExpiryGoesOrIsRefusedWithTheRedemptionOfItsStep) {
  const std::string customer = parent_of("customers");
  const auto entry = [&](const std::string& type, const std::string& points,
                         const std::string& expiry = "") {
    json row = row_of("customer_points_ledger",
                      {{"customer_id", customer}, {"entry_type", type}, {"points", points}});
    if (!expiry.empty()) {
      row["reference_type"] = "loyalty_expiry";
      row["reference_id"] = expiry;
    }
    return row;
  };
  ASSERT_EQ(push("customer_points_ledger", Uuid::new_v4().to_string(), "create",
                 entry("earn", "100"))["status"],
            "accepted");
  const std::string expiry = Uuid::new_v4().to_string();
  ASSERT_EQ(push("customer_points_ledger", expiry, "create", entry("expire", "-100"))["status"],
            "accepted");
  // One push of one step's rows; the results.
  const auto push_step = [&](const std::string& step, const std::vector<json>& rows) {
    json changes = json::array();
    for (const auto& row : rows)
      changes.push_back({{"change_id", Uuid::new_v4().to_string()},
                         {"table", "customer_points_ledger"},
                         {"id", Uuid::new_v4().to_string()},
                         {"action", "create"},
                         {"base_version", 0},
                         {"data", row},
                         {"step", step}});
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["results"];
  };
  // Still below zero with the return counted: the step is refused whole,
  // the return given first in the push or last.
  for (const bool return_first : {true, false}) {
    SCOPED_TRACE(return_first ? "the return first" : "the redemption first");
    const std::string step = Uuid::new_v4().to_string();
    std::vector<json> rows{entry("redeem", "-80"), entry("adjust", "50", expiry)};
    if (return_first) std::swap(rows[0], rows[1]);
    const json results = push_step(step, rows);
    ASSERT_EQ(results.size(), 2U) << results.dump();
    for (const auto& r : results) {
      EXPECT_EQ(r["status"], "error") << r.dump();
      EXPECT_EQ(r["error"].value("code", ""), "SYNC_BALANCE_CONFLICT") << r.dump();
      EXPECT_EQ(r["error"].value("step", ""), step) << r.dump();
    }
  }
  // Within the balance with the return counted first: both are taken, and
  // nothing is left to redeem.
  for (const auto& r : push_step(Uuid::new_v4().to_string(),
                                 {entry("redeem", "-100"), entry("adjust", "100", expiry)}))
    EXPECT_EQ(r["status"], "accepted") << r.dump();
  EXPECT_EQ(push("customer_points_ledger", Uuid::new_v4().to_string(), "create",
                 entry("redeem", "-1"))["error"]
                .value("code", ""),
            "SYNC_BALANCE_CONFLICT");
}

// Every declared life of a record, walked from the declarations: a record
// the server holds in each of its states takes a pushed change that one
// device could make from there (a later state, or a deletion where the life
// deletes) and refuses any other as SYNC_STATE_CONFLICT naming the state it
// holds, as a stale delete or cancel retried after it lost would be; a
// delete without data is judged from the held state itself, and a record
// the server holds deleted is not brought back. Both stores alike.
TEST_P(StandinServerKeys, APushedMoveFollowsTheLifeDeclaredForItsRecord) {
  namespace lifecycle = domain::shared::lifecycle;
  const std::string deleted_at = "2026-03-02T10:00:00.000Z";
  std::size_t refused = 0;
  std::size_t taken = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    const std::string table(life->table);
    const std::string column(life->column);
    // A record whose limit takes it only with its items (a damage case) is
    // made with one, as a device makes it.
    const auto limits = domain::shared::limits::within_rules();
    const auto with_items = std::find_if(limits.begin(), limits.end(), [&](const auto& rule) {
      return rule.parent_table == table && !rule.itemless_refusal.empty();
    });
    // A record the server holds in `state`: its row and version.
    const auto held = [&](std::string_view state, const std::string& id) {
      json fields = {{column, std::string(state)}};
      // The walk's many active pools claim none of the profit between them.
      if (table == "investment_profit_pools") fields["retained_percent"] = "100";
      const json row = row_of(table, fields);
      json changes = json::array({{{"change_id", Uuid::new_v4().to_string()},
                                   {"table", table},
                                   {"id", id},
                                   {"action", "create"},
                                   {"base_version", 0},
                                   {"data", row}}});
      if (with_items != limits.end()) {
        const std::string items(with_items->table);
        changes.push_back({{"change_id", Uuid::new_v4().to_string()},
                           {"table", items},
                           {"id", Uuid::new_v4().to_string()},
                           {"action", "create"},
                           {"base_version", 0},
                           {"data", row_of(items, {{std::string(with_items->item_parent), id}})}});
      }
      const Answer pushed = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(pushed.status, 200) << pushed.text;
      const json made = pushed.body["data"]["results"][0];
      EXPECT_EQ(made["status"], "accepted") << pushed.body.dump();
      return std::pair{row, made["server_version"].get<std::int64_t>()};
    };
    const auto expect = [&](const json& answer, bool may, std::string_view state) {
      if (may) {
        EXPECT_EQ(answer["status"], "accepted") << answer.dump();
        ++taken;
        return;
      }
      EXPECT_EQ(answer["status"], "error") << answer.dump();
      EXPECT_EQ(answer["error"].value("code", ""), "SYNC_STATE_CONFLICT") << answer.dump();
      EXPECT_NE(answer["error"].value("message", "").find(" " + std::string(state) + ":"),
                std::string::npos)
          << answer.dump();
      ++refused;
    };
    for (const auto from : life->states) {
      for (const auto to : life->states) {
        SCOPED_TRACE(table + ": " + std::string(from) + " to " + std::string(to));
        const std::string id = Uuid::new_v4().to_string();
        // A closed record takes no change, even one keeping its state, and
        // nor does one closed to its lines (a paid run) over the server's
        // copy, as this change is built on the server's version; it takes
        // the delete a life that declares so lists from its closed state
        // (an ended plan).
        const bool takes_delete =
            !lifecycle::closes(*life, from) || lifecycle::closed_takes_delete(*life, from);
        auto [row, version] = held(from, id);
        row[column] = std::string(to);
        row["updated_at"] = "2026-03-03T10:00:00.000Z";
        expect(push(table, id, "update", row, version),
               !lifecycle::closes_lines(*life, from) && lifecycle::reaches(*life, from, to), from);
        // The same state deleted: the row as a device's soft delete sends it.
        const std::string gone = Uuid::new_v4().to_string();
        auto [deleting, at] = held(from, gone);
        deleting[column] = std::string(to);
        deleting["deleted_at"] = deleted_at;
        expect(push(table, gone, "update", deleting, at),
               takes_delete && lifecycle::reaches(*life, from, to) &&
                   lifecycle::allows(*life, to, lifecycle::kDeleted),
               from);
      }
      SCOPED_TRACE(table + ": " + std::string(from) + " deleted without data");
      const std::string id = Uuid::new_v4().to_string();
      const auto [row, version] = held(from, id);
      const json answer = push(table, id, "delete", nullptr, version);
      expect(answer, lifecycle::allows(*life, from, lifecycle::kDeleted), from);
      if (answer["status"] == "accepted") {
        // Deleted on the server, it is not brought back, in any state.
        const std::int64_t now = answer["server_version"].get<std::int64_t>();
        expect(push(table, id, "update", row, now), false, lifecycle::kDeleted);
        json still_deleted = row;
        still_deleted["deleted_at"] = deleted_at;
        expect(push(table, id, "update", still_deleted, now), true, lifecycle::kDeleted);
      }
    }
  }
  EXPECT_GT(refused, 60U);
  EXPECT_GT(taken, 40U);
}

// Every line figure a declared life says keeps its record from a move (an
// order line shipped in part keeps its order from a cancel), walked from the
// declarations: from each state the move may leave, the move (or delete) is
// refused SYNC_STATE_CONFLICT with the command's text while the server holds
// a live line naming the record with the figure above zero, and taken once
// the line holds none (a line at zero, or deleted).
TEST_P(StandinServerKeys, AMoveTheLinesFiguresForbidIsRefused) {
  namespace lifecycle = domain::shared::lifecycle;
  std::size_t walked = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    const std::string table(life->table);
    const std::string column(life->column);
    for (const auto& rule : life->held_back) {
      const std::string lines(rule.table);
      for (const auto to : rule.to) {
        for (const auto from : life->states) {
          if (!lifecycle::allows(*life, from, to)) continue;
          SCOPED_TRACE(table + ": " + std::string(from) + " to " + std::string(to));
          ++walked;
          const std::string id = Uuid::new_v4().to_string();
          json row = row_of(table, {{column, std::string(from)}});
          const json made = push(table, id, "create", row);
          ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
          const std::string line = Uuid::new_v4().to_string();
          json line_row =
              row_of(lines, {{std::string(rule.column), id}, {std::string(rule.figure), "0.0001"}});
          std::int64_t line_version = 0;
          if (!lifecycle::moves_no_goods(*life, from)) {
            const json made_line = push(lines, line, "create", line_row);
            ASSERT_EQ(made_line.value("status", ""), "accepted") << made_line.dump();
            line_version = made_line["server_version"].get<std::int64_t>();
          } else {
            // A record in a state its life moves no goods in takes none on
            // its lines (a cancelled order no shipment, a draft purchase
            // order no receipt): such a line is one the server held from
            // before.
            const Answer held =
                post("/__standin/sync/rows",
                     {{"tenantId", tenant_}, {"table", lines}, {"id", line}, {"data", line_row}});
            ASSERT_EQ(held.status, 200) << held.text;
            line_version = held.body["version"].get<std::int64_t>();
          }
          // The move as a device sends it: the row in its new state, or
          // with its deletion time.
          json moved = row;
          if (to == lifecycle::kDeleted) {
            moved["deleted_at"] = "2026-03-03T10:00:00.000Z";
          } else {
            moved[column] = std::string(to);
          }
          const std::int64_t version = made["server_version"].get<std::int64_t>();
          const json refused = push(table, id, "update", moved, version);
          EXPECT_EQ(refused["error"].is_object() ? refused["error"].value("code", "") : "",
                    "SYNC_STATE_CONFLICT")
              << refused.dump();
          EXPECT_EQ(refused["error"].is_object() ? refused["error"].value("message", "") : "",
                    rule.refusal);
          line_row[std::string(rule.figure)] = "0";
          const json emptied = push(lines, line, "update", line_row, line_version);
          ASSERT_EQ(emptied.value("status", ""), "accepted") << emptied.dump();
          EXPECT_EQ(push(table, id, "update", moved, version).value("status", ""), "accepted");
        }
      }
    }
  }
  EXPECT_GE(walked, 3U);
}

// Every record its lines' figures move on (an order received or completed
// in full), walked from the declarations: its move is refused
// SYNC_STATE_CONFLICT with the declaration's text while a line the server
// holds falls short of its whole, or a declared row of it is not final, and
// taken once they are; a deleted line counts for nothing. (A record without
// lines moves as its life allows: APushedMoveFollowsTheLifeDeclaredForItsRecord.)
TEST_P(StandinServerKeys, AMoveItsLinesFiguresBringARecordToWaitsForThem) {
  namespace lifecycle = domain::shared::lifecycle;
  for (const auto* rule : lifecycle::kFilledBy) {
    const std::string table(rule->record.table);
    const std::string state(rule->record.column);
    const std::string lines(rule->lines);
    SCOPED_TRACE(table + " to " + std::string(rule->to));
    const std::string id = Uuid::new_v4().to_string();
    json row = row_of(table, {{state, std::string(rule->from)}});
    const json made = push(table, id, "create", row);
    ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
    const std::int64_t version = made["server_version"].get<std::int64_t>();
    // A line of the record, short of its whole, and a deleted one shorter.
    const auto line_of = [&](const std::string& figure) {
      json line = row_of(lines, {{std::string(rule->column), id},
                                 {std::string(rule->whole), "10.0000"},
                                 {std::string(rule->figure), figure}});
      if (!rule->counted.empty() && line.value(std::string(rule->counted), json()).is_null())
        line[std::string(rule->counted)] = Uuid::new_v4().to_string();
      return line;
    };
    const std::string line = Uuid::new_v4().to_string();
    json line_row = line_of("4.0000");
    const json made_line = push(lines, line, "create", line_row);
    ASSERT_EQ(made_line.value("status", ""), "accepted") << made_line.dump();
    json gone_row = line_of("0.0000");
    gone_row["deleted_at"] = "2026-03-02T10:00:00.000Z";
    const json made_gone = push(lines, Uuid::new_v4().to_string(), "create", gone_row);
    ASSERT_EQ(made_gone.value("status", ""), "accepted") << made_gone.dump();
    // A declared row of it, not final.
    const std::string other = Uuid::new_v4().to_string();
    json other_row;
    std::int64_t other_version = 0;
    if (!rule->rows.empty()) {
      other_row = row_of(std::string(rule->rows), {{std::string(rule->rows_column), id}});
      ASSERT_TRUE(std::none_of(rule->rows_final.begin(), rule->rows_final.end(),
                               [&](std::string_view s) { return other_row["status"] == s; }))
          << other_row.dump();
      const json made_other = push(std::string(rule->rows), other, "create", other_row);
      ASSERT_EQ(made_other.value("status", ""), "accepted") << made_other.dump();
      other_version = made_other["server_version"].get<std::int64_t>();
    }
    json moved = row;
    moved[state] = std::string(rule->to);
    const auto refused = [&](const char* when) {
      SCOPED_TRACE(when);
      const json answer = push(table, id, "update", moved, version);
      EXPECT_EQ(answer["error"].is_object() ? answer["error"].value("code", "") : "",
                "SYNC_STATE_CONFLICT")
          << answer.dump();
      EXPECT_EQ(answer["error"].is_object() ? answer["error"].value("message", "") : "",
                rule->refusal);
    };
    refused("a line short");
    line_row[std::string(rule->figure)] = "10.0000";
    const json filled =
        push(lines, line, "update", line_row, made_line["server_version"].get<std::int64_t>());
    ASSERT_EQ(filled.value("status", ""), "accepted") << filled.dump();
    if (!rule->rows.empty()) {
      refused("a row not final");
      other_row["status"] = std::string(rule->rows_final.front());
      const json final = push(std::string(rule->rows), other, "update", other_row, other_version);
      ASSERT_EQ(final.value("status", ""), "accepted") << final.dump();
    }
    const json taken = push(table, id, "update", moved, version);
    EXPECT_EQ(taken.value("status", ""), "accepted") << taken.dump();
  }
}

// Every state a declared line figure keeps a record from (a cancelled or
// deleted order, whose shipped goods would keep it from the move), and
// every other its life moves no goods in (a draft purchase order), takes no
// goods on its lines, walked from the declarations, each row pushed alone
// as a split queue sends it: a line naming the record with its figure above
// zero, and each declared row that moves the lines' goods (a delivery
// dispatched, a stock movement naming the order or its delivery), is refused
// SYNC_STATE_CONFLICT naming the state the server holds; the same rows
// naming a record the server holds where goods move are taken, and so are a
// line at zero and a delivery still planned.
TEST_P(StandinServerKeys, GoodsMovedOnARecordInAStateItsLinesKeepItFromAreRefused) {
  namespace lifecycle = domain::shared::lifecycle;
  std::size_t walked = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    const std::string table(life->table);
    const std::string column(life->column);
    const std::string record(life->record);
    // A state where goods move.
    const auto open_state = std::find_if(life->states.begin(), life->states.end(), [&](auto state) {
      return !lifecycle::moves_no_goods(*life, state);
    });
    // Each state the lines keep the record from, with their rule, and each
    // other state the life moves no goods in, with the lines of its first
    // (none where no lines' figures keep it: a production order's goods are
    // its goods rows alone).
    std::vector<std::pair<const lifecycle::HeldBack*, std::string_view>> states;
    for (const auto& rule : life->held_back)
      for (const auto to : rule.to) states.emplace_back(&rule, to);
    for (const auto state : life->no_goods) {
      ASSERT_FALSE(life->held_back.empty() && life->goods.empty())
          << table << ": nothing to move goods on";
      states.emplace_back(life->held_back.empty() ? nullptr : &life->held_back.front(), state);
    }
    for (const auto& [held_back, to] : states) {
      {
        SCOPED_TRACE(table + " " + std::string(to));
        ASSERT_NE(open_state, life->states.end());
        const bool deleted = to == lifecycle::kDeleted;
        // The record held in `to` (a deleted one left from a state it is
        // deleted from) and one held where its goods move.
        const auto from = std::find_if(life->states.begin(), life->states.end(), [&](auto state) {
          return lifecycle::allows(*life, state, lifecycle::kDeleted);
        });
        ASSERT_TRUE(!deleted || from != life->states.end());
        const std::string held = Uuid::new_v4().to_string();
        const json held_row = row_of(table, {{column, std::string(deleted ? *from : to)}});
        const json made = push(table, held, "create", held_row);
        ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
        const std::string open = Uuid::new_v4().to_string();
        ASSERT_EQ(push(table, open, "create", row_of(table, {{column, std::string(*open_state)}}))
                      .value("status", ""),
                  "accepted");
        // The rows a declared goods row names its record through, made
        // before the record's delete.
        std::map<std::pair<std::size_t, std::string>, std::string> via;
        for (std::size_t g = 0; g < life->goods.size(); ++g) {
          const auto& goods = life->goods[g];
          if (goods.through.empty()) continue;
          for (const auto& named : {held, open}) {
            const std::string id = Uuid::new_v4().to_string();
            const json r = push(
                std::string(goods.through), id, "create",
                row_of(std::string(goods.through), {{std::string(goods.through_column), named}}));
            ASSERT_EQ(r.value("status", ""), "accepted") << r.dump();
            via[{g, named}] = id;
          }
        }
        if (deleted) {
          json gone = held_row;
          gone["deleted_at"] = "2026-03-03T10:00:00.000Z";
          ASSERT_EQ(push(table, held, "update", gone, made["server_version"].get<std::int64_t>())
                        .value("status", ""),
                    "accepted");
        }
        const std::string refusal =
            "The server holds this " + record + " " + std::string(to) + ": another device " +
            (deleted                                           ? "deleted it"
             : lifecycle::held_back_from(*life, to) != nullptr ? "moved it on"
                                                               : "changed it") +
            " first, and no goods of a " + std::string(to) + " " + record + " are moved";
        // A row naming the held record is refused, the same naming the
        // open one taken; one naming a deleted record through its key is
        // refused as any child of a deleted parent.
        // A record whose goods move with its own moves alone (a production
        // order) takes no row of them without one, open or not.
        const auto judged = [&](const std::string& of_table, const std::string& naming,
                                const std::function<json(const std::string& named)>& row,
                                bool open_takes_alone = true) {
          ++walked;
          const bool child = deleted && parent_table(of_table, naming) == table;
          const json refused = push(of_table, Uuid::new_v4().to_string(), "create", row(held));
          EXPECT_EQ(refused["error"].is_object() ? refused["error"].value("code", "") : "",
                    child ? "SYNC_PARENT_DELETED" : "SYNC_STATE_CONFLICT")
              << of_table << " " << refused.dump();
          if (!child) {
            EXPECT_EQ(refused["error"].is_object() ? refused["error"].value("message", "") : "",
                      refusal)
                << of_table;
          }
          const json alone = push(of_table, Uuid::new_v4().to_string(), "create", row(open));
          if (open_takes_alone) {
            EXPECT_EQ(alone.value("status", ""), "accepted") << of_table;
          } else {
            EXPECT_EQ(alone["error"].is_object() ? alone["error"].value("code", "") : "",
                      "SYNC_STATE_CONFLICT")
                << of_table << " " << alone.dump();
          }
        };
        if (held_back != nullptr) {
          const auto& rule = *held_back;
          const std::string lines(rule.table);
          judged(lines, std::string(rule.column), [&](const std::string& named) {
            return row_of(
                lines, {{std::string(rule.column), named}, {std::string(rule.figure), "0.0001"}});
          });
        }
        if (held_back != nullptr && !deleted) {
          const auto& rule = *held_back;
          const std::string lines(rule.table);
          // A line holding no goods moved keeps the record as it is.
          EXPECT_EQ(push(lines, Uuid::new_v4().to_string(), "create",
                         row_of(lines, {{std::string(rule.column), held},
                                        {std::string(rule.figure), "0"}}))
                        .value("status", ""),
                    "accepted");
        }
        for (std::size_t g = 0; g < life->goods.size(); ++g) {
          const auto& goods = life->goods[g];
          const std::string of_table(goods.table);
          const auto goods_row = [&, g](const std::string& named) {
            json values = {
                {std::string(goods.column), goods.through.empty() ? named : via.at({g, named})}};
            if (!goods.kind_column.empty())
              values[std::string(goods.kind_column)] = std::string(goods.kind);
            if (!goods.state.empty())
              values[std::string(goods.state)] = std::string(goods.moved.front());
            return row_of(of_table, values);
          };
          judged(of_table, goods.through.empty() ? std::string(goods.column) : std::string(),
                 goods_row, !life->goods_with_moves);
          if (goods.state.empty() || deleted) continue;
          // A row made in a state that moves nothing is taken; moved on, it
          // is refused.
          const std::string id = Uuid::new_v4().to_string();
          json row = row_of(of_table, {{std::string(goods.column), held}});
          const json kept = push(of_table, id, "create", row);
          ASSERT_EQ(kept.value("status", ""), "accepted") << kept.dump();
          row[std::string(goods.state)] = std::string(goods.moved.front());
          const json moved =
              push(of_table, id, "update", row, kept["server_version"].get<std::int64_t>());
          EXPECT_EQ(moved["error"].is_object() ? moved["error"].value("message", "") : "", refusal)
              << moved.dump();
        }
      }
    }
  }
  // A line and every goods row of each state of the sales and purchase
  // orders at least.
  EXPECT_GE(walked, 10U);
}

// Every payment a declared life says keeps its record from a move (an order
// paid for in part keeps it from a cancel), walked from the declarations:
// from each state the move may leave, the move is refused
// SYNC_STATE_CONFLICT with the command's text while the server holds a
// posted payment allocated to the record; taken when the same push reverses
// the payment, and at once where the payment is a draft. A state that takes
// no money (a cancelled order) comes to hold none: its draft is not posted.
TEST_P(StandinServerKeys, AMoveTheRecordsPaymentsForbidIsRefused) {
  namespace lifecycle = domain::shared::lifecycle;
  namespace dft = domain::finance::transaction;
  const auto change = [](const std::string& table, const std::string& id, const json& data,
                         std::int64_t base) {
    return json{
        {"change_id", Uuid::new_v4().to_string()},   {"table", table},       {"id", id},
        {"action", base == 0 ? "create" : "update"}, {"base_version", base}, {"data", data}};
  };
  const auto step = [&](const json& changes) {
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    std::vector<std::string> codes;
    for (const auto& r : a.body["data"]["results"])
      codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
    return std::pair{codes, a.body["data"]["results"]};
  };
  std::size_t walked = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    const std::string table(life->table);
    const std::string column(life->column);
    for (const auto& rule : life->paid_back) {
      const auto kind_at = std::find(domain::shared::kAllocationKindTexts.begin(),
                                     domain::shared::kAllocationKindTexts.end(), rule.kind);
      ASSERT_NE(kind_at, domain::shared::kAllocationKindTexts.end()) << rule.kind;
      const auto& document = dft::kAllocationRules[static_cast<std::size_t>(
          kind_at - domain::shared::kAllocationKindTexts.begin())];
      ASSERT_EQ(document.table, life->table);
      const std::string party = parent_of(
          document.party == domain::shared::PartyType::Customer ? "customers" : "suppliers");
      const std::string kind(rule.kind);
      for (const auto to : rule.to) {
        for (const auto from : life->states) {
          if (!lifecycle::allows(*life, from, to)) continue;
          SCOPED_TRACE(table + ": " + std::string(from) + " to " + std::string(to));
          ++walked;
          // A record of 1,000 in `from` the server holds: its row and version.
          const auto held = [&](const std::string& id) {
            json row = row_of(table, {{column, std::string(from)},
                                      {std::string(document.party_column), party},
                                      {std::string(document.total), "1000"}});
            const json made = push(table, id, "create", row);
            EXPECT_EQ(made.value("status", ""), "accepted") << made.dump();
            return std::pair{row, made["server_version"].get<std::int64_t>()};
          };
          const auto moved = [&](json row) {
            if (to == lifecycle::kDeleted) {
              row["deleted_at"] = "2026-03-03T10:00:00.000Z";
            } else {
              row[column] = std::string(to);
            }
            return row;
          };
          const auto money = [&](const std::string& status) {
            return row_of(
                "transactions",
                {{"tx_type", document.takes == domain::finance::TxType::In ? "in" : "out"},
                 {"party_type", domain::shared::to_text(*document.party)},
                 {"party_id", party},
                 {"method", "cash"},
                 {"amount", "50"},
                 {"status", status}});
          };
          const auto allocation = [&](const std::string& transaction, const std::string& id) {
            return row_of("transaction_allocations", {{"transaction_id", transaction},
                                                      {"applies_to_type", kind},
                                                      {"applies_to_id", id},
                                                      {"amount", "50"}});
          };
          const std::string id = Uuid::new_v4().to_string();
          const std::string paid = Uuid::new_v4().to_string();
          json row;
          std::int64_t version = 0;
          std::int64_t paid_version = 0;
          const auto kind_of = static_cast<domain::shared::AllocationKind>(
              kind_at - domain::shared::kAllocationKindTexts.begin());
          if (!dft::takes_no_allocation(kind_of, from)) {
            std::tie(row, version) = held(id);
            const auto made =
                step(json::array({change("transactions", paid, money("posted"), 0),
                                  change("transaction_allocations", Uuid::new_v4().to_string(),
                                         allocation(paid, id), 0)}));
            ASSERT_EQ(made.first, (std::vector<std::string>{"accepted", "accepted"}))
                << made.second.dump();
            paid_version = made.second[0]["server_version"].get<std::int64_t>();
          } else {
            // A state that takes no allocation (a cancelled order) holds no
            // posted payment: a draft allocated before the cancel is not
            // posted after it, as one device refuses it, and the move is
            // then taken.
            const auto open = std::find_if(life->states.begin(), life->states.end(), [&](auto s) {
              return !dft::takes_no_allocation(kind_of, s) && lifecycle::allows(*life, s, from);
            });
            ASSERT_NE(open, life->states.end());
            json before = row_of(table, {{column, std::string(*open)},
                                         {std::string(document.party_column), party},
                                         {std::string(document.total), "1000"}});
            const json opened = push(table, id, "create", before);
            ASSERT_EQ(opened.value("status", ""), "accepted") << opened.dump();
            const auto made =
                step(json::array({change("transactions", paid, money("draft"), 0),
                                  change("transaction_allocations", Uuid::new_v4().to_string(),
                                         allocation(paid, id), 0)}));
            ASSERT_EQ(made.first, (std::vector<std::string>{"accepted", "accepted"}))
                << made.second.dump();
            row = before;
            row[column] = std::string(from);
            const auto moved_on = step(json::array(
                {change(table, id, row, opened["server_version"].get<std::int64_t>())}));
            ASSERT_EQ(moved_on.first, std::vector<std::string>{"accepted"})
                << moved_on.second.dump();
            version = moved_on.second[0]["server_version"].get<std::int64_t>();
            const auto posted =
                step(json::array({change("transactions", paid, money("posted"),
                                         made.second[0]["server_version"].get<std::int64_t>())}));
            EXPECT_EQ(posted.first, std::vector<std::string>{"SYNC_ALLOCATION_INVALID"})
                << posted.second.dump();
            EXPECT_EQ(step(json::array({change(table, id, moved(row), version)})).first,
                      std::vector<std::string>{"accepted"});
            continue;
          }
          const auto refused = step(json::array({change(table, id, moved(row), version)}));
          EXPECT_EQ(refused.first, std::vector<std::string>{"SYNC_STATE_CONFLICT"});
          EXPECT_EQ(refused.second[0]["error"].value("message", ""), rule.refusal);
          json reversed = money("posted");
          reversed["status"] = "reversed";
          EXPECT_EQ(step(json::array({change("transactions", paid, reversed, paid_version),
                                      change(table, id, moved(row), version)}))
                        .first,
                    (std::vector<std::string>{"accepted", "accepted"}));
          // A draft payment settles nothing yet (a state that takes no
          // allocation takes no draft either).
          if (dft::takes_no_allocation(kind_of, from)) continue;
          const std::string other = Uuid::new_v4().to_string();
          const auto [other_row, other_version] = held(other);
          const std::string draft = Uuid::new_v4().to_string();
          EXPECT_EQ(step(json::array({change("transactions", draft, money("draft"), 0),
                                      change("transaction_allocations", Uuid::new_v4().to_string(),
                                             allocation(draft, other), 0)}))
                        .first,
                    (std::vector<std::string>{"accepted", "accepted"}));
          EXPECT_EQ(
              step(json::array({change(table, other, moved(other_row), other_version)})).first,
              std::vector<std::string>{"accepted"});
        }
      }
    }
  }
  EXPECT_GE(walked, 5U);
}

// A product's profile names only units the product counts in (its own
// units, which keep the unit), and lets go of one the product stops counting
// in.
constexpr const char* kProfileUnit = "a product's default units, each one of its own units";

// The rows that name a record kept from its delete while in use and do not
// keep it, each with the reason: (table, column) -> why.
const std::map<std::pair<std::string, std::string>, std::string> kNamesButKeepsNot = {
    {{"commission_rule_tiers", "rule_id"}, "the rule's own tiers, saved and deleted with it"},
    // An employee is kept by his attendance and the advances he owes, not by
    // what he earned or was paid.
    {{"commission_entries", "employee_id"}, "what a salesman earned, paid by his runs"},
    {{"employee_evaluations", "employee_id"}, "a mark of the employee's work"},
    {{"payroll_items", "user_id"}, "a line of a run that paid him"},
    {{"sales_order_bill_salesmen", "employee_id"}, "a salesman named on an order's bill"},
    // An investor is kept by his active investments.
    {{"equity_holders", "investor_id"}, "the holder an investor's shares are registered to"},
    {{"investments", "share_class_id"},
     "an investment's class: its activation posts the issue, which keeps the class"},
    {{"investments", "equity_holder_id"},
     "an investment's holder: its activation posts the shares, which keep the holder"},
    // A location is kept by the stock it holds, not by the documents made there.
    {{"damage_cases", "location_id"}, "a document of the location"},
    {{"deliveries", "from_location_id"}, "a document of the location"},
    {{"display_positions", "location_id"}, "a shelf of the location"},
    {{"employees", "location_id"}, "the branch a person works at"},
    {{"expenses", "location_id"}, "a document of the location"},
    {{"investment_earning_plans", "location_id"}, "the location whose profit a plan shares"},
    {{"investment_profit_pools", "location_id"}, "the location whose profit a pool shares"},
    {{"manual_adjustments", "location_id"}, "a document of the location"},
    {{"payroll_runs", "location_id"}, "a document of the location"},
    {{"product_display_events", "location_id"}, "a shelf's history"},
    // A display position is kept by the products shown on it, not by what was.
    {{"product_display_events", "display_position_id"},
     "a position's history: what was put on it and taken off"},
    {{"product_display_status", "location_id"}, "a shelf's state"},
    {{"production_orders", "location_id"}, "a document of the location"},
    {{"purchase_orders", "location_id"}, "a document of the location"},
    {{"purchase_returns", "location_id"}, "a document of the location"},
    {{"sales_orders", "location_id"}, "a document of the location"},
    {{"sales_returns", "location_id"}, "a document of the location"},
    {{"stock_snapshots", "location_id"}, "the device's own figure of the stock the movements hold"},
    {{"stock_takes", "location_id"}, "a document of the location"},
    {{"stock_transfers", "from_location_id"}, "a document of the location"},
    {{"stock_transfers", "to_location_id"}, "a document of the location"},
    {{"transactions", "location_id"}, "a document of the location"},
    {{"users", "default_location_id"}, "the branch a person works at"},
    // A unit is kept by the products counting in it; a deleted unit stays a
    // row, so what a document was counted in still reads.
    {{"commission_rules", "unit_id"}, "the unit a rule's quantities are counted in"},
    {{"damage_case_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"delivery_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"manual_adjustments", "unit_id"}, "the unit a document's line was counted in"},
    {{"product_recipe_items", "unit_id"}, "the unit a recipe's input is counted in"},
    {{"product_uom_profile", "stock_unit_id"}, kProfileUnit},
    {{"product_uom_profile", "default_purchase_unit_id"}, kProfileUnit},
    {{"product_uom_profile", "default_sales_unit_id"}, kProfileUnit},
    {{"product_uom_profile", "default_loose_unit_id"}, kProfileUnit},
    {{"product_uom_profile", "default_price_unit_id"}, kProfileUnit},
    {{"production_order_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"production_orders", "output_unit_id"}, "the unit a document's output was counted in"},
    {{"purchase_return_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"sales_return_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"stock_transfer_items", "unit_id"}, "the unit a document's line was counted in"},
    // Named by references the schema leaves undeclared.
    {{"product_prices", "unit_id"}, "the unit a price is given per"},
    {{"quotation_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"sales_order_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"purchase_order_items", "unit_id"}, "the unit a document's line was counted in"},
    {{"stock_take_items", "counted_unit_id"}, "the unit a stock take's line was counted in"},
};

// Every key of either schema, this file's and the server's, and every
// reference the schema leaves undeclared, that names a record kept from its
// delete while in use (a customer, a supplier, a driver, a commission rule,
// a share class, an equity holder, a location, a unit) is declared with
// the record's use, as naming it or holding something of it, or listed
// above with the reason it keeps it not: a table that comes to name a
// customer fails here until its rows keep the customer or are said not to.
TEST(RecordsInUse, EveryKeyNamingARecordKeptInUseIsDeclared) {
  namespace lifecycle = domain::shared::lifecycle;
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  std::set<std::tuple<std::string, std::string, std::string>> keys;  // (table, column, parent)
  for (const auto& t : pool->fetch_all(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
    for (const auto& k : pool->fetch_all("PRAGMA foreign_key_list(\"" + t.text("name") + "\")"))
      if (!k.is_null("to") && k.text("to") == "id")
        keys.emplace(t.text("name"), k.text("from"), k.text("table"));
  for (const auto& k : schema::server_foreign_keys())
    if (k.parent_column == "id")
      keys.emplace(std::string(k.table), std::string(k.column), std::string(k.parent_table));
  // The references the schema leaves undeclared name their records as a key would.
  for (const auto& ref : persistence::local::sync_outbox::undeclared_references())
    keys.emplace(std::string(ref.table), std::string(ref.column), std::string(ref.parent_table));
  std::set<std::pair<std::string, std::string>> listed;
  for (const auto& [table, column, parent] : keys) {
    const auto* rule = lifecycle::in_use_of(parent);
    if (rule == nullptr || table == parent) continue;
    SCOPED_TRACE(table + "." + column + " -> " + parent);
    const bool names = std::any_of(rule->by.begin(), rule->by.end(), [&](const auto& by) {
      return by.table == table && by.column == column;
    });
    const bool holds = std::any_of(rule->holds.begin(), rule->holds.end(), [&](const auto& h) {
      return h.table == table && (h.column == column || h.less_column == column);
    });
    const bool said_not = kNamesButKeepsNot.contains({table, column});
    EXPECT_EQ(static_cast<int>(names || holds) + static_cast<int>(said_not), 1)
        << "a key naming a record kept in use that its use does not declare (or is listed too)";
    if (said_not) listed.emplace(table, column);
  }
  // Nothing is listed that no key names.
  for (const auto& [key, reason] : kNamesButKeepsNot)
    EXPECT_TRUE(listed.contains(key)) << key.first << "." << key.second;
  pool->close();
}

// Every synchronised table whose status the schema lets be "archived" (a unit
// of measure, a product) is declared archived by its delete, and each
// declaration names a state its table's check admits: a table that comes to
// be archived fails here until its delete is declared to archive it, so the
// server and every device hold its deleted records as the device that
// deleted them does, and the rows naming them are judged by the declaration.
TEST(ArchivedByDelete, EveryTableThatMayBeArchivedIsDeclaredArchivedByItsDelete) {
  namespace lifecycle = domain::shared::lifecycle;
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  static const std::regex in_list(R"re("?([a-z_]+)"?\s+IN\s*\(([^)]*)\))re");
  static const std::regex quoted("'([^']*)'");
  for (const auto& synced : persistence::local::sync_outbox::kSyncedTableList) {
    const std::string table(synced.name);
    const auto sql =
        pool->fetch_optional("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = $1",
                             {db::Value::text(table)});
    if (!sql) continue;
    const std::string text = sql->text("sql");
    std::map<std::string, std::set<std::string>> admits;  // column -> the values its check admits
    for (auto m = std::sregex_iterator(text.begin(), text.end(), in_list);
         m != std::sregex_iterator(); ++m) {
      const std::string values = (*m)[2].str();
      for (auto q = std::sregex_iterator(values.begin(), values.end(), quoted);
           q != std::sregex_iterator(); ++q)
        admits[(*m)[1].str()].insert((*q)[1].str());
    }
    SCOPED_TRACE(table);
    const auto* rule = lifecycle::archived_by_delete(table);
    EXPECT_EQ(rule != nullptr, admits["status"].contains("archived"))
        << "a table whose status may be \"archived\" is declared archived by its delete, and "
           "only such a table";
    if (rule != nullptr) {
      EXPECT_TRUE(admits[std::string(rule->column)].contains(std::string(rule->state)))
          << rule->column << " = " << rule->state;
    }
  }
  pool->close();
}

// The keys from a row holding money of its own (a line total, an amount) to
// a record holding figures that do not name the document whose stored total
// the row adds to, each with the reason: (table, column) -> why.
const std::map<std::pair<std::string, std::string>, std::string> kNamesButAddsToNoTotal = {
    {{"production_order_items", "product_id"}, "the product the line consumes or makes"},
    {{"production_order_items", "unit_id"}, "the unit the line is entered in"},
    {{"purchase_order_items", "product_id"}, "the product the line buys"},
    {{"quotation_items", "product_id"}, "the product the line quotes"},
    {{"sales_order_items", "product_id"}, "the product the line sells"},
    {{"sales_return_items", "product_id"}, "the product the line takes back"},
    {{"sales_return_items", "unit_id"}, "the unit the line is entered in"},
    {{"sales_return_items", "sales_order_item_id"},
     "the order line it gives back, whose returned figure the returns' limit keeps"},
};

// Every key of either schema, this file's and the server's, from a row
// holding money of its own (a line total or an amount, by the server's
// column rules) to a record holding figures (a numeric column of its own)
// is declared as a line of that document's stored total
// (persistence/schema/totalled_lines.hpp), whose refusal at push takes the
// document's row along, or listed above with the reason it adds to no
// total: a table that comes to hold lines of a document with a total fails
// here until it is declared or said not to. Rows of money live on their own
// (a payment's allocation, a commission entry) and are judged by their own
// rules. Each declared line is a key of both schemas, of a document that
// holds figures.
TEST(TotalledLines, EveryLineOfADocumentsFiguresIsDeclared) {
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  const auto numeric = [](std::string_view table, std::string_view column) {
    const auto* rule = schema::find_server_column(table, column);
    return rule != nullptr && rule->kind == schema::ColumnKind::Numeric;
  };
  const auto holds_figures = [](std::string_view table) {
    const auto columns = schema::server_columns_of(table);
    return std::any_of(columns.begin(), columns.end(),
                       [](const auto& c) { return c.kind == schema::ColumnKind::Numeric; });
  };
  std::set<std::tuple<std::string, std::string, std::string>> local_keys;
  for (const auto& t : pool->fetch_all(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
    for (const auto& k : pool->fetch_all("PRAGMA foreign_key_list(\"" + t.text("name") + "\")"))
      if (!k.is_null("to") && k.text("to") == "id")
        local_keys.emplace(t.text("name"), k.text("from"), k.text("table"));
  std::set<std::tuple<std::string, std::string, std::string>> server_keys;
  for (const auto& k : schema::server_foreign_keys())
    if (k.parent_column == "id")
      server_keys.emplace(std::string(k.table), std::string(k.column), std::string(k.parent_table));
  auto keys = local_keys;
  keys.insert(server_keys.begin(), server_keys.end());
  std::set<std::pair<std::string, std::string>> listed;
  std::set<std::string> declared;
  for (const auto& [table, column, parent] : keys) {
    if (table == parent || persistence::local::sync_outbox::holds_money(table) ||
        !(numeric(table, "line_total") || numeric(table, "amount")) || !holds_figures(parent))
      continue;
    SCOPED_TRACE(table + "." + column + " -> " + parent);
    const auto* line = schema::totalled_line_of(table);
    const bool is_line =
        line != nullptr && line->parent_column == column && line->parent_table == parent;
    const bool said_not = kNamesButAddsToNoTotal.contains({table, column});
    EXPECT_EQ(static_cast<int>(is_line) + static_cast<int>(said_not), 1)
        << "a key of a row with money to a document with figures that is not declared a line "
           "of its total (or is listed too)";
    if (said_not) listed.emplace(table, column);
    if (is_line) declared.insert(table);
  }
  for (const auto& line : schema::kTotalledLines) {
    const std::tuple<std::string, std::string, std::string> key{
        std::string(line.table), std::string(line.parent_column), std::string(line.parent_table)};
    EXPECT_TRUE(local_keys.contains(key) && server_keys.contains(key))
        << line.table << "." << line.parent_column << ": a key of both schemas";
    EXPECT_TRUE(declared.contains(std::string(line.table)))
        << line.table << ": a line holding money of a document holding figures";
    EXPECT_TRUE(numeric(line.table, line.figure))
        << line.table << "." << line.figure << ": the figure it adds to its document's total";
  }
  for (const auto& [key, reason] : kNamesButAddsToNoTotal)
    EXPECT_TRUE(listed.contains(key)) << key.first << "." << key.second;
  pool->close();
}

// Every reference the schema leaves undeclared (a line's unit, the delivery
// a charge was billed for), which the desktop gives up with its parent and
// the server refuses with it as it does a key's, names a column of a
// synchronised table in both schemas, this file's and the server's, that no
// key of either declares (a key would make it a key's), and a synchronised
// parent: a column renamed or keyed fails here.
TEST(UndeclaredReferences, EachNamesAnUnkeyedColumnOfBothSchemas) {
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  for (const auto& ref : persistence::local::sync_outbox::undeclared_references()) {
    const std::string table(ref.table);
    const std::string column(ref.column);
    SCOPED_TRACE(table + "." + column + " -> " + std::string(ref.parent_table));
    EXPECT_TRUE(desktop::sync::is_sync_table(ref.table));
    EXPECT_TRUE(desktop::sync::is_sync_table(ref.parent_table));
    EXPECT_NE(schema::find_server_column(ref.table, ref.column), nullptr);
    bool local = false;
    for (const auto& c : pool->fetch_all("PRAGMA table_info(\"" + table + "\")"))
      local = local || c.text("name") == column;
    EXPECT_TRUE(local) << "a column of this file's schema";
    for (const auto& k : pool->fetch_all("PRAGMA foreign_key_list(\"" + table + "\")"))
      EXPECT_NE(k.text("from"), column) << "a key of this file's schema";
    for (const auto& k : schema::server_foreign_keys_of(ref.table))
      EXPECT_NE(k.column, ref.column) << "a key of the server's schema";
  }
  pool->close();
}

// Every key of either schema, this file's and the server's, and every
// reference the schema leaves undeclared, read from the schemas and the
// declaration themselves, is one of the columns the server's judgements of
// the rows naming a record read (sync_outbox::naming_columns: those taken
// along with a record refused, for a key another holds among them, and
// those refused for a parent the server holds deleted): a key of this
// file's schema the server's leaves out (a sales order's location) fails
// here until it is declared among those the server leaves out (or listed
// above as naming its record as history), and nothing is declared so that
// both schemas key, or that this file's does not.
// The keys of this file's schema that name a record as history, which the
// server's judgements of the rows naming a record do not read, each with
// its reason.
const std::map<std::pair<std::string, std::string>, std::string> kNamesAsHistory = {
    {{"sales_orders", "quotation_id"},
     "the quotation an order was converted from: the order is a record of its own, judged by "
     "the one-order-per-quotation limit"},
};

TEST(NamingColumns, EveryKeyOfEitherSchemaAndEveryUndeclaredReferenceIsJudged) {
  namespace so = persistence::local::sync_outbox;
  namespace lifecycle = domain::shared::lifecycle;
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  std::set<std::tuple<std::string, std::string, std::string>> local;   // (table, column, parent)
  std::set<std::tuple<std::string, std::string, std::string>> server;  // the same
  for (const auto& synced : so::kSyncedTableList) {
    const std::string table(synced.name);
    for (const auto& k : pool->fetch_all("PRAGMA foreign_key_list(\"" + table + "\")"))
      if (k.text("from") != "tenant_id") local.emplace(table, k.text("from"), k.text("table"));
    for (const auto& k : schema::server_foreign_keys_of(synced.name))
      if (k.column != "tenant_id")
        server.emplace(table, std::string(k.column), std::string(k.parent_table));
  }
  auto walked = local;
  walked.insert(server.begin(), server.end());
  std::size_t listed = 0;
  for (const auto& ref : so::undeclared_references())
    walked.emplace(std::string(ref.table), std::string(ref.column), std::string(ref.parent_table));
  for (const auto& [table, column, parent] : walked) {
    SCOPED_TRACE(table + "." + column + " -> " + parent);
    const auto& named = so::naming_columns(table);
    const bool judged = std::any_of(named.begin(), named.end(), [&](const auto& c) {
      return c.column == column && c.parent_table == parent;
    });
    const bool history = kNamesAsHistory.contains({table, column});
    EXPECT_EQ(static_cast<int>(judged) + static_cast<int>(history), 1)
        << "a column naming a record that the server's judgements do not read (nor listed as "
           "history), or listed and read too";
    if (history) ++listed;
  }
  EXPECT_EQ(listed, kNamesAsHistory.size()) << "listed as history, and no key of either schema";
  // And every reader of the list answers each column it names, whichever
  // schema keys it: this PC's capture check, which refuses a row naming a
  // record kept from its delete while in use that this PC holds deleted
  // (in_use_names; the records without such a declaration are walked row
  // by row in sync_deleted_in_use_test.cpp); the records money and stock
  // are booked on, kept live with a parent deleted; and the documents the
  // server takes along with a row it refuses for a record in use deleted.
  std::size_t in_use = 0;
  std::size_t booked = 0;
  std::size_t documents = 0;
  for (const auto& [table, column, parent] : walked) {
    if (kNamesAsHistory.contains({table, column}) || column == "tenant_id") continue;
    SCOPED_TRACE(table + "." + column + " -> " + parent);
    if (lifecycle::in_use_of(parent) != nullptr &&
        desktop::sync::change_capture::is_captured_table(table)) {
      ++in_use;
      const auto names = desktop::sync::change_capture::in_use_names(table);
      EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const auto& n) {
        return n.rule->table == parent && n.column == column && n.kind_column.empty() &&
               n.state_column.empty();
      })) << "a row naming a record in use deleted on this PC is not refused by it";
    }
    if ((so::holds_money(table) || table == "inventory_ledger") && parent != table) {
      ++booked;
      EXPECT_TRUE(so::keeps_a_life_of_its_own(parent)) << "money or stock booked on a record "
                                                          "given up with a parent deleted";
    }
    if (lifecycle::lifecycle_of(parent) != nullptr) {
      ++documents;
      const auto named = so::documents_named(table);
      const bool server_key = server.contains({table, column, parent});
      EXPECT_TRUE(std::any_of(named.begin(), named.end(), [&](const auto& d) {
        return d.column == column && d.table == parent && d.own_step_only == !server_key;
      })) << "a document named that a refused row does not take along as its kind of name says";
    }
  }
  EXPECT_GT(in_use, 0U);
  EXPECT_GT(booked, 0U);
  EXPECT_GT(documents, 0U);
  // And the queue's retry, which refuses a row naming a parent the server
  // never had: each column naming a record of another table this PC sends,
  // by its key, answers a parent given up here and one whose create waits
  // refused, naming the parent.
  const std::string tenant = "0190a3c2-0000-7000-8000-00000000f001";
  std::size_t retried = 0;
  for (const auto& [table, column, parent] : walked) {
    if (kNamesAsHistory.contains({table, column}) || column == "tenant_id" || parent == table ||
        !desktop::sync::is_sync_table(parent) || so::is_pull_only_table(parent) ||
        !desktop::sync::is_sync_table(table))
      continue;
    const auto named = so::naming_columns(table);
    const auto c = std::find_if(named.begin(), named.end(), [&](const auto& n) {
      return n.column == column && n.parent_table == parent;
    });
    if (c == named.end() || c->parent_column != desktop::sync::sync_key_column(parent)) continue;
    SCOPED_TRACE(table + "." + column + " -> " + parent);
    ++retried;
    for (const bool given_up : {true, false}) {
      SCOPED_TRACE(given_up ? "given up" : "its create refused");
      const std::string id = Uuid::new_v4().to_string();
      if (given_up) {
        pool->execute(
            "INSERT INTO sync_given_up_records (tenant_id, table_name, record_id, given_up_at) "
            "VALUES ($1, $2, $3, '2026-03-01T10:00:00.000Z')",
            {db::Value::text(tenant), db::Value::text(parent), db::Value::text(id)});
      } else {
        pool->execute(
            "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
            "action, base_version, status, last_error_code, created_at, updated_at) VALUES ($1, "
            "$2, 'pc', $2, $3, $4, 'create', 0, 'failed', 'SYNC_INVALID_ACTION', "
            "'2026-03-01T10:00:00.000Z', '2026-03-01T10:00:00.000Z')",
            {db::Value::text(Uuid::new_v4().to_string()), db::Value::text(tenant),
             db::Value::text(parent), db::Value::text(id)});
      }
      const auto refusal = desktop::commands::sync::retry_refused_for_its_parent(
          *pool, tenant, table, json{{column, id}});
      EXPECT_TRUE(refusal.has_value()) << "a row retried for a parent the server never had";
      if (!refusal) continue;
      EXPECT_TRUE(
          refusal->starts_with("The server does not hold this record's parent (" + parent + " "))
          << *refusal;
      EXPECT_FALSE(desktop::commands::sync::retry_refused_for_its_parent(
                       *pool, tenant, table, json{{column, Uuid::new_v4().to_string()}})
                       .has_value())
          << "a parent the server may hold";
    }
  }
  EXPECT_GT(retried, 100U);
  for (const auto& key : so::keys_the_server_leaves_out()) {
    const std::tuple<std::string, std::string, std::string> k{
        std::string(key.table), std::string(key.column), std::string(key.parent_table)};
    SCOPED_TRACE(std::get<0>(k) + "." + std::get<1>(k) + " -> " + std::get<2>(k));
    EXPECT_TRUE(local.contains(k)) << "declared left out, and no key of this file's schema";
    EXPECT_FALSE(server.contains(k)) << "declared left out, and a key of the server's schema";
    EXPECT_NE(schema::find_server_column(key.table, key.column), nullptr);
  }
  EXPECT_GT(walked.size(), 150U);
  pool->close();
}

// The columns of synchronised tables that hold an identifier but name no
// record the desktop gives up with its parent or the server refuses with it,
// each with its reason: every other column named *_id is a key of one of the
// schemas or one of the references the schema leaves undeclared.
const std::map<std::pair<std::string, std::string>, std::string> kIdentifiesNoParent = {
    // Named with a type column beside it, and judged by the declarations
    // that name that type (the goods, money and use of the records).
    {{"inventory_ledger", "reference_id"}, "the document a movement is of, by its reference_type"},
    {{"inventory_ledger", "reference_line_id"}, "the line of the document a movement is of"},
    {{"transactions", "party_id"}, "the party the money is with, by its party_type"},
    {{"transactions", "reference_id"}, "the record the money is of, by its reference_type"},
    {{"transaction_allocations", "applies_to_id"},
     "the document the money settles, by its applies_to_type"},
    {{"expenses", "source_document_id"},
     "the document an expense was booked from, by its source_document_type"},
    {{"investment_ledger_entries", "reference_id"}, "what an entry books, by its reference_type"},
    {{"customer_points_ledger", "reference_id"}, "what earned or spent the points, by its type"},
    {{"audit_logs", "resource_id"}, "the record an audit row tells of, by its resource_type"},
    // Made of the record by its move, and judged as such (the delivery's life).
    {{"commission_entries", "delivery_id"}, "the delivery whose delivery earned the commission"},
    // History: who did it, and what a record was made into.
    {{"audit_logs", "user_id"}, "the person an audit row tells of"},
    {{"audit_logs", "request_id"}, "the request an audit row was written in, no record"},
    {{"delivery_activity", "actor_id"}, "the person who moved the delivery"},
    {{"sales_return_activity", "actor_id"}, "the person who moved the return"},
    {{"purchase_return_activity", "actor_id"}, "the person who moved the return"},
    {{"damage_case_activity", "actor_id"}, "the person who moved the case"},
    {{"quotations", "converted_to_so_id"},
     "the order a conversion made, a record of its own (the conversion's own entry)"},
    // The administration's rows, which no device writes.
    {{"user_roles", "role_id"}, "a role given by the administration"},
    {{"role_permissions", "role_id"}, "a role's rights, set by the administration"},
    {{"role_permissions", "permission_id"}, "a right, one of the program's own"},
    // Not an identifier of ours.
    {{"customers", "tax_id"}, "a customer's tax registration number"},
    {{"suppliers", "tax_id"}, "a supplier's tax registration number"},
};

// Every column named *_id of every synchronised table, in either schema
// (this file's and the server's), read from the schemas themselves: a key
// of one of them, or a reference the schema leaves undeclared, which the
// desktop gives up with its parent and the server refuses with it, or
// listed above as naming no parent, with its reason. The workspace's
// `tenant_id` names the workspace, which no device writes. A column that
// comes to name a record without a key (the unit a stock take's line was
// counted in) fails here until it is declared.
TEST(ReferenceColumns, EveryIdColumnIsKeyedDeclaredOrSaidToNameNoParent) {
  namespace so = persistence::local::sync_outbox;
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  const auto names_an_id = [](const std::string& column) {
    return column.size() > 3 && column.ends_with("_id") && column != "tenant_id";
  };
  std::set<std::pair<std::string, std::string>> listed;
  std::size_t walked = 0;
  for (const auto& synced : so::kSyncedTableList) {
    const std::string table(synced.name);
    std::set<std::string> columns;
    std::set<std::string> keyed;
    for (const auto& c : pool->fetch_all("PRAGMA table_info(\"" + table + "\")"))
      if (names_an_id(c.text("name"))) columns.insert(c.text("name"));
    for (const auto& c : schema::server_columns_of(synced.name))
      if (names_an_id(std::string(c.column))) columns.insert(std::string(c.column));
    for (const auto& k : pool->fetch_all("PRAGMA foreign_key_list(\"" + table + "\")"))
      keyed.insert(k.text("from"));
    for (const auto& k : schema::server_foreign_keys_of(synced.name))
      keyed.insert(std::string(k.column));
    for (const auto& column : columns) {
      SCOPED_TRACE(table + "." + column);
      const auto& refs = so::undeclared_references();
      const bool declared = std::any_of(refs.begin(), refs.end(), [&](const auto& ref) {
        return ref.table == table && ref.column == column;
      });
      const bool said_not = kIdentifiesNoParent.contains({table, column});
      EXPECT_EQ(static_cast<int>(keyed.contains(column) || declared) + static_cast<int>(said_not),
                1)
          << "an identifier column neither keyed nor declared an undeclared reference (nor "
             "listed as naming no parent), or listed and a reference too";
      if (said_not) listed.emplace(table, column);
      ++walked;
    }
  }
  // Nothing is listed that the schemas do not hold.
  for (const auto& [key, reason] : kIdentifiesNoParent)
    EXPECT_TRUE(listed.contains(key)) << key.first << "." << key.second;
  EXPECT_GT(walked, 150U);
  pool->close();
}

// Every relation of money booked with another row (the transaction of an
// allocation, the record a transaction is for, the advance a recovery
// lowers), which the server's refusal of a step's money walks, names columns
// of a synchronised table in both schemas, this file's and the server's: a
// column keyed to its parent table by both, or, for a row naming its record
// by a type, the column and its type column, keyed to no one table. A column
// renamed, or a parent named wrong, fails here.
TEST(BookedWith, EachRelationNamesWhatBothSchemasSayItReferences) {
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  const auto local_column = [&](std::string_view table, std::string_view column) {
    for (const auto& c : pool->fetch_all("PRAGMA table_info(\"" + std::string(table) + "\")"))
      if (c.text("name") == column) return true;
    return false;
  };
  const auto local_parent = [&](std::string_view table, std::string_view column) {
    std::set<std::string> parents;
    for (const auto& k : pool->fetch_all("PRAGMA foreign_key_list(\"" + std::string(table) + "\")"))
      if (k.text("from") == column && !k.is_null("to") && k.text("to") == "id")
        parents.insert(k.text("table"));
    return parents;
  };
  const auto server_parent = [](std::string_view table, std::string_view column) {
    std::set<std::string> parents;
    for (const auto& k : schema::server_foreign_keys_of(table))
      if (k.column == column && k.parent_column == "id")
        parents.insert(std::string(k.parent_table));
    return parents;
  };
  for (const auto& booked : domain::shared::limits::booked_with_rules()) {
    SCOPED_TRACE(std::string(booked.table) + "." + std::string(booked.column));
    EXPECT_TRUE(desktop::sync::is_sync_table(booked.table));
    EXPECT_TRUE(local_column(booked.table, booked.column)) << "a column of this file's schema";
    EXPECT_NE(schema::find_server_column(booked.table, booked.column), nullptr)
        << "a column of the server's schema";
    // Named by one table or by a type, not both.
    EXPECT_NE(booked.parent_table.empty(), booked.type_column.empty());
    if (!booked.parent_table.empty()) {
      const std::set<std::string> parent{std::string(booked.parent_table)};
      EXPECT_TRUE(desktop::sync::is_sync_table(booked.parent_table));
      EXPECT_EQ(local_parent(booked.table, booked.column), parent) << "this file's key";
      EXPECT_EQ(server_parent(booked.table, booked.column), parent) << "the server's key";
    } else {
      EXPECT_TRUE(local_column(booked.table, booked.type_column));
      EXPECT_NE(schema::find_server_column(booked.table, booked.type_column), nullptr);
      EXPECT_TRUE(local_parent(booked.table, booked.column).empty());
      EXPECT_TRUE(server_parent(booked.table, booked.column).empty());
    }
  }
  pool->close();
}

// Every synchronised table is keyed, by the outbox, the change capture, the
// pull and the cloud's push alike (persistence/local/sync_outbox/
// sync_tables.hpp declared_key_column), by the column both schemas key it
// by: its one primary key column in this file's schema, and a column of the
// server's with a unique key of its own. A table keyed otherwise than by
// "id" (a product's unit profile, by its product) fails here until its key
// is declared.
TEST(SynchronisedKeys, EveryTableIsKeyedByTheColumnBothSchemasKeyItBy) {
  namespace so = persistence::local::sync_outbox;
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  std::set<std::pair<std::string, std::string>> server_keys;  // (table, its one column)
  for (const auto& key : schema::server_unique_keys())
    if (key.condition.empty() && key.columns.find(',') == std::string_view::npos)
      server_keys.emplace(std::string(key.table), std::string(key.columns));
  for (const auto& synced : so::kSyncedTableList) {
    const std::string table(synced.name);
    SCOPED_TRACE(table);
    std::vector<std::string> primary;
    for (const auto& c : pool->fetch_all("PRAGMA table_info(\"" + table + "\")"))
      if (c.i64("pk") > 0) primary.push_back(c.text("name"));
    const std::string key(so::declared_key_column(table));
    EXPECT_EQ(primary, std::vector<std::string>{key}) << "the primary key of this file's schema";
    EXPECT_TRUE(server_keys.contains({table, key})) << "a unique key of the server's schema";
    EXPECT_EQ(desktop::sync::sync_key_column(table), key);
    EXPECT_EQ(so::key_column_of(table), key);
    EXPECT_EQ(desktop::sync::change_capture::key_column(table), key);
  }
  pool->close();
}

// Every record kept from its delete while rows name it, walked from the
// declarations: a customer (a supplier) that a row of each declared kind
// names is not deleted, refused SYNC_STATE_CONFLICT, nor once that row is
// deleted (a deleted order is the customer's history still), nor when the
// naming row comes in the same push as the delete; a row of another kind (a
// transaction of another party type) keeps nothing, and a record no row
// names is deleted. Where the declaration names states, only a live row in
// one keeps the record (a driver's planned delivery, not a delivered one),
// as the push leaves it (a delivery cancelled in the push that deletes its
// driver keeps it no more), refused with the command's text. Where its rows
// hold figures, their sums keep it, not their naming it: a location's stock
// of each product (two products stocked, "2 products"; one taken back out,
// "1"; both, deleted), a holder's shares, past zero either way (where a
// limit keeps them from being taken below nothing, a row taking them so is
// refused SYNC_LIMIT_CONFLICT, and the holder, holding none, deleted). And the
// other order: once the server holds the record deleted, a row that would
// keep it (a delivery planned for the deleted driver, shares posted to the
// deleted holder, stock received into the deleted location) is refused
// SYNC_PARENT_DELETED.
TEST_P(StandinServerKeys, ARecordInUseIsNotDeleted) {
  namespace lifecycle = domain::shared::lifecycle;
  const auto change = [](const std::string& table, const std::string& id, const std::string& action,
                         const json& data, std::int64_t base) {
    json c = {{"change_id", Uuid::new_v4().to_string()},
              {"table", table},
              {"id", id},
              {"action", action},
              {"base_version", base}};
    if (!data.is_null()) c["data"] = data;
    return c;
  };
  const auto codes_of = [&](const json& changes) {
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    std::vector<std::string> codes;
    for (const auto& r : a.body["data"]["results"])
      codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
    return std::pair{codes, a.body["data"]["results"]};
  };
  // A state of the naming table's life that does not count, and a move to
  // one from the state that does, where its life has one. A record without
  // a life (a salary advance) is judged by its moves declared beside; a
  // truth value (a product displayed) by the other one, which it moves to.
  const auto not_counting = [](std::string_view table, std::span<const std::string_view> states) {
    std::string other;
    std::optional<std::string> moved;
    if (states.size() == 1 && (states[0] == "true" || states[0] == "false")) {
      other = states[0] == "true" ? "false" : "true";
      return std::pair{other, std::optional<std::string>(other)};
    }
    const auto* life = lifecycle::lifecycle_of(table);
    if (life == nullptr) {
      for (const auto& move : domain::foundation::sync_move_permissions()) {
        if (move.table != table || std::find(states.begin(), states.end(), move.to) != states.end())
          continue;
        if (other.empty()) other = move.to;
        if ((move.from.empty() || move.from == states[0]) && !moved) moved = std::string(move.to);
      }
      EXPECT_FALSE(other.empty()) << table;
      return std::pair{other, moved};
    }
    for (const auto state : life->states)
      if (std::find(states.begin(), states.end(), state) == states.end() && other.empty())
        other = state;
    for (const auto& move : life->moves)
      if (move.from == states[0] && move.to != lifecycle::kDeleted &&
          std::find(states.begin(), states.end(), move.to) == states.end() && !moved)
        moved = std::string(move.to);
    return std::pair{other, moved};
  };
  // The column by which a taken-within limit counts a table's rows apart (a
  // holder's shares of each class), which the rows of one record here share:
  // none where no such limit counts them.
  const auto taken_per = [](std::string_view table) {
    for (const auto& rule : domain::shared::limits::taken_within_rules())
      if (rule.table == table) return std::string(rule.per);
    return std::string();
  };
  const std::string taken_value = Uuid::new_v4().to_string();
  for (const auto& rule : domain::shared::limits::taken_within_rules())
    if (const auto parent = parent_table(std::string(rule.table), std::string(rule.per))) {
      const json made = push(*parent, taken_value, "create", row_of(*parent, json::object()));
      ASSERT_EQ(made["status"], "accepted") << made.dump();
    }
  std::size_t walked = 0;
  for (const auto* rule : lifecycle::in_use_rules()) {
    const std::string table(rule->table);
    // A record the server holds: its id and version.
    const auto held = [&] {
      const std::string id = Uuid::new_v4().to_string();
      const json made = push(table, id, "create", row_of(table, json::object()));
      EXPECT_EQ(made["status"], "accepted") << made.dump();
      return std::pair{id, made["server_version"].get<std::int64_t>()};
    };
    const auto deleted = [&](const std::string& id, std::int64_t version) {
      return codes_of(json::array({change(table, id, "delete", nullptr, version)}));
    };
    // A record the server held and holds deleted.
    const auto gone = [&] {
      const auto [id, version] = held();
      EXPECT_EQ(deleted(id, version).first, std::vector<std::string>{"accepted"});
      return id;
    };
    const std::vector<std::string> refused{"SYNC_STATE_CONFLICT"};
    const std::vector<std::string> taken{"accepted"};
    const std::vector<std::string> parent_gone{"SYNC_PARENT_DELETED"};
    const auto refusal_of = [](const std::pair<std::vector<std::string>, json>& answer) {
      return answer.second[0].value("error", json::object()).value("message", "");
    };
    for (const auto& by : rule->by) {
      const std::string named(by.table);
      SCOPED_TRACE(table + " named by " + named + " " + std::string(by.column));
      const bool stated = !by.state_column.empty();
      json naming = {{std::string(by.column), ""}};
      if (!by.kind_column.empty()) naming[std::string(by.kind_column)] = std::string(by.kind);
      if (stated) naming[std::string(by.state_column)] = std::string(by.states[0]);
      // Where the record's rows hold figures of the naming rows too (a
      // transfer out of a holder's shares), each naming row comes with one
      // that evens its figure out, so that its naming alone keeps the record.
      const lifecycle::Holding* holding = nullptr;
      for (const auto& h : rule->holds)
        if (h.table == by.table) holding = &h;
      if (holding != nullptr) naming[std::string(holding->figure)] = "5";
      const std::string per = taken_per(named);
      if (!per.empty()) naming[per] = taken_value;
      // A naming row that takes from what the record holds comes after the
      // one evening it out (the server takes nothing from a record holding
      // none, where a limit says so), one that adds to it before.
      const bool adds = holding != nullptr && by.column == holding->column;
      const auto row_naming = [&](const std::string& id, const json& more = json::object()) {
        json given = naming;
        given[std::string(by.column)] = id;
        for (const auto& [name, value] : more.items()) given[name] = value;
        return row_of(named, given);
      };
      const auto evened = [&](const std::string& id) {
        if (holding == nullptr) return;
        json given = {{std::string(adds ? holding->less_column : holding->column), id},
                      {std::string(holding->figure), "5"},
                      {std::string(holding->state_column), std::string(holding->states[0])}};
        if (!per.empty()) given[per] = taken_value;
        const json made = push(named, Uuid::new_v4().to_string(), "create", row_of(named, given));
        ASSERT_EQ(made["status"], "accepted") << made.dump();
      };
      // Another kind than the declaration's, one the table takes.
      std::string other_kind = "other";
      if (!by.kind_column.empty())
        if (const auto it = literals(named).find(std::string(by.kind_column));
            it != literals(named).end() && it->second != by.kind)
          other_kind = it->second;
      {
        const auto [id, version] = held();
        if (!adds) evened(id);
        const std::string row = Uuid::new_v4().to_string();
        const json made = push(named, row, "create", row_naming(id));
        ASSERT_EQ(made["status"], "accepted") << made.dump();
        if (adds) evened(id);
        const auto answer = deleted(id, version);
        EXPECT_EQ(answer.first, refused);
        if (by.refusal.empty()) {
          EXPECT_NE(refusal_of(answer).find("is in use on the server"), std::string::npos)
              << answer.second.dump();
        } else {
          EXPECT_EQ(refusal_of(answer), by.refusal);
        }
        json removed = row_naming(id);
        removed["deleted_at"] = "2026-03-03T10:00:00.000Z";
        // Where the naming record's own life lets it go: a deleted row
        // keeps the record where the declaration counts every row.
        if (push(named, row, "update", removed,
                 made["server_version"].get<std::int64_t>())["status"] == "accepted") {
          EXPECT_EQ(deleted(id, version).first, stated || by.live_only ? taken : refused);
        }
      }
      {
        const auto [id, version] = held();
        if (!adds) evened(id);
        EXPECT_EQ(codes_of(json::array({change(named, Uuid::new_v4().to_string(), "create",
                                               row_naming(id), 0),
                                        change(table, id, "delete", nullptr, version)}))
                      .first,
                  (std::vector<std::string>{"accepted", "SYNC_STATE_CONFLICT"}));
      }
      if (!by.kind_column.empty()) {
        const auto [id, version] = held();
        if (!adds) evened(id);
        const json made = push(named, Uuid::new_v4().to_string(), "create",
                               row_naming(id, {{std::string(by.kind_column), other_kind}}));
        ASSERT_EQ(made["status"], "accepted") << made.dump();
        if (adds) evened(id);
        EXPECT_EQ(deleted(id, version).first, taken);
      }
      // The other order: a row that would keep the record it names, which
      // the server holds deleted.
      EXPECT_EQ(codes_of(json::array({change(named, Uuid::new_v4().to_string(), "create",
                                             row_naming(gone()), 0)}))
                    .first,
                parent_gone);
      if (stated) {
        const auto [other, moved] = not_counting(named, by.states);
        const json other_state = {{std::string(by.state_column), other}};
        {
          const auto [id, version] = held();
          const json made =
              push(named, Uuid::new_v4().to_string(), "create", row_naming(id, other_state));
          ASSERT_EQ(made["status"], "accepted") << made.dump();
          EXPECT_EQ(deleted(id, version).first, taken);
        }
        if (moved) {
          const auto [id, version] = held();
          const std::string row = Uuid::new_v4().to_string();
          const json made = push(named, row, "create", row_naming(id));
          ASSERT_EQ(made["status"], "accepted") << made.dump();
          EXPECT_EQ(
              codes_of(json::array({change(named, row, "update",
                                           row_naming(id, {{std::string(by.state_column), *moved}}),
                                           made["server_version"].get<std::int64_t>()),
                                    change(table, id, "delete", nullptr, version)}))
                  .first,
              (std::vector<std::string>{"accepted", "accepted"}));
        }
      }
      ++walked;
    }
    for (const auto& holding : rule->holds) {
      const std::string named(holding.table);
      SCOPED_TRACE(table + " held by " + named);
      const std::string figure(holding.figure);
      // A row counting `amount` for the record (against it where `less`),
      // of the given `per` value.
      const auto row_holding = [&](const std::string& id, const std::string& amount, bool less,
                                   const std::string& per) {
        json given = {{figure, amount}};
        if (less && !holding.less_column.empty()) {
          given[std::string(holding.less_column)] = id;
        } else {
          given[std::string(holding.column)] = id;
          if (less) given[figure] = "-" + amount;
        }
        if (!holding.per.empty()) given[std::string(holding.per)] = per;
        if (const std::string apart = taken_per(named); !apart.empty()) given[apart] = taken_value;
        if (!holding.state_column.empty())
          given[std::string(holding.state_column)] = std::string(holding.states[0]);
        return row_of(named, given);
      };
      const auto text_of = [&](std::size_t count) {
        std::string text(holding.refusal);
        if (const auto at = text.find("{}"); at != std::string::npos)
          text.replace(at, 2, std::to_string(count));
        return text;
      };
      const auto pushed = [&](const json& row) {
        const json made = push(named, Uuid::new_v4().to_string(), "create", row);
        ASSERT_EQ(made["status"], "accepted") << made.dump();
      };
      // Each sum's own record where one is named (a product the server holds).
      const auto per_value = [&] {
        const std::string id = Uuid::new_v4().to_string();
        if (const auto parent = parent_table(named, std::string(holding.per))) {
          const json made = push(*parent, id, "create", row_of(*parent, json::object()));
          EXPECT_EQ(made["status"], "accepted") << made.dump();
        }
        return id;
      };
      const std::string first = holding.per.empty() ? std::string() : per_value();
      const std::string second = holding.per.empty() ? first : per_value();
      {
        const auto [id, version] = held();
        pushed(row_holding(id, "5", false, first));
        auto answer = deleted(id, version);
        EXPECT_EQ(answer.first, refused);
        EXPECT_EQ(refusal_of(answer), text_of(1));
        if (!holding.per.empty()) {
          pushed(row_holding(id, "2", false, second));
          answer = deleted(id, version);
          EXPECT_EQ(answer.first, refused);
          EXPECT_EQ(refusal_of(answer), text_of(2));
          pushed(row_holding(id, "2", true, second));
          answer = deleted(id, version);
          EXPECT_EQ(answer.first, refused);
          EXPECT_EQ(refusal_of(answer), text_of(1));
        }
        // Taken back whole in the push that deletes it: it holds nothing,
        // and goes unless the rows that held it also name it in use (a
        // holder its posted issue and buyback name).
        const bool named_too = std::any_of(rule->by.begin(), rule->by.end(), [&](const auto& by) {
          return by.table == holding.table && by.kind_column.empty() &&
                 (by.column == holding.column || by.column == holding.less_column);
        });
        EXPECT_EQ(
            codes_of(json::array({change(named, Uuid::new_v4().to_string(), "create",
                                         row_holding(id, "5", true, first), 0),
                                  change(table, id, "delete", nullptr, version)}))
                .first,
            (std::vector<std::string>{"accepted", named_too ? "SYNC_STATE_CONFLICT" : "accepted"}));
      }
      {
        // Taken below zero: where a taken-within limit counts the rows, the
        // server takes nothing from a record holding none.
        const auto [id, version] = held();
        if (taken_per(named).empty()) {
          pushed(row_holding(id, "3", true, first));
          EXPECT_EQ(deleted(id, version).first, holding.below_zero ? refused : taken);
        } else {
          EXPECT_EQ(codes_of(json::array({change(named, Uuid::new_v4().to_string(), "create",
                                                 row_holding(id, "3", true, first), 0)}))
                        .first,
                    std::vector<std::string>{"SYNC_LIMIT_CONFLICT"});
          EXPECT_EQ(deleted(id, version).first, taken);
        }
      }
      if (!holding.state_column.empty()) {
        const auto [id, version] = held();
        json draft = row_holding(id, "5", false, first);
        draft[std::string(holding.state_column)] = not_counting(named, holding.states).first;
        pushed(draft);
        EXPECT_EQ(deleted(id, version).first, taken);
      }
      // The other order, for and against the record.
      for (const bool less : {false, true})
        EXPECT_EQ(codes_of(json::array({change(named, Uuid::new_v4().to_string(), "create",
                                               row_holding(gone(), "4", less, first), 0)}))
                      .first,
                  parent_gone);
      ++walked;
    }
    const auto [id, version] = held();
    EXPECT_EQ(deleted(id, version).first, taken);
  }
  EXPECT_GE(walked, 14U);
}

// Every declared taken-within limit, walked from the declarations: a record
// given 5 (by a row adding to it, in the state that counts) and then pushed
// two rows taking 3 each in one push takes the first and refuses the second
// SYNC_LIMIT_CONFLICT with the command's text ("holds 2 ..., fewer than
// 3"); a take in a state that counts nothing is taken, so is one taking it
// to nothing exactly, and one of another value of `per` (another share
// class, another salesman), which the record holds none of, is refused.
TEST_P(StandinServerKeys, ARowTakingWhatARecordHoldsBelowNothingIsRefused) {
  const auto codes = [&](const json& changes) {
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    std::vector<std::string> out;
    for (const auto& r : a.body["data"]["results"])
      out.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
    return std::pair{out, a.body["data"]["results"]};
  };
  std::size_t walked = 0;
  for (const auto& rule : domain::shared::limits::taken_within_rules()) {
    const std::string table(rule.table);
    SCOPED_TRACE(table);
    const auto made = [&](const std::string& of) {
      const std::string id = Uuid::new_v4().to_string();
      const json r = push(of, id, "create", row_of(of, json::object()));
      EXPECT_EQ(r["status"], "accepted") << r.dump();
      return id;
    };
    const std::string record = made(std::string(rule.record_table));
    const auto per_table = parent_table(table, std::string(rule.per));
    const std::string per = per_table ? made(*per_table) : Uuid::new_v4().to_string();
    const std::string other = per_table ? made(*per_table) : Uuid::new_v4().to_string();
    // A change making a row that gives to the record (names it in `column`,
    // of a kind other than the one that takes) or takes from it, `amount` of
    // `of`, counted or not (in a state that counts, where the rule names
    // states).
    const auto row = [&](bool takes, const std::string& amount, const std::string& of,
                         bool counted = true) {
      json given = {{std::string(takes ? rule.less_column : rule.column), record},
                    {std::string(rule.figure), amount},
                    {std::string(rule.per), of}};
      if (!rule.kind.empty()) {
        const std::string less(rule.less_kind);
        given[std::string(rule.kind)] =
            takes ? less : other_allowed(table, std::string(rule.kind), less);
      }
      if (!rule.state_column.empty()) {
        const std::string state(rule.states[0]);
        given[std::string(rule.state_column)] =
            counted ? state : other_allowed(table, std::string(rule.state_column), state);
      }
      return json{{"change_id", Uuid::new_v4().to_string()},
                  {"table", table},
                  {"id", Uuid::new_v4().to_string()},
                  {"action", "create"},
                  {"base_version", 0},
                  {"data", row_of(table, given)}};
    };
    using Codes = std::vector<std::string>;
    EXPECT_EQ(codes(json::array({row(false, "5", per)})).first, Codes{"accepted"});
    const auto twice = codes(json::array({row(true, "3", per), row(true, "3", per)}));
    EXPECT_EQ(twice.first, (Codes{"accepted", "SYNC_LIMIT_CONFLICT"}));
    EXPECT_EQ(twice.second[1]["error"].value("message", ""),
              domain::shared::limits::taken_refusal(rule, "2", "3") +
                  " on the server: " + std::string(rule.why));
    if (!rule.state_column.empty()) {
      EXPECT_EQ(codes(json::array({row(true, "3", per, false)})).first, Codes{"accepted"});
    }
    EXPECT_EQ(codes(json::array({row(true, "1", other)})).first, Codes{"SYNC_LIMIT_CONFLICT"});
    EXPECT_EQ(codes(json::array({row(true, "2", per)})).first, Codes{"accepted"});
    // A row giving to the record in the same push as one taking it (after
    // it) is counted first.
    EXPECT_EQ(codes(json::array({row(false, "4", per), row(true, "4", per)})).first,
              (Codes{"accepted", "accepted"}));
    ++walked;
  }
  EXPECT_EQ(walked, domain::shared::limits::taken_within_rules().size());
}

// Every record a declared life closes, or closes to its lines (a completed
// or cancelled stock take, a paid payroll run), walked from the declarations
// and the server's foreign keys: a row naming it (its line) is refused
// SYNC_STATE_CONFLICT once the server holds the record so, and taken while
// it is open, or where the life leaves the row's table open.
TEST_P(StandinServerKeys, ARowNamingARecordTheServerHoldsClosedIsRefused) {
  namespace lifecycle = domain::shared::lifecycle;
  std::size_t walked = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    if (life->closed.empty() && life->lines_closed.empty()) continue;
    const std::string parent(life->table);
    // A record whose limit takes it only with its items (a damage case) is
    // made with one, as a device makes it.
    const auto limits = domain::shared::limits::within_rules();
    const auto with_items = std::find_if(limits.begin(), limits.end(), [&](const auto& rule) {
      return rule.parent_table == parent && !rule.itemless_refusal.empty();
    });
    for (const auto& key : schema::server_foreign_keys()) {
      const std::string child(key.table);
      if (key.parent_table != parent || key.parent_column != "id" || !pushable(child)) continue;
      {
        for (const auto state : life->states) {
          SCOPED_TRACE(child + "." + std::string(key.column) + " -> " + parent + " " +
                       std::string(state));
          const std::string record = Uuid::new_v4().to_string();
          json fields = {{std::string(life->column), std::string(state)}};
          // The walk's many active pools claim none of the profit between them.
          if (parent == "investment_profit_pools") fields["retained_percent"] = "100";
          json changes = json::array({{{"change_id", Uuid::new_v4().to_string()},
                                       {"table", parent},
                                       {"id", record},
                                       {"action", "create"},
                                       {"base_version", 0},
                                       {"data", row_of(parent, fields)}}});
          if (with_items != limits.end()) {
            const std::string items(with_items->table);
            changes.push_back(
                {{"change_id", Uuid::new_v4().to_string()},
                 {"table", items},
                 {"id", Uuid::new_v4().to_string()},
                 {"action", "create"},
                 {"base_version", 0},
                 {"data", row_of(items, {{std::string(with_items->item_parent), record}})}});
          }
          const Answer pushed = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
          ASSERT_EQ(pushed.status, 200) << pushed.text;
          const json made = pushed.body["data"]["results"][0];
          ASSERT_EQ(made["status"], "accepted") << pushed.body.dump();
          json naming = {{std::string(key.column), record}};
          // A transaction's allocation applies it to a document the walk
          // does not make: refused for that while the transaction is open,
          // never for the transaction's state.
          const bool own_grounds = child == "transaction_allocations";
          if (own_grounds) naming["applies_to_type"] = "sales_order";
          const json answer =
              push(child, Uuid::new_v4().to_string(), "create", row_of(child, naming));
          // Rows its closed states leave open (a closed pool's periods) are
          // taken in every state.
          const bool open = std::find(life->open_lines.begin(), life->open_lines.end(), child) !=
                            life->open_lines.end();
          if (lifecycle::closes_lines(*life, state) && !open) {
            EXPECT_EQ(answer["status"], "error") << answer.dump();
            EXPECT_EQ(answer["error"].value("code", ""), "SYNC_STATE_CONFLICT") << answer.dump();
          } else if (own_grounds) {
            EXPECT_NE(answer["error"].is_object() ? answer["error"].value("code", "") : "",
                      "SYNC_STATE_CONFLICT")
                << answer.dump();
          } else {
            EXPECT_EQ(answer["status"], "accepted") << answer.dump();
          }
          ++walked;
        }
      }
    }
  }
  EXPECT_GT(walked, 0U);
}

// Every record a declared life closes to its lines (a paid payroll run),
// walked from the declarations: its own row, changed over the server's copy
// (built on the server's version, as a copy kept over it), is refused
// SYNC_STATE_CONFLICT once the server holds it so, and taken in any other
// state; the device that wrote it sending that write again (an answer it
// lost) is taken.
TEST_P(StandinServerKeys, ARecordTheServerHoldsClosedToItsLinesTakesNoChangeOverItsCopy) {
  namespace lifecycle = domain::shared::lifecycle;
  std::size_t walked = 0;
  for (const auto* life : lifecycle::lifecycles()) {
    if (life->lines_closed.empty()) continue;
    const std::string table(life->table);
    for (const auto state : life->states) {
      if (lifecycle::closes(*life, state)) continue;
      SCOPED_TRACE(table + " " + std::string(state));
      const std::string record = Uuid::new_v4().to_string();
      const json row = row_of(table, {{std::string(life->column), std::string(state)}});
      const json made = push(table, record, "create", row);
      ASSERT_EQ(made["status"], "accepted") << made.dump();
      EXPECT_EQ(push(table, record, "create", row)["status"], "accepted");
      json changed = made["server_row"];
      changed["updated_at"] = "2026-03-02T10:00:00.000Z";
      const json answer =
          push(table, record, "update", changed, made["server_version"].get<std::int64_t>());
      if (lifecycle::closes_lines(*life, state)) {
        EXPECT_EQ(answer["status"], "error") << answer.dump();
        EXPECT_EQ(answer["error"].value("code", ""), "SYNC_STATE_CONFLICT") << answer.dump();
      } else {
        EXPECT_EQ(answer["status"], "accepted") << answer.dump();
      }
      ++walked;
    }
  }
  EXPECT_GT(walked, 0U);
}

// The rows of a step go with its refused move: a change in the same push
// that names the record (an order's line) is refused with it.
TEST_P(StandinServerKeys, TheRowsNamingARefusedMoveAreRefusedWithIt) {
  const std::string order = Uuid::new_v4().to_string();
  json row = row_of("sales_orders", {{"status", "confirmed"}});
  const json made = push("sales_orders", order, "create", row);
  ASSERT_EQ(made["status"], "accepted") << made.dump();
  const std::string line = Uuid::new_v4().to_string();
  const json line_made =
      push("sales_order_items", line, "create", row_of("sales_order_items", {{"so_id", order}}));
  ASSERT_EQ(line_made["status"], "accepted") << line_made.dump();
  // A device that still held the order as a draft edits its line and
  // deletes it.
  row["status"] = "draft";
  row["deleted_at"] = "2026-03-02T10:00:00.000Z";
  json line_row = row_of("sales_order_items", {{"so_id", order}});
  const auto change = [](const std::string& table, const std::string& id, const json& data,
                         std::int64_t base) {
    return json{{"change_id", Uuid::new_v4().to_string()},
                {"table", table},
                {"id", id},
                {"action", "update"},
                {"base_version", base},
                {"data", data}};
  };
  const Answer a = post(
      "/v1/sync/push",
      {{"changes",
        json::array({change("sales_orders", order, row, made["server_version"].get<std::int64_t>()),
                     change("sales_order_items", line, line_row,
                            line_made["server_version"].get<std::int64_t>())})}},
      bearer(token_));
  ASSERT_EQ(a.status, 200) << a.text;
  for (const auto& result : a.body["data"]["results"]) {
    EXPECT_EQ(result["status"], "error") << result.dump();
    EXPECT_EQ(result["error"].value("code", ""), "SYNC_STATE_CONFLICT") << result.dump();
  }
}

// Every declared one-per limit, walked from the declarations: a live row
// naming a value another live record of the table holds (in the same group,
// where the rule names one: the whole order, which no key of the server's
// holds) is refused SYNC_LIMIT_CONFLICT, so is the second of one push; a row
// sent deleted, or the record that holds the value changed again, is taken,
// and so is the value in another group, or made anew in the push that
// deletes its holder (a bill's salesmen saved again). A keyed value (a
// phone) is held by its key, each row writing it another way, and its
// refusal names the holder; a value without a key holds nothing, and a row
// that keeps its key is taken beside a copy old data holds, while one moved
// to a key another record holds is refused.
TEST_P(StandinServerKeys, ASecondLiveRecordOfAOnePerValueIsRefused) {
  // The ways a ten-digit number is written, one after the other.
  std::size_t writings = 0;
  const auto written = [&](const std::string& number) {
    const std::string code = number.substr(0, 3);
    const std::string rest = number.substr(3);
    const std::array<std::string, 4> forms = {"0" + code + "-" + rest, "+92 " + code + " " + rest,
                                              "(0" + code + ") " + rest, "0092" + number};
    return forms[writings++ % forms.size()];
  };
  for (const auto& rule : domain::shared::limits::one_per_rules()) {
    const std::string table(rule.table);
    const std::string column(rule.column);
    SCOPED_TRACE(table + "." + column);
    // A value to hold: a parent's id (a record's where no key of the
    // server's names its table: an order's quotation), or the same numbers
    // for every keyed rule (a customer's phone holds no supplier's).
    std::size_t numbers = 0;
    const auto a_value = [&]() -> std::string {
      if (rule.key) return numbers++ == 0 ? "3001234567" : "3217654321";
      const auto parent = parent_table(table, column);
      return parent ? parent_of(*parent) : Uuid::new_v4().to_string();
    };
    // The group's columns: a parent where they name one, else empty.
    json group = json::object();
    for (const auto& within : rule.within) {
      const std::string name(within);
      const auto parent = parent_table(table, name);
      group[name] = parent ? json(parent_of(*parent)) : json(nullptr);
    }
    const auto given = [&](const std::string& value) {
      json g = group;
      g[column] = rule.key ? written(value) : value;
      return g;
    };
    const std::string value = a_value();
    const std::string first = Uuid::new_v4().to_string();
    const json row = row_of(table, given(value));
    const json made = push(table, first, "create", row);
    ASSERT_EQ(made["status"], "accepted") << made.dump();
    const json again =
        push(table, first, "update", row, made["server_version"].get<std::int64_t>());
    EXPECT_EQ(again["status"], "accepted") << again.dump();
    const json second =
        push(table, Uuid::new_v4().to_string(), "create", row_of(table, given(value)));
    EXPECT_EQ(second["status"], "error") << second.dump();
    EXPECT_EQ(second["error"].value("code", ""), "SYNC_LIMIT_CONFLICT") << second.dump();
    if (!rule.refusal.empty()) {
      const std::string refusal = rule.key
                                      ? domain::shared::limits::holder_refusal(
                                            rule, row[std::string(rule.name)].get<std::string>())
                                      : std::string(rule.refusal);
      EXPECT_EQ(second["error"].value("message", "").rfind(refusal + ": ", 0), 0) << second.dump();
    }
    json deleted = row_of(table, given(value));
    deleted["deleted_at"] = "2026-03-02T10:00:00.000Z";
    EXPECT_EQ(push(table, Uuid::new_v4().to_string(), "create", deleted)["status"], "accepted");
    if (!rule.within.empty()) {
      // Another group: a bill of its own.
      json elsewhere = given(value);
      const std::string name(rule.within.back());
      const auto parent = parent_table(table, name);
      elsewhere[name] = parent ? json(parent_of(*parent)) : json("B-2");
      const json other_group =
          push(table, Uuid::new_v4().to_string(), "create", row_of(table, elsewhere));
      EXPECT_EQ(other_group["status"], "accepted") << other_group.dump();
    }

    const auto change = [](const std::string& t, const std::string& id, const std::string& action,
                           const json& data, std::int64_t base) {
      return json{{"change_id", Uuid::new_v4().to_string()},
                  {"table", t},
                  {"id", id},
                  {"action", action},
                  {"base_version", base},
                  {"data", data}};
    };
    // The holder deleted and the value made anew in one push.
    json gone = row;
    gone["deleted_at"] = "2026-03-02T11:00:00.000Z";
    const Answer renewed =
        post("/v1/sync/push",
             {{"changes", json::array({change(table, first, "update", gone,
                                              again["server_version"].get<std::int64_t>()),
                                       change(table, Uuid::new_v4().to_string(), "create",
                                              row_of(table, given(value)), 0)})}},
             bearer(token_));
    ASSERT_EQ(renewed.status, 200) << renewed.text;
    for (const auto& result : renewed.body["data"]["results"])
      EXPECT_EQ(result["status"], "accepted") << renewed.text;

    // Two in one push: the first takes the value.
    const std::string other = a_value();
    json changes = json::array();
    for (int i = 0; i < 2; ++i)
      changes.push_back(
          change(table, Uuid::new_v4().to_string(), "create", row_of(table, given(other)), 0));
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    ASSERT_EQ(a.status, 200) << a.text;
    EXPECT_EQ(a.body["data"]["results"][0]["status"], "accepted") << a.text;
    EXPECT_EQ(a.body["data"]["results"][1]["error"].value("code", ""), "SYNC_LIMIT_CONFLICT")
        << a.text;
    if (!rule.key) continue;

    // A value without a key holds nothing.
    for (int i = 0; i < 2; ++i) {
      json none = given(value);
      none[column] = "ask at the counter";
      EXPECT_EQ(push(table, Uuid::new_v4().to_string(), "create", row_of(table, none))["status"],
                "accepted");
    }
    // A copy old data holds: written again with its key it is taken, moved
    // to another record's key it is refused, to a free one taken.
    const std::string copy = Uuid::new_v4().to_string();
    const json copied = row_of(table, given(value));
    const Answer held =
        post("/__standin/sync/rows",
             {{"tenantId", tenant_}, {"table", table}, {"id", copy}, {"data", copied}});
    ASSERT_EQ(held.status, 200) << held.text;
    const auto moved_to = [&](const std::string& phone, std::int64_t base) {
      json moved = copied;
      moved[column] = phone;
      return push(table, copy, "update", moved, base);
    };
    const json kept = moved_to(written(value), held.body["version"].get<std::int64_t>());
    ASSERT_EQ(kept["status"], "accepted") << kept.dump();
    const std::int64_t base = kept["server_version"].get<std::int64_t>();
    const json taken = moved_to(written(other), base);
    EXPECT_EQ(taken["status"], "error") << taken.dump();
    EXPECT_EQ(taken["error"].value("code", ""), "SYNC_LIMIT_CONFLICT") << taken.dump();
    EXPECT_EQ(taken["error"]
                  .value("message", "")
                  .rfind(domain::shared::limits::holder_refusal(
                             rule, changes[0]["data"][std::string(rule.name)].get<std::string>()) +
                             ": ",
                         0),
              0)
        << taken.dump();
    EXPECT_EQ(moved_to(written("3339876543"), base)["status"], "accepted");
  }
}

// Every declared shares limit, walked from the declarations: a new row whose
// share takes its group past the bound, beside the server's rows, is refused
// SYNC_LIMIT_CONFLICT with the figures; what fits is taken, and so is a row
// in another state (which gives nothing), in another group, deleted, or
// without a share. One push that lets a row go and gives its share to
// others is taken; a row's share raised past the bound is refused.
TEST_P(StandinServerKeys, ARowTakingItsGroupsSharesPastTheBoundIsRefused) {
  using domain::shared::Decimal;
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  for (const auto& rule : domain::shared::limits::shares_rules()) {
    const std::string table(rule.table);
    const std::string share(rule.share);
    const std::string state(rule.state);
    SCOPED_TRACE(table);
    const Decimal bound = Decimal::parse_text(rule.bound).value();
    const Decimal most = bound * Decimal(3) / Decimal(5);  // 60 of 100
    const Decimal rest = bound - most;
    // Another state the local table allows: its rows give nothing.
    std::string other_state;
    {
      const std::string sql =
          local_
              ->fetch_one("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = $1",
                          {db::Value::text(table)})
              .text("sql");
      const std::regex list(state + R"re(\s+IN\s*\(([^)]*)\))re");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(sql, m, list)) << sql;
      static const std::regex quoted("'([^']*)'");
      const std::string values = m[1].str();
      for (auto q = std::sregex_iterator(values.begin(), values.end(), quoted);
           q != std::sregex_iterator() && other_state.empty(); ++q)
        if ((*q)[1].str() != rule.counted_state) other_state = (*q)[1].str();
      ASSERT_FALSE(other_state.empty()) << sql;
    }
    json group = json::object();
    for (const auto& column : rule.group) {
      const std::string name(column);
      const auto parent = parent_table(table, name);
      group[name] = parent ? json(parent_of(*parent)) : json(nullptr);
    }
    // A row of the group giving `figure` (none for null) in `in_state`.
    const auto row = [&](const json& figure, const std::string& in_state, const json& of) {
      json given = of;
      given[share] = figure;
      given[state] = in_state;
      return row_of(table, given);
    };
    const std::string counted(rule.counted_state);
    const auto result = [](const json& r) {
      return r.value("status", "") == "accepted" ? std::string("accepted")
                                                 : r["error"].value("code", "");
    };
    const std::string first_id = Uuid::new_v4().to_string();
    const json first = push(table, first_id, "create", row(number(most), counted, group));
    ASSERT_EQ(result(first), "accepted") << first.dump();
    const std::string refused_id = Uuid::new_v4().to_string();
    const json refused = push(table, refused_id, "create", row(number(most), counted, group));
    EXPECT_EQ(result(refused), "SYNC_LIMIT_CONFLICT") << refused.dump();
    const std::string unit(rule.unit);
    EXPECT_EQ(refused["error"].value("message", ""),
              domain::shared::limits::shares_refusal(rule, number(rest)) + ": the server holds " +
                  number(most) + unit + " of this " + std::string(rule.of) +
                  " given first on another device, and with this push it would hold " +
                  number(most + most) + unit)
        << refused.dump();
    // Sent again, refused again.
    EXPECT_EQ(result(push(table, refused_id, "create", row(number(most), counted, group))),
              "SYNC_LIMIT_CONFLICT");
    // Another state, another group, a deleted row and one without a share
    // give nothing here.
    EXPECT_EQ(result(push(table, Uuid::new_v4().to_string(), "create",
                          row(number(most), other_state, group))),
              "accepted");
    json elsewhere = group;
    {
      const std::string name(rule.group.back());
      const auto parent = parent_table(table, name);
      elsewhere[name] = parent ? json(parent_of(*parent)) : json("B-2");
    }
    EXPECT_EQ(result(push(table, Uuid::new_v4().to_string(), "create",
                          row(number(most), counted, elsewhere))),
              "accepted");
    json deleted = row(number(most), counted, group);
    deleted["deleted_at"] = "2026-03-02T10:00:00.000Z";
    EXPECT_EQ(result(push(table, Uuid::new_v4().to_string(), "create", deleted)), "accepted");
    EXPECT_EQ(
        result(push(table, Uuid::new_v4().to_string(), "create", row(nullptr, counted, group))),
        "accepted");
    // What is left fits, to the last place.
    const std::string last = Uuid::new_v4().to_string();
    const json filled = push(table, last, "create", row(number(rest), counted, group));
    ASSERT_EQ(result(filled), "accepted") << filled.dump();
    const json past =
        push(table, last, "update",
             row(number(rest + Decimal::parse_text("0.0001").value()), counted, group),
             filled["server_version"].get<std::int64_t>());
    EXPECT_EQ(result(past), "SYNC_LIMIT_CONFLICT") << past.dump();

    // One push letting the first go and giving its share to two new rows.
    const auto change = [](const std::string& t, const std::string& id, const json& data,
                           std::int64_t base) {
      return json{
          {"change_id", Uuid::new_v4().to_string()},   {"table", t},           {"id", id},
          {"action", base == 0 ? "create" : "update"}, {"base_version", base}, {"data", data}};
    };
    json gone = row(number(most), counted, group);
    gone["deleted_at"] = "2026-03-02T11:00:00.000Z";
    const Decimal half = most / Decimal(2);
    const Answer saved =
        post("/v1/sync/push",
             {{"changes",
               json::array(
                   {change(table, first_id, gone, first["server_version"].get<std::int64_t>()),
                    change(table, Uuid::new_v4().to_string(), row(number(half), counted, group), 0),
                    change(table, Uuid::new_v4().to_string(),
                           row(number(most - half), counted, group), 0)})}},
             bearer(token_));
    ASSERT_EQ(saved.status, 200) << saved.text;
    for (const auto& r : saved.body["data"]["results"])
      EXPECT_EQ(result(r), "accepted") << saved.text;
    // One more past it in the same push takes every row of the group with it.
    const Answer over =
        post("/v1/sync/push",
             {{"changes", json::array({change(table, Uuid::new_v4().to_string(),
                                              row(number(half), counted, group), 0),
                                       change(table, Uuid::new_v4().to_string(),
                                              row(number(half), other_state, group), 0)})}},
             bearer(token_));
    ASSERT_EQ(over.status, 200) << over.text;
    for (const auto& r : over.body["data"]["results"])
      EXPECT_EQ(result(r), "SYNC_LIMIT_CONFLICT") << over.text;
  }
}

// Every declared claims limit, walked from the declarations, for each pair
// of its claimants: a claim on a product beside the server's claim on it
// that takes the product past the bound is refused SYNC_LIMIT_CONFLICT with
// the figures, its record and its product row, and its record sent again
// without the row; what fits is taken, and so is a claim on another product
// or one in a state that claims nothing. A claim of the whole covers every
// product.
TEST_P(StandinServerKeys, AClaimTakingAPointPastTheBoundIsRefused) {
  using domain::shared::Decimal;
  const auto number = [](const Decimal& d) { return Decimal::to_text(d.normalized()); };
  const auto result = [](const json& r) {
    return r.value("status", "") == "accepted" ? std::string("accepted")
                                               : r["error"].value("code", "");
  };
  for (const auto& rule : domain::shared::limits::claims_rules()) {
    const Decimal bound = Decimal::parse_text(rule.bound).value();
    const Decimal most = bound * Decimal(3) / Decimal(5);  // 60 of 100
    const Decimal rest = bound - most;
    const std::string unit(rule.unit);
    // A claim of `share` by `claimant` named `name`, of `scope` (on
    // `product` where it is the products' scope), in its counted state or
    // another: the changes that make it.
    const auto claim = [&](const domain::shared::limits::ShareClaimant& claimant,
                           const std::string& name, const Decimal& share, const std::string& scope,
                           const std::string& product, bool counted = true) {
      const std::string table(claimant.table);
      json given = {
          {std::string(claimant.name), name},
          {std::string(claimant.scope), scope},
          {std::string(claimant.location), nullptr},
          {std::string(claimant.share), number(claimant.share_left ? bound - share : share)}};
      given[std::string(claimant.state)] = counted
                                               ? std::string(claimant.counted_state)
                                               : other_allowed(table, std::string(claimant.state),
                                                               std::string(claimant.counted_state));
      if (!claimant.kind.empty()) given[std::string(claimant.kind)] = claimant.kind_value;
      if (!claimant.basis.empty())
        given[std::string(claimant.basis)] = literals(table).at(std::string(claimant.basis));
      const std::string id = Uuid::new_v4().to_string();
      json changes = json::array({change_of(table, id, row_of(table, given))});
      if (scope == rule.product_scope)
        changes.push_back(change_of(std::string(claimant.product_table), Uuid::new_v4().to_string(),
                                    row_of(std::string(claimant.product_table),
                                           {{std::string(claimant.product_parent), id},
                                            {std::string(claimant.product), product}})));
      return std::make_pair(id, changes);
    };
    // The result of each change of a push.
    const auto pushed = [&](const json& changes) {
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> out;
      for (const auto& r : a.body["data"]["results"]) out.push_back(result(r));
      return std::make_pair(out, a.body);
    };
    const std::string products(rule.product_scope);
    for (const auto& first : rule.claimants) {
      for (const auto& second : rule.claimants) {
        SCOPED_TRACE(std::string(first.table) + " then " + std::string(second.table));
        const std::string p = parent_of("products");
        const std::vector<std::string> both = {"accepted", "accepted"};
        const std::vector<std::string> refused = {"SYNC_LIMIT_CONFLICT", "SYNC_LIMIT_CONFLICT"};
        EXPECT_EQ(pushed(claim(first, "First", most, products, p).second).first, both);
        const auto second_claim = claim(second, "Second", most, products, p);
        const auto [over, answer] = pushed(second_claim.second);
        EXPECT_EQ(over, refused) << answer.dump();
        const std::string text =
            std::string(rule.refusal) + " for Second: the server holds " + number(most) + unit +
            " with First given first on another device, and with this push it would hold " +
            number(most + most) + unit;
        EXPECT_EQ(answer["data"]["results"][0]["error"].value("message", ""), text);
        // Sent again without its product row: refused as it was.
        json alone = second_claim.second[0];
        alone["change_id"] = Uuid::new_v4().to_string();
        const auto [again, again_answer] = pushed(json::array({alone}));
        EXPECT_EQ(again, std::vector<std::string>{"SYNC_LIMIT_CONFLICT"}) << again_answer.dump();
        EXPECT_EQ(again_answer["data"]["results"][0]["error"].value("message", ""), text);
        EXPECT_EQ(
            pushed(claim(second, "Elsewhere", most, products, parent_of("products")).second).first,
            both);
        EXPECT_EQ(pushed(claim(second, "Paused", most, products, p, false).second).first, both);
        EXPECT_EQ(pushed(claim(second, "Rest", rest, products, p).second).first, both);
      }
    }
    // A claim of the whole beside the product's full claims: refused.
    const auto whole = claim(rule.claimants[0], "Whole", Decimal::parse_text("0.0001").value(),
                             std::string(rule.whole_scope), "");
    EXPECT_EQ(pushed(whole.second).first, std::vector<std::string>{"SYNC_LIMIT_CONFLICT"});
  }
}

// Every declared set-from rule, walked from the declarations: a record of
// the rule's kind sent with its movement, set from the balance the server's
// movements of its key give, is taken; set from another (another device's
// movement or count taken first) it is refused SYNC_STATE_CONFLICT with the
// figures, with its movement, and so is the record sent again alone. A
// record of another kind, one of another key, and one sent with a movement
// its device wrote after it are taken; one written after a movement of its
// push counts it. A movement written after the record but pushed before it
// counts against a record set at its movement's instant, and not against
// one counted against what was written before it. A record sent on a copy
// older than the server's is refused with its movement, its figures right.
// A record that is a line of a document takes the document and its other
// lines' movements along.
TEST_P(StandinServerKeys, ARecordSetFromABalanceTheServerNoLongerHoldsIsRefused) {
  namespace limits = domain::shared::limits;
  using domain::shared::Decimal;
  for (const auto& rule : limits::set_from_rules()) {
    const std::string table(rule.table);
    const std::string entries(rule.entry_table);
    SCOPED_TRACE(table);
    // The table a key column's value names: the movement's own key, else
    // the record's column the movement's column links to (the order whose
    // goods a line holds).
    const auto named_by = [&](const std::string& column) {
      if (const auto parent = parent_table(entries, column)) return *parent;
      for (const auto& link : rule.entry)
        if (link.movement == column) return parent_table(table, std::string(link.record)).value();
      ADD_FAILURE() << "nothing named by " << column;
      return std::string();
    };
    // The values of the rule's key columns, the first key and a second.
    const auto key = [&] {
      json out = json::object();
      for (const auto column : rule.per)
        out[std::string(column)] = parent_of(named_by(std::string(column)));
      return out;
    };
    const json here = key();
    const json elsewhere = key();
    const auto stamp = [](const std::string& at) { return "2026-03-01T10:00:" + at + ".000Z"; };
    // A movement of `quantity` at `key`, written at `at`.
    const auto movement = [&](const json& at_key, const std::string& quantity,
                              const std::string& at) {
      json given = at_key;
      given[std::string(rule.entry_quantity)] = quantity;
      given["created_at"] = stamp(at);
      return change_of(entries, Uuid::new_v4().to_string(), row_of(entries, given));
    };
    // A record of `kind` setting `balance` with its movement of
    // `difference` (written at `moved_at`, or with it), a line of
    // `document` where the rule names one (a new one unless given): the
    // two changes, the movement first.
    const auto record = [&](const std::string& kind, const json& at_key, const std::string& balance,
                            const std::string& difference, const std::string& at,
                            const std::string& moved_at = "", std::string document = "") {
      json moved = movement(at_key, difference, moved_at.empty() ? at : moved_at);
      if (!rule.entry_kind.empty())
        moved["data"][std::string(rule.entry_kind)] = std::string(rule.entry_kind_value);
      json given = json::object();
      for (const auto& [column, value] : at_key.items())
        if (schema::find_server_column(table, column) != nullptr) given[column] = value;
      for (const auto& link : rule.entry) {
        const std::string of_movement(link.movement);
        const std::string of_record(link.record);
        if (of_movement == "id") {
          given[of_record] = moved["id"];
          continue;
        }
        if (!at_key.contains(of_movement)) {
          if (document.empty()) document = parent_of(*parent_table(table, of_record));
          moved["data"][of_movement] = document;
        }
        given[of_record] = moved["data"][of_movement];
      }
      if (!rule.kind.empty()) given[std::string(rule.kind)] = kind;
      given[std::string(rule.balance)] = balance;
      if (!rule.from.empty()) {
        given[std::string(rule.from)] = Decimal::to_text(Decimal::parse_text(balance).value() -
                                                         Decimal::parse_text(difference).value());
      }
      given["created_at"] = stamp(at);
      return json::array(
          {moved, change_of(table, Uuid::new_v4().to_string(), row_of(table, given))});
    };
    const auto pushed = [&](const json& changes) {
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> out;
      for (const auto& r : a.body["data"]["results"])
        out.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      return std::make_pair(out, a.body["data"]["results"]);
    };
    const std::string set(rule.kind_value);
    const std::vector<std::string> taken{"accepted", "accepted"};
    const std::vector<std::string> refused{"SYNC_STATE_CONFLICT", "SYNC_STATE_CONFLICT"};
    EXPECT_EQ(pushed(json::array({movement(here, "12", "01")})).first,
              std::vector<std::string>{"accepted"});
    EXPECT_EQ(pushed(record(set, here, "10", "-2", "02")).first, taken);
    // Set from 12 again: the server holds 10.
    const json stale = record(set, here, "10", "-2", "03");
    const auto [codes, results] = pushed(stale);
    EXPECT_EQ(codes, refused) << results.dump();
    const std::string text = limits::set_from_refusal(rule, "12", "10");
    for (const auto& r : results) EXPECT_EQ(r["error"].value("message", ""), text);
    json alone = stale[1];
    alone["change_id"] = Uuid::new_v4().to_string();
    const auto [again, again_results] = pushed(json::array({alone}));
    EXPECT_EQ(again, std::vector<std::string>{"SYNC_STATE_CONFLICT"}) << again_results.dump();
    EXPECT_EQ(again_results[0]["error"].value("message", ""), text);
    // Another kind moves the stock whatever it holds (a rule of no kind:
    // a movement of no record); another key holds nothing yet.
    if (rule.kind.empty()) {
      EXPECT_EQ(pushed(json::array({movement(here, "-2", "04")})).first,
                std::vector<std::string>{"accepted"});
    } else {
      const std::string other = other_allowed(table, std::string(rule.kind), set);
      ASSERT_FALSE(other.empty());
      EXPECT_EQ(pushed(record(other, here, "10", "-2", "04")).first, taken);
    }
    EXPECT_EQ(pushed(record(set, elsewhere, "3", "3", "05")).first, taken);
    // Set from 8, with a movement its device wrote after it and one before
    // (a balance that follows its movements pushed past the later one).
    json later = record(set, here, rule.running ? "4" : "5", "-3", "06");
    later.push_back(movement(here, "-1", "07"));
    EXPECT_EQ(pushed(later).first, (std::vector<std::string>{"accepted", "accepted", "accepted"}));
    json earlier = json::array({movement(here, "-1", "08")});
    for (const auto& c : record(set, here, "2", "-1", "09")) earlier.push_back(c);
    EXPECT_EQ(pushed(earlier).first,
              (std::vector<std::string>{"accepted", "accepted", "accepted"}));
    // Where the key names the record's document (a line's order), the
    // document's other movements the push carries go with a refused record.
    std::string key_document;
    for (const auto& link : rule.entry)
      if (link.record == rule.document_column && here.contains(std::string(link.movement)))
        key_document = here[std::string(link.movement)].get<std::string>();
    json missed = json::array({movement(here, "-1", "10")});
    for (const auto& c : record(set, here, "0", "-2", "11")) missed.push_back(c);
    EXPECT_EQ(pushed(missed).first,
              (std::vector<std::string>{key_document.empty() ? "accepted" : "SYNC_STATE_CONFLICT",
                                        "SYNC_STATE_CONFLICT", "SYNC_STATE_CONFLICT"}));
    // The server holds 1: a record written at 12 set from it, its movement
    // written at 14, and another movement written at 13 pushed first.
    EXPECT_EQ(pushed(json::array({movement(here, "-1", "13")})).first,
              std::vector<std::string>{"accepted"});
    EXPECT_EQ(pushed(record(set, here, key_document.empty() ? "0" : "1", "-1", "12", "14")).first,
              rule.against == limits::CountedAgainst::EverythingHeld ? refused : taken);
    {
      // A record sent on a copy older than the server's loses to it, so it
      // is refused with its movement however its figures stand; sent on the
      // server's copy it is taken.
      SCOPED_TRACE("a record changed on a copy older than the server's");
      const json fresh = key();
      const json first = record(set, fresh, "3", "3", "20");
      const auto [made, made_results] = pushed(first);
      ASSERT_EQ(made, taken) << made_results.dump();
      const std::int64_t held = made_results[1]["server_version"].get<std::int64_t>();
      const auto on_base = [&](std::int64_t base) {
        json sent = record(set, fresh, "5", "2", "21");
        sent[1]["id"] = first[1]["id"];
        sent[1]["action"] = "update";
        sent[1]["base_version"] = base;
        return sent;
      };
      // The movement is refused so; the record may be refused first by a
      // limit its other figures meet.
      const auto [stale_codes, stale_results] = pushed(on_base(held - 1));
      ASSERT_EQ(stale_codes.size(), 2u);
      EXPECT_EQ(stale_codes[0], "SYNC_STATE_CONFLICT") << stale_results.dump();
      EXPECT_EQ(stale_results[0]["error"].value("message", ""),
                limits::set_from_changed_refusal(rule));
      EXPECT_NE(stale_codes[1], "accepted") << stale_results.dump();
      EXPECT_EQ(pushed(on_base(held)).first, taken);
    }
    if (rule.document_table.empty()) continue;
    // A line set from a stale balance takes its document and the movement
    // of a line set right along: another line of the document, of another
    // key (where the key names the document, of the same document and
    // another product, holding nothing yet).
    const std::string document = key_document.empty() ? Uuid::new_v4().to_string() : key_document;
    json beside = elsewhere;
    if (!key_document.empty()) {
      beside = key();
      for (const auto& link : rule.entry)
        if (link.record == rule.document_column) beside[std::string(link.movement)] = key_document;
    }
    json step = json::array({change_of(std::string(rule.document_table), document,
                                       row_of(std::string(rule.document_table), json::object()))});
    for (const auto& c : record(set, here, "5", "1", "15", "", document)) step.push_back(c);
    for (const auto& c :
         record(set, beside, key_document.empty() ? "4" : "1", "1", "16", "", document))
      step.push_back(c);
    const auto [step_codes, step_results] = pushed(step);
    EXPECT_EQ(step_codes, std::vector<std::string>(5, "SYNC_STATE_CONFLICT"))
        << step_results.dump();
  }
}

// Every declared one-per-period limit, walked from the declarations: a new
// record whose item holds a value that an item of another live record of an
// overlapping period holds is refused SYNC_LIMIT_CONFLICT with its items;
// the next period, or beside a void record, is taken.
TEST_P(StandinServerKeys, ASecondRecordOfAValueForOneOverlappingPeriodIsRefused) {
  for (const auto& rule : domain::shared::limits::one_per_period_rules()) {
    const std::string table(rule.table);
    const std::string items(rule.item_table);
    SCOPED_TRACE(table);
    const std::string value = parent_of(*parent_table(items, std::string(rule.item_key)));
    const auto change = [](const std::string& t, const std::string& id, const json& data) {
      return json{{"change_id", Uuid::new_v4().to_string()},
                  {"table", t},
                  {"id", id},
                  {"action", "create"},
                  {"base_version", 0},
                  {"data", data}};
    };
    // A record from `start` to `end` in `state` with one item of the value:
    // the results of its push.
    const auto make = [&](const std::string& start, const std::string& end,
                          const std::string& state) {
      const std::string id = Uuid::new_v4().to_string();
      const json record = row_of(table, {{std::string(rule.start), start},
                                         {std::string(rule.end), end},
                                         {std::string(rule.state), state}});
      const json item =
          row_of(items, {{std::string(rule.item_parent), id}, {std::string(rule.item_key), value}});
      const Answer a =
          post("/v1/sync/push",
               {{"changes", json::array({change(table, id, record),
                                         change(items, Uuid::new_v4().to_string(), item)})}},
               bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      return a.body["data"]["results"];
    };
    const auto codes = [](const json& results) {
      std::vector<std::string> out;
      for (const auto& r : results)
        out.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      return out;
    };
    const std::vector<std::string> taken{"accepted", "accepted"};
    const std::vector<std::string> refused{"SYNC_LIMIT_CONFLICT", "SYNC_LIMIT_CONFLICT"};
    EXPECT_EQ(codes(make("2026-03-01", "2026-03-31", "paid")), taken);
    EXPECT_EQ(codes(make("2026-03-15", "2026-04-14", "draft")), refused);
    EXPECT_EQ(codes(make("2026-03-31", "2026-03-31", "approved")), refused);
    EXPECT_EQ(codes(make("2026-04-01", "2026-04-30", "draft")), taken);
    // A void record counts for nothing, and takes nothing.
    EXPECT_EQ(codes(make("2026-05-01", "2026-05-31", std::string(rule.void_state))), taken);
    EXPECT_EQ(codes(make("2026-05-01", "2026-05-31", "draft")), taken);
  }
}

// A transaction's allocation names a live document of its kind that takes
// its money, as one device checks it: a kind that is not one of the five, a
// document the server does not hold and another customer's receipt are
// refused; the order's own customer's receipt is taken, and so is an
// allocation sent deleted, of which nothing is live.
TEST_P(StandinServerKeys, AnAllocationNamesALiveDocumentThatTakesItsTransaction) {
  const std::string customer = parent_of("customers");
  const std::string stranger = parent_of("customers");
  const std::string order = Uuid::new_v4().to_string();
  // An order of 1,000: the allocations here stay within its total.
  ASSERT_EQ(push("sales_orders", order, "create",
                 row_of("sales_orders", {{"customer_id", customer},
                                         {"status", "confirmed"},
                                         {"total_amount", "1000"}}))["status"],
            "accepted");
  const auto receipt = [&](const std::string& party) {
    const std::string id = Uuid::new_v4().to_string();
    const json made = push("transactions", id, "create",
                           row_of("transactions", {{"tx_type", "in"},
                                                   {"party_type", "customer"},
                                                   {"party_id", party},
                                                   {"amount", "100"},
                                                   {"method", "cash"},
                                                   {"status", "posted"}}));
    EXPECT_EQ(made["status"], "accepted") << made.dump();
    return id;
  };
  const std::string own = receipt(customer);
  const std::string other = receipt(stranger);
  const auto allocate = [&](const std::string& transaction, const std::string& type,
                            const std::string& document, bool deleted = false) {
    json row = row_of("transaction_allocations", {{"transaction_id", transaction},
                                                  {"applies_to_type", type},
                                                  {"applies_to_id", document},
                                                  {"amount", "100"}});
    if (deleted) row["deleted_at"] = "2026-03-02T10:00:00.000Z";
    return push("transaction_allocations", Uuid::new_v4().to_string(), "create", row);
  };
  struct Case {
    const char* name;
    json answer;
    std::string message;  // empty: taken
  };
  const std::vector<Case> cases = {
      {"a kind in capitals", allocate(own, "SALES_ORDER", order),
       "invalid appliesToType: SALES_ORDER"},
      {"a kind with a blank", allocate(own, "sales_order ", order),
       "invalid appliesToType: sales_order "},
      {"an order the server does not hold",
       allocate(own, "sales_order", Uuid::new_v4().to_string()),
       "This allocation names a sales order the server does not hold"},
      {"another customer's receipt", allocate(other, "sales_order", order),
       "allocation to a sales order needs a receipt from the order's customer"},
      {"the order's customer's receipt", allocate(own, "sales_order", order), ""},
      {"a deleted allocation of no kind", allocate(own, "bogus", order, true), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      EXPECT_EQ(c.answer["status"], "accepted") << c.answer.dump();
    } else {
      EXPECT_EQ(c.answer["status"], "error") << c.answer.dump();
      EXPECT_EQ(c.answer["error"].value("code", ""), "SYNC_ALLOCATION_INVALID") << c.answer.dump();
      EXPECT_EQ(c.answer["error"].value("message", ""), c.message) << c.answer.dump();
    }
  }
}

// Every document whose allocation rule keeps a total, walked from the
// declarations: against a total of 100 (its column's, or its live items'
// shares: 60 and 40, an item deleted owing nothing), the allocations of
// posted transactions take 100 together, each sent with its transaction; an
// allocation that goes past is refused SYNC_LIMIT_CONFLICT (its transaction
// is taken, settling nothing), an allocation of a draft transaction takes
// nothing, and an allocation deleted gives its share back. Where the
// document's own money settles it too (a payment naming it by its
// reference, as an expense's step books it), that payment counts beside
// the allocations, and one past the total is refused itself. Where one
// device refuses a document's total lowered below what is paid, the
// document's own row lowering it so is refused too.
TEST_P(StandinServerKeys, AnAllocationPastADocumentsTotalIsRefused) {
  namespace dft = domain::finance::transaction;
  for (std::size_t k = 0; k < dft::kAllocationRules.size(); ++k) {
    const auto& rule = dft::kAllocationRules[k];
    if (!rule.keeps_total()) continue;
    const std::string table(rule.table);
    const std::string kind(domain::shared::kAllocationKindTexts[k]);
    SCOPED_TRACE(table);
    const std::string party = rule.party
                                  ? parent_of(rule.party_column == "customer_id"   ? "customers"
                                              : rule.party_column == "supplier_id" ? "suppliers"
                                                                                   : "investors")
                                  : std::string();
    // In a state that takes money.
    const auto* life = domain::shared::lifecycle::lifecycle_of(table);
    ASSERT_NE(life, nullptr);
    const auto open = std::find_if(life->states.begin(), life->states.end(), [&](auto state) {
      return !dft::takes_no_allocation(static_cast<domain::shared::AllocationKind>(k), state);
    });
    ASSERT_NE(open, life->states.end());
    // A document of a total of 100: its id, version and row.
    const auto made_document = [&] {
      json row = row_of(table, json::object());
      if (!rule.total.empty()) set_total(table, row, std::string(rule.total), "100");
      if (rule.party) row[std::string(rule.party_column)] = party;
      row[std::string(life->column)] = std::string(*open);
      const std::string id = Uuid::new_v4().to_string();
      const json made = push(table, id, "create", row);
      EXPECT_EQ(made.value("status", ""), "accepted") << made.dump();
      if (!rule.items.table.empty()) {
        const std::string items(rule.items.table);
        for (const auto& [share, deleted] :
             {std::pair{"60", false}, std::pair{"40", false}, std::pair{"500", true}}) {
          json item = row_of(items, {{std::string(rule.items.parent), id},
                                     {std::string(rule.items.amount), share}});
          // An item paying nothing that a linked row must add up to (a
          // payroll item's commission without commission entries).
          for (const auto& paid : domain::shared::limits::paid_once_rules())
            if (paid.link_table == items) item[std::string(paid.paid)] = "0";
          if (deleted) item["deleted_at"] = "2026-03-02T10:00:00.000Z";
          const json answer = push(items, Uuid::new_v4().to_string(), "create", item);
          EXPECT_EQ(answer.value("status", ""), "accepted") << answer.dump();
        }
      }
      return std::tuple{id, made.value("server_version", std::int64_t{0}), row};
    };
    std::string document = std::get<0>(made_document());
    if (HasFailure()) return;
    const auto change = [](const std::string& t, const std::string& id, const json& data,
                           std::int64_t base = 0) {
      return json{
          {"change_id", Uuid::new_v4().to_string()},   {"table", t},           {"id", id},
          {"action", base == 0 ? "create" : "update"}, {"base_version", base}, {"data", data}};
    };
    json money = {{"tx_type", rule.takes == domain::finance::TxType::In ? "in" : "out"},
                  {"method", "cash"}};
    if (rule.party) {
      money["party_type"] = domain::shared::to_text(*rule.party);
      money["party_id"] = party;
    }
    // A transaction of `amount` in `status` with its allocation to the
    // document, in one push after `first`: the ids of both and the codes of
    // the push.
    const auto pay = [&](const std::string& amount, const std::string& status,
                         json first = json::array()) {
      const std::string transaction = Uuid::new_v4().to_string();
      const std::string allocation = Uuid::new_v4().to_string();
      json row = money;
      row["amount"] = amount;
      row["status"] = status;
      json changes = std::move(first);
      changes.push_back(change("transactions", transaction, row_of("transactions", row)));
      changes.push_back(change("transaction_allocations", allocation,
                               row_of("transaction_allocations", {{"transaction_id", transaction},
                                                                  {"applies_to_type", kind},
                                                                  {"applies_to_id", document},
                                                                  {"amount", amount}})));
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> codes;
      for (const auto& r : a.body["data"]["results"])
        codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      return std::tuple{transaction, allocation, codes, a.body["data"]["results"]};
    };
    const std::vector<std::string> taken{"accepted", "accepted"};
    const std::vector<std::string> refused{"accepted", "SYNC_LIMIT_CONFLICT"};
    const auto codes = [](const auto& made) { return std::get<2>(made); };
    const auto first = pay("60", "posted");
    EXPECT_EQ(codes(first), taken);
    const auto past = pay("40.0001", "posted");
    EXPECT_EQ(codes(past), refused);
    EXPECT_NE(std::get<3>(past)[1]["error"]
                  .value("message", "")
                  .find("total of 100 is already paid 60 on the server"),
              std::string::npos)
        << std::get<3>(past).dump();
    EXPECT_EQ(codes(pay("100", "draft")), taken);
    EXPECT_EQ(codes(pay("40", "posted")), taken);
    EXPECT_EQ(codes(pay("0.0001", "posted")), refused);
    // The first allocation deleted: its 60 are free again, and no more.
    json gone = row_of("transaction_allocations", {{"transaction_id", std::get<0>(first)},
                                                   {"applies_to_type", kind},
                                                   {"applies_to_id", document},
                                                   {"amount", "60"}});
    gone["deleted_at"] = "2026-03-03T10:00:00.000Z";
    const json deleted = push("transaction_allocations", std::get<1>(first), "update", gone,
                              std::get<3>(first)[1]["server_version"].get<std::int64_t>());
    EXPECT_EQ(deleted.value("status", ""), "accepted") << deleted.dump();
    EXPECT_EQ(codes(pay("60", "posted")), taken);
    EXPECT_EQ(codes(pay("0.0001", "posted")), refused);
    if (!rule.under_total.empty()) {
      // The document's own total lowered below the 60 the server's
      // payments settle (saved on a device that had not seen them) is
      // refused with the command's text; to the 60, it is taken.
      SCOPED_TRACE("its total lowered");
      const auto [lowered, lowered_version, lowered_row] = made_document();
      document = lowered;
      EXPECT_EQ(codes(pay("60", "posted")), taken);
      const auto saved = [&](const std::string& total) {
        json row = lowered_row;
        set_total(table, row, std::string(rule.total), total);
        return push(table, document, "update", row, lowered_version);
      };
      const json below = saved("59.9999");
      const json error = below["error"].is_object() ? below["error"] : json::object();
      EXPECT_EQ(error.value("code", ""), "SYNC_LIMIT_CONFLICT") << below.dump();
      EXPECT_TRUE(error.value("message", "").starts_with(dft::under_total_refusal(rule, "60")))
          << below.dump();
      EXPECT_EQ(saved("60").value("status", ""), "accepted");
    }
    if (rule.pay_step.empty()) continue;
    // The document's own pay step, of a document 70 of whose 100 another
    // device paid: it moves the document on with a payment of what it saw
    // open, the whole 100. Past the total, the move goes with the payment,
    // its transaction the step's money; sent again without it, the move is
    // refused again while 30 stay open; once they are paid, it is taken.
    SCOPED_TRACE(std::string(rule.pay_step));
    const auto [stepped, version, stepped_row] = made_document();
    document = stepped;
    EXPECT_EQ(codes(pay("70", "posted")), taken);
    json moved = stepped_row;
    moved[std::string(life->column)] = std::string(rule.pay_step);
    // Where the document's own money settles it, the step's payment names
    // it by its reference and allocates nothing (an expense's): the payment
    // is refused itself.
    const auto own_money = [&](const std::string& amount, json before = json::array()) {
      json row = money;
      row["amount"] = amount;
      row["status"] = "posted";
      row["reference_type"] = std::string(rule.paid_by_reference);
      row["reference_id"] = document;
      json changes = std::move(before);
      changes.push_back(
          change("transactions", Uuid::new_v4().to_string(), row_of("transactions", row)));
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> out;
      for (const auto& r : a.body["data"]["results"])
        out.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      return out;
    };
    const json step = json::array({change(table, document, moved, version)});
    if (rule.paid_by_reference.empty()) {
      EXPECT_EQ(codes(pay("100", "posted", step)),
                std::vector<std::string>(3, "SYNC_LIMIT_CONFLICT"));
    } else {
      EXPECT_EQ(own_money("100", step), std::vector<std::string>(2, "SYNC_LIMIT_CONFLICT"));
    }
    const auto moved_alone = [&] {
      const Answer a = post("/v1/sync/push",
                            {{"changes", json::array({change(table, document, moved, version)})}},
                            bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      const json& r = a.body["data"]["results"][0];
      return r["status"] == "accepted" ? std::string("accepted") : r["error"].value("code", "");
    };
    EXPECT_EQ(moved_alone(), "SYNC_LIMIT_CONFLICT");
    EXPECT_EQ(codes(pay("30", "posted")), taken);
    EXPECT_EQ(moved_alone(), "accepted");
    if (rule.paid_by_reference.empty()) continue;
    // The other order: the document's own money of 100 first, then an
    // allocation past it.
    document = std::get<0>(made_document());
    EXPECT_EQ(own_money("100"), std::vector<std::string>{"accepted"});
    EXPECT_EQ(codes(pay("0.0001", "posted")), refused);
  }
}

// Every allocation kind in every state its document's life declares: a
// document in a state that takes no money (a cancelled one, and a draft of
// any but the orders) refuses an allocation SYNC_ALLOCATION_INVALID with one
// device's text, its transaction taken, settling nothing; every other state
// takes it. Pushed with the document, the allocation goes as the document
// does (below).
TEST_P(StandinServerKeys, AnAllocationToADocumentInAStateTakingNoneIsRefused) {
  namespace dft = domain::finance::transaction;
  namespace lifecycle = domain::shared::lifecycle;
  // The states that take no allocation, by the document's table.
  const std::map<std::string, std::set<std::string>> taking_none = {
      {"sales_orders", {"cancelled"}},         {"purchase_orders", {"cancelled"}},
      {"expenses", {"draft", "cancelled"}},    {"payroll_runs", {"draft", "cancelled"}},
      {"investments", {"draft", "cancelled"}},
  };
  const auto change = [](const std::string& t, const std::string& id, const json& data,
                         std::int64_t base = 0) {
    return json{
        {"change_id", Uuid::new_v4().to_string()},   {"table", t},           {"id", id},
        {"action", base == 0 ? "create" : "update"}, {"base_version", base}, {"data", data}};
  };
  for (std::size_t k = 0; k < dft::kAllocationRules.size(); ++k) {
    const auto& rule = dft::kAllocationRules[k];
    const std::string table(rule.table);
    const std::string kind(domain::shared::kAllocationKindTexts[k]);
    SCOPED_TRACE(table);
    const auto none = taking_none.find(table);
    ASSERT_NE(none, taking_none.end()) << "no states listed for " << table;
    const auto* life = lifecycle::lifecycle_of(table);
    ASSERT_NE(life, nullptr);
    const std::string party = rule.party
                                  ? parent_of(rule.party_column == "customer_id"   ? "customers"
                                              : rule.party_column == "supplier_id" ? "suppliers"
                                                                                   : "investors")
                                  : std::string();
    const auto document_in = [&](const std::string& state) {
      json row = row_of(table, {{std::string(life->column), state}});
      if (!rule.total.empty()) set_total(table, row, std::string(rule.total), "1000");
      if (rule.party) row[std::string(rule.party_column)] = party;
      return row;
    };
    // The document made in a state (a total its items keep, of 1000, pushed
    // with it as the device that made it sends them): its push's result.
    const auto made_in = [&](const std::string& document, const std::string& state) {
      json changes = json::array({change(table, document, document_in(state))});
      if (!rule.items.table.empty()) {
        const std::string items(rule.items.table);
        changes.push_back(change(items, Uuid::new_v4().to_string(),
                                 row_of(items, {{std::string(rule.items.parent), document},
                                                {std::string(rule.items.amount), "1000"}})));
      }
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      const json& results = a.body["data"]["results"];
      for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].value("status", ""), "accepted") << results[i].dump();
      return results[0];
    };
    json money = {{"tx_type", rule.takes == domain::finance::TxType::Out ? "out" : "in"},
                  {"method", "cash"},
                  {"amount", "10"}};
    if (rule.party) {
      money["party_type"] = domain::shared::to_text(*rule.party);
      money["party_id"] = party;
    }
    // A transaction in `status` and its allocation to the document: the two
    // changes.
    const auto paid = [&](const std::string& document, const std::string& status) {
      const std::string transaction = Uuid::new_v4().to_string();
      json row = money;
      row["status"] = status;
      return std::pair{change("transactions", transaction, row_of("transactions", row)),
                       change("transaction_allocations", Uuid::new_v4().to_string(),
                              row_of("transaction_allocations", {{"transaction_id", transaction},
                                                                 {"applies_to_type", kind},
                                                                 {"applies_to_id", document},
                                                                 {"amount", "10"}}))};
    };
    const auto results = [&](const json& changes) {
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      return a.body["data"]["results"];
    };
    const std::string refusal_of_cancelled =
        "allocation to a cancelled " + std::string(rule.document) + " is not allowed";
    for (const auto state : life->states) {
      SCOPED_TRACE(std::string(state));
      const std::string document = Uuid::new_v4().to_string();
      const json made = made_in(document, std::string(state));
      ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
      const auto [transaction, allocation] = paid(document, "posted");
      const json answer = results(json::array({transaction, allocation}));
      ASSERT_EQ(answer.size(), 2u) << answer.dump();
      EXPECT_EQ(code_of(answer[0]), "accepted") << "the money taken stays";
      if (none->second.contains(std::string(state))) {
        EXPECT_EQ(code_of(answer[1]), "SYNC_ALLOCATION_INVALID") << answer.dump();
        EXPECT_EQ(message_of(answer[1]), "allocation to a " + std::string(state) + " " +
                                             std::string(rule.document) + " is not allowed");
      } else {
        EXPECT_EQ(code_of(answer[1]), "accepted") << answer.dump();
      }
    }
    // Pushed with the document: a draft allocated and then the document's
    // cancel are taken, as one device takes them; a document moved on from
    // a state that takes none to one that takes money takes the allocation
    // with it; a move its life refuses is refused with the allocation. The
    // draft posted later, alone, is posted onto the allocation the server
    // holds, and is refused as one device refuses it; posted with its
    // allocation deleted, it is taken.
    std::string live_state;
    for (const auto& m : life->moves)
      if (m.to == "cancelled" && !none->second.contains(std::string(m.from)) && live_state.empty())
        live_state = m.from;
    ASSERT_FALSE(live_state.empty());
    const auto codes_of = [&](const json& changes) {
      std::vector<std::string> out;
      for (const auto& r : results(changes)) out.push_back(code_of(r));
      return out;
    };
    {
      const std::string document = Uuid::new_v4().to_string();
      const json made = made_in(document, live_state);
      ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
      const auto [money_row, allocation] = paid(document, "draft");
      const json drafted =
          results(json::array({money_row, allocation,
                               change(table, document, document_in("cancelled"),
                                      made["server_version"].get<std::int64_t>())}));
      ASSERT_EQ(drafted.size(), 3u) << drafted.dump();
      for (const auto& r : drafted) EXPECT_EQ(code_of(r), "accepted") << drafted.dump();
      json posted = money_row;
      posted["action"] = "update";
      posted["base_version"] = drafted[0]["server_version"];
      posted["data"]["status"] = "posted";
      const auto again = [&](json c) {
        c["change_id"] = Uuid::new_v4().to_string();
        return c;
      };
      const json alone = results(json::array({again(posted)}));
      ASSERT_EQ(alone.size(), 1u) << alone.dump();
      EXPECT_EQ(code_of(alone[0]), "SYNC_ALLOCATION_INVALID") << alone.dump();
      EXPECT_EQ(message_of(alone[0]), refusal_of_cancelled);
      EXPECT_EQ(alone[0]["server_row"]["status"], "draft") << alone.dump();
      json gone = allocation;
      gone["action"] = "update";
      gone["base_version"] = drafted[1]["server_version"];
      gone["data"]["deleted_at"] = "2026-03-03T10:00:00.000Z";
      EXPECT_EQ(codes_of(json::array({again(gone), again(posted)})),
                (std::vector<std::string>{"accepted", "accepted"}));
    }
    for (const auto& from : none->second) {
      for (const auto& m : life->moves) {
        if (m.from != from || m.to == lifecycle::kDeleted ||
            none->second.contains(std::string(m.to)))
          continue;
        SCOPED_TRACE(from + " moved to " + std::string(m.to));
        const std::string document = Uuid::new_v4().to_string();
        const json made = made_in(document, from);
        ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
        const auto [money_row, allocation] = paid(document, "posted");
        EXPECT_EQ(codes_of(json::array({change(table, document, document_in(std::string(m.to)),
                                               made["server_version"].get<std::int64_t>()),
                                        money_row, allocation})),
                  (std::vector<std::string>{"accepted", "accepted", "accepted"}));
      }
    }
    {
      SCOPED_TRACE("cancelled moved back");
      const std::string document = Uuid::new_v4().to_string();
      const json made = made_in(document, "cancelled");
      ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
      const auto [money_row, allocation] = paid(document, "posted");
      const json answer = results(json::array({change(table, document, document_in(live_state),
                                                      made["server_version"].get<std::int64_t>()),
                                               money_row, allocation}));
      ASSERT_EQ(answer.size(), 3u) << answer.dump();
      EXPECT_EQ(code_of(answer[0]), "SYNC_STATE_CONFLICT") << answer.dump();
      EXPECT_EQ(code_of(answer[2]), "SYNC_STATE_CONFLICT") << answer.dump();
      EXPECT_EQ(message_of(answer[2]), refusal_of_cancelled);
    }
  }
}

// What one transaction's allocations settle together, walked from its
// declaration: against a receipt of 100, allocations of 60 and 40 are taken,
// one more of 0.0001 is refused SYNC_LIMIT_CONFLICT, and so is the receipt
// lowered to 90; a reallocation sent as one step (the receipt's row, an
// allocation deleted and another made) is taken while it stays within the
// amount and refused whole when it goes past; a draft counts as a posted
// one does.
TEST_P(StandinServerKeys, AllocationsPastTheirTransactionsAmountAreRefused) {
  const auto& rule = domain::finance::transaction::kAllocatedWithinAmount;
  const std::string money_table(rule.table);
  const std::string allocation_table(rule.allocation_table);
  const std::string customer = parent_of("customers");
  const std::string order = Uuid::new_v4().to_string();
  // An order of 1,000: what is allocated to it here stays within its total.
  ASSERT_EQ(
      push("sales_orders", order, "create",
           row_of("sales_orders",
                  {{"customer_id", customer}, {"status", "confirmed"}, {"total_amount", "1000"}}))
          .value("status", ""),
      "accepted");
  const auto money = [&](const std::string& amount, const std::string& status) {
    return row_of(money_table, {{"tx_type", "in"},
                                {"party_type", "customer"},
                                {"party_id", customer},
                                {"method", "cash"},
                                {std::string(rule.amount), amount},
                                {"status", status}});
  };
  const auto allocation = [&](const std::string& transaction, const std::string& amount) {
    return row_of(allocation_table, {{std::string(rule.allocation_money), transaction},
                                     {"applies_to_type", "sales_order"},
                                     {"applies_to_id", order},
                                     {std::string(rule.allocation_amount), amount}});
  };
  const auto change = [](const std::string& table, const std::string& id, const json& data,
                         std::int64_t base) {
    return json{
        {"change_id", Uuid::new_v4().to_string()},   {"table", table},       {"id", id},
        {"action", base == 0 ? "create" : "update"}, {"base_version", base}, {"data", data}};
  };
  // One push of the changes: each result's status or error code, and the
  // results.
  const auto step = [&](const json& changes) {
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    std::vector<std::string> codes;
    for (const auto& r : a.body["data"]["results"])
      codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
    return std::pair{codes, a.body["data"]["results"]};
  };
  const std::vector<std::string> taken{"accepted"};
  const std::vector<std::string> refused{"SYNC_LIMIT_CONFLICT"};
  for (const char* status : {"posted", "draft"}) {
    SCOPED_TRACE(status);
    const std::string receipt = Uuid::new_v4().to_string();
    const std::string first = Uuid::new_v4().to_string();
    const auto made =
        step(json::array({change(money_table, receipt, money("100", status), 0),
                          change(allocation_table, first, allocation(receipt, "60"), 0)}));
    ASSERT_EQ(made.first, (std::vector<std::string>{"accepted", "accepted"})) << made.second.dump();
    std::int64_t version = made.second[0]["server_version"].get<std::int64_t>();
    const auto alone = [&](const std::string& amount) {
      return step(json::array(
          {change(allocation_table, Uuid::new_v4().to_string(), allocation(receipt, amount), 0)}));
    };
    const auto past = alone("40.0001");
    EXPECT_EQ(past.first, refused);
    EXPECT_NE(past.second[0]["error"]
                  .value("message", "")
                  .find("amount of 100 is already allocated 60 on the server"),
              std::string::npos)
        << past.second.dump();
    EXPECT_EQ(alone("40").first, taken);
    EXPECT_EQ(alone("0.0001").first, refused);
    // The receipt lowered below what its allocations settle.
    EXPECT_EQ(step(json::array({change(money_table, receipt, money("90", status), version)})).first,
              refused);
    // A reallocation: the first allocation's 60 moved to a new one.
    json gone = allocation(receipt, "60");
    gone["deleted_at"] = "2026-03-03T10:00:00.000Z";
    const std::int64_t first_version = made.second[1]["server_version"].get<std::int64_t>();
    const auto moved = step(json::array(
        {change(money_table, receipt, money("100", status), version),
         change(allocation_table, first, gone, first_version),
         change(allocation_table, Uuid::new_v4().to_string(), allocation(receipt, "60"), 0)}));
    ASSERT_EQ(moved.first, (std::vector<std::string>{"accepted", "accepted", "accepted"}))
        << moved.second.dump();
    version = moved.second[0]["server_version"].get<std::int64_t>();
    // One going past: the whole step is refused.
    EXPECT_EQ(step(json::array({change(money_table, receipt, money("100", status), version),
                                change(allocation_table, Uuid::new_v4().to_string(),
                                       allocation(receipt, "0.0001"), 0)}))
                  .first,
              (std::vector<std::string>{"SYNC_LIMIT_CONFLICT", "SYNC_LIMIT_CONFLICT"}));
    EXPECT_EQ(
        step(json::array({change(money_table, receipt, money("100", status), version)})).first,
        taken);
  }
}

// Every declared within limit, walked from the declarations: a new record
// whose item takes a line past its quantity, beside the items of the
// server's other live records, is refused SYNC_LIMIT_CONFLICT with its item;
// what fits is taken, a void record takes nothing, and one made void gives
// its share back; what another rule's records take of the line, where the
// rule says so, is not there to take. A line whose figure keeps what is left is refused a
// figure below what its items leave (an advance sent on its own after its
// recovery was refused), and takes the figure they leave.
TEST_P(StandinServerKeys, ARecordTakingALinePastItsQuantityIsRefused) {
  using domain::shared::limits::Kept;
  for (const auto& rule : domain::shared::limits::within_rules()) {
    const std::string table(rule.table);
    const std::string records(rule.parent_table);
    const std::string state(rule.state);
    const std::string lines(rule.line_table);
    SCOPED_TRACE(table);
    const std::string line = Uuid::new_v4().to_string();
    // A line of 10 that nothing has taken yet; the figures the other rules
    // over such lines read of it leave this one's to judge (none taken off,
    // plenty of room above).
    const auto line_of_ten = [&] {
      json row = row_of(lines, {{std::string(rule.line_quantity), "10"}});
      if (!rule.line_less.empty()) row[std::string(rule.line_less)] = "0";
      if (!rule.line_kept.empty())
        row[std::string(rule.line_kept)] = rule.kept == Kept::Left ? "10" : "0";
      const std::set<std::string> own{std::string(rule.line_quantity), std::string(rule.line_less),
                                      std::string(rule.line_kept)};
      for (const auto& other : domain::shared::limits::within_rules()) {
        if (other.line_table != rule.line_table) continue;
        for (const auto& [column, figure] :
             {std::pair{other.line_quantity, "1000000"}, std::pair{other.line_less, "0"},
              std::pair{other.line_kept, "0"}})
          if (!column.empty() && !own.contains(std::string(column)))
            row[std::string(column)] = figure;
      }
      return row;
    };
    json line_row = line_of_ten();
    const json made_line = push(lines, line, "create", line_row);
    ASSERT_EQ(made_line.value("status", ""), "accepted") << made_line.dump();
    const auto change = [](const std::string& t, const std::string& id, const json& data) {
      return json{{"change_id", Uuid::new_v4().to_string()},
                  {"table", t},
                  {"id", id},
                  {"action", "create"},
                  {"base_version", 0},
                  {"data", data}};
    };
    // A record in `status` (when its rule has states) with one item of
    // `quantity` of the line: its id and version, and the codes of its push.
    const auto make = [&](const std::string& quantity, const std::string& status) {
      const std::string id = Uuid::new_v4().to_string();
      const json item = row_of(table, {{std::string(rule.item_parent), id},
                                       {std::string(rule.item_line), line},
                                       {std::string(rule.item_quantity), quantity}});
      const json record =
          state.empty() ? row_of(records, json::object()) : row_of(records, {{state, status}});
      const Answer a =
          post("/v1/sync/push",
               {{"changes", json::array({change(records, id, record),
                                         change(table, Uuid::new_v4().to_string(), item)})}},
               bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> codes;
      for (const auto& r : a.body["data"]["results"])
        codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      const json& version = a.body["data"]["results"][0]["server_version"];
      return std::tuple{id, version.is_number() ? version.get<std::int64_t>() : 0, codes};
    };
    const std::vector<std::string> taken{"accepted", "accepted"};
    const std::vector<std::string> refused{"SYNC_LIMIT_CONFLICT", "SYNC_LIMIT_CONFLICT"};
    const auto codes = [](const auto& made) { return std::get<2>(made); };
    if (const auto* other = domain::shared::limits::less_rule_of(rule)) {
      // What the other rule's records take of a line is not there to take
      // under this one, whatever the line's own figure says (4 of the 10
      // received sent back leave 6 to write off as damaged; 4 written off,
      // the line saying none damaged, leave 6 to send back): past the 6 is
      // refused, the 6 fit.
      const std::string shared = Uuid::new_v4().to_string();
      ASSERT_EQ(push(lines, shared, "create", line_of_ten()).value("status", ""), "accepted");
      // A record of `by` that takes its share, with an item of `quantity`
      // of the line: the codes of its push.
      const auto take = [&](const domain::shared::limits::Within& by, const std::string& quantity) {
        const std::string by_records(by.parent_table);
        json record = row_of(by_records, json::object());
        if (!by.state.empty())
          record[std::string(by.state)] =
              by.taking_state.empty()
                  ? std::string(domain::shared::lifecycle::lifecycle_of(by_records)->states[0])
                  : std::string(by.taking_state);
        const std::string id = Uuid::new_v4().to_string();
        const std::string items(by.table);
        const Answer a = post(
            "/v1/sync/push",
            {{"changes",
              json::array({change(by_records, id, record),
                           change(items, Uuid::new_v4().to_string(),
                                  row_of(items, {{std::string(by.item_parent), id},
                                                 {std::string(by.item_line), shared},
                                                 {std::string(by.item_quantity), quantity}}))})}},
            bearer(token_));
        EXPECT_EQ(a.status, 200) << a.text;
        std::vector<std::string> out;
        for (const auto& r : a.body["data"]["results"])
          out.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
        return out;
      };
      SCOPED_TRACE(std::string("less what ") + std::string(other->records) + " take");
      EXPECT_EQ(take(*other, "4"), taken);
      EXPECT_EQ(take(rule, "6.0001"), refused);
      EXPECT_EQ(take(rule, "6"), taken);
    }
    // The record's first state and the one after it (a planned and a
    // dispatched delivery, a draft and an approved return), for a record
    // that has states.
    std::string first_state;
    std::string next_state;
    if (!state.empty()) {
      const auto* life = domain::shared::lifecycle::lifecycle_of(records);
      ASSERT_NE(life, nullptr);
      first_state = life->states[0];
      next_state = life->states[1];
    }
    // A record that takes its share in one state alone is made in it.
    if (!rule.taking_state.empty()) first_state = next_state = std::string(rule.taking_state);
    const auto first = make("6", first_state);
    EXPECT_EQ(codes(first), taken);
    if (rule.kept == Kept::Left) {
      // 6 taken of 10: the line says 4 left, never less.
      const auto kept_as = [&](const std::string& figure) {
        json row = line_row;
        row[std::string(rule.line_kept)] = figure;
        return push(lines, line, "update", row, made_line["server_version"].get<std::int64_t>());
      };
      const json below = kept_as("3.9999");
      EXPECT_EQ(below["error"].value("code", ""), "SYNC_LIMIT_CONFLICT") << below.dump();
      EXPECT_EQ(below["server_row"][std::string(rule.line_kept)], "10.0000") << below.dump();
      EXPECT_EQ(kept_as("4").value("status", ""), "accepted");
    }
    EXPECT_EQ(codes(make("6.0001", next_state)), refused);
    EXPECT_EQ(codes(make("4", next_state)), taken);
    EXPECT_EQ(codes(make("0.0001", first_state)), refused);
    if (!rule.line_state.empty()) {
      // A line keeping a state of its own (an advance): moved to its void
      // state while an item takes 1 of it, it is refused with the command's
      // text, and so is the row its move wrote besides it (the advance's
      // expense); one nothing takes of is moved there, and then takes no
      // item (its record refused with it), nor is it brought back.
      const std::string line_state(rule.line_state);
      const std::string void_state(rule.line_void_state);
      const auto line_in = [&] {
        const std::string id = Uuid::new_v4().to_string();
        json row = row_of(lines, {{std::string(rule.line_quantity), "10"}});
        if (!rule.line_less.empty()) row[std::string(rule.line_less)] = "0";
        if (rule.kept == Kept::Left) row[std::string(rule.line_kept)] = "10";
        const json made = push(lines, id, "create", row);
        EXPECT_EQ(made.value("status", ""), "accepted") << made.dump();
        return std::tuple{id, row, made["server_version"].get<std::int64_t>()};
      };
      const auto item_on = [&](const std::string& on, const std::string& quantity) {
        const std::string id = Uuid::new_v4().to_string();
        const Answer a = post(
            "/v1/sync/push",
            {{"changes",
              json::array({change(records, id,
                                  state.empty() ? row_of(records, json::object())
                                                : row_of(records, {{state, first_state}})),
                           change(table, Uuid::new_v4().to_string(),
                                  row_of(table, {{std::string(rule.item_parent), id},
                                                 {std::string(rule.item_line), on},
                                                 {std::string(rule.item_quantity), quantity}}))})}},
            bearer(token_));
        EXPECT_EQ(a.status, 200) << a.text;
        return a.body["data"]["results"];
      };
      const auto [taking, taking_row, taking_version] = line_in();
      for (const auto& r : item_on(taking, "1")) EXPECT_EQ(code_of(r), "accepted") << r.dump();
      json voided = taking_row;
      voided[line_state] = void_state;
      json moved = json::array({{{"change_id", Uuid::new_v4().to_string()},
                                 {"table", lines},
                                 {"id", taking},
                                 {"action", "update"},
                                 {"base_version", taking_version},
                                 {"data", voided}}});
      if (!rule.line_step_table.empty()) {
        const std::string step_table(rule.line_step_table);
        const std::string step = Uuid::new_v4().to_string();
        const json made = push(step_table, step, "create", row_of(step_table, json::object()));
        ASSERT_EQ(made.value("status", ""), "accepted") << made.dump();
        voided[std::string(rule.line_step_column)] = step;
        moved[0]["data"] = voided;
        json step_row = row_of(step_table, json::object());
        step_row["updated_at"] = "2026-03-04T10:00:00.000Z";
        moved.push_back({{"change_id", Uuid::new_v4().to_string()},
                         {"table", step_table},
                         {"id", step},
                         {"action", "update"},
                         {"base_version", made["server_version"]},
                         {"data", step_row}});
      }
      const Answer refused_move = post("/v1/sync/push", {{"changes", moved}}, bearer(token_));
      ASSERT_EQ(refused_move.status, 200) << refused_move.text;
      for (const auto& r : refused_move.body["data"]["results"]) {
        EXPECT_EQ(code_of(r), "SYNC_STATE_CONFLICT") << r.dump();
        EXPECT_EQ(message_of(r), rule.line_refusal) << r.dump();
      }
      const auto [free, free_row, free_version] = line_in();
      json freed = free_row;
      freed[line_state] = void_state;
      const json emptied = push(lines, free, "update", freed, free_version);
      ASSERT_EQ(emptied.value("status", ""), "accepted") << emptied.dump();
      const std::string voided_refusal = "The server holds this " + std::string(rule.line) + " " +
                                         void_state + ": another device moved it on first, and a " +
                                         void_state + " " + std::string(rule.line) + " takes no " +
                                         std::string(rule.records);
      for (const auto& r : item_on(free, "0.0001")) {
        EXPECT_EQ(code_of(r), "SYNC_STATE_CONFLICT") << r.dump();
        EXPECT_EQ(message_of(r), voided_refusal) << r.dump();
      }
      for (const auto& r : item_on(free, "0")) EXPECT_EQ(code_of(r), "accepted") << r.dump();
      const json back =
          push(lines, free, "update", free_row, emptied["server_version"].get<std::int64_t>());
      EXPECT_EQ(code_of(back), "SYNC_STATE_CONFLICT") << back.dump();
      EXPECT_EQ(message_of(back), voided_refusal) << back.dump();
    }
    if (state.empty()) continue;  // every record takes its share
    EXPECT_EQ(codes(make("6", std::string(rule.void_state))), taken);
    if (!rule.taking_state.empty()) {
      // A record in another state takes nothing (a draft damage case of 6
      // beside the 10 taken), until it moves to the state that takes: that
      // move, sent without its items or the line, is refused as they would be.
      const std::string other(domain::shared::lifecycle::lifecycle_of(records)->states[0]);
      ASSERT_NE(other, rule.taking_state);
      const auto drafted = make("6", other);
      EXPECT_EQ(codes(drafted), taken);
      const json moved =
          push(records, std::get<0>(drafted), "update",
               row_of(records, {{state, std::string(rule.taking_state)}}), std::get<1>(drafted));
      EXPECT_EQ(moved["error"].value("code", ""), "SYNC_LIMIT_CONFLICT") << moved.dump();
      // The line taking 10 more in, the same move fits: it is judged by its
      // items again, not refused as it was.
      json more = line_row;
      more[std::string(rule.line_quantity)] = "20";
      ASSERT_EQ(push(lines, line, "update", more, made_line["server_version"].get<std::int64_t>())
                    .value("status", ""),
                "accepted");
      const json fits =
          push(records, std::get<0>(drafted), "update",
               row_of(records, {{state, std::string(rule.taking_state)}}), std::get<1>(drafted));
      EXPECT_EQ(fits.value("status", ""), "accepted") << fits.dump();
      continue;
    }
    // The first made void: its 6 are free again.
    const json voided =
        push(records, std::get<0>(first), "update",
             row_of(records, {{state, std::string(rule.void_state)}}), std::get<1>(first));
    EXPECT_EQ(voided.value("status", ""), "accepted") << voided.dump();
    EXPECT_EQ(codes(make("6", first_state)), taken);
    EXPECT_EQ(codes(make("1", first_state)), refused);
    if (rule.line_less.empty()) continue;
    // What is taken off the line's quantity (found damaged) is not there to
    // take: the line of 10 less 3 holds 7.
    const std::string less_line = Uuid::new_v4().to_string();
    ASSERT_EQ(push(std::string(rule.line_table), less_line, "create",
                   row_of(std::string(rule.line_table), {{std::string(rule.line_quantity), "10"},
                                                         {std::string(rule.line_less), "3"}}))
                  .value("status", ""),
              "accepted");
    const auto take = [&](const std::string& quantity) {
      const std::string id = Uuid::new_v4().to_string();
      const Answer a = post(
          "/v1/sync/push",
          {{"changes",
            json::array({change(records, id, row_of(records, {{state, first_state}})),
                         change(table, Uuid::new_v4().to_string(),
                                row_of(table, {{std::string(rule.item_parent), id},
                                               {std::string(rule.item_line), less_line},
                                               {std::string(rule.item_quantity), quantity}}))})}},
          bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      return a.body["data"]["results"][1].value("status", "");
    };
    EXPECT_EQ(take("7.0001"), "error");
    EXPECT_EQ(take("7"), "accepted");
  }
}

// Every declared within limit whose line's kept figure holds the line,
// walked from the declarations: a line of 10 at 5 that says 4 taken is
// refused a save cutting it to 3 (SYNC_LIMIT_CONFLICT), its removal (as a
// delete or a row sent with its deletion time) and a change of its fixed
// column (SYNC_STATE_CONFLICT), each with the command's text and with the
// row of its document saved beside it; cut to the 4 taken, it is taken. A
// line nothing is taken of is cut, changed and removed; so is one the
// server holds past its quantity already, which the push does not judge.
TEST_P(StandinServerKeys, ALineItsKeptFigureHoldsIsNotCutBelowItRemovedOrChanged) {
  bool walked = false;
  for (const auto& rule : domain::shared::limits::within_rules()) {
    if (rule.lowered_refusal.empty() && rule.removed_refusal.empty() && rule.fixed_refusal.empty())
      continue;
    walked = true;
    const std::string lines(rule.line_table);
    const std::string documents(rule.line_document_table);
    const std::string quantity(rule.line_quantity);
    const std::string kept(rule.line_kept);
    const std::string fixed(rule.line_fixed);
    SCOPED_TRACE(lines);
    ASSERT_FALSE(kept.empty());
    // A document and its line of `of`, `taken` taken, its fixed column 5:
    // their ids, rows and versions.
    struct Held {
      std::string id;
      json row;
      std::int64_t version = 0;
    };
    // Pushed together, the document holding the sums of its line.
    const auto line_of = [&](const std::string& of, const std::string& taken) {
      Held document{Uuid::new_v4().to_string()};
      Held line{Uuid::new_v4().to_string(), row_of(lines, {{quantity, of}, {kept, taken}})};
      if (!fixed.empty()) line.row[fixed] = "5";
      line.row = with_its_line_total(lines, line.row);
      if (!rule.line_document.empty()) line.row[std::string(rule.line_document)] = document.id;
      document.row = summed(documents, row_of(documents, json::object()), {line.row});
      const Answer a =
          post("/v1/sync/push",
               {{"changes", json::array({change_of(documents, document.id, document.row),
                                         change_of(lines, line.id, line.row)})}},
               bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      const json& results = a.body["data"]["results"];
      for (const auto& r : results) EXPECT_EQ(r.value("status", ""), "accepted") << r.dump();
      document.version = results[0].value("server_version", std::int64_t{0});
      line.version = results[1].value("server_version", std::int64_t{0});
      return std::pair{document, line};
    };
    // The line saved as `change` leaves it (a delete where it gives null),
    // beside its document's row: each row's code, and the line's text.
    const auto saved = [&](const std::pair<Held, Held>& held,
                           const std::function<json(json)>& change) {
      const auto& [document, line] = held;
      const json data = with_its_line_total(lines, change(line.row));
      const bool gone =
          data.is_null() || (data.contains("deleted_at") && data["deleted_at"].is_string());
      json line_change = {{"change_id", Uuid::new_v4().to_string()},
                          {"table", lines},
                          {"id", line.id},
                          {"action", data.is_null() ? "delete" : "update"},
                          {"base_version", line.version}};
      if (!data.is_null()) line_change["data"] = data;
      const json changes =
          json::array({{{"change_id", Uuid::new_v4().to_string()},
                        {"table", documents},
                        {"id", document.id},
                        {"action", "update"},
                        {"base_version", document.version},
                        {"data", summed(documents, document.row,
                                        gone ? std::vector<json>{} : std::vector<json>{data})}},
                       line_change});
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> codes;
      for (const auto& r : a.body["data"]["results"])
        codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      const json& error = a.body["data"]["results"][1]["error"];
      return std::pair{codes, error.is_object() ? error.value("message", "") : std::string()};
    };
    const auto set = [](const std::string& column, const std::string& value) {
      return [=](json row) {
        row[column] = value;
        return row;
      };
    };
    const auto deleted = [](json) { return json(); };
    const auto sent_deleted = [](json row) {
      row["deleted_at"] = "2026-03-04T10:00:00.000Z";
      return row;
    };
    const std::vector<std::string> taken{"accepted", "accepted"};
    struct Case {
      std::string name;
      std::function<json(json)> change;
      std::string_view refusal;  // the command's text
      std::string code;
    };
    std::vector<Case> cases = {
        {"cut below what is taken", set(quantity, "3"), rule.lowered_refusal,
         "SYNC_LIMIT_CONFLICT"},
        {"removed", deleted, rule.removed_refusal, "SYNC_STATE_CONFLICT"},
        {"sent with its deletion time", sent_deleted, rule.removed_refusal, "SYNC_STATE_CONFLICT"}};
    if (!fixed.empty())
      cases.push_back(
          {"its fixed column changed", set(fixed, "6"), rule.fixed_refusal, "SYNC_STATE_CONFLICT"});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.refusal.empty()) continue;
      const auto [codes, message] = saved(line_of("10", "4"), c.change);
      EXPECT_EQ(codes, (std::vector<std::string>{c.code, c.code}));
      EXPECT_TRUE(message.starts_with(std::string(c.refusal))) << message;
      // Nothing taken of it, or the server holding more taken than its
      // quantity already: taken.
      EXPECT_EQ(saved(line_of("10", "0"), c.change).first, taken);
      EXPECT_EQ(saved(line_of("3", "4"), c.change).first, taken);
    }
    EXPECT_EQ(saved(line_of("10", "4"), set(quantity, "4")).first, taken);
  }
  EXPECT_TRUE(walked) << "no within limit keeps a line by its kept figure";
}

// Every declared within limit whose line is not cut below what its items
// take, walked from the declarations: a line of 10 whose items take 4 is
// refused a save cutting it to 3, SYNC_LIMIT_CONFLICT with the command's
// text, with the row of its document saved beside it and the goods that
// save moved of the line (the document's own item of it, as a correction's
// stock movement); cut to the 4 taken it is taken, and so is a cut of a line
// nothing takes.
TEST_P(StandinServerKeys, ALineIsNotCutBelowWhatItsItemsTake) {
  const auto rules = domain::shared::limits::within_rules();
  bool walked = false;
  for (const auto& rule : rules) {
    if (rule.cut_refusal.empty()) continue;
    walked = true;
    const std::string lines(rule.line_table);
    const std::string documents(rule.line_document_table);
    const std::string quantity(rule.line_quantity);
    SCOPED_TRACE(std::string(rule.table));
    ASSERT_FALSE(rule.line_document.empty());
    const auto change = [](const std::string& t, const std::string& id, const std::string& action,
                           std::int64_t base, const json& data) {
      return json{{"change_id", Uuid::new_v4().to_string()},
                  {"table", t},
                  {"id", id},
                  {"action", action},
                  {"base_version", base},
                  {"data", data}};
    };
    const auto codes_of = [&](const json& changes) {
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      std::vector<std::string> codes;
      for (const auto& r : a.body["data"]["results"])
        codes.push_back(r["status"] == "accepted" ? "accepted" : r["error"].value("code", ""));
      const json& error = a.body["data"]["results"][0]["error"];
      return std::tuple{codes, error.is_object() ? error.value("message", "") : std::string(),
                        a.body["data"]["results"]};
    };
    // The rules whose records are the line's document: their items of the
    // line are the goods its save moves.
    const domain::shared::limits::Within* own = nullptr;
    for (const auto& other : rules)
      if (other.line_table == rule.line_table && other.parent_table == rule.line_document_table)
        own = &other;
    ASSERT_NE(own, nullptr);
    // A document and its line of 10 (the other rules' figures of it leaving
    // this one's to judge), of which a record of the rule takes `taken`:
    // the document's and the line's ids, rows and versions.
    struct Held {
      std::string id;
      json row;
      std::int64_t version = 0;
    };
    const auto line_of_ten = [&](const std::string& taken) {
      Held document{Uuid::new_v4().to_string(), row_of(documents, json::object())};
      json row = row_of(lines, {{quantity, "10"}, {std::string(rule.line_document), document.id}});
      for (const auto& other : rules) {
        if (other.line_table != rule.line_table) continue;
        for (const auto& [column, figure] :
             {std::pair{other.line_quantity, "1000000"}, std::pair{other.line_less, "0"},
              std::pair{other.line_kept, "0"}})
          if (!column.empty() && column != rule.line_quantity) row[std::string(column)] = figure;
      }
      Held line{Uuid::new_v4().to_string(), row};
      const auto [made, message, results] =
          codes_of(json::array({change(documents, document.id, "create", 0, document.row),
                                change(lines, line.id, "create", 0, line.row)}));
      EXPECT_EQ(made, (std::vector<std::string>{"accepted", "accepted"})) << results.dump();
      document.version = results[0].value("server_version", std::int64_t{0});
      line.version = results[1].value("server_version", std::int64_t{0});
      if (taken != "0") {
        const std::string records(rule.parent_table);
        json record = row_of(records, json::object());
        if (!rule.state.empty())
          record[std::string(rule.state)] =
              rule.taking_state.empty()
                  ? std::string(domain::shared::lifecycle::lifecycle_of(records)->states[0])
                  : std::string(rule.taking_state);
        const std::string id = Uuid::new_v4().to_string();
        const std::string items(rule.table);
        const auto [took, took_message, took_results] = codes_of(
            json::array({change(records, id, "create", 0, record),
                         change(items, Uuid::new_v4().to_string(), "create", 0,
                                row_of(items, {{std::string(rule.item_parent), id},
                                               {std::string(rule.item_line), line.id},
                                               {std::string(rule.item_quantity), taken}}))}));
        EXPECT_EQ(took, (std::vector<std::string>{"accepted", "accepted"})) << took_results.dump();
      }
      return std::pair{document, line};
    };
    // The document's save cutting its line to `to`, with its own item of
    // the line moving the difference: each row's code, and the first's text.
    const auto cut = [&](const std::pair<Held, Held>& held, const std::string& to) {
      const auto& [document, line] = held;
      json row = line.row;
      row[quantity] = to;
      const std::string items(own->table);
      return codes_of(
          json::array({change(documents, document.id, "update", document.version, document.row),
                       change(lines, line.id, "update", line.version, row),
                       change(items, Uuid::new_v4().to_string(), "create", 0,
                              row_of(items, {{std::string(own->item_parent), document.id},
                                             {std::string(own->item_line), line.id},
                                             {std::string(own->item_quantity), "-6"}}))}));
    };
    const std::vector<std::string> taken(3, "accepted");
    const auto [codes, message, results] = cut(line_of_ten("4"), "3");
    EXPECT_EQ(codes, std::vector<std::string>(3, "SYNC_LIMIT_CONFLICT")) << results.dump();
    EXPECT_TRUE(message.starts_with(std::string(rule.cut_refusal))) << message;
    EXPECT_EQ(std::get<0>(cut(line_of_ten("4"), "4")), taken);
    EXPECT_EQ(std::get<0>(cut(line_of_ten("0"), "3")), taken);
  }
  EXPECT_TRUE(walked) << "no within limit keeps a line from a cut below what its items take";
}

// Every declared credit limit, walked from the declarations: against a
// record's credit note of 200, allocations of the note and the record's
// counted money of the settling type take 200 together; what goes past is
// refused SYNC_LIMIT_CONFLICT, money not counted (a draft, a deleted row)
// takes nothing, and a settlement deleted gives its share back.
TEST_P(StandinServerKeys, ASettlementPastARecordsCreditIsRefused) {
  for (const auto& rule : domain::shared::limits::credit_rules()) {
    const std::string money(rule.money_table);
    const std::string allocations(rule.allocation_table);
    SCOPED_TRACE(std::string(rule.reference));
    const std::string customer = parent_of("customers");
    const std::string order = Uuid::new_v4().to_string();
    // An order of 1,000: what the note settles of it stays within its total.
    ASSERT_EQ(
        push("sales_orders", order, "create",
             row_of("sales_orders",
                    {{"customer_id", customer}, {"status", "confirmed"}, {"total_amount", "1000"}}))
            .value("status", ""),
        "accepted");
    const std::string record = Uuid::new_v4().to_string();
    // A money row of the record: its id and the status of its push.
    const auto money_of = [&](const std::string& type, const std::string& amount,
                              const std::string& state, bool deleted = false) {
      const std::string id = Uuid::new_v4().to_string();
      json row = row_of(money, {{std::string(rule.reference_type), std::string(rule.reference)},
                                {std::string(rule.reference_id), record},
                                {std::string(rule.type), type},
                                {"party_type", "customer"},
                                {"party_id", customer},
                                {"method", "credit"},
                                {std::string(rule.amount), amount},
                                {std::string(rule.state), state}});
      if (deleted) row["deleted_at"] = "2026-03-02T10:00:00.000Z";
      const json answer = push(money, id, "create", row);
      return std::pair{id, answer};
    };
    const auto status = [](const auto& made) { return made.second.value("status", ""); };
    const auto code = [](const auto& made) {
      return made.second["error"].is_object() ? made.second["error"].value("code", "") : "";
    };
    const std::string counted(rule.counted_state);
    const std::string settle(rule.settle_type);
    const auto note = money_of(std::string(rule.credit_type), "200", counted);
    ASSERT_EQ(status(note), "accepted") << note.second.dump();
    const auto allocate = [&](const std::string& amount) {
      return push(allocations, Uuid::new_v4().to_string(), "create",
                  row_of(allocations, {{std::string(rule.allocation_money), note.first},
                                       {"applies_to_type", "sales_order"},
                                       {"applies_to_id", order},
                                       {std::string(rule.allocation_amount), amount}}));
    };
    EXPECT_EQ(allocate("150").value("status", ""), "accepted");
    const auto refund = money_of(settle, "50", counted);
    EXPECT_EQ(status(refund), "accepted") << refund.second.dump();
    EXPECT_EQ(code(money_of(settle, "0.0001", counted)), "SYNC_LIMIT_CONFLICT");
    const json past = allocate("1");
    EXPECT_EQ(past["error"].is_object() ? past["error"].value("code", "") : "",
              "SYNC_LIMIT_CONFLICT")
        << past.dump();
    // Money not counted takes nothing.
    EXPECT_EQ(status(money_of(settle, "50", "draft")), "accepted");
    EXPECT_EQ(status(money_of(settle, "50", counted, true)), "accepted");
    // The refund reversed (posted money is never deleted): its 50 are open
    // again, and no more.
    json gone = refund.second["server_row"];
    gone[std::string(rule.state)] = "reversed";
    const json reversed = push(money, refund.first, "update", gone,
                               refund.second["server_version"].get<std::int64_t>());
    EXPECT_EQ(reversed.value("status", ""), "accepted") << reversed.dump();
    EXPECT_EQ(allocate("50").value("status", ""), "accepted");
    EXPECT_EQ(code(money_of(settle, "0.0001", counted)), "SYNC_LIMIT_CONFLICT");
  }
}

// Every table of lines that keep their entry in their own unit, walked from
// the declaration (which names every server table with an entered quantity):
// a line whose figures are those its entry works (2 boxes of 12 at 1,700:
// 24 pieces at 141.6667, 3,400; less a discount of 10%: 3,060) is taken, and
// so is one without an entry whatever its figures; a stock quantity, price
// per piece or line total that is not its entry's (the price per piece
// costs the stock), half an entry, an entry in a unit that is not
// the product's or on a line of no product is refused SYNC_ENTRY_INVALID,
// with the line's document and the document's other lines of the push.
TEST_P(StandinServerKeys, ALineWhoseFiguresAreNotItsEntrysIsRefused) {
  std::set<std::string> declared;
  for (const auto& lines : domain::trading::kEnteredLineTables)
    declared.insert(std::string(lines.table));
  std::set<std::string> with_entry;
  for (const auto& column : schema::server_columns())
    if (column.column == "entered_quantity") with_entry.insert(std::string(column.table));
  EXPECT_EQ(declared, with_entry);

  // A product sold in boxes of 12, and a unit it is not sold in.
  const std::string product = Uuid::new_v4().to_string();
  if (memory()) {
    for (const char* table : {"products", "product_uom_profile"}) {
      const Answer a = post(
          "/__standin/sync/rows",
          {{"tenantId", tenant_}, {"table", table}, {"id", product}, {"data", json::object()}});
      ASSERT_EQ(a.status, 200) << a.text;
    }
  }
  const std::string box = parent_of("unit_catalog");
  const std::string stranger = parent_of("unit_catalog");
  const json edge = push("product_uom_edge", Uuid::new_v4().to_string(), "create",
                         row_of("product_uom_edge", {{"product_id", product},
                                                     {"unit_id", box},
                                                     {"to_stock_factor", "12"},
                                                     {"is_stock", false}}));
  ASSERT_EQ(edge["status"], "accepted") << edge.dump();

  for (const auto& lines : domain::trading::kEnteredLineTables) {
    const std::string table(lines.table);
    SCOPED_TRACE(table);
    const std::string price_column(lines.unit_price);
    ASSERT_NE(schema::find_server_column(table, price_column), nullptr) << price_column;
    const auto line = [&](const json& over) {
      json given = {{"product_id", product},   {"unit_id", box},
                    {"entered_quantity", "2"}, {"entered_price", "1700"},
                    {"stock_quantity", "24"},  {price_column, "141.6667"}};
      if (!lines.line_total.empty()) given[std::string(lines.line_total)] = "3400";
      for (const auto* rate : {&lines.tax_rate, &lines.discount_rate})
        if (!rate->empty()) given[std::string(*rate)] = "0";
      for (const auto& [name, value] : over.items()) given[name] = value;
      return row_of(table, given);
    };
    struct Case {
      const char* name;
      json over;
      bool taken;
    };
    std::vector<Case> cases = {
        {"its entry's figures", json::object(), true},
        {"no entry, any figures",
         {{"entered_quantity", nullptr}, {"entered_price", nullptr}, {"stock_quantity", "25"}},
         true},
        {"the entry's quantity at another scale", {{"entered_quantity", "2.0000"}}, true},
        {"a stock quantity not the entry's", {{"stock_quantity", "25"}}, false},
        {"the price per piece at another scale", {{price_column, "141.666700"}}, true},
        // 1,700 / 12 = 141.6666...: cut, not rounded as the command rounds it.
        {"a price per piece not the entry's", {{price_column, "141.6666"}}, false},
        {"no price per piece", {{price_column, nullptr}}, false},
        {"the entered price without its quantity", {{"entered_quantity", nullptr}}, false},
        {"the entered quantity without its price", {{"entered_price", nullptr}}, false},
        {"a unit that is not the product's", {{"unit_id", stranger}}, false},
        {"a line of no product", {{"product_id", nullptr}}, false},
    };
    // A line without an entry still holds the line total its own figures
    // make: 25 at 141.6667.
    if (!lines.line_total.empty()) cases[1].over[std::string(lines.line_total)] = "3541.6675";
    if (!lines.line_total.empty()) {
      cases.push_back({"a line total of the price per piece",
                       {{std::string(lines.line_total), "3400.0008"}},
                       false});
    }
    if (!lines.discount_rate.empty()) {
      cases.push_back({"its entry's figures less a discount",
                       {{std::string(lines.discount_rate), "10"},
                        {std::string(lines.tax_rate), "5"},
                        {std::string(lines.line_total), "3060"}},
                       true});
      cases.push_back({"a discount the line total does not take",
                       {{std::string(lines.discount_rate), "10"}},
                       false});
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const json answer = push(table, Uuid::new_v4().to_string(), "create", line(c.over));
      EXPECT_EQ(code_of(answer), c.taken ? "accepted" : "SYNC_ENTRY_INVALID") << answer.dump();
    }

    // The rest of the step goes with a refused line: its document and the
    // document's other line, sent together.
    const auto document_table = parent_table(table, std::string(lines.parent));
    ASSERT_TRUE(document_table.has_value());
    const std::string document = Uuid::new_v4().to_string();
    const auto change = [](const std::string& t, const json& data) {
      return json{{"change_id", Uuid::new_v4().to_string()},
                  {"table", t},
                  {"id", Uuid::new_v4().to_string()},
                  {"action", "create"},
                  {"base_version", 0},
                  {"data", data}};
    };
    json document_change = change(*document_table, row_of(*document_table, json::object()));
    document_change["id"] = document;
    const json parent = {{std::string(lines.parent), document}};
    json wrong = parent;
    wrong["stock_quantity"] = "25";
    const Answer a = post("/v1/sync/push",
                          {{"changes", json::array({document_change, change(table, line(parent)),
                                                    change(table, line(wrong))})}},
                          bearer(token_));
    ASSERT_EQ(a.status, 200) << a.text;
    for (const auto& result : a.body["data"]["results"])
      EXPECT_EQ(code_of(result), "SYNC_ENTRY_INVALID") << result.dump();
  }
}

// Every document whose row keeps what its lines (and charges) add up to,
// walked from the declaration: two lines that round (3 at 33.3333 less 7.5%,
// taxed 17%: 92.4999 and 15.7250 of tax; 2 at 10.005), where the document
// takes charges a taxable one of 10 (taxed at the lines' average rate,
// 1.3977), one billed to the company of 4 and a round-off of 0.5, and where
// it ships, 5. The document pushed with its lines and the sums they make is
// taken; one whose sum differs by one last place, each of its sums in turn,
// is refused SYNC_LIMIT_CONFLICT with its lines and charges, the text naming
// the sum (the total, for a shipping amount of its own off), what the row
// holds and what the lines make. On the document the
// server holds, a line priced again (10.105) sent without its document's
// row is refused with the figures, and taken with the row holding the sums
// the new price makes.
TEST_P(StandinServerKeys, ADocumentWhoseSumsAreNotItsLinesIsRefused) {
  using Sums = schema::DocumentSums;
  struct Expected {
    std::map<std::string, std::string> sums;      // as the lines make them
    std::map<std::string, std::string> repriced;  // once the second line is 10.105
  };
  const auto expected = [](Sums kind) -> Expected {
    switch (kind) {
      case Sums::Charged:
        return {{{"subtotal", "120.0099"},
                 {"discount_amount", "7.5000"},
                 {"tax_amount", "17.1227"},
                 {"total_amount", "139.1326"}},
                {{"subtotal", "120.2099"},
                 {"discount_amount", "7.5000"},
                 {"tax_amount", "17.1202"},
                 {"total_amount", "139.3301"}}};
      case Sums::ChargedAndShipped:
        return {{{"subtotal", "120.0099"},
                 {"discount_amount", "7.5000"},
                 {"tax_amount", "17.1227"},
                 {"shipping_amount", "5.0000"},
                 {"total_amount", "144.1326"}},
                {{"subtotal", "120.2099"},
                 {"discount_amount", "7.5000"},
                 {"tax_amount", "17.1202"},
                 {"shipping_amount", "5.0000"},
                 {"total_amount", "144.3301"}}};
      case Sums::Shipped:
        return {{{"subtotal", "120.0099"},
                 {"discount_amount", "7.5000"},
                 {"tax_amount", "15.7250"},
                 {"shipping_amount", "5.0000"},
                 {"total_amount", "133.2349"}},
                {{"subtotal", "120.2099"},
                 {"discount_amount", "7.5000"},
                 {"tax_amount", "15.7250"},
                 {"shipping_amount", "5.0000"},
                 {"total_amount", "133.4349"}}};
      case Sums::LineTotals:
        return {{{"refund_total", "112.5099"}}, {{"refund_total", "112.7099"}}};
    }
    return {};
  };
  // Every document a declared line adds to is judged, or said not to be.
  for (const auto& line : schema::kTotalledLines) {
    const bool left =
        std::find(schema::kTotalsMadeOnTheDevice.begin(), schema::kTotalsMadeOnTheDevice.end(),
                  line.parent_table) != schema::kTotalsMadeOnTheDevice.end();
    EXPECT_NE(schema::totalled_document_of(line.parent_table) != nullptr, left)
        << line.parent_table;
  }
  for (const auto& document : schema::kTotalledDocuments) {
    const std::string table(document.table);
    SCOPED_TRACE(table);
    const Expected figures = expected(document.sums);
    const schema::TotalledLine* items = nullptr;
    const schema::TotalledLine* charges = nullptr;
    for (const auto& line : schema::kTotalledLines) {
      if (line.parent_table != document.table) continue;
      (line.charge ? charges : items) = &line;
    }
    ASSERT_NE(items, nullptr);
    const bool trading = document.sums != Sums::LineTotals;
    const auto line_row = [&](const std::string& id, const char* quantity, const char* price,
                              const char* discount, const char* tax, const char* total) {
      json given = {{std::string(items->parent_column), id},
                    {"stock_quantity", quantity},
                    {"unit_price", price},
                    {"line_total", total}};
      if (trading) {
        given["discount_rate"] = discount;
        given["tax_rate"] = tax;
      }
      return row_of(std::string(items->table), given);
    };
    const auto charge_row = [&](const std::string& id, const char* kind, const char* amount,
                                bool taxable, const char* billed) {
      return row_of(std::string(charges->table), {{std::string(charges->parent_column), id},
                                                  {"charge_kind", kind},
                                                  {"amount", amount},
                                                  {"taxable", taxable ? 1 : 0},
                                                  {"billed_to", billed}});
    };
    // The document's changes: its row holding `sums`, two lines and its
    // charges.
    struct Pushed {
      std::string id;
      json changes = json::array();
      json second_line;
      std::string second_line_id;
    };
    const auto made = [&](const std::map<std::string, std::string>& sums) {
      Pushed p;
      p.id = Uuid::new_v4().to_string();
      json given = json::object();
      for (const auto& [column, value] : sums) given[column] = value;
      json doc = change_of(table, p.id, row_of(table, given));
      p.changes.push_back(doc);
      p.changes.push_back(change_of(std::string(items->table), Uuid::new_v4().to_string(),
                                    line_row(p.id, "3", "33.3333", "7.5", "17", "92.4999")));
      p.second_line_id = Uuid::new_v4().to_string();
      p.second_line = line_row(p.id, "2", "10.005", "0", "0", "20.0100");
      p.changes.push_back(change_of(std::string(items->table), p.second_line_id, p.second_line));
      if (charges != nullptr) {
        p.changes.push_back(change_of(std::string(charges->table), Uuid::new_v4().to_string(),
                                      charge_row(p.id, "delivery", "10", true, "customer")));
        p.changes.push_back(change_of(std::string(charges->table), Uuid::new_v4().to_string(),
                                      charge_row(p.id, "loading", "4", false, "company")));
        p.changes.push_back(change_of(std::string(charges->table), Uuid::new_v4().to_string(),
                                      charge_row(p.id, "round_off", "0.5", false, "customer")));
      }
      return p;
    };
    const auto push_all = [&](const json& changes) {
      const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
      EXPECT_EQ(a.status, 200) << a.text;
      return a.body["data"]["results"];
    };

    // Each sum one last place off, the others as the lines make them.
    for (const auto& [column, value] : figures.sums) {
      SCOPED_TRACE(column + " one last place off");
      auto sums = figures.sums;
      sums[column] = Decimal::to_text(*Decimal::parse_text(value) + *Decimal::parse_text("0.0001"));
      const json results = push_all(made(sums).changes);
      for (const auto& result : results) {
        EXPECT_EQ(code_of(result), "SYNC_LIMIT_CONFLICT") << result.dump();
        // The shipping amount is the document's own: the total that takes
        // it is what its lines do not make.
        const std::string named = column == "shipping_amount" ? "total_amount" : column;
        EXPECT_TRUE(message_of(result).starts_with(named + " ")) << result.dump();
      }
    }
    const Pushed held = made(figures.sums);
    const json taken = push_all(held.changes);
    for (const auto& result : taken) EXPECT_EQ(code_of(result), "accepted") << result.dump();
    if (::testing::Test::HasFailure()) continue;
    const auto version_of = [&](std::size_t index) {
      return taken[index]["server_version"].get<std::int64_t>();
    };

    // The second line priced again, alone and then with its document.
    json repriced = held.second_line;
    repriced["unit_price"] = "10.105";
    repriced["line_total"] = "20.2100";
    json line_change = change_of(std::string(items->table), held.second_line_id, repriced);
    line_change["action"] = "update";
    line_change["base_version"] = version_of(2);
    {
      json alone = line_change;
      alone["change_id"] = Uuid::new_v4().to_string();
      const json results = push_all(json::array({alone}));
      EXPECT_EQ(code_of(results[0]), "SYNC_LIMIT_CONFLICT") << results[0].dump();
      // The first of the sums that differs.
      const std::string total = trading ? "subtotal" : "refund_total";
      EXPECT_EQ(
          message_of(results[0]),
          total + " " +
              Decimal::to_text(Decimal::parse_text(figures.sums.at(total))->normalized()) +
              " is not what this " + std::string(document.name) + "'s " +
              (document.sums == Sums::LineTotals ? "lines"
               : document.sums == Sums::Shipped  ? "lines and shipping"
                                                 : "lines and charges") +
              " add up to (" +
              Decimal::to_text(Decimal::parse_text(figures.repriced.at(total))->normalized()) +
              "): the server keeps a " + std::string(document.name) +
              " only with the sums its lines make")
          << results[0].dump();
    }
    json doc = held.changes[0];
    doc["change_id"] = Uuid::new_v4().to_string();
    doc["action"] = "update";
    doc["base_version"] = version_of(0);
    for (const auto& [column, value] : figures.repriced) doc["data"][column] = value;
    line_change["change_id"] = Uuid::new_v4().to_string();
    const json results = push_all(json::array({doc, line_change}));
    for (const auto& result : results) EXPECT_EQ(code_of(result), "accepted") << result.dump();
    if (::testing::Test::HasFailure()) continue;

    // Each figure of the second line raised alone, its document's row left:
    // a column whose change leaves the document's sums other than its
    // lines make is one the declaration says moves them, for a refused
    // line to take its document's row along.
    json line = repriced;
    std::int64_t base = results[1]["server_version"].get<std::int64_t>();
    for (const auto& column : schema::server_columns_of(items->table)) {
      if (column.kind != schema::ColumnKind::Numeric) continue;
      const std::string name(column.column);
      SCOPED_TRACE(name + " raised alone");
      json raised = line;
      Decimal value;
      if (line.contains(name) && line[name].is_string())
        if (const auto held_value = Decimal::parse_text(line[name].get<std::string>()))
          value = *held_value;
      raised[name] = Decimal::to_text(value + *Decimal::parse_text("1"));
      json alone = change_of(std::string(items->table), held.second_line_id, raised);
      alone["action"] = "update";
      alone["base_version"] = base;
      const json answer = push_all(json::array({alone}))[0];
      if (code_of(answer) == "accepted") {
        line = raised;
        base = answer["server_version"].get<std::int64_t>();
        continue;
      }
      if (code_of(answer) == "SYNC_LIMIT_CONFLICT" &&
          (message_of(answer).ends_with("only with the sums its lines make") ||
           message_of(answer).ends_with("its own figures make"))) {
        EXPECT_TRUE(schema::moves_the_sums(*items, column.column)) << answer.dump();
      }
    }
  }
}

// A trading line's line_total is its gross less its discount, without its
// tax, as its save writes it: one holding another is refused with its
// document and the rest of its step, whatever the document's sums say.
TEST_P(StandinServerKeys, ALineWhoseTotalIsNotWhatItsFiguresMakeIsRefused) {
  const auto push_all = [&](const json& changes) {
    const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(token_));
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["results"];
  };
  std::size_t judged = 0;
  for (const auto& line : schema::kTotalledLines) {
    if (!schema::figure_made_of_its_own(line)) continue;
    ++judged;
    const std::string table(line.parent_table);
    const auto& document = *schema::totalled_document_of(line.parent_table);
    SCOPED_TRACE(table);
    // 3 at 33.3333 less 7.5% (gross 99.9999, discount 7.5000) taxed at 17:
    // its line_total 92.4999, the tax not in it.
    const auto line_row = [&](const std::string& id, const char* price, const char* total) {
      return row_of(std::string(line.table), {{std::string(line.parent_column), id},
                                              {"stock_quantity", "3"},
                                              {"unit_price", price},
                                              {"discount_rate", "7.5"},
                                              {"tax_rate", "17"},
                                              {"line_total", total}});
    };
    // The document's row holding the sums its line makes at `price`.
    const auto document_row = [&](const char* subtotal, const char* tax, const char* total) {
      json given = {{"subtotal", subtotal},
                    {"discount_amount", "7.5000"},
                    {"tax_amount", tax},
                    {"total_amount", total}};
      if (document.sums != schema::DocumentSums::Charged) given["shipping_amount"] = "0";
      return row_of(table, given);
    };
    const auto pushed = [&](const std::string& id, const std::string& line_id, const char* total,
                            const std::string& step) {
      json changes = json::array(
          {change_of(table, id, document_row("99.9999", "15.7250", "108.2249")),
           change_of(std::string(line.table), line_id, line_row(id, "33.3333", total))});
      for (auto& c : changes) c["step"] = step;
      return changes;
    };
    const std::string expected_text =
        "line_total 92.5 is not what this " + std::string(document.name) +
        " line's quantity, price and discount make (92.4999): the server keeps a " +
        std::string(document.name) + " line only with the line_total its own figures make";

    // One last place off, and with the line's tax in it: refused, the
    // document and its step with it.
    for (const char* wrong : {"92.5000", "108.2249"}) {
      SCOPED_TRACE(wrong);
      const std::string step = Uuid::new_v4().to_string();
      const json results =
          push_all(pushed(Uuid::new_v4().to_string(), Uuid::new_v4().to_string(), wrong, step));
      ASSERT_EQ(results.size(), 2U);
      for (const auto& result : results) {
        EXPECT_EQ(code_of(result), "SYNC_LIMIT_CONFLICT") << result.dump();
        EXPECT_EQ(result["error"].value("step", ""), results[0]["error"].value("step", ""))
            << result.dump();
        EXPECT_FALSE(result["error"].value("step", "").empty()) << result.dump();
        EXPECT_TRUE(message_of(result).starts_with(std::string("line_total ") +
                                                   (wrong[2] == '.' ? "92.5 " : "108.2249 ")))
            << result.dump();
      }
      if (wrong[2] == '.') {
        EXPECT_EQ(message_of(results[1]), expected_text);
      }
    }

    // The honest push is taken.
    const std::string id = Uuid::new_v4().to_string();
    const std::string line_id = Uuid::new_v4().to_string();
    const json honest = pushed(id, line_id, "92.4999", Uuid::new_v4().to_string());
    const json taken = push_all(honest);
    for (const auto& result : taken) EXPECT_EQ(code_of(result), "accepted") << result.dump();
    if (::testing::Test::HasFailure()) continue;

    // Repriced at 33.3334 (gross 100.0002, line_total 92.5002): taken with
    // its new line_total, refused with the old one, the document's sums
    // right either way.
    json doc = change_of(table, id, honest[0]["data"]);
    for (const auto& [column, value] :
         {std::pair{"subtotal", "100.0002"}, std::pair{"total_amount", "108.2252"}})
      doc["data"][column] = value;
    doc["action"] = "update";
    doc["base_version"] = taken[0]["server_version"];
    const auto repriced = [&](const char* total) {
      json data = honest[1]["data"];
      data["unit_price"] = "33.3334";
      data["line_total"] = total;
      json c = change_of(std::string(line.table), line_id, data);
      c["action"] = "update";
      c["base_version"] = taken[1]["server_version"];
      return c;
    };
    const json stale = push_all(json::array({doc, repriced("92.4999")}));
    for (const auto& result : stale) {
      EXPECT_EQ(code_of(result), "SYNC_LIMIT_CONFLICT") << result.dump();
      EXPECT_TRUE(message_of(result).starts_with("line_total 92.4999 is not what"))
          << result.dump();
    }
    doc["change_id"] = Uuid::new_v4().to_string();
    const json results = push_all(json::array({doc, repriced("92.5002")}));
    for (const auto& result : results) EXPECT_EQ(code_of(result), "accepted") << result.dump();
  }
  EXPECT_GT(judged, 0U);
}

INSTANTIATE_TEST_SUITE_P(Stores, StandinServerKeys,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
