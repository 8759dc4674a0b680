// Stale-client and lineage recovery through the real stand-in, each device on
// its own SQLCipher file: the unsent changes survive the full download and
// are queued again, a number the server already holds is renumbered, a
// change that someone else overtook waits in the recovery inbox, and the
// inbox's review and skip settle it. Every case runs against both stores of
// the stand-in.
#include "desktop/sync/pull/recovery.hpp"
#include "desktop/sync/pull/recovery_inbox.hpp"
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace pull = desktop::sync::pull;
using nlohmann::json;

class SyncRecoveryTest : public TwoDeviceTest {
 protected:
  // The next push of every device fails, so what is waiting stays waiting
  // when the pull meets the server's answer.
  void fail_next_push() {
    ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}})
                  .status,
              200);
  }
  void compact() {
    ASSERT_EQ(post("/__standin/sync/compact", {{"tenantId", a_->tenant().to_string()}}).status,
              200);
  }

  static std::int64_t count(Device& d, const std::string& sql) {
    return d.pool().fetch_one(sql).cell(0).integer;
  }
  static bool recovery_active(Device& d) {
    return count(d, "SELECT COALESCE(MAX(recovery_active), 0) FROM device_sync_state") == 1;
  }

  std::map<std::string, json> server_levels() {
    return levels_of_server_rows(get("/__standin/sync/rows").body);
  }
};

TEST_P(SyncRecoveryTest, StaleClientKeepsEveryPendingChangeAndRenumbersATakenNumber) {
  a_->upsert_level(level_id(1), "one", 1);
  a_->upsert_level(level_id(2), "two", 2);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(b_->cycle(), std::nullopt);

  // Offline on A: an edit, a create, a delete and a customer; B takes the
  // same customer number first.
  a_->upsert_level(level_id(1), "one edited", 5);
  a_->upsert_level(level_id(3), "three", 3);
  a_->delete_level(level_id(2));
  const std::string a_customer = "0190a3c2-0000-7000-8000-00000000c0a1";
  const std::string b_customer = "0190a3c2-0000-7000-8000-00000000c0b2";
  const std::string code = a_->create_customer(a_customer, "Asif");
  ASSERT_EQ(b_->create_customer(b_customer, "Bilal"), code);
  ASSERT_EQ(b_->cycle(), std::nullopt);

  compact();
  fail_next_push();
  // The push fails, the pull is told the cursor is stale: the recovery runs
  // and the replay puts everything back.
  const auto failed = a_->cycle();
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->find("recovery required"), std::string::npos) << *failed;
  EXPECT_FALSE(recovery_active(*a_));
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_vault"), 0);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_inbox"), 0);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"), 4);

  const auto levels = a_->levels();
  EXPECT_EQ(levels.at(level_id(1))["name"], "one edited");
  EXPECT_EQ(levels.at(level_id(3))["name"], "three");
  EXPECT_TRUE(levels.at(level_id(2))["deleted"].get<bool>());
  const auto codes = a_->customer_codes();
  EXPECT_EQ(codes.at(b_customer), code);  // downloaded from the server
  ASSERT_TRUE(codes.contains(a_customer));
  EXPECT_NE(codes.at(a_customer), code);
  EXPECT_EQ(codes.at(a_customer).find('~'), std::string::npos);

  // The next cycles send it all; both devices and the server agree.
  due_now(*a_);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const auto server = server_levels();
  EXPECT_EQ(server.at(level_id(1))["name"], "one edited");
  EXPECT_TRUE(server.at(level_id(2))["deleted"].get<bool>());
  EXPECT_EQ(a_->levels(), server);
  EXPECT_EQ(b_->levels(), server);
  EXPECT_EQ(b_->customer_codes(), a_->customer_codes());
  EXPECT_TRUE(a_->outbox().empty());
}

// A customer's earn entries of 100 expiring on 30 June and of 100 expiring
// on 31 December, held on both devices; B redeems 100 (dated February)
// while A, apart, runs the expiry, which takes the first 100 whole. Both
// reach the server (B first), and A's pull fails, so A never holds B's
// redemption; then the server's history is compacted and B learns of the
// expiry only through its recovery's download. B gives back what the
// expiry took too much after that download, as after any pull: the
// server holds 100 with one return, though A never syncs again.
TEST_P(SyncRecoveryTest, PointsAnExpiryTookApartAreGivenBackAfterARecoverysDownload) {
  loyalty_on(*a_);
  const std::string customer = "0190a3c2-0000-7000-8000-00000000c0c3";
  a_->create_customer(customer, "Zara");
  points_entry(*a_, customer, "earn", "100", "2026-01-10", "2026-06-30");
  points_entry(*a_, customer, "earn", "100", "2026-03-10", "2026-12-31");
  ASSERT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  points_entry(*b_, customer, "redeem", "-100", "2026-02-15");
  EXPECT_EQ(answered(*a_, "customer_programs_points_expire", {{"asOf", "2026-06-30"}}), 1);
  due_now(*b_);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(
      post("/__standin/faults", {{"path", "/v1/sync/pull"}, {"count", 1}, {"status", 503}}).status,
      200);
  due_now(*a_);
  EXPECT_TRUE(a_->cycle().has_value()) << "A's pull fails";
  EXPECT_TRUE(a_->outbox().empty()) << "A's expiry reached the server";

  compact();
  due_now(*b_);
  (void)b_->cycle();
  EXPECT_FALSE(recovery_active(*b_));
  due_now(*b_);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  domain::shared::Decimal balance;
  int returns = 0;
  const json server = get("/__standin/sync/rows").body;
  for (const auto& row : server["tenants"][0]["rows"]) {
    const json& r = row["data"];
    if (row["table"] != "customer_points_ledger" || row["deleted"] == true ||
        r["customer_id"] != customer)
      continue;
    balance += domain::shared::Decimal::from_json(r["points"]).value();
    if (r["reference_type"] == "loyalty_expiry") ++returns;
  }
  EXPECT_EQ(domain::shared::Decimal::rescale(balance, 4).to_string(), "100.0000");
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(b_->outbox().empty());
}

// A recovery downloads everything again in pages whose cursors lie behind
// the compacted history: each next page of that download is served, while a
// cursor from before the compaction, or a download the compaction cut, is
// stale. (Before, the second page of any download after a compaction was
// answered 410, so a recovery of more than one page never finished.)
TEST_P(SyncRecoveryTest, ADownloadInPagesAfterACompactionGoesOnToItsEnd) {
  for (int n = 1; n <= 4; ++n) a_->upsert_level(level_id(n), "level " + std::to_string(n), n);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const Answer signed_in = login("owner@acme.test", "pass-owner", "device-c");
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const auto headers = bearer(signed_in.body["data"]["accessToken"].get<std::string>());
  const auto pull = [&](std::int64_t since) {
    return post("/v1/sync/pull", {{"since_version", since}, {"limit", 100}}, headers);
  };
  const Answer before = pull(0);
  ASSERT_EQ(before.status, 200) << before.text;
  const std::int64_t old_cursor = before.body["data"]["max_version"].get<std::int64_t>();
  compact();

  // The cut download and the old cursor are stale.
  EXPECT_EQ(pull(old_cursor).status, 410);
  // A new download from 0 runs to its end, page by page.
  std::set<std::string> levels;
  std::int64_t cursor = 0;
  for (int page = 0; page < 200; ++page) {
    const Answer a = pull(cursor);
    ASSERT_EQ(a.status, 200) << "page " << page << ": " << a.text;
    for (const auto& c : a.body["data"]["changes"])
      if (c["table"] == "price_levels") levels.insert(c["id"].get<std::string>());
    cursor = a.body["data"]["max_version"].get<std::int64_t>();
    if (!a.body["data"]["has_more"].get<bool>()) break;
  }
  EXPECT_EQ(levels.size(), 4U);
  // A page handed out before a later compaction is stale again.
  const Answer first = pull(0);
  ASSERT_TRUE(first.body["data"]["has_more"].get<bool>());
  compact();
  EXPECT_EQ(pull(first.body["data"]["max_version"].get<std::int64_t>()).status, 410);
}

TEST_P(SyncRecoveryTest, AnOvertakenEditWaitsInTheInboxAndReviewOrSkipSettlesIt) {
  a_->upsert_level(level_id(1), "one", 1);
  a_->upsert_level(level_id(2), "two", 2);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(b_->cycle(), std::nullopt);
  b_->upsert_level(level_id(1), "one by B", 7);
  b_->upsert_level(level_id(2), "two by B", 8);
  ASSERT_EQ(b_->cycle(), std::nullopt);

  a_->upsert_level(level_id(1), "one by A", 1);
  a_->upsert_level(level_id(2), "two by A", 2);
  a_->upsert_level(level_id(3), "three by A", 3);
  compact();
  fail_next_push();
  const auto failed = a_->cycle();
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->find("SYNC_RECOVERY_REPLAY_FAILED"), std::string::npos) << *failed;
  EXPECT_FALSE(recovery_active(*a_));
  // B's edits stand on A; A's own create is queued; the two overtaken edits
  // wait in the vault and the inbox, not in the outbox.
  const auto levels = a_->levels();
  EXPECT_EQ(levels.at(level_id(1))["name"], "one by B");
  EXPECT_EQ(levels.at(level_id(2))["name"], "two by B");
  EXPECT_EQ(levels.at(level_id(3))["name"], "three by A");
  EXPECT_EQ(a_->outbox().size(), 1U);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_vault"), 2);

  const std::string tenant = a_->tenant().to_string();
  auto state = pull::recovery_state(a_->pool(), tenant);
  EXPECT_EQ(state["isActive"], true);
  EXPECT_EQ(state["currentStep"], "inbox_review");
  ASSERT_EQ(state["items"].size(), 2U);
  const auto& first = state["items"][0];
  EXPECT_EQ(first["entityType"], "price_levels");
  EXPECT_EQ(first["status"], "pending");
  EXPECT_EQ(first["recordReference"], level_id(1).substr(0, 8));
  bool name_compared = false;
  for (const auto& field : first["fields"]) {
    if (field["label"] != "name") continue;
    name_compared = true;
    EXPECT_EQ(field["localValue"], "one by A");
    EXPECT_EQ(field["serverValue"], "one by B");
    EXPECT_EQ(field["changed"], true);
  }
  EXPECT_TRUE(name_compared);

  const std::string reviewed = state["items"][0]["id"];
  const std::string skipped = state["items"][1]["id"];
  state = pull::review_recovery_item(a_->pool(), reviewed, tenant);
  state = pull::skip_recovery_item(a_->pool(), skipped, tenant);
  EXPECT_EQ(state["currentStep"], "completed");
  EXPECT_EQ(state["items"][0]["status"], "reviewed");
  EXPECT_EQ(state["items"][1]["status"], "skipped");
  // Review gave the local change up; skip kept it for a later recovery.
  const auto vault = a_->pool().fetch_all("SELECT id FROM sync_recovery_vault");
  ASSERT_EQ(vault.size(), 1U);
  EXPECT_EQ(vault[0].text("id"), skipped);
  // Another tenant's id changes nothing.
  state = pull::review_recovery_item(a_->pool(), skipped, "0190a3c2-0000-7000-8000-00000000ffff");
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_vault"), 1);
  // Dismiss removes only undecided items.
  state = pull::dismiss_recovery(a_->pool(), tenant);
  EXPECT_EQ(state["items"].size(), 2U);

  // The server keeps B's data; a later cycle is clean.
  ASSERT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(server_levels().at(level_id(1))["name"], "one by B");
}

TEST_P(SyncRecoveryTest, LineageChangeRecoversAndKeepsTheNewEpoch) {
  const std::string kEpochTwo = "0190a3c2-0000-7000-8000-0000000e0002";
  a_->upsert_level(level_id(1), "one", 1);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  a_->upsert_level(level_id(4), "four", 4);
  ASSERT_EQ(
      post("/__standin/sync/epoch", {{"tenantId", a_->tenant().to_string()}, {"epoch", kEpochTwo}})
          .status,
      200);
  fail_next_push();
  EXPECT_TRUE(a_->cycle().has_value());  // the failed push
  EXPECT_EQ(a_->pool()
                .fetch_one("SELECT server_sync_epoch FROM device_sync_state")
                .text("server_sync_epoch"),
            kEpochTwo);
  EXPECT_FALSE(recovery_active(*a_));
  EXPECT_EQ(a_->levels().at(level_id(4))["name"], "four");
  due_now(*a_);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(server_levels().at(level_id(4))["name"], "four");
}

TEST_P(SyncRecoveryTest, ASecondStaleAnswerStopsThePullAndTheNextCycleResumesTheRecovery) {
  a_->upsert_level(level_id(1), "one", 1);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  a_->upsert_level(level_id(5), "five", 5);
  const json stale = {
      {"error", {{"code", "STALE_CLIENT"}, {"head_version", 9}, {"min_replayable_version", 4}}}};
  fail_next_push();
  ASSERT_EQ(post("/__standin/faults",
                 {{"path", "/v1/sync/pull"}, {"count", 2}, {"status", 410}, {"body", stale}})
                .status,
            200);
  const auto failed = a_->cycle();
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->find("sync cursor stale (head=9, min_replayable=4) \u2014 recovery required"),
            std::string::npos)
      << *failed;
  // Cleared and vaulted, still in recovery: a command's change is refused.
  EXPECT_TRUE(recovery_active(*a_));
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM price_levels"), 0);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_vault"), 1);
  namespace so = persistence::local::sync_outbox;
  so::OutboxChange change;
  change.table_name = "price_levels";
  change.tenant_id = a_->tenant();
  change.record_id = domain::shared::Uuid::parse(level_id(6)).value();
  try {
    so::enqueue(change, a_->pool(), false);
    ADD_FAILURE() << "a change was recorded during the recovery";
  } catch (const so::AppError& e) {
    EXPECT_EQ(e.text(), "SYNC_RECOVERY_ACTIVE");
  }

  ASSERT_EQ(a_->cycle(), std::nullopt);
  EXPECT_FALSE(recovery_active(*a_));
  const auto levels = a_->levels();
  EXPECT_EQ(levels.at(level_id(1))["name"], "one");
  EXPECT_EQ(levels.at(level_id(5))["name"], "five");
  ASSERT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(server_levels().at(level_id(5))["name"], "five");
}

TEST_P(SyncRecoveryTest, VaultRowsThatCannotBeReplayedAreCountedKeptAndListed) {
  a_->upsert_level(level_id(1), "one", 1);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const std::string tenant = a_->tenant().to_string();
  // Rows as an older or damaged vault may hold them, next to one good row.
  const struct {
    const char* table;
    std::string record;
    const char* action;
    const char* data;
  } rows[] = {
      {"users", level_id(20), "update", "{}"},               // pull-only: dropped
      {"price_levels", "abc", "update", "{}"},               // record id not a UUID
      {"price_levels", level_id(21), "CREATE", "{}"},        // action in capitals
      {"price_levels", level_id(22), "create", nullptr},     // no payload
      {"price_levels", level_id(23), "create", "[1]"},       // not an object
      {"sales_orders; DROP", level_id(24), "create", "{}"},  // not a synchronised table
      {"price_levels", level_id(25), "create",
       R"({"name":"twenty-five","slug":"s25","priority":1,"tenant_id":"someone-else"})"},
  };
  int n = 0;
  for (const auto& r : rows) {
    a_->pool().execute(
        "INSERT INTO sync_recovery_vault (id, tenant_id, table_name, record_id, action, "
        "data_json, original_outbox_id, created_at, original_created_at) VALUES ($1, $2, $3, $4, "
        "$5, $6, $7, '2026-01-01T00:00:00+00:00', $8)",
        {db::Value::text(level_id(100 + n)), db::Value::text(tenant), db::Value::text(r.table),
         db::Value::text(r.record), db::Value::text(r.action),
         r.data ? db::Value::text(r.data) : db::Value::null(), db::Value::text(level_id(200 + n)),
         db::Value::text("2026-01-01T00:00:0" + std::to_string(n) + "+00:00")});
    ++n;
  }
  try {
    pull::replay_recovery_vault(a_->pool(), a_->tenant(), "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    ADD_FAILURE() << "the replay reported no failure";
  } catch (const domain::errors::ErrorKind& e) {
    EXPECT_EQ(e.text(), "SYNC_RECOVERY_REPLAY_FAILED");
  }
  // Five failures stay in the vault and are listed; the pull-only row is
  // gone; the good row is written with the session's tenant and queued.
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_vault"), 5);
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_inbox"), 5);
  EXPECT_EQ(a_->levels().at(level_id(25))["name"], "twenty-five");
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM price_levels WHERE tenant_id = '" + tenant + "'"), 2);
  EXPECT_EQ(a_->outbox().size(), 1U);
  EXPECT_EQ(a_->pool()
                .fetch_one("SELECT last_sync_error_code FROM device_sync_state")
                .text("last_sync_error_code"),
            "SYNC_RECOVERY_REPLAY_FAILED");
  const auto state = pull::recovery_state(a_->pool(), tenant);
  ASSERT_EQ(state["items"].size(), 5U);
  EXPECT_EQ(state["items"][0]["recordReference"], "abc");
  // A payload that is no object compares as one "payload" field.
  for (const auto& item : state["items"]) {
    if (item["fields"].size() != 1) continue;
    EXPECT_EQ(item["fields"][0]["label"], "payload");
    EXPECT_EQ(item["fields"][0]["changed"], true);
  }
}

// One PC shared by the owner and a clerk: the owner takes on an investor on
// A and signs out before a sync, and the clerk signs in there. The server's
// history is compacted before the clerk's next pull, whose recovery sets A's
// queue aside and writes it back. What is written back stays the change of
// the user who made it: the investor waits for the owner, neither sent under
// the clerk's session nor refused FORBIDDEN to him, and goes at the owner's
// next sign-in. (Written back as the signed-in user's, every change set aside
// became the clerk's.)
TEST_P(SyncRecoveryTest, AChangeWrittenBackStaysTheChangeOfTheUserWhoMadeIt) {
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles", {{{"name", "Clerk"}, {"permissions", {"customer:read", "customer:create"}}}}},
        {"users",
         {{{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
  a_->let_commands_reach_the_server();
  ASSERT_EQ(a_->cycle(), std::nullopt);
  const std::string investor =
      answered(*a_, "investor_create",
               {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}})["id"]
          .get<std::string>();
  const auto switch_to = [&](const std::string& who) {
    const auto out = a_->command("auth_logout");
    ASSERT_TRUE(out.ok) << out.json_text;
    a_->sign_in(who + "@acme.test", "pass-" + who);
  };
  switch_to("clerk");
  b_->upsert_level(level_id(1), "one", 1);
  ASSERT_EQ(b_->cycle(), std::nullopt);

  compact();
  due_now(*a_);
  (void)a_->cycle();
  EXPECT_FALSE(recovery_active(*a_));
  EXPECT_EQ(count(*a_, "SELECT COUNT(*) FROM sync_recovery_vault"), 0);
  due_now(*a_);
  ASSERT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->entry(investor), std::make_pair(std::string("pending"), std::string()))
      << "the owner's investor, sent as the clerk's";
  EXPECT_FALSE(
      server_rows_of(get("/__standin/sync/rows").body, "investors", {}).contains(investor));

  switch_to("owner");
  ASSERT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->entry(investor), std::nullopt);
  EXPECT_TRUE(server_rows_of(get("/__standin/sync/rows").body, "investors", {}).contains(investor));
  EXPECT_TRUE(a_->outbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncRecoveryTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
