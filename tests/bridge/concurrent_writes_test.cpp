// Writes that arrive together, right after sign-in, while the sign-in's sync
// cycle is still pulling and pushing: the real program with the stand-in as
// its cloud. Every command gets the database in turn (writers queue at one
// gate, the sync holds it one short step at a time), so each one succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;
using ferrovane::testing::TempDir;
using json = nlohmann::json;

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

}  // namespace
