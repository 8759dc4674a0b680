// The audit log on two PCs apart, on both stores of the stand-in: a command
// writes its audit row in the same step as its records, and the server's
// log holds that row only when it takes the step. A step refused on any
// count keeps its audit row out of the server's log and off the other PC,
// waiting in the queue with the step, to go with its retry or its discard.
#include <functional>
#include <set>

#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class AuditStepsTest : public StandinStoreHolder,
                       public StandinTest,
                       public ::testing::WithParamInterface<StandinStore> {
 protected:
  AuditStepsTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    owner_->sign_in("owner@acme.test", "pass-owner");
    owner_->let_commands_reach_the_server();
    saddar_ = store_location(*owner_, "Saddar");
    clifton_ = store_location(*owner_, "Clifton");
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    // The clerk of Saddar may do all but the owner's own.
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles", {{{"name", "Clerk"}, {"permissions", every_code_but_the_owners(*owner_)}}}},
          {"users",
           {{{"email", "clerk@acme.test"},
             {"password", "pass-clerk"},
             {"roles", {"Clerk"}},
             {"allLocations", false},
             {"defaultLocationId", saddar_}}}}});
    owner_->create_unit(unit_, "pcs");
    owner_->create_product(product_, "TEA-1", unit_, level_id(903));
    owner_->create_customer(customer_, "Bilal Traders");
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    clerk_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    clerk_->sign_in("clerk@acme.test", "pass-clerk");
    clerk_->let_commands_reach_the_server();
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    for (const auto& r : answered(*owner_, "foundation_list_roles"))
      if (r["name"] == "Clerk") role_ = r["id"].get<std::string>();
    ASSERT_FALSE(role_.empty());
  }

  // Both PCs synced, each holding what the other wrote.
  void both_cycle() {
    for (int round = 0; round < 2; ++round) {
      due_now(*clerk_);
      due_now(*owner_);
      ASSERT_EQ(clerk_->cycle(), std::nullopt);
      ASSERT_EQ(owner_->cycle(), std::nullopt);
    }
  }
  std::string new_customer(const std::string& name) {
    const json made = answered(*owner_, "trading_create_customer",
                               {{"req",
                                 {{"name", name},
                                  {"customerType", "retail"},
                                  {"contact", json::object()},
                                  {"creditLimit", "0"}}}});
    return made["id"].get<std::string>();
  }
  std::int64_t version_on(Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  }
  // The audit rows queued on the clerk's PC in the step of the record's entry.
  std::set<std::string> audit_rows_of_step(const std::string& record) {
    std::set<std::string> out;
    for (const auto& r : clerk_->pool().fetch_all(
             "SELECT a.record_id FROM sync_outbox a JOIN sync_outbox r ON r.step_id = a.step_id "
             "WHERE r.record_id = $1 AND a.table_name = 'audit_logs'",
             {db::Value::text(record)}))
      out.insert(r.text("record_id"));
    return out;
  }
  // How many of the server's audit rows bear the id.
  int on_server(const std::string& audit) {
    const json dump = get("/__standin/sync/rows").body;
    int n = 0;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["table"] == "audit_logs" && row["id"] == audit) ++n;
    return n;
  }
  bool held_by(Device& d, const std::string& audit) {
    return d.pool()
        .fetch_optional("SELECT 1 FROM audit_logs WHERE id = $1", {db::Value::text(audit)})
        .has_value();
  }

  std::unique_ptr<Device> owner_;
  std::unique_ptr<Device> clerk_;
  std::string saddar_;
  std::string clifton_;
  std::string role_;
  const std::string unit_ = level_id(901);
  const std::string product_ = level_id(902);
  const std::string customer_ = level_id(907);
};

// Each case makes the clerk's PC, not yet pulled, write a step the server
// then refuses one kind of way: a delete his role no longer grants, an edit
// of an order the owner moved to another branch, an edit over the owner's
// newer version of the customer, a confirmation of an order the owner
// cancelled. The server refuses the step's audit row with it, in its code:
// the server's log and the owner's PC after its pull hold none of it, and
// the clerk's queue keeps it failed with the step the refusal names. Where
// the retry is taken (the right given back, the owner's version
// overwritten) the audit row goes with it and the server holds it once;
// where it is refused again, the audit row stays out, and goes from the
// queue and the clerk's PC with the step's discard. Before, the server
// took every such audit row on its own: its log said the customer was
// deleted, the order edited or confirmed, while it kept them as they were.
TEST_P(AuditStepsTest, ARefusedStepsAuditRowIsRefusedWithItAndGoesWithItsRetryOrDiscard) {
  const struct Case {
    const char* what;
    std::function<std::string()> refuse;  // the record refused, on the clerk's PC
    std::string code;
    std::function<void()> mend;  // what lets the retry through, where one does
  } cases[] = {
      {"a delete the clerk's role no longer grants",
       [&] {
         const std::string id = new_customer("Noor Traders");
         both_cycle();
         answered(*clerk_, "trading_delete_customer", {{"id", id}});
         answered(*owner_, "foundation_revoke_permission",
                  {{"roleId", role_}, {"permissionCode", "customer:delete"}});
         EXPECT_EQ(owner_->cycle(), std::nullopt);
         return id;
       },
       "FORBIDDEN",
       [&] {
         answered(*owner_, "foundation_grant_permission",
                  {{"roleId", role_}, {"permissionCode", "customer:delete"}});
         EXPECT_EQ(owner_->cycle(), std::nullopt);
       }},
      {"an edit of an order the owner moved to another branch",
       [&] {
         const std::string id =
             draft_sales_order(*clerk_, customer_, saddar_, product_, "10", "B-1")["id"];
         both_cycle();
         const json mine = answered(*owner_, "trading_get_sales_order", {{"id", id}});
         answered(*owner_, "trading_update_sales_order",
                  {{"id", id}, {"req", sales_order_update(mine, {{"locationId", clifton_}})}});
         EXPECT_EQ(owner_->cycle(), std::nullopt);
         const json his = answered(*clerk_, "trading_get_sales_order", {{"id", id}});
         json edit = sales_order_update(his, json::object());
         edit["items"][0]["quantity"] = "12";
         answered(*clerk_, "trading_update_sales_order", {{"id", id}, {"req", edit}});
         return id;
       },
       "FORBIDDEN", nullptr},
      {"an edit over the owner's newer version of the customer",
       [&] {
         const std::string id = new_customer("Zara Foods");
         both_cycle();
         answered(
             *owner_, "trading_update_customer",
             {{"id", id},
              {"req",
               {{"name", "Zara Foods Ltd"}, {"version", version_on(*owner_, "customers", id)}}}});
         EXPECT_EQ(owner_->cycle(), std::nullopt);
         answered(*clerk_, "trading_update_customer",
                  {{"id", id},
                   {"req",
                    {{"name", "Zara & Sons"}, {"version", version_on(*clerk_, "customers", id)}}}});
         return id;
       },
       "SYNC_CONFLICT", [] {}},
      {"a confirmation of an order the owner cancelled",
       [&] {
         const std::string id =
             draft_sales_order(*clerk_, customer_, saddar_, product_, "4", "B-2")["id"];
         both_cycle();
         answered(*owner_, "trading_cancel_sales_order", {{"id", id}});
         EXPECT_EQ(owner_->cycle(), std::nullopt);
         answered(*clerk_, "trading_confirm_sales_order", {{"id", id}});
         return id;
       },
       "SYNC_STATE_CONFLICT", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string record = c.refuse();
    if (HasFatalFailure()) return;
    const auto audits = audit_rows_of_step(record);
    ASSERT_FALSE(audits.empty());
    due_now(*clerk_);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->entry(record), std::make_pair(std::string("failed"), c.code));
    const std::string step = clerk_->pool()
                                 .fetch_one(
                                     "SELECT COALESCE(step_id, '') AS s FROM sync_outbox "
                                     "WHERE record_id = $1",
                                     {db::Value::text(record)})
                                 .text("s");
    ASSERT_FALSE(step.empty());
    due_now(*owner_);
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    const auto waiting = [&] {
      for (const auto& audit : audits) {
        EXPECT_EQ(on_server(audit), 0) << audit;
        EXPECT_FALSE(held_by(*owner_, audit)) << audit;
        EXPECT_TRUE(held_by(*clerk_, audit)) << audit;
        const auto entry = clerk_->pool().fetch_optional(
            "SELECT status, COALESCE(last_error_code, '') AS code, COALESCE(step_id, '') AS step "
            "FROM sync_outbox WHERE record_id = $1",
            {db::Value::text(audit)});
        ASSERT_TRUE(entry.has_value()) << audit;
        EXPECT_EQ(entry->text("status") + " " + entry->text("code"), "failed " + c.code);
        EXPECT_EQ(entry->text("step"), step);
      }
    };
    waiting();

    if (c.mend) c.mend();
    answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(record)}});
    due_now(*clerk_);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    if (c.mend) {
      EXPECT_EQ(clerk_->entry(record), std::nullopt);
      due_now(*owner_);
      ASSERT_EQ(owner_->cycle(), std::nullopt);
      for (const auto& audit : audits) {
        EXPECT_EQ(on_server(audit), 1) << audit;
        EXPECT_TRUE(held_by(*owner_, audit)) << audit;
        EXPECT_EQ(clerk_->entry(audit), std::nullopt) << audit;
      }
      continue;
    }
    // Refused again: still out of the log, and given up with the step.
    ASSERT_EQ(clerk_->entry(record), std::make_pair(std::string("failed"), c.code));
    ASSERT_NO_FATAL_FAILURE(waiting());
    answered(*clerk_, "discard_sync_queue_item",
             {{"id", clerk_->entry_id(record)}, {"takeChildren", true}});
    for (int left = 20; left > 0; --left) {
      const auto failed = clerk_->pool().fetch_optional(
          "SELECT id FROM sync_outbox WHERE status = 'failed' AND table_name <> 'audit_logs' "
          "ORDER BY created_at, id");
      if (!failed) break;
      answered(*clerk_, "discard_sync_queue_item",
               {{"id", failed->text("id")}, {"takeChildren", true}});
    }
    ASSERT_NO_FATAL_FAILURE(both_cycle());
    for (const auto& audit : audits) {
      EXPECT_EQ(clerk_->entry(audit), std::nullopt) << audit;
      EXPECT_FALSE(held_by(*clerk_, audit)) << audit;
      EXPECT_EQ(on_server(audit), 0) << audit;
      EXPECT_FALSE(held_by(*owner_, audit)) << audit;
    }
    EXPECT_EQ(clerk_->queue_size(), 0);
  }
}

// The clerk renames Zara Foods on his PC over the owner's newer version: the
// server refuses the rename SYNC_CONFLICT and its audit row with it. The
// clerk renames it again before settling anything: the refused entry gives
// way to the new save, a write of its own with its own audit row, and the
// first audit row is left with no row of its write in the queue. Its retry
// is refused CONFLICT, sending nothing, and it goes with its discard: the
// server's log never holds it. Before, it went alone and was taken: the log
// named a rename the server never took.
TEST_P(AuditStepsTest, AnAuditRowWhoseWriteNoLongerWaitsIsNotSentAlone) {
  const std::string id = new_customer("Zara Foods");
  ASSERT_NO_FATAL_FAILURE(both_cycle());
  answered(
      *owner_, "trading_update_customer",
      {{"id", id},
       {"req", {{"name", "Zara Foods Ltd"}, {"version", version_on(*owner_, "customers", id)}}}});
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  const auto rename = [&](const char* name) {
    answered(
        *clerk_, "trading_update_customer",
        {{"id", id}, {"req", {{"name", name}, {"version", version_on(*clerk_, "customers", id)}}}});
  };
  rename("Zara & Sons");
  const auto first = audit_rows_of_step(id);
  ASSERT_EQ(first.size(), 1u);
  const std::string audit = *first.begin();
  due_now(*clerk_);
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  ASSERT_EQ(clerk_->entry(audit),
            std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));

  rename("Zara and Sons");
  const auto retried = clerk_->command("retry_sync_queue_item", {{"id", clerk_->entry_id(audit)}});
  EXPECT_FALSE(retried.ok);
  EXPECT_NE(retried.json_text.find("CONFLICT"), std::string::npos) << retried.json_text;
  ASSERT_NO_FATAL_FAILURE(both_cycle());
  EXPECT_EQ(on_server(audit), 0);
  EXPECT_FALSE(held_by(*owner_, audit));
  answered(*clerk_, "discard_sync_queue_item", {{"id", clerk_->entry_id(audit)}});
  ASSERT_NO_FATAL_FAILURE(both_cycle());
  EXPECT_EQ(clerk_->entry(audit), std::nullopt);
  EXPECT_EQ(on_server(audit), 0);
  EXPECT_FALSE(held_by(*owner_, audit));
}

INSTANTIATE_TEST_SUITE_P(Stores, AuditStepsTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
