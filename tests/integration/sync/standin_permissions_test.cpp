// The stand-in checks every pushed change against the pushing user's roles,
// through the table the desktop's commands are written against
// (domain/foundation/sync_write_permissions), on both stores; and it bounds
// what one push may make it do.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "desktop/commands/command_table.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "integration/sync/sync_device.hpp"
#include "migrations/shared/permission_seeds.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

class StandinPermissions : public StandinStoreHolder,
                           public StandinTest,
                           public ::testing::WithParamInterface<StandinStore> {
 protected:
  StandinPermissions() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    const json ids = seed(
        {{"tenant", {{"slug", "acme"}}},
         {"users",
          {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
           {{"email", "viewer@acme.test"}, {"password", "pass-viewer"}, {"roles", {"Viewer"}}},
           {{"email", "staff@acme.test"}, {"password", "pass-staff"}, {"roles", {"Staff"}}}}}});
    tenant_ = ids.at("tenantId").get<std::string>();
    for (const char* who : {"owner", "viewer", "staff"}) {
      const Answer a = login(std::string(who) + "@acme.test", std::string("pass-") + who,
                             std::string("device-") + who);
      ASSERT_EQ(a.status, 200) << a.text;
      tokens_[who] = a.body["data"]["accessToken"].get<std::string>();
    }
  }

  json change(const std::string& table, const std::string& id, json data) {
    data["id"] = id;
    data["tenant_id"] = tenant_;
    return {{"change_id", Uuid::new_v4().to_string()},
            {"table", table},
            {"id", id},
            {"base_version", 0},
            {"action", "create"},
            {"tenant_id", tenant_},
            {"data", data}};
  }
  Answer push(const std::string& who, const json& changes) {
    return post("/v1/sync/push", {{"changes", changes}}, bearer(tokens_.at(who)));
  }

  using Uuid = domain::shared::Uuid;
  std::string tenant_;
  std::map<std::string, std::string> tokens_;
};

TEST_P(StandinPermissions, EachChangeIsCheckedAgainstThePushersRoles) {
  const std::string level = Uuid::new_v4().to_string();
  const std::string snapshot = Uuid::new_v4().to_string();
  const json price_level = {{"name", "Trade"},
                            {"slug", "trade"},
                            {"description", nullptr},
                            {"priority", 1},
                            {"is_default", 0},
                            {"deleted_at", nullptr},
                            {"created_at", "2026-03-01T10:00:00.000Z"}};
  const json stock = {{"product_id", Uuid::new_v4().to_string()},
                      {"location_id", Uuid::new_v4().to_string()},
                      {"quantity_on_hand", "1000000"}};
  struct Case {
    const char* who;
    json changes;
    std::vector<std::string> codes;  // the result code of each change, in order
  };
  const std::vector<Case> cases = {
      // A viewer's roles write nothing: each change is refused on its own.
      {"viewer",
       json::array({change("price_levels", Uuid::new_v4().to_string(), price_level),
                    change("audit_logs", Uuid::new_v4().to_string(),
                           {{"action", "price_level:create"}, {"resource_type", "price_level"}})}),
       {"FORBIDDEN", "FORBIDDEN"}},
      // A table the server keeps is nobody's to push, not even the owner's.
      {"owner", json::array({change("stock_snapshots", snapshot, stock)}), {"FORBIDDEN"}},
      // The owner's change of the same batch shape goes through.
      {"owner", json::array({change("price_levels", level, price_level)}), {""}},
  };
  for (const auto& c : cases) {
    const Answer a = push(c.who, c.changes);
    ASSERT_EQ(a.status, 200) << a.text;
    const json& results = a.body["data"]["results"];
    ASSERT_EQ(results.size(), c.codes.size()) << a.text;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      if (c.codes[i].empty()) {
        EXPECT_EQ(results[i].value("status", ""), "accepted") << c.who << ": " << results[i];
      } else {
        EXPECT_EQ(results[i].value("status", ""), "error") << c.who << ": " << results[i];
        EXPECT_EQ(results[i]["error"].value("code", ""), c.codes[i]) << c.who << ": " << results[i];
      }
    }
  }
  // Nothing a refusal answered was stored.
  const json rows = get("/__standin/sync/rows").body;
  std::size_t levels = 0;
  for (const auto& tenant : rows.value("tenants", json::array()))
    for (const auto& row : tenant.value("rows", json::array())) {
      EXPECT_NE(row.value("table", ""), "stock_snapshots");
      if (row.value("table", "") == "price_levels") ++levels;
    }
  if (GetParam() == StandinStore::Memory) {
    EXPECT_EQ(levels, 1u);
  }
}

TEST_P(StandinPermissions, APushIsBoundedInDepthSizeAndChanges) {
  // Nested far deeper than any push: refused before a document is built.
  const std::string deep =
      "{\"changes\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(post_text("/v1/sync/push", deep, bearer(tokens_.at("owner"))).status, 400);
  // More changes than one batch of the desktop: refused as a whole, at once.
  json many = json::array();
  for (int i = 0; i < 1001; ++i) many.push_back(json::object());
  EXPECT_EQ(push("owner", many).status, 413);
  // The stand-in still serves.
  EXPECT_EQ(push("owner", json::array()).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, StandinPermissions,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// The table covers every synchronised table a device writes (the tables
// the change capture records, not only those the commands name by their
// member), and names only real codes: a table added to the synchronised
// tables without its writers fails here, where at push it would be refused
// to every user as one the server keeps.
TEST(SyncWritePermissions, EveryRecordedTableIsListed) {
  // The synchronised tables no device pushes, besides the pulled ones.
  const std::map<std::string_view, std::string_view> kKeptByTheServer = {
      {"stock_snapshots",
       "each PC works its stock figures out of the movements it holds, and the server its own"},
  };
  const auto listed = domain::foundation::sync_write_permissions();
  const auto is_listed = [&](std::string_view table) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const auto& p) { return p.table == table; });
  };
  for (const auto& synced : persistence::local::sync_outbox::kSyncedTableList) {
    // The audit trail goes with the rows it describes; the server's own
    // tables a device only pulls.
    if (synced.name == "audit_logs" ||
        persistence::local::sync_outbox::is_pull_only_table(synced.name))
      continue;
    if (kKeptByTheServer.contains(synced.name)) {
      EXPECT_FALSE(is_listed(synced.name)) << synced.name;
      EXPECT_EQ(domain::foundation::sync_write_refusal(synced.name, {"system:owner"}).value_or(""),
                "permission denied: " + std::string(synced.name) + " is kept by the server");
      continue;
    }
    EXPECT_TRUE(is_listed(synced.name)) << synced.name << ": a synchronised table without writers";
  }
  for (const auto& p : listed)
    EXPECT_TRUE(std::any_of(persistence::local::sync_outbox::kSyncedTableList.begin(),
                            persistence::local::sync_outbox::kSyncedTableList.end(),
                            [&](const auto& t) { return t.name == p.table; }))
        << p.table << ": not a synchronised table";
  EXPECT_FALSE(domain::foundation::sync_write_refusal("products", {"product:update"}));
  EXPECT_TRUE(domain::foundation::sync_write_refusal("products", {"product:read", "product:list"}));
  EXPECT_TRUE(domain::foundation::sync_write_refusal("stock_snapshots", {"system:owner"}));
  EXPECT_FALSE(domain::foundation::sync_write_refusal("transactions", {"system:owner"}));
}

// Each move that takes a code of its own is a move of its record's declared
// life, and its codes are real codes of the catalogue. A state pushed two
// moves on takes the codes of both.
TEST(SyncMovePermissions, EveryDeclaredMoveIsALifesMoveWithRealCodes) {
  namespace lifecycle = domain::shared::lifecycle;
  const auto catalogue = migrations::shared::full_permission_catalogue();
  for (const auto& m : domain::foundation::sync_move_permissions()) {
    SCOPED_TRACE(std::string(m.table) + " to " + std::string(m.to));
    ASSERT_FALSE(m.codes.empty());
    for (const auto code : m.codes) {
      EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(), [&](const auto& p) {
        return p.code == code;
      })) << code;
    }
    const auto* life = lifecycle::lifecycle_of(m.table);
    if (life == nullptr) {
      // A record without a life names its state column.
      EXPECT_TRUE(domain::foundation::sync_move_state_column(m.table));
      continue;
    }
    EXPECT_TRUE(lifecycle::knows(*life, m.to));
    EXPECT_TRUE(std::any_of(life->moves.begin(), life->moves.end(), [&](const auto& move) {
      return move.to == m.to && (m.from.empty() || move.from == m.from);
    }));
    // A move the lines' own figures make is made by a pull too, under no
    // right of its own.
    for (const auto* filled : lifecycle::kFilledBy)
      EXPECT_FALSE(filled->record.table == m.table && filled->to == m.to);
  }
  for (const auto& state : domain::foundation::sync_move_states())
    EXPECT_EQ(lifecycle::lifecycle_of(state.table), nullptr) << state.table;
  const json row = json::object();
  const auto refusal = [&](const char* from, const char* to, std::vector<std::string> codes) {
    return domain::foundation::sync_move_refusal("sales_returns", from, to, row, codes)
        .value_or("");
  };
  EXPECT_EQ(refusal("draft", "completed", {"sales_return:process"}),
            "permission denied: requires sales_return:approve");
  EXPECT_EQ(refusal("draft", "completed", {"sales_return:approve"}),
            "permission denied: requires sales_return:process");
  EXPECT_EQ(refusal("draft", "completed", {"sales_return:approve", "sales_return:process"}), "");
  EXPECT_EQ(refusal("draft", "completed", {"system:owner"}), "");
  EXPECT_EQ(refusal("approved", "approved", {}), "");
  // An advance's cancel, its one move judged, takes its own right.
  EXPECT_EQ(domain::foundation::sync_move_refusal("salary_advances", "outstanding", "cancelled",
                                                  row, {"advance:create"})
                .value_or(""),
            "permission denied: requires advance:cancel");
  EXPECT_FALSE(domain::foundation::sync_move_refusal("salary_advances", "outstanding",
                                                     "partially_recovered", row, {}));
  // From any state it is held in: a partly recovered advance's cancel takes
  // the right before the recoveries' rule refuses it.
  for (const char* from : {"partially_recovered", "recovered"})
    EXPECT_EQ(domain::foundation::sync_move_refusal("salary_advances", from, "cancelled", row,
                                                    {"advance:create"})
                  .value_or(""),
              "permission denied: requires advance:cancel")
        << from;
  // A payment reversed with its expense's cancel goes with the cancel's right.
  EXPECT_TRUE(domain::foundation::sync_move_refusal("transactions", "posted", "reversed",
                                                    json::object(), {"expense:cancel"}));
  EXPECT_FALSE(domain::foundation::sync_move_refusal("transactions", "posted", "reversed",
                                                     json{{"reference_type", "expense"}},
                                                     {"expense:cancel"}));
}

// Every command of the command table that creates records whose moves are
// judged writes each in a state they are declared created in (its life's
// first, or one declared beside the moves), and the server judges a record
// it holds none of from those states alone. A command that creates and
// moves a record on at once under the move's right creates it in its first
// state, its move judged. Every command whose name says it creates,
// generates or converts is listed, with what it creates, or none.
TEST(SyncCreatedStates, EveryCreateCommandsStateIsDeclared) {
  namespace foundation = domain::foundation;
  const struct {
    const char* command;
    const char* table;
    const char* state;
  } creates[] = {
      {"trading_create_sales_order", "sales_orders", "draft"},
      {"trading_create_sales_order", "expenses", "draft"},  // a company charge's
      {"trading_convert_quotation_to_so", "sales_orders", "draft"},
      {"trading_create_quotation", "quotations", "draft"},
      {"trading_create_purchase_order", "purchase_orders", "draft"},
      {"returns_create_sales_return", "sales_returns", "draft"},
      {"returns_create_purchase_return", "purchase_returns", "draft"},
      {"returns_create_damage_case", "damage_cases", "draft"},
      {"returns_create_and_complete_damage_case", "damage_cases", "draft"},
      {"finance_create_expense", "expenses", "draft"},
      {"finance_create_transaction", "transactions", "draft"},
      {"finance_create_transaction", "transactions", "posted"},
      {"finance_create_payroll_run", "payroll_runs", "draft"},
      {"finance_generate_payroll_run", "payroll_runs", "draft"},
      {"finance_regenerate_payroll_run", "payroll_runs", "draft"},
      {"hr_create_advance", "salary_advances", "outstanding"},
      {"hr_create_advance", "expenses", "paid"},
      {"hr_create_advance", "transactions", "posted"},
      {"equity_transaction_create", "equity_transactions", "draft"},
      {"investment_create", "investments", "draft"},
      {"investment_plan_create", "investment_earning_plans", "active"},
      {"investment_pool_create", "investment_profit_pools", "draft"},
      {"inv_create_stock_take", "stock_takes", "draft"},
      {"inv_create_transfer", "stock_transfers", "draft"},
      {"create_production_order", "production_orders", "draft"},
      {"create_and_post_production_order", "production_orders", "draft"},
      {"logistics_create_delivery", "deliveries", "planned"},
      {"logistics_create_and_dispatch_delivery", "deliveries", "planned"},
      // Money and expenses made by the moves of other records.
      {"finance_pay_expense", "transactions", "posted"},
      {"finance_pay_payroll_run", "expenses", "paid"},
      {"finance_pay_payroll_run", "transactions", "posted"},
      {"investment_activate", "transactions", "posted"},
      {"returns_complete_sales_return", "transactions", "posted"},
      {"returns_complete_damage_case", "transactions", "posted"},
  };
  // Commands that create no record whose moves are judged.
  const std::set<std::string> creates_none = {
      "catalog_create_attribute_template",
      "catalog_create_cascade_group",
      "catalog_create_commission_rule",
      "catalog_create_price_level",
      "catalog_create_product",
      "catalog_create_product_uom_profile",
      "catalog_create_uom_unit",
      "customer_programs_points_create_entry",
      "equity_holder_create",
      "finance_create_expense_category",
      "foundation_create_role",
      "foundation_create_user",
      "generate_qr_png",
      "hr_create_employee",
      "inv_create_adjustment",
      "inv_create_display_position",
      "inv_create_location",
      "investment_ledger_create",
      "investment_payout_create",
      "investor_create",
      "logistics_create_driver",
      "share_class_create",
      "trading_create_customer",
      "trading_create_supplier",
  };
  std::set<std::string> in_table;
  for (const auto& entry : desktop::commands::command_table())
    in_table.insert(std::string(entry.name));
  std::set<std::string> listed;
  for (const auto& c : creates) {
    SCOPED_TRACE(std::string(c.command) + ": " + c.table + " " + c.state);
    listed.insert(c.command);
    EXPECT_TRUE(in_table.contains(c.command));
    EXPECT_TRUE(foundation::sync_move_state_column(c.table));
    // An expense created paid holds its paid time.
    const json row = {{"paid_at", "2026-03-05T10:00:00Z"}};
    const auto created = foundation::sync_created_states(c.table, row);
    EXPECT_NE(std::find(created.begin(), created.end(), c.state), created.end());
    if (const auto* life = domain::shared::lifecycle::lifecycle_of(c.table)) {
      EXPECT_TRUE(domain::shared::lifecycle::knows(*life, c.state));
    }
    EXPECT_EQ(foundation::sync_new_row_refusal(c.table, c.state, row, {}), std::nullopt);
  }
  for (const auto& name : in_table) {
    std::set<std::string> words;
    std::istringstream split(name);
    for (std::string word; std::getline(split, word, '_');) words.insert(word);
    if (!words.contains("create") && !words.contains("generate") && !words.contains("convert") &&
        !words.contains("regenerate"))
      continue;
    EXPECT_TRUE(listed.contains(name) || creates_none.contains(name))
        << name << " is not listed with the states it creates";
  }
  // Every table whose moves are judged is created in a state its life
  // knows, its life's first among them.
  for (const auto* life : domain::shared::lifecycle::lifecycles()) {
    const auto created = foundation::sync_created_states(life->table, json::object());
    ASSERT_FALSE(created.empty()) << life->table;
    EXPECT_EQ(created.front(), life->states.front());
  }
  for (const auto& state : foundation::sync_move_states())
    EXPECT_FALSE(foundation::sync_created_states(state.table, json::object()).empty())
        << state.table;
  for (const auto& created : foundation::sync_created_states()) {
    EXPECT_TRUE(foundation::sync_move_state_column(created.table)) << created.table;
    if (const auto* life = domain::shared::lifecycle::lifecycle_of(created.table)) {
      EXPECT_TRUE(domain::shared::lifecycle::knows(*life, created.state)) << created.table;
    }
  }

  // A record new to the server in another state is judged from them.
  const struct {
    const char* table;
    const char* state;
    json row;
    std::vector<std::string> codes;
    const char* refused;  // the code named, or none
  } judged[] = {
      {"sales_orders", "cancelled", json::object(), {"sales_order:create"}, "sales_order:cancel"},
      {"sales_orders", "cancelled", json::object(), {"sales_order:cancel"}, nullptr},
      {"sales_orders", "cancelled", json::object(), {"system:owner"}, nullptr},
      {"sales_orders", "draft", json::object(), {}, nullptr},
      {"sales_returns",
       "completed",
       json::object(),
       {"sales_return:approve"},
       "sales_return:process"},
      {"sales_returns",
       "completed",
       json::object(),
       {"sales_return:process"},
       "sales_return:approve"},
      // A draft expense cancelled takes the expense's cancel; one created
      // paid (an advance's) the advance's cancel too.
      {"expenses", "cancelled", json{{"paid_at", nullptr}}, {"advance:cancel"}, "expense:cancel"},
      {"expenses",
       "cancelled",
       json{{"paid_at", "2026-03-05T10:00:00Z"}},
       {"advance:cancel"},
       nullptr},
      // Paid under the plain right, approved on the way.
      {"expenses", "paid", json::object(), {"expense:create"}, "expense:approve"},
      {"transactions", "reversed", json::object(), {"transaction:create"}, "transaction:reverse"},
      {"transactions",
       "reversed",
       json{{"reference_type", "expense"}},
       {"expense:cancel"},
       nullptr},
      {"salary_advances", "cancelled", json::object(), {"advance:create"}, "advance:cancel"},
      {"salary_advances", "partially_recovered", json::object(), {}, nullptr},
      {"stock_takes", "completed", json::object(), {"stock_take:cancel"}, "stock_take:complete"},
      // A state no created state leads to is left to the life's own check.
      {"quotations", "expired", json::object(), {}, nullptr},
      {"customers", "archived", json::object(), {}, nullptr},
  };
  for (const auto& j : judged) {
    SCOPED_TRACE(std::string(j.table) + " " + j.state + " " + j.row.dump());
    const auto refusal = foundation::sync_new_row_refusal(j.table, j.state, j.row, j.codes);
    if (j.refused == nullptr) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      EXPECT_EQ(refusal, std::string("permission denied: requires ") + j.refused);
    }
  }
}

// Each table's deletes are declared with real codes of the catalogue, its
// first declaration of every row (its delete command's own). A delete
// another command makes besides goes with that command's code for its rows
// alone: a charge's expense with the order's update, no other expense.
TEST(SyncDeletePermissions, EveryDeclaredDeleteHasRealCodesAndItsOwnFirst) {
  const auto catalogue = migrations::shared::full_permission_catalogue();
  std::set<std::string_view> seen;
  for (const auto& d : domain::foundation::sync_delete_permissions()) {
    SCOPED_TRACE(std::string(d.table));
    EXPECT_NE(domain::foundation::sync_write_refusal(d.table, {"system:owner"}).value_or(""),
              "permission denied: " + std::string(d.table) + " is kept by the server");
    if (seen.insert(d.table).second) {
      EXPECT_TRUE(d.kind_column.empty());
    }
    ASSERT_FALSE(d.codes.empty());
    for (const auto code : d.codes)
      EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(), [&](const auto& p) {
        return p.code == code;
      })) << code;
  }
  const json charge = {{"source_document_type", "sales_order_charge"}};
  EXPECT_EQ(
      domain::foundation::sync_delete_refusal("expenses", json::object(), {"sales_order:update"})
          .value_or(""),
      "permission denied: requires expense:delete");
  EXPECT_FALSE(domain::foundation::sync_delete_refusal("expenses", charge, {"sales_order:update"}));
  EXPECT_FALSE(
      domain::foundation::sync_delete_refusal("expenses", json::object(), {"system:admin"}));
  EXPECT_FALSE(domain::foundation::sync_delete_refusal("sales_order_items", json::object(), {}));
}

}  // namespace
}  // namespace ferrovane::testing
