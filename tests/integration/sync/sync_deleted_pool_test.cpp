// A draft profit pool deleted on one device while another, apart, changes
// its members' shares and adds a member: whatever the second device's user
// does with what the server refused (retries all of it, discards all of it,
// or retries the members and then discards the pool, as the queue page
// offers), the server holds no live member of a pool it holds deleted, no
// device is left with a member whose pool it lacks, nothing stays queued,
// and both devices end as the server is, on both stores.
#include <functional>
#include <map>
#include <set>

#include "desktop/sync/apply/apply.hpp"
#include "domain/shared/decimal.hpp"
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace deleted_pool {

using domain::shared::Decimal;
using nlohmann::json;

class SyncDeletedPoolTest : public TwoDeviceTest {
 protected:
  std::string investment(const std::string& name) {
    const json investor = answered(*a_, "investor_create",
                                   {{"req", {{"name", name}, {"investorType", "individual"}}}});
    return answered(*a_, "investment_create",
                    {{"req",
                      {{"investorId", investor["id"]},
                       {"principalAmount", "1000"},
                       {"startDate", "2025-01-01"},
                       {"notes", "investment of " + name}}}})["id"];
  }
  // A company pool of the first quarter, retaining 95%, made on A as a draft.
  json draft_pool(const std::string& name, const json& members) {
    return answered(*a_, "investment_pool_create",
                    {{"req",
                      {{"name", name},
                       {"scope", "company"},
                       {"productIds", json::array()},
                       {"retainedPercent", "95"},
                       {"period", "monthly"},
                       {"startDate", "2025-01-01"},
                       {"endDate", "2025-03-31"},
                       {"members", members}}}});
  }
};

TEST_P(SyncDeletedPoolTest, NoMemberOutlivesItsDeletedPool) {
  a_->let_commands_reach_the_server();
  b_->let_commands_reach_the_server();
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  for (const std::string settle : {"retry", "discard", "retry the members"}) {
    SCOPED_TRACE(settle);
    const std::string first = investment("Asad " + settle);
    const std::string second = investment("Bina " + settle);
    const std::string third = investment("Chand " + settle);
    const json pool =
        draft_pool("pool " + settle, {{{"investmentId", first}, {"sharePercent", "60"}},
                                      {{"investmentId", second}, {"sharePercent", "40"}}});
    cycle_both();

    const json held = answered(*a_, "investment_pool_get", {{"id", pool["id"]}});
    answered(*a_, "investment_pool_delete", {{"id", pool["id"]}, {"version", held["version"]}});
    json edited = answered(*b_, "investment_pool_get", {{"id", pool["id"]}});
    for (const char* key : {"tenantId", "createdAt", "updatedAt"}) edited.erase(key);
    edited["members"] = {{{"investmentId", first}, {"sharePercent", "50"}},
                         {{"investmentId", second}, {"sharePercent", "30"}},
                         {{"investmentId", third}, {"sharePercent", "20"}}};
    answered(*b_, "investment_pool_update", {{"req", edited}});
    due_now(*a_);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);

    for (const auto& r : b_->pool().fetch_all(
             "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
             "status = 'failed' ORDER BY table_name = 'investment_profit_pools'")) {
      const bool retry = settle == "retry" || (settle == "retry the members" &&
                                               r.text("table_name") != "investment_profit_pools");
      if (!b_->pool().fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                     {persistence::db::Value::text(r.text("id"))}))
        continue;
      auto answer = b_->command(retry ? "retry_sync_queue_item" : "discard_sync_queue_item",
                                {{"id", r.text("id")}});
      // The page asks, and discards the record's unsent children with it.
      if (!answer.ok && answer.json_text.find("SYNC_UNSENT_CHILDREN") != std::string::npos)
        answer =
            b_->command("discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
      EXPECT_TRUE(answer.ok) << r.text("table_name") << " " << r.text("code") << ": "
                             << answer.json_text;
    }
    cycle_both(4);
    // A save retried over the pool the server holds deleted is refused again
    // (a deleted pool is not brought back), and its user discards it.
    for (const auto& r : b_->pool().fetch_all(
             "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
             "status = 'failed' ORDER BY table_name <> 'investment_profit_pools'")) {
      if (!b_->pool().fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                     {persistence::db::Value::text(r.text("id"))}))
        continue;
      if (r.text("table_name") == "investment_profit_pools") {
        EXPECT_EQ(r.text("code"), "SYNC_STATE_CONFLICT");
      }
      const auto answer =
          b_->command("discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
      EXPECT_TRUE(answer.ok) << r.text("table_name") << ": " << answer.json_text;
    }
    cycle_both();

    const json dump = get("/__standin/sync/rows").body;
    const auto pools = server_rows_of(dump, "investment_profit_pools", {"status"});
    const auto members =
        server_rows_of(dump, "investment_profit_pool_members", {"pool_id", "share_percent"});
    for (const auto& [id, m] : members) {
      if (m["deleted"] == true) continue;
      const auto owner = pools.find(m["pool_id"].get<std::string>());
      ASSERT_NE(owner, pools.end()) << id;
      EXPECT_EQ(owner->second["deleted"], false) << "live member " << id << " of a deleted pool";
    }
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(d->rows("investment_profit_pools", {"status"}), pools);
      EXPECT_EQ(d->rows("investment_profit_pool_members", {"pool_id", "share_percent"}), members);
    }
    EXPECT_EQ(a_->queue_size(), 0);
    EXPECT_EQ(b_->queue_size(), 0) << settle;
  }
  for (Device* d : {a_.get(), b_.get()})
    EXPECT_TRUE(desktop::sync::apply::integrity_drift_snapshot(d->pool()).empty());
}

// A pool whose first push never reached the server (the connection fell
// before it was taken, so the device holds its create as sent), deleted
// before the next push: its delete and its members' go to a server that
// never held them, which keeps nothing of them, and no device pulls a member
// without its pool.
TEST_P(SyncDeletedPoolTest, APoolTheServerNeverHeldLeavesNoMemberBehind) {
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  const std::string first = investment("Asad");
  cycle_both();
  const json pool = draft_pool("pool", {{{"investmentId", first}, {"sharePercent", "100"}}});
  ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/sync/push"}, {"drop", true}}).status, 200);
  EXPECT_NE(a_->cycle(), std::nullopt);
  const json held = answered(*a_, "investment_pool_get", {{"id", pool["id"]}});
  answered(*a_, "investment_pool_delete", {{"id", pool["id"]}, {"version", held["version"]}});
  cycle_both();

  const json dump = get("/__standin/sync/rows").body;
  const auto members =
      server_rows_of(dump, "investment_profit_pool_members", {"pool_id", "share_percent"});
  for (const auto& [id, m] : members)
    EXPECT_NE(m["pool_id"], pool["id"]) << "member " << id << " of a pool the server never held";
  EXPECT_EQ(b_->rows("investment_profit_pool_members", {"pool_id"}).size(),
            a_->pool()
                .fetch_one("SELECT COUNT(*) AS n FROM investment_profit_pool_members m JOIN "
                           "investment_profit_pools p ON p.id = m.pool_id WHERE m.deleted_at IS "
                           "NULL")
                .i64("n"));
  EXPECT_EQ(a_->queue_size(), 0);
  EXPECT_EQ(b_->queue_size(), 0);
  for (Device* d : {a_.get(), b_.get()})
    EXPECT_TRUE(desktop::sync::apply::integrity_drift_snapshot(d->pool()).empty());
}

// A device's sync status reports the rows its own file holds without their
// parent: the other device, in the same process, reports none.
TEST_P(SyncDeletedPoolTest, EachDeviceReportsOnlyItsOwnDrift) {
  a_->let_commands_reach_the_server();
  b_->let_commands_reach_the_server();
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  const auto tenant = domain::shared::Uuid::new_v4();
  const std::string product = domain::shared::Uuid::now_v7().to_string();
  const std::string unit = domain::shared::Uuid::now_v7().to_string();
  // A product's unit profile pulled without its product and units.
  desktop::sync::apply::apply_pull_changes(
      a_->pool(), tenant,
      {records::cloud::PullChangeRow{"product_uom_profile", product, 1, "upsert",
                                     json{{"product_id", product},
                                          {"tenant_id", tenant.to_string()},
                                          {"stock_unit_id", unit},
                                          {"default_purchase_unit_id", unit},
                                          {"default_sales_unit_id", unit},
                                          {"version", 1},
                                          {"created_at", "2026-02-01T00:00:00Z"},
                                          {"updated_at", "2026-02-01T00:00:00Z"}}}});
  const json drifted = answered(*a_, "get_sync_status");
  EXPECT_EQ(drifted["integrityDriftTables"], json::array({"product_uom_profile"}));
  EXPECT_GT(drifted["integrityDriftCount"].get<std::int64_t>(), 0);
  const json sound = answered(*b_, "get_sync_status");
  EXPECT_EQ(sound["integrityDriftTables"], json::array());
  EXPECT_EQ(sound["integrityDriftCount"], 0);
}

// A pool moved on by A is not moved back by B, apart: A activates (or
// closes) a draft pool both hold and syncs; B, not pulled, deletes its draft
// copy, or saves it again as a draft or as active, and syncs. B's write is
// refused SYNC_STATE_CONFLICT, again when its user retries it over the
// server's copy, and once discarded the server and both devices hold the
// pool as A left it.
TEST_P(SyncDeletedPoolTest, APoolMovedOnApartIsNotDeletedNorMovedBack) {
  a_->let_commands_reach_the_server();
  b_->let_commands_reach_the_server();
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  struct Case {
    std::string a_status;  // what A moves the draft to
    std::string b_act;     // "delete", or the status B saves its draft copy in
  };
  const Case cases[] = {{"active", "delete"},
                        {"active", "draft"},
                        {"closed", "delete"},
                        {"closed", "draft"},
                        {"closed", "active"}};
  const auto saved = [](Device& d, const std::string& id, const std::string& status) {
    json edited = answered(d, "investment_pool_get", {{"id", id}});
    for (const char* key : {"tenantId", "createdAt", "updatedAt"}) edited.erase(key);
    edited["status"] = status;
    answered(d, "investment_pool_update", {{"req", edited}});
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("A " + c.a_status + ", B " + c.b_act);
    const std::string member = investment("Dara " + std::to_string(++made));
    const std::string id = draft_pool("pool " + std::to_string(made),
                                      {{{"investmentId", member}, {"sharePercent", "100"}}})["id"];
    cycle_both();
    saved(*a_, id, c.a_status);
    due_now(*a_);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    if (c.b_act == "delete") {
      const json held = answered(*b_, "investment_pool_get", {{"id", id}});
      answered(*b_, "investment_pool_delete", {{"id", id}, {"version", held["version"]}});
    } else {
      saved(*b_, id, c.b_act);
    }
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    // B's pool row, its members' rows and the audit of the save go and are
    // refused together; its user retries them all, then discards them.
    const auto failed = [&] {
      return b_->pool().fetch_all(
          "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
          "status = 'failed' ORDER BY table_name <> 'investment_profit_pools'");
    };
    auto rows = failed();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].text("table_name"), "investment_profit_pools");
    for (const auto& r : rows) {
      const auto retried = b_->command("retry_sync_queue_item", {{"id", r.text("id")}});
      ASSERT_TRUE(retried.ok) << retried.json_text;
    }
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    rows = failed();
    ASSERT_FALSE(rows.empty()) << "B's write taken over the server's copy";
    EXPECT_EQ(rows[0].text("table_name"), "investment_profit_pools");
    EXPECT_EQ(rows[0].text("code"), "SYNC_STATE_CONFLICT");
    for (const auto& r : rows) {
      if (!b_->pool().fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                     {persistence::db::Value::text(r.text("id"))}))
        continue;
      const auto discarded =
          b_->command("discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(discarded.ok) << discarded.json_text;
    }
    cycle_both();

    const auto pools =
        server_rows_of(get("/__standin/sync/rows").body, "investment_profit_pools", {"status"});
    ASSERT_TRUE(pools.contains(id));
    EXPECT_EQ(pools.at(id)["deleted"], false);
    EXPECT_EQ(pools.at(id)["status"], c.a_status);
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(d->rows("investment_profit_pools", {"status"}), pools);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

// A draft investment synced on both PCs; A made it the one member of a
// draft pool and synced, and B, not pulled, deleted the investment, as one
// PC lets it while no pool names it, and synced. One PC keeps a pool's
// member from its delete ("remove it from the pool first"), so the server
// refuses B's delete, again when retried, and once B discards it the
// investment is live, the pool's member, on the server and both PCs.
TEST_P(SyncDeletedPoolTest, AnInvestmentAPoolTookApartIsNotDeleted) {
  const std::string member = investment("Esa");
  cycle_both();
  const std::string id =
      draft_pool("Esa's pool", {{{"investmentId", member}, {"sharePercent", "100"}}})["id"];
  due_now(*a_);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  const json held = answered(*b_, "investment_get", {{"id", member}});
  answered(*b_, "investment_delete", {{"id", member}, {"version", held["version"]}});
  const auto failed = [&] {
    return b_->pool().fetch_all(
        "SELECT id, table_name, COALESCE(last_error_code, '') AS code, "
        "COALESCE(last_error_message, '') AS error FROM sync_outbox WHERE status = 'failed' AND "
        "table_name = 'investments'");
  };
  for (const char* attempt : {"first", "retried"}) {
    SCOPED_TRACE(attempt);
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    const auto rows = failed();
    ASSERT_EQ(rows.size(), 1U) << "B's delete taken";
    EXPECT_EQ(rows[0].text("code"), "SYNC_STATE_CONFLICT");
    EXPECT_NE(rows[0].text("error").find("remove it from the pool first"), std::string::npos)
        << rows[0].text("error");
    if (std::string(attempt) == "first")
      ASSERT_TRUE(b_->command("retry_sync_queue_item", {{"id", rows[0].text("id")}}).ok);
    else
      ASSERT_TRUE(b_->command("discard_sync_queue_item", {{"id", rows[0].text("id")}}).ok);
  }
  cycle_both();

  const auto investments = server_rows_of(get("/__standin/sync/rows").body, "investments", {});
  ASSERT_TRUE(investments.contains(member));
  EXPECT_EQ(investments.at(member)["deleted"], false);
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A, which made the pool" : "B, which deleted the investment");
    EXPECT_EQ(d->rows("investments", {}), investments);
    EXPECT_EQ(d->queue_size(), 0);
  }
}

// A pool closed by A is not edited by B, apart: A closes a pool both hold
// (active, or a draft) and syncs; B, not pulled, closes its own copy too,
// renamed with another retained percent, or with its members' shares
// changed, and syncs. A closed pool takes no edit on one device, not even
// one that keeps it closed, so B's pool and members are refused
// SYNC_STATE_CONFLICT, again when its user retries them over the server's
// copy, and once discarded the server and both devices hold the pool and
// its members as A closed them.
TEST_P(SyncDeletedPoolTest, APoolClosedApartTakesNoEditThatKeepsItClosed) {
  a_->let_commands_reach_the_server();
  b_->let_commands_reach_the_server();
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  struct Case {
    std::string held;  // the state both hold the pool in before A closes it
    std::string edit;  // what B changes as it closes its copy
  };
  const Case cases[] = {{"active", "name"}, {"draft", "members"}, {"active", "members"}};
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held + " pool, B closes it with its " + c.edit + " changed");
    const std::string n = std::to_string(++made);
    const std::string first = investment("Eman " + n);
    const std::string second = investment("Faraz " + n);
    const std::string id =
        answered(*a_, "investment_pool_create",
                 {{"req",
                   {{"name", "closing pool " + n},
                    {"scope", "company"},
                    {"productIds", json::array()},
                    {"retainedPercent", "95"},
                    {"period", "monthly"},
                    {"startDate", "2025-01-01"},
                    {"endDate", "2025-03-31"},
                    {"members",
                     {{{"investmentId", first}, {"sharePercent", "60"}},
                      {{"investmentId", second}, {"sharePercent", "40"}}}}}}})["id"];
    const auto saved = [&](Device& d, const std::function<void(json&)>& edit) {
      json edited = answered(d, "investment_pool_get", {{"id", id}});
      for (const char* key : {"tenantId", "createdAt", "updatedAt"}) edited.erase(key);
      edit(edited);
      answered(d, "investment_pool_update", {{"req", edited}});
    };
    if (c.held != "draft") saved(*a_, [&](json& p) { p["status"] = c.held; });
    cycle_both();
    saved(*a_, [](json& p) { p["status"] = "closed"; });
    due_now(*a_);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    saved(*b_, [&](json& p) {
      p["status"] = "closed";
      if (c.edit == "name") {
        p["name"] = "renamed on B " + n;
        p["retainedPercent"] = "90";
      } else {
        p["members"] = {{{"investmentId", first}, {"sharePercent", "30"}},
                        {{"investmentId", second}, {"sharePercent", "70"}}};
      }
    });
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    const auto failed = [&] {
      return b_->pool().fetch_all(
          "SELECT id, table_name, COALESCE(last_error_code, '') AS code FROM sync_outbox WHERE "
          "status = 'failed' ORDER BY table_name <> 'investment_profit_pools'");
    };
    auto rows = failed();
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
      const auto retried = b_->command("retry_sync_queue_item", {{"id", r.text("id")}});
      ASSERT_TRUE(retried.ok) << retried.json_text;
    }
    due_now(*b_);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    rows = failed();
    ASSERT_FALSE(rows.empty()) << "B's edit of the closed pool taken over the server's copy";
    EXPECT_EQ(rows[0].text("table_name"), "investment_profit_pools");
    EXPECT_EQ(rows[0].text("code"), "SYNC_STATE_CONFLICT");
    for (const auto& r : rows)
      if (r.text("table_name") == "investment_profit_pool_members") {
        EXPECT_EQ(r.text("code"), "SYNC_STATE_CONFLICT");
      }
    for (const auto& r : rows) {
      if (!b_->pool().fetch_optional("SELECT 1 FROM sync_outbox WHERE id = $1",
                                     {persistence::db::Value::text(r.text("id"))}))
        continue;
      const auto discarded =
          b_->command("discard_sync_queue_item", {{"id", r.text("id")}, {"takeChildren", true}});
      ASSERT_TRUE(discarded.ok) << discarded.json_text;
    }
    cycle_both();

    const json dump = get("/__standin/sync/rows").body;
    const auto pools =
        server_rows_of(dump, "investment_profit_pools", {"status", "name", "retained_percent"});
    ASSERT_TRUE(pools.contains(id));
    EXPECT_EQ(pools.at(id)["status"], "closed");
    EXPECT_EQ(pools.at(id)["name"], "closing pool " + n);
    const auto members =
        server_rows_of(dump, "investment_profit_pool_members", {"pool_id", "share_percent"});
    std::multiset<std::string> shares;
    for (const auto& [member, m] : members)
      if (m["pool_id"] == id && m["deleted"] == false)
        shares.insert(Decimal::to_text(
            Decimal::parse_text(m["share_percent"].get<std::string>()).value().normalized()));
    EXPECT_EQ(shares, (std::multiset<std::string>{"40", "60"}));
    for (Device* d : {a_.get(), b_.get()}) {
      EXPECT_EQ(d->rows("investment_profit_pools", {"status", "name", "retained_percent"}), pools);
      EXPECT_EQ(d->rows("investment_profit_pool_members", {"pool_id", "share_percent"}), members);
      EXPECT_EQ(d->queue_size(), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncDeletedPoolTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace deleted_pool
}  // namespace ferrovane::testing
