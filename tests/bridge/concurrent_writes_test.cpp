// Writes that arrive together, right after sign-in, while the sign-in's sync
// cycle is still pulling and pushing: the real program with the stand-in as
// its cloud. Every command gets the database in turn (writers queue at one
// gate, the sync holds it one short step at a time), so each one succeeds.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/state/db/encryption.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;
using ferrovane::testing::TempDir;
using json = nlohmann::json;

json customer_request(const std::string& name) {
  return {{"req",
           {{"name", name},
            {"customerType", "retail"},
            {"contact", json::object()},
            {"invoiceNumbers", json::array()},
            {"creditLimit", "0"}}}};
}

// Sends `count` customer creates at once and returns how many succeeded.
int create_customers_at_once(BridgeClient& client, const std::string& prefix, int count) {
  std::vector<long long> ids;
  for (int i = 0; i < count; ++i)
    ids.push_back(
        client.send_call("trading_create_customer", customer_request(prefix + std::to_string(i))));
  int succeeded = 0;
  for (const auto id : ids) {
    const auto reply = client.reply_to(id, std::chrono::seconds(60));
    EXPECT_TRUE(reply.has_value()) << "no answer to call " << id;
    if (!reply) continue;
    EXPECT_TRUE((*reply)["ok"].get<bool>()) << reply->dump();
    if ((*reply)["ok"].get<bool>()) ++succeeded;
  }
  return succeeded;
}

TEST(ConcurrentWrites, EightCreatesRightAfterSignInAllSucceed) {
  TempDir home;
  CloudStandin standin;
  ProgramRun program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0});
  BridgeClient client(program.port(), program.token());
  ferrovane::testing::provision_and_sign_in(client, standin.provision_code());

  // Sent at once on one connection: the bridge runs them side by side.
  std::vector<long long> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(
        client.send_call("trading_create_customer", {{"req",
                                                      {{"name", "Walk-in " + std::to_string(i)},
                                                       {"customerType", "retail"},
                                                       {"contact", json::object()},
                                                       {"invoiceNumbers", json::array()},
                                                       {"creditLimit", "0"}}}}));
  }
  int succeeded = 0;
  for (const auto id : ids) {
    const auto reply = client.reply_to(id, std::chrono::seconds(60));
    ASSERT_TRUE(reply.has_value()) << "no answer to call " << id;
    EXPECT_TRUE((*reply)["ok"].get<bool>()) << reply->dump();
    if ((*reply)["ok"].get<bool>()) ++succeeded;
  }
  EXPECT_EQ(succeeded, 8) << program.output();
  EXPECT_EQ(program.integrity_check(), "ok");
}

// A restart with a long queue: while the cloud refused every push, a thousand
// customers (two thousand and more outbox rows with their audit rows) waited
// on the device. After the restart the sign-in's sync uploads them, and eight
// creates sent at once meanwhile each get the database in turn.
TEST(ConcurrentWrites, EightCreatesAfterARestartWithThousandsPendingAllSucceed) {
  TempDir home;
  CloudStandin standin;
  httplib::Client control(standin.host(), standin.port());
  httplib::Headers headers;
  for (const auto& [name, value] : standin.control_headers()) headers.emplace(name, value);
  {
    ProgramRun program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0});
    BridgeClient client(program.port(), program.token());
    ferrovane::testing::provision_and_sign_in(client, standin.provision_code());
    const auto refused =
        control.Post("/__standin/faults", headers,
                     json{{"path", "/v1/sync/push"}, {"count", 1000000}, {"status", 503}}.dump(),
                     "application/json");
    ASSERT_TRUE(refused && refused->status == 200);
    for (int batch = 0; batch < 20; ++batch)
      ASSERT_EQ(create_customers_at_once(client, "Queued " + std::to_string(batch) + "-", 50), 50);
    ASSERT_EQ(program.stop(), 0) << program.output();

    const auto db = ferrovane::persistence::db::SqliteConnection::open(
        ferrovane::desktop::state::sql_connection_options(program.database_path(),
                                                          program.database_key()));
    const auto pending = db->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n");
    ASSERT_GE(pending, 2000);
  }
  const auto cleared = control.Delete("/__standin/faults", headers);
  ASSERT_TRUE(cleared && cleared->status == 200);

  ProgramRun program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0});
  BridgeClient client(program.port(), program.token());
  for (int i = 0;; ++i) {
    const auto ready = client.call("await_app_ready");
    if (ready["ok"].get<bool>()) break;
    ASSERT_LT(i, 200) << ready.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto session = client.call("auth_login", {{"input",
                                                   {{"email", "owner@corner-shop.test"},
                                                    {"password", "corner-pass-1"},
                                                    {"rememberDevice", true}}}});
  ASSERT_TRUE(session["ok"].get<bool>() && session["value"].value("success", false))
      << session.dump();
  EXPECT_EQ(create_customers_at_once(client, "After restart ", 8), 8) << program.output();
  EXPECT_EQ(program.integrity_check(), "ok");
}

}  // namespace
