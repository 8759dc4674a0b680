// The customer purge and its preview through the command engine against the
// real stand-in: the counts relayed as the cloud sends them, the id forms,
// the order of the id check and the sync cycle, and the refusals.
#include <gtest/gtest.h>

#include <atomic>

#include "cloud_fixture.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "support/capture_check.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace cmd = desktop::commands;

class CountingSyncCustomerPurge final : public cmd::SyncCycle {
 public:
  void run_sync_cycle() override { ++runs; }
  std::atomic<int> runs{0};
};

class CustomerPurgeTest : public CloudClientTest {
 public:
  CustomerPurgeTest() {
    auto state = std::make_shared<cmd::CommandState>();
    state->device_id_file = state_.device_id_file;
    state->device_id = kDevice;
    state->db = pool_;
    state->cloud_client = cloud_;
    state->cloud = std::make_shared<cmd::CloudTokenSource>(cloud_);
    state->sync = sync_;
    state_ptr_ = state;
    engine_ = std::make_unique<cmd::Engine>(cmd::command_table(),
                                            cmd::EngineServices{[this] { return state_ptr_; }});
    seed_acme();
  }
  ~CustomerPurgeTest() override { engine_->join(); }

  // Every call is checked for complete change capture (support/capture_check.hpp).
  Answered call(const std::string& name, json args) {
    Answered answered;
    ::ferrovane::testing::checked_call(*state_ptr_->db, name, [&] {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(args)))) << name;
      answered = answers.one();
    });
    return answered;
  }
  json ok(const std::string& name, json args) {
    const Answered a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  json failed(const std::string& name, json args) {
    const Answered a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  static json error(std::string_view code, std::string_view message) {
    return json{{"code", code}, {"message", message}};
  }
  void history(const std::string& customer, json counts) {
    EXPECT_EQ(post("/__standin/customer-history",
                   {{"tenantId", tenant_id()}, {"customerId", customer}, {"counts", counts}})
                  .status,
              200);
  }

  std::shared_ptr<CountingSyncCustomerPurge> sync_ = std::make_shared<CountingSyncCustomerPurge>();
  std::shared_ptr<const cmd::CommandState> state_ptr_;
  std::unique_ptr<cmd::Engine> engine_;
};

constexpr const char* kCustomer = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1caaa";

TEST_F(CustomerPurgeTest, PreviewThenPurgeRelayTheCloudsCounts) {
  sign_in("owner@acme.test", "pass-owner");
  history(kCustomer, {{"customers", 1}, {"salesOrders", 3}, {"transactions", 2}});
  // Any standard form of the id; the request carries the canonical one.
  const Answered answered =
      call("trading_customer_purge_preview", {{"id", "{0190A3C2-6A51-7CC0-8F3E-2B7D61D1CAAA}"}});
  ASSERT_TRUE(answered.ok) << answered.json_text;
  // The twenty counts in their own order.
  EXPECT_EQ(answered.json_text.rfind("{\"customers\":1,\"quotations\":0,", 0), 0u)
      << answered.json_text;
  const json preview = json::parse(answered.json_text);
  EXPECT_EQ(preview.size(), 20u);
  EXPECT_EQ(preview["customers"], 1);
  EXPECT_EQ(preview["salesOrders"], 3);
  EXPECT_EQ(preview["stockSnapshotsRecomputed"], 0);
  EXPECT_EQ(request_count("GET /v1/trading/customers/" + std::string(kCustomer) + "/purge-preview"),
            1);

  const json purged = ok("trading_purge_customer", {{"id", "urn:uuid:" + std::string(kCustomer)}});
  EXPECT_EQ(purged["transactions"], 2);
  EXPECT_EQ(sync_->runs, 2);  // one cycle before each request
  // The history is gone in the cloud; nothing changed on this device.
  EXPECT_EQ(ok("trading_customer_purge_preview", {{"id", kCustomer}})["salesOrders"], 0);
  EXPECT_EQ(pool_->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n"), 0);
}

TEST_F(CustomerPurgeTest, TheIdIsCheckedBeforeThePurgesCycleAndAfterThePreviews) {
  sign_in("owner@acme.test", "pass-owner");
  EXPECT_EQ(failed("trading_purge_customer", {{"id", "URN:UUID:" + std::string(kCustomer)}}),
            error("INVALID_ID", "Invalid identifier: URN:UUID:" + std::string(kCustomer)));
  EXPECT_EQ(sync_->runs, 0);
  EXPECT_EQ(failed("trading_customer_purge_preview", {{"id", "nope"}}),
            error("INVALID_ID", "Invalid identifier: nope"));
  EXPECT_EQ(sync_->runs, 1);
}

TEST_F(CustomerPurgeTest, RefusalsComeBackAsTheCloudSaysThem) {
  // Without a sign-in on this device: offline before anything else.
  EXPECT_EQ(
      failed("trading_purge_customer", {{"id", kCustomer}}),
      error("OFFLINE", "This action requires an active internet connection and valid session."));
  EXPECT_EQ(sync_->runs, 0);
  // The clerk lacks "customer:purge": the cloud's own record.
  sign_in();
  EXPECT_EQ(failed("trading_purge_customer", {{"id", kCustomer}}),
            error("FORBIDDEN", "You don't have permission to perform this action"));
  // A body that is no summary, and a refusal without a body.
  sign_in("owner@acme.test", "pass-owner");
  EXPECT_EQ(post("/__standin/faults",
                 {{"path", "/v1/trading/customers/" + std::string(kCustomer) + "/purge-preview"},
                  {"count", 1},
                  {"status", 200},
                  {"body", {{"customers", 1}}}})
                .status,
            200);
  EXPECT_EQ(failed("trading_customer_purge_preview", {{"id", kCustomer}}),
            error("INVALID_RESPONSE", "Server returned an invalid response."));
  EXPECT_EQ(post("/__standin/faults",
                 {{"path", "/v1/trading/customers/" + std::string(kCustomer) + "/purge"},
                  {"count", 1},
                  {"status", 403},
                  {"rawBody", ""}})
                .status,
            200);
  EXPECT_EQ(failed("trading_purge_customer", {{"id", kCustomer}}),
            error("FORBIDDEN", "The server rejected this request."));
}

}  // namespace
}  // namespace ferrovane::testing
