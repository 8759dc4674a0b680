// The branch wall at push, on both stores of the stand-in: a clerk the owner
// bound to one branch pushes changes of his branch's records only. Which
// tables keep their rows at a branch is read here from the migrated
// database itself (every table with a location column that places its rows,
// and every table hanging under one by a foreign key), not from the
// server's own list; and two PCs apart show what the wall at push is for: a
// record the owner moved to another branch, or a clerk he moved, while the
// clerk's PC had not yet heard of it.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "domain/foundation/sync_write_permissions.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/schema/branch_kinds.hpp"
#include "persistence/schema/server_columns.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

constexpr std::string_view kPushOtherBranch = "You can only create records for your own branch.";

// Location columns that do not place a row at a branch, and why.
const std::map<std::string, std::string> kPushNotAPlace = {
    {"users", "the branch a person works at: the wall reads it"},
    {"user_profile_cache", "the signed-in person's branch, on the PC alone"},
    {"unshared_default_location", "the workspace's default named on the PC alone, not yet shared"},
    {"investment_earning_plans", "the location whose profit an investor's plan shares"},
    {"investment_profit_pools", "the location whose profit a pool shares"},
};

// A decimal as plain text, by value: "50.0000", "50" and 50 are "50"; an
// absent one is "0".
std::string plain(const json& value) {
  std::string text = value.is_null()     ? "0"
                     : value.is_string() ? value.get<std::string>()
                                         : value.dump();
  const auto parsed = domain::shared::Decimal::parse_text(text);
  EXPECT_TRUE(parsed) << text;
  if (!parsed) return text;
  text = parsed->to_string();
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

// Bare rows the memory store's own rules refuse past the wall, with the
// code they answer and why.
const std::map<std::string, std::pair<std::string, std::string>> kBareRowRefused = {
    {"transaction_allocations",
     {"SYNC_ALLOCATION_INVALID", "an allocation names the document it settles"}},
};

// Rows that name a record of the table their type column picks (a column
// `x_type` beside its `x_id`) and name no record the wall keeps from
// another branch, and why: (table, type column) -> reason.
const std::map<std::pair<std::string, std::string>, std::string> kNamedByTypeOfNoBranch = {
    {{"audit_logs", "resource_type"},
     "the audit trail tells what was done to a record, and changes nothing of it"},
    {{"customer_points_ledger", "reference_type"}, "loyalty is the customer's across branches"},
    {{"expenses", "source_document_type"},
     "the company's freight of a delivery's charge, booked by the charge's own step"},
    {{"inventory_ledger", "reference_type"},
     "a movement is kept at its own location and names the document that moved it, at either "
     "end of a transfer"},
    {{"investment_ledger_entries", "reference_type"}, "investors' money, the company's"},
    {{"transactions", "party_type"}, "a customer, supplier or investor: the company's"},
};

class PushBranchWallTest : public StandinStoreHolder,
                           public StandinTest,
                           public ::testing::WithParamInterface<StandinStore> {
 protected:
  PushBranchWallTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    owner_->sign_in("owner@acme.test", "pass-owner");
    owner_->let_commands_reach_the_server();
    saddar_ = location("Saddar");
    clifton_ = location("Clifton");
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    // The clerk may write every table (the owner's rights bar the owner's
    // own): only his branch may refuse.
    const json codes = every_code_but_the_owners(*owner_);
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles", {{{"name", "Clerk"}, {"permissions", codes}}}},
          {"users",
           {{{"email", "clerk@acme.test"},
             {"password", "pass-clerk"},
             {"roles", {"Clerk"}},
             {"allLocations", false},
             {"defaultLocationId", saddar_}},
            {{"email", "cliftonclerk@acme.test"},
             {"password", "pass-cliftonclerk"},
             {"roles", {"Clerk"}},
             {"allLocations", false},
             {"defaultLocationId", clifton_}}}}});
    tenant_ = owner_->tenant().to_string();
  }

  std::string location(const std::string& name) { return store_location(*owner_, name); }

  std::string token(const std::string& who) {
    const Answer a = login(who + "@acme.test", "pass-" + who, "device-" + who);
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body["data"]["accessToken"].get<std::string>();
  }

  // The tables of the migrated database kept at a branch, each with its
  // columns that place it and those that hang it under another such table
  // (column -> parent table).
  struct Walled {
    std::vector<std::string> places;
    std::map<std::string, std::string> parents;
  };
  std::map<std::string, Walled> walled_in_schema() {
    auto& pool = owner_->pool();
    std::vector<std::string> tables;
    for (const auto& t : pool.fetch_all(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
             "ORDER BY name",
             {}))
      if (!t.text("name").starts_with("local_")) tables.push_back(t.text("name"));
    std::map<std::string, Walled> out;
    for (const auto& table : tables) {
      if (kPushNotAPlace.contains(table)) continue;
      for (const auto& c : pool.fetch_all("PRAGMA table_info(" + table + ")", {}))
        if (c.text("name").ends_with("location_id")) out[table].places.push_back(c.text("name"));
    }
    for (const auto& child : persistence::schema::kBranchChildren)
      out[std::string(child.table)].parents[std::string(child.parent_column)] = child.parent_table;
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& table : tables) {
        for (const auto& k : pool.fetch_all("PRAGMA foreign_key_list(" + table + ")", {})) {
          if (k.is_null("to") || k.text("to") != "id" || !out.contains(k.text("table"))) continue;
          if (!out[table].parents.emplace(k.text("from"), k.text("table")).second) continue;
          grew = true;
        }
      }
    }
    return out;
  }

  // The changes that write a row of `table` at `branch` (none: at no
  // branch), after a row of each table it hangs under at the same branch.
  void rows_at(const std::map<std::string, Walled>& walled, const std::string& table,
               const json& branch, json& changes, std::map<std::string, std::string>& ids,
               int depth = 0) {
    if (ids.contains(table) || depth > 8) return;
    const auto& w = walled.at(table);
    json data = {{"tenant_id", tenant_}};
    for (const auto& [column, parent] : w.parents) {
      rows_at(walled, parent, branch, changes, ids, depth + 1);
      data[column] = ids.at(parent);
    }
    for (const auto& column : w.places) data[column] = branch;
    const std::string id = domain::shared::Uuid::new_v4().to_string();
    data["id"] = id;
    ids[table] = id;
    changes.push_back({{"change_id", domain::shared::Uuid::new_v4().to_string()},
                       {"table", table},
                       {"id", id},
                       {"base_version", 0},
                       {"action", "create"},
                       {"tenant_id", tenant_},
                       {"data", data}});
  }

  std::unique_ptr<Device> owner_;
  std::string saddar_;
  std::string clifton_;
  std::string tenant_;
};

// Every table of the schema kept at a branch is walled at push: a clerk of
// Saddar pushing a row of it (after the rows it hangs under) at Clifton is
// refused FORBIDDEN, every row of the step; the same rows at Saddar, or at
// no branch (the company's), pass the wall (on the memory store they are taken; the
// PostgreSQL store's columns refuse such bare rows on their own). The owner,
// of every branch, is not walled.
TEST_P(PushBranchWallTest, EveryTableKeptAtABranchIsWalledAtPush) {
  const auto walled = walled_in_schema();
  const std::string clerk = token("clerk");
  const std::string owner = token("owner");
  std::set<std::string> walked;
  for (const auto& [table, w] : walled) {
    // A table the server keeps is no device's to push at all.
    if (domain::foundation::sync_write_refusal(table, {"system:owner"})) continue;
    walked.insert(table);
    struct Case {
      const char* who;
      json branch;
      bool refused;
    };
    std::vector<Case> cases = {{"clerk", json(clifton_), true},
                               {"clerk", json(saddar_), false},
                               {"owner", json(clifton_), false}};
    // A row placed at no branch is the company's, as an investor's money.
    if (!w.places.empty()) cases.push_back({"clerk", json(nullptr), false});
    for (const auto& c : cases) {
      SCOPED_TRACE(table + " by the " + c.who + " at " + c.branch.dump());
      json changes = json::array();
      std::map<std::string, std::string> ids;
      rows_at(walled, table, c.branch, changes, ids);
      const Answer a = post("/v1/sync/push", {{"changes", changes}},
                            bearer(std::string(c.who) == "clerk" ? clerk : owner));
      ASSERT_EQ(a.status, 200) << a.text;
      const json& results = a.body["data"]["results"];
      ASSERT_EQ(results.size(), changes.size());
      for (std::size_t i = 0; i < results.size(); ++i) {
        const json& r = results[i];
        const std::string code = r["error"].is_object() ? r["error"].value("code", "") : "";
        const std::string at = changes[i]["table"].get<std::string>() + ": " + r.dump();
        if (c.refused) {
          EXPECT_EQ(code, "FORBIDDEN") << at;
          const std::string message = r["error"].is_object() ? r["error"].value("message", "") : "";
          EXPECT_NE(message.find(kPushOtherBranch), std::string::npos) << at;
        } else if (const auto bare = kBareRowRefused.find(changes[i]["table"]);
                   bare != kBareRowRefused.end()) {
          EXPECT_EQ(code, bare->second.first) << at;
        } else if (GetParam() == StandinStore::Memory) {
          EXPECT_EQ(r.value("status", ""), "accepted") << at;
        } else {
          EXPECT_NE(code, "FORBIDDEN") << at;
        }
      }
    }
  }
  // The walk reaches a document's lines and the rows kept under a walled
  // child as well as the records placed at a branch themselves.
  for (const char* table : {"sales_orders", "sales_order_items", "stock_transfer_items",
                            "transaction_allocations", "advance_recoveries", "inventory_ledger"})
    EXPECT_TRUE(walked.contains(table)) << table;
}

// Every row of the schema that names a record by its type column (a column
// `x_type` beside `x_id`, read from the migrated database and from the
// server's columns) is declared to the wall or listed above. A clerk of
// Saddar pushing such a row at Saddar that names a record of any walled
// table its types pick, kept at Clifton, is refused FORBIDDEN, and the row
// of money it hangs under with it (an allocation's transaction), as his PC
// refuses the command that names it; one naming Saddar's record is not, nor
// a row the declaration opens (a return's credit note settling the sale
// it returns).
TEST_P(PushBranchWallTest, EveryRecordARowNamesByItsTypeIsWalledAtPush) {
  namespace schema = persistence::schema;
  std::set<std::pair<std::string, std::string>> pairs;  // (table, type column)
  std::map<std::string, std::set<std::string>> columns;
  for (const auto& t : owner_->pool().fetch_all(
           "SELECT m.name AS t, c.name AS c FROM sqlite_master m, pragma_table_info(m.name) c "
           "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND m.name NOT LIKE 'local_%'",
           {}))
    columns[t.text("t")].insert(t.text("c"));
  for (const auto& c : schema::server_columns())
    columns[std::string(c.table)].insert(std::string(c.column));
  for (const auto& [table, names] : columns)
    for (const auto& name : names)
      if (name.ends_with("_type") && names.contains(name.substr(0, name.size() - 5) + "_id") &&
          !domain::foundation::sync_write_refusal(table, {"system:owner"}))
        pairs.emplace(table, name);
  for (const auto& [table, type_column] : pairs) {
    SCOPED_TRACE(table + "." + type_column);
    const std::string id_column = type_column.substr(0, type_column.size() - 5) + "_id";
    const bool declared =
        std::any_of(schema::kNamedByType.begin(), schema::kNamedByType.end(), [&](const auto& by) {
          return by.table == table && by.type_column == type_column && by.id_column == id_column;
        });
    EXPECT_NE(declared, kNamedByTypeOfNoBranch.contains({table, type_column}))
        << "a row naming a record by its type that the wall does not know (or knows twice)";
  }
  for (const auto& by : schema::kNamedByType)
    EXPECT_TRUE(pairs.contains({std::string(by.table), std::string(by.type_column)})) << by.table;

  const auto walled = walled_in_schema();
  const std::string clerk = token("clerk");
  std::set<std::string> walked;
  for (const auto& by : schema::kNamedByType) {
    for (const auto& term : by.terms) {
      const std::string table(term.table);
      if (!walled.contains(table)) continue;
      walked.insert(table);
      struct Case {
        const char* what;
        std::string at;  // where the named record is kept
        bool opened;     // the row the opening column names refers to the opening's type
        bool refused;
      };
      std::vector<Case> cases = {{"at Clifton", clifton_, false, true},
                                 {"at Saddar", saddar_, false, false}};
      if (!by.opened_by.empty()) cases.push_back({"at Clifton, opened", clifton_, true, false});
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(by.table) + " naming a " + std::string(term.type) + " " + c.what);
        json changes = json::array();
        std::map<std::string, std::string> named_ids;
        rows_at(walled, table, json(c.at), changes, named_ids);
        const std::set<std::string> named_rows = [&] {
          std::set<std::string> out;
          for (const auto& change : changes) out.insert(change["id"].get<std::string>());
          return out;
        }();
        std::map<std::string, std::string> ids;
        rows_at(walled, std::string(by.table), json(saddar_), changes, ids);
        for (auto& change : changes) {
          if (change["id"] == ids.at(std::string(by.table))) {
            change["data"][std::string(by.type_column)] = term.type;
            change["data"][std::string(by.id_column)] = named_ids.at(table);
          }
          if (c.opened && change["table"] == by.opened_by_table)
            for (const auto& refers : schema::kNamedByType)
              if (refers.table == by.opened_by_table)
                change["data"][std::string(refers.type_column)] = by.opened_by_type;
        }
        // The naming row is refused with the row of money it hangs under
        // (an allocation's transaction), and the other branch's rows.
        std::set<std::string> refused;
        if (c.refused) {
          refused = named_rows;
          for (const auto& [_, id] : ids) refused.insert(id);
        }
        const Answer a = post("/v1/sync/push", {{"changes", changes}}, bearer(clerk));
        ASSERT_EQ(a.status, 200) << a.text;
        const json& results = a.body["data"]["results"];
        ASSERT_EQ(results.size(), changes.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
          const json& r = results[i];
          const std::string code = r["error"].is_object() ? r["error"].value("code", "") : "";
          const std::string at = changes[i]["table"].get<std::string>() + ": " + r.dump();
          if (refused.contains(changes[i]["id"].get<std::string>())) {
            EXPECT_EQ(code, "FORBIDDEN") << at;
            const std::string message =
                r["error"].is_object() ? r["error"].value("message", "") : "";
            EXPECT_NE(message.find(kPushOtherBranch), std::string::npos) << at;
          } else if (!named_rows.contains(changes[i]["id"].get<std::string>()) || c.at == saddar_) {
            EXPECT_NE(code, "FORBIDDEN") << at;
          }
        }
      }
    }
  }
  // The walk reaches the documents a receipt settles and those a payment names.
  for (const char* table : {"sales_orders", "purchase_orders", "expenses", "payroll_runs",
                            "sales_returns", "deliveries", "salary_advances"})
    EXPECT_TRUE(walked.contains(table)) << table;
}

// Two PCs apart: the owner's and a clerk's of Saddar. The clerk's draft
// order of 10 at 5 reached the server and the owner's PC; then the owner
// moves the order to Clifton, or moves the clerk to Clifton, and syncs. The
// clerk's PC, not yet pulled, edits the order to 12 as its wall still lets
// it and pushes: the server refuses the order and its line FORBIDDEN,
// again when retried; discarded, the clerk's PC holds the order as the
// owner's PC and the server do (10 at 5, at the branch the owner left it),
// and walls the clerk from it as one PC walls him.
class PushBranchWallAcrossDevicesTest : public PushBranchWallTest {
 protected:
  void SetUp() override {
    PushBranchWallTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    owner_->create_unit(unit_, "pcs");
    owner_->create_product(product_, "TEA-1", unit_, level_id(903));
    owner_->create_customer(customer_, "Bilal Traders");
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    clerk_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    clerk_->sign_in("clerk@acme.test", "pass-clerk");
    clerk_->let_commands_reach_the_server();
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
  }

  // What a PC holds of the order and its line: (branch, total, version,
  // line quantity) as texts, decimals by value.
  static std::vector<std::string> held(const std::string& location, const std::string& total,
                                       const std::string& version, const std::string& quantity) {
    return {location, plain(total), version, plain(quantity)};
  }
  std::vector<std::string> on_pc(Device& d, const std::string& order) {
    const auto o = d.pool().fetch_one(
        "SELECT location_id, CAST(total_amount AS TEXT) AS total, version FROM sales_orders "
        "WHERE id = $1",
        {db::Value::text(order)});
    const auto line = d.pool().fetch_one(
        "SELECT CAST(stock_quantity AS TEXT) AS q FROM sales_order_items WHERE so_id = $1 AND "
        "deleted_at IS NULL",
        {db::Value::text(order)});
    return held(o.text("location_id"), o.text("total"), std::to_string(o.i64("version")),
                line.text("q"));
  }
  std::vector<std::string> on_server(const std::string& order) {
    const json dump = get("/__standin/sync/rows").body;
    json o;
    json line;
    for (const auto& row : dump["tenants"][0]["rows"]) {
      if (row["table"] == "sales_orders" && row["id"] == order) o = row["data"];
      if (row["table"] == "sales_order_items" && row["data"]["so_id"] == order &&
          row["deleted"] != true)
        line = row["data"];
    }
    return held(o["location_id"].get<std::string>(), plain(o["total_amount"]),
                std::to_string(o["version"].get<std::int64_t>()), plain(line["stock_quantity"]));
  }

  std::unique_ptr<Device> clerk_;
  const std::string unit_ = level_id(901);
  const std::string product_ = level_id(902);
  const std::string customer_ = level_id(907);
};

TEST_P(PushBranchWallAcrossDevicesTest, AClerksEditOfARecordNoLongerHisIsRefusedAtPush) {
  struct Case {
    const char* what;
    bool moves_the_order;  // else the owner moves the clerk
  };
  for (const Case& c : {Case{"the order moved", true}, Case{"the clerk moved", false}}) {
    SCOPED_TRACE(c.what);
    const json draft = draft_sales_order(*clerk_, customer_, saddar_, product_, "10", "B-1");
    const std::string order = draft["id"].get<std::string>();
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    if (c.moves_the_order) {
      const json mine = answered(*owner_, "trading_get_sales_order", {{"id", order}});
      answered(*owner_, "trading_update_sales_order",
               {{"id", order}, {"req", sales_order_update(mine, {{"locationId", clifton_}})}});
    } else {
      json clerk;
      for (const auto& u : answered(*owner_, "foundation_list_users", {{"filter", json::object()}}))
        if (u["email"] == "clerk@acme.test") clerk = u;
      answered(*owner_, "foundation_update_user",
               {{"id", clerk["id"]},
                {"patch", {{"defaultLocationId", clifton_}}},
                {"version", clerk["version"]}});
    }
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    const auto owners = on_pc(*owner_, order);
    ASSERT_EQ(on_server(order), owners);

    // The clerk's PC has not pulled: its wall still lets him edit the order.
    const json his = answered(*clerk_, "trading_get_sales_order", {{"id", order}});
    json edit = sales_order_update(his, json::object());
    edit["items"][0]["quantity"] = "12";
    answered(*clerk_, "trading_update_sales_order", {{"id", order}, {"req", edit}});
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    const auto refused = std::make_pair(std::string("failed"), std::string("FORBIDDEN"));
    const auto message = [&] {
      return clerk_->pool()
          .fetch_one(
              "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE "
              "record_id = $1",
              {db::Value::text(order)})
          .text("m");
    };
    EXPECT_EQ(clerk_->entry(order), refused);
    EXPECT_EQ(message(),
              "The server holds this row of sales orders at another branch than yours. " +
                  std::string(kPushOtherBranch));
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(order)}});
    due_now(*clerk_);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    EXPECT_EQ(clerk_->entry(order), refused);
    for (int left = 20; left > 0; --left) {
      const auto failed = clerk_->pool().fetch_optional(
          "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
          "status = 'failed' LIMIT 1");
      if (!failed) break;
      EXPECT_EQ(failed->text("code"), "FORBIDDEN") << failed->text("table_name");
      answered(*clerk_, "discard_sync_queue_item", {{"id", failed->text("id")}});
    }
    EXPECT_EQ(clerk_->queue_size(), 0);
    for (int round = 0; round < 2; ++round) {
      due_now(*clerk_);
      due_now(*owner_);
      ASSERT_EQ(clerk_->cycle(), std::nullopt);
      ASSERT_EQ(owner_->cycle(), std::nullopt);
    }
    EXPECT_EQ(on_server(order), owners);
    EXPECT_EQ(on_pc(*clerk_, order), owners);
    EXPECT_EQ(on_pc(*owner_, order), owners);
    EXPECT_EQ(owners, held(c.moves_the_order ? clifton_ : saddar_, "50", owners[2], "10"));
    // The clerk's own PC walls him from it now, as the server did.
    const auto walled = clerk_->command("trading_get_sales_order", {{"id", order}});
    EXPECT_FALSE(walled.ok) << walled.json_text;
    EXPECT_NE(walled.json_text.find("FORBIDDEN"), std::string::npos) << walled.json_text;
    if (!c.moves_the_order) {
      // Back to Saddar for the next case.
      json clerk;
      for (const auto& u : answered(*owner_, "foundation_list_users", {{"filter", json::object()}}))
        if (u["email"] == "clerk@acme.test") clerk = u;
      answered(*owner_, "foundation_update_user",
               {{"id", clerk["id"]},
                {"patch", {{"defaultLocationId", saddar_}}},
                {"version", clerk["version"]}});
      ASSERT_EQ(owner_->cycle(), std::nullopt);
      ASSERT_EQ(clerk_->cycle(), std::nullopt);
    }
  }
}

// Two PCs apart: the clerk's draft order at Saddar reached the server and
// the owner's PC, which then moves it to Clifton. The clerk's PC, not yet
// pulled, takes a receipt of 30 at Saddar for it, as its wall still lets
// it: the server refuses the receipt and its allocation FORBIDDEN, again
// when retried, as one PC refuses a receipt allocated to another branch's
// order; discarded, the server and both PCs hold the order at Clifton with
// nothing paid for it and no receipt of the clerk's.
TEST_P(PushBranchWallAcrossDevicesTest, AReceiptOfTheClerksBranchSettlesNoOrderOfAnother) {
  const json draft = draft_sales_order(*clerk_, customer_, saddar_, product_, "10", "B-1");
  const std::string order = draft["id"].get<std::string>();
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  const json mine = answered(*owner_, "trading_get_sales_order", {{"id", order}});
  answered(*owner_, "trading_update_sales_order",
           {{"id", order}, {"req", sales_order_update(mine, {{"locationId", clifton_}})}});
  ASSERT_EQ(owner_->cycle(), std::nullopt);

  const json receipt =
      answered(*clerk_, "finance_create_transaction",
               {{"req",
                 {{"txType", "in"},
                  {"txDate", "2026-03-02"},
                  {"partyType", "customer"},
                  {"partyId", customer_},
                  {"locationId", saddar_},
                  {"amount", "30"},
                  {"method", "cash"},
                  {"allocations",
                   {{{"appliesToType", "sales_order"}, {"appliesToId", order}, {"amount", "30"}}}},
                  {"post", true}}}});
  const std::string money = receipt["id"].get<std::string>();
  due_now(*clerk_);
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  const auto refused = std::make_pair(std::string("failed"), std::string("FORBIDDEN"));
  EXPECT_EQ(clerk_->entry(money), refused);
  answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(money)}});
  due_now(*clerk_);
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  EXPECT_EQ(clerk_->entry(money), refused);
  for (int left = 20; left > 0; --left) {
    const auto failed = clerk_->pool().fetch_optional(
        "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
        "status = 'failed' LIMIT 1");
    if (!failed) break;
    EXPECT_EQ(failed->text("code"), "FORBIDDEN") << failed->text("table_name");
    answered(*clerk_, "discard_sync_queue_item",
             {{"id", failed->text("id")}, {"takeChildren", true}});
  }
  EXPECT_EQ(clerk_->queue_size(), 0);
  for (int round = 0; round < 2; ++round) {
    due_now(*clerk_);
    due_now(*owner_);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    ASSERT_EQ(owner_->cycle(), std::nullopt);
  }
  const json dump = get("/__standin/sync/rows").body;
  for (const auto& row : dump["tenants"][0]["rows"]) {
    if (row["deleted"] == true) continue;
    EXPECT_FALSE(row["table"] == "transaction_allocations" && row["data"]["applies_to_id"] == order)
        << row.dump();
    EXPECT_FALSE(row["table"] == "transactions" && row["id"] == money) << row.dump();
  }
  EXPECT_EQ(on_server(order), on_pc(*owner_, order));
  EXPECT_EQ(on_pc(*clerk_, order), on_pc(*owner_, order));
  EXPECT_EQ(on_pc(*owner_, order)[0], clifton_);
  const json owners = answered(*owner_, "trading_get_sales_order", {{"id", order}});
  EXPECT_EQ(plain(owners["amounts"]["paid_amount"]), "0");
  for (Device* d : {clerk_.get(), owner_.get()})
    EXPECT_EQ(d->pool()
                  .fetch_one("SELECT COUNT(*) AS n FROM transaction_allocations WHERE "
                             "applies_to_id = $1 AND deleted_at IS NULL",
                             {db::Value::text(order)})
                  .i64("n"),
              0);
}

// What a clerk's PC lets him write of another branch's records, as a step
// of his own branch's command, the server takes from him too: Clifton's
// clerk cancels a transfer that Saddar's clerk sent him (the goods come back
// into Saddar's stock, at the transfer's other end) and receives another,
// and books on Saddar's purchase order the goods his damage case at Clifton
// finds damaged. Nothing waits in either clerk's queue, and the server
// holds each step's rows.
TEST_P(PushBranchWallAcrossDevicesTest, StepsThatWriteAnotherBranchsRowsAreTakenAsThePCTakesThem) {
  const std::string tenant = owner_->tenant().to_string();
  const std::string supplier = level_id(912);
  owner_->write_captured(
      "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'SUP-1', 'Hamid & "
      "Sons')",
      {db::Value::text(supplier), db::Value::text(tenant)});
  owner_->write_captured(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
      {db::Value::text(level_id(906)), db::Value::text(tenant), db::Value::text(product_),
       db::Value::text(saddar_), db::Value::text(owner_->user().to_string())});
  const json created = answered(*owner_, "trading_create_purchase_order",
                                {{"req",
                                  {{"supplierId", supplier},
                                   {"locationId", saddar_},
                                   {"orderDate", "2026-03-01"},
                                   {"shippingAmount", "0"},
                                   {"items",
                                    {{{"productId", product_},
                                      {"quantity", "10"},
                                      {"unitPrice", "5"},
                                      {"taxRate", "0"},
                                      {"discountRate", "0"}}}}}}});
  const json purchase =
      answered(*owner_, "trading_confirm_purchase_order", {{"id", created["id"]}});
  answered(*owner_, "trading_receive_purchase_order",
           {{"id", purchase["id"]},
            {"req", {{"items", {{{"itemId", purchase["items"][0]["id"]}, {"quantity", "10"}}}}}}});
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  Device clifton(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  clifton.sign_in("cliftonclerk@acme.test", "pass-cliftonclerk");
  clifton.let_commands_reach_the_server();
  ASSERT_EQ(clifton.cycle(), std::nullopt);
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  for (Device* d : {clerk_.get(), &clifton})
    d->pool().execute(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
        "quantity_reserved) VALUES ($1, $2, $3, $4, '110', '0') ON CONFLICT DO NOTHING",
        {db::Value::text(level_id(908)), db::Value::text(tenant), db::Value::text(product_),
         db::Value::text(saddar_)});

  const auto sent = [&](const std::string& quantity) {
    const json t =
        answered(*clerk_, "inv_create_transfer",
                 {{"req",
                   {{"fromLocationId", saddar_},
                    {"toLocationId", clifton_},
                    {"notes", "weekly"},
                    {"lineItems",
                     {{{"productId", product_}, {"unitId", unit_}, {"quantity", quantity}}}}}}});
    answered(*clerk_, "inv_dispatch_transfer", {{"id", t["id"]}});
    return t["id"].get<std::string>();
  };
  const std::string cancelled = sent("4");
  const std::string received = sent("6");
  const auto sync_all = [&] {
    for (int round = 0; round < 2; ++round)
      for (Device* d : {clerk_.get(), &clifton, owner_.get()}) {
        due_now(*d);
        ASSERT_EQ(d->cycle(), std::nullopt);
      }
  };
  sync_all();
  answered(clifton, "inv_cancel_transfer", {{"id", cancelled}});
  answered(clifton, "inv_receive_transfer", {{"id", received}});
  const json found = answered(clifton, "returns_create_damage_case",
                              {{"req",
                                {{"kind", "supplier"},
                                 {"locationId", clifton_},
                                 {"purchaseOrderId", purchase["id"]},
                                 {"supplierId", supplier},
                                 {"damageDate", "2026-03-05"},
                                 {"reason", "Crushed in transit"},
                                 {"items",
                                  {{{"productId", product_},
                                    {"stockQuantity", "2"},
                                    {"poItemId", purchase["items"][0]["id"]},
                                    {"unitCost", "5"}}}}}}});
  answered(clifton, "returns_complete_damage_case", {{"id", found["id"]}});
  sync_all();
  EXPECT_EQ(clifton.queue_size(), 0);
  EXPECT_EQ(clerk_->queue_size(), 0);

  // The server holds each step: the cancelled goods back at Saddar, the
  // received ones at Clifton, and Saddar's order line 2 damaged.
  const json dump = get("/__standin/sync/rows").body;
  // (transfer, location) -> the quantity its stock movements there add up to.
  std::map<std::pair<std::string, std::string>, domain::shared::Decimal> moved;
  json damaged;
  for (const auto& row : dump["tenants"][0]["rows"]) {
    const json& d = row["data"];
    if (row["table"] == "inventory_ledger" && d["transfer_id"].is_string())
      moved[{d["transfer_id"].get<std::string>(), d["location_id"].get<std::string>()}] +=
          domain::shared::Decimal::parse_text(plain(d["quantity"])).value();
    if (row["table"] == "purchase_order_items" && row["id"] == purchase["items"][0]["id"])
      damaged = d["damaged_quantity"];
  }
  const auto sum = [&](const std::string& transfer, const std::string& at) {
    return plain(moved[{transfer, at}].to_string());
  };
  EXPECT_EQ(sum(cancelled, saddar_), "0");
  EXPECT_EQ(sum(received, saddar_), "-6");
  EXPECT_EQ(sum(received, clifton_), "6");
  EXPECT_EQ(plain(damaged), "2");
}

// A sale returns at any branch: Clifton's order of 10, on which Sami of
// Clifton earns 0.50 a piece, delivered and synced; Saddar's clerk takes 4
// of it back at Saddar, naming the order or only its line, as his PC lets
// him, and the return gives back what Sami earned on them on Clifton's
// order; then he applies 5 of its credit to that sale, as his PC lets him
// for the sale a return of his returns. Nothing waits in his queue, and the
// server and the owner's PC hold Sami's 5.00 earned less the 2.00 given
// back and the 5 applied to the sale, as the clerk's PC does.
TEST_P(PushBranchWallAcrossDevicesTest,
       AReturnAtTheClerksBranchOfAnothersSaleGivesBackItsCommissionAndCredit) {
  const std::string tenant = owner_->tenant().to_string();
  const std::string sami = level_id(930);
  owner_->write_captured(
      "INSERT INTO employees (id, tenant_id, code, full_name, location_id) VALUES ($1, $2, "
      "'Sami', 'Sami', $3)",
      {db::Value::text(sami), db::Value::text(tenant), db::Value::text(clifton_)});
  owner_->write_captured(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
      {db::Value::text(level_id(931)), db::Value::text(tenant), db::Value::text(product_),
       db::Value::text(clifton_), db::Value::text(owner_->user().to_string())});
  owner_->pool().execute(
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
      "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
      {db::Value::text(level_id(932)), db::Value::text(tenant), db::Value::text(product_),
       db::Value::text(clifton_)});
  owner_->write_captured(
      "INSERT INTO commission_rules (id, tenant_id, name, unit_id) VALUES ($1, $2, 'Tea', $3)",
      {db::Value::text(level_id(934)), db::Value::text(tenant), db::Value::text(unit_)});
  owner_->write_captured(
      "INSERT INTO commission_rule_tiers (id, tenant_id, rule_id, min_price, amount_per_unit) "
      "VALUES ($1, $2, $3, '0', '0.50')",
      {db::Value::text(level_id(935)), db::Value::text(tenant), db::Value::text(level_id(934))});
  owner_->write_captured(
      "UPDATE products SET commission_rule_id = $1, version = version + 1 WHERE id = $2",
      {db::Value::text(level_id(934)), db::Value::text(product_)});
  const json driver = answered(*owner_, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
  // Sami's commission on the order, as `d` holds it, and as the server does.
  const auto earned_on = [&](Device& d, const std::string& order) {
    domain::shared::Decimal sum;
    for (const auto& row : d.pool().fetch_all(
             "SELECT CAST(amount AS TEXT) AS a, entry_type FROM commission_entries WHERE "
             "sales_order_id = $1 AND employee_id = $2 AND deleted_at IS NULL",
             {db::Value::text(order), db::Value::text(sami)})) {
      const auto amount = domain::shared::Decimal::parse_text(row.text("a")).value();
      sum = row.text("entry_type") == "clawback" ? sum - amount : sum + amount;
    }
    return plain(sum.to_string());
  };
  const auto earned_on_server = [&](const std::string& order) {
    domain::shared::Decimal sum;
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["table"] == "commission_entries" && row["deleted"] != true &&
          row["data"]["sales_order_id"] == order && row["data"]["employee_id"] == sami) {
        const auto amount =
            domain::shared::Decimal::parse_text(plain(row["data"]["amount"])).value();
        sum = row["data"]["entry_type"] == "clawback" ? sum - amount : sum + amount;
      }
    return plain(sum.to_string());
  };
  for (const bool names_the_order : {true, false}) {
    SCOPED_TRACE(names_the_order ? "the return names the order" : "the return names its line");
    const json order = confirmed_sales_order(*owner_, customer_, clifton_, product_, "10",
                                             names_the_order ? "B-7" : "B-8");
    const std::string id = order["id"].get<std::string>();
    answered(*owner_, "trading_assign_salesmen",
             {{"req",
               {{"salesOrderId", id},
                {"assignments", {{{"employeeId", sami}, {"commissionType", "product_based"}}}}}}});
    const auto& line = order["items"][0];
    const json delivery = answered(*owner_, "logistics_create_delivery",
                                   {{"req",
                                     {{"salesOrderId", id},
                                      {"customerId", customer_},
                                      {"fromLocationId", clifton_},
                                      {"driverId", driver["id"]},
                                      {"items",
                                       {{{"productId", line["productId"]},
                                         {"unitId", line["unitId"]},
                                         {"salesOrderItemId", line["id"]},
                                         {"stockQuantity", "10"}}}}}}});
    answered(*owner_, "logistics_dispatch_delivery", {{"id", delivery["id"]}});
    answered(*owner_, "logistics_mark_delivery_delivered", {{"id", delivery["id"]}});
    due_now(*owner_);
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    due_now(*clerk_);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    ASSERT_EQ(earned_on_server(id), "5");

    json req = {{"customerId", customer_},
                {"locationId", saddar_},
                {"returnDate", "2026-03-10"},
                {"reason", "Wrong size"},
                {"items",
                 {{{"productId", product_},
                   {"salesOrderItemId", line["id"]},
                   {"stockQuantity", "4"},
                   {"unitPrice", "5"},
                   {"condition", "good"},
                   {"restockAction", "restock"}}}}};
    if (names_the_order) req["salesOrderId"] = id;
    const json made = answered(*clerk_, "returns_create_sales_return", {{"req", req}});
    answered(*clerk_, "returns_approve_sales_return", {{"id", made["id"]}});
    answered(*clerk_, "returns_complete_sales_return", {{"id", made["id"]}});
    ASSERT_EQ(earned_on(*clerk_, id), "3");
    // The return reaches the server first, its credit applied after.
    const auto sync = [&] {
      for (int round = 0; round < 2; ++round) {
        due_now(*clerk_);
        due_now(*owner_);
        ASSERT_EQ(clerk_->cycle(), std::nullopt);
        ASSERT_EQ(owner_->cycle(), std::nullopt);
      }
    };
    ASSERT_NO_FATAL_FAILURE(sync());
    answered(*clerk_, "returns_settle_sales_return_credit",
             {{"req",
               {{"id", made["id"]}, {"applications", {{{"salesOrderId", id}, {"amount", "5"}}}}}}});
    ASSERT_NO_FATAL_FAILURE(sync());
    EXPECT_EQ(clerk_->queue_size(), 0);
    for (const auto& row : clerk_->pool().fetch_all(
             "SELECT table_name, COALESCE(last_error_message, '') AS m FROM sync_outbox"))
      ADD_FAILURE() << row.text("table_name") << ": " << row.text("m");
    EXPECT_EQ(earned_on_server(id), "3");
    EXPECT_EQ(earned_on(*owner_, id), "3");
    EXPECT_EQ(earned_on(*clerk_, id), "3");
    std::vector<std::string> applied;
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["table"] == "transaction_allocations" && row["deleted"] != true &&
          row["data"]["applies_to_id"] == id)
        applied.push_back(plain(row["data"]["amount"]));
    EXPECT_EQ(applied, std::vector<std::string>{"5"});
    EXPECT_EQ(
        plain(answered(*owner_, "trading_get_sales_order", {{"id", id}})["amounts"]["paid_amount"]),
        "5");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, PushBranchWallAcrossDevicesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

INSTANTIATE_TEST_SUITE_P(Stores, PushBranchWallTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
