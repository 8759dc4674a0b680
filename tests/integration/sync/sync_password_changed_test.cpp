// A password changed on one PC ends the user's sessions on his other PCs, on
// both stores of the stand-in: their next sync is refused PASSWORD_CHANGED,
// and the PC locks as it is built to (the reason kept, "session-locked"
// told) until he signs in with the new password. Before, the other PCs went
// on syncing with the old session until it expired.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

constexpr std::string_view kLocked =
    "session locked: password changed — re-authentication required";

class PasswordChangedTest : public StandinStoreHolder,
                            public StandinTest,
                            public ::testing::WithParamInterface<StandinStore> {
 protected:
  PasswordChangedTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles", {{{"name", "Clerk"}, {"permissions", {"customer:read", "customer:create"}}}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    counter_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    back_office_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
    owner_->sign_in("owner@acme.test", "pass-owner");
    for (auto* pc : {owner_.get(), counter_.get(), back_office_.get()}) {
      pc->let_commands_reach_the_server();
      if (pc != owner_.get()) pc->sign_in("clerk@acme.test", "pass-clerk");
      ASSERT_EQ(pc->cycle(), std::nullopt);
    }
  }

  std::optional<std::string> lock_reason(Device& pc) {
    const auto row =
        pc.pool().fetch_optional("SELECT lock_reason FROM device_sync_state WHERE device_id = $1",
                                 {db::Value::text(pc.ctx().device_id)});
    return row ? row->optional_text("lock_reason") : std::nullopt;
  }

  bool told_locked(Device& pc) {
    for (const auto& [event, payload] : pc.events())
      if (event == "session-locked" && payload == json{{"reason", "password_changed"}}) return true;
    return false;
  }

  std::unique_ptr<Device> owner_;
  std::unique_ptr<Device> counter_;
  std::unique_ptr<Device> back_office_;
};

TEST_P(PasswordChangedTest, TheUsersOtherSessionsAreRefusedUntilHeSignsInAgain) {
  const struct {
    const char* who;
    bool counter_locked;  // the clerk's PC the change was made on, when he made it
  } cases[] = {{"the clerk on the counter's PC", false}, {"the owner on his PC", true}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string password = "new-pass-" + std::to_string(++round);
    Device& changer = c.counter_locked ? *owner_ : *counter_;
    answered(changer, "foundation_change_password",
             {{"id", counter_->user().to_string()}, {"newPassword", password}});

    // His change made on the back office PC waits, and its sync is refused.
    const std::string customer = level_id(round);
    back_office_->create_customer(customer, "Bilal Traders " + std::to_string(round));
    EXPECT_EQ(back_office_->cycle(), std::string(kLocked));
    EXPECT_EQ(lock_reason(*back_office_), "password_changed");
    EXPECT_TRUE(told_locked(*back_office_));
    EXPECT_EQ(back_office_->entry(customer), std::make_pair(std::string("pending"), std::string()));
    EXPECT_EQ(counter_->cycle(),
              c.counter_locked ? std::optional<std::string>(kLocked) : std::nullopt);
    EXPECT_EQ(owner_->cycle(), std::nullopt) << "another user's session goes on";

    // Signed in with the new password, the PCs sync again, and the change
    // goes.
    back_office_->sign_in("clerk@acme.test", password);
    EXPECT_EQ(back_office_->cycle(), std::nullopt);
    EXPECT_EQ(back_office_->entry(customer), std::nullopt);
    if (c.counter_locked) counter_->sign_in("clerk@acme.test", password);
    EXPECT_EQ(counter_->cycle(), std::nullopt);
  }
}

// An account the owner puts out of use is refused every sync as a whole
// (ACCOUNT_INACTIVE), whatever it sends: what his PC queued is not at
// fault, and waits, untouched, for the account to be in use again. Before,
// each refused cycle counted a failed attempt on every queued change, and
// after ten (the back-off passing between them, a quarter of an hour of
// the sync loop) his work lay failed in review instead of going once the
// owner put him back.
TEST_P(PasswordChangedTest, WhatAPCQueuedWaitsWhileItsUsersAccountIsOutOfUse) {
  const auto set_clerk = [&](const std::string& status) {
    json clerk;
    for (const auto& u : answered(*owner_, "foundation_list_users", {{"filter", json::object()}}))
      if (u["email"] == "clerk@acme.test") clerk = u;
    answered(*owner_, "foundation_update_user",
             {{"id", clerk["id"]}, {"patch", {{"status", status}}}, {"version", clerk["version"]}});
  };
  set_clerk("inactive");
  const std::string customer = level_id(1);
  back_office_->create_customer(customer, "Bilal Traders");
  for (int cycle = 0; cycle < 10; ++cycle) {
    EXPECT_NE(back_office_->cycle().value_or("synced").find("ACCOUNT_INACTIVE"), std::string::npos)
        << cycle;
    due_now(*back_office_);  // the loop's back-off has passed
  }
  EXPECT_EQ(back_office_->entry(customer), std::make_pair(std::string("pending"), std::string()));
  set_clerk("active");
  EXPECT_EQ(back_office_->cycle(), std::nullopt);
  EXPECT_EQ(back_office_->entry(customer), std::nullopt);
  EXPECT_TRUE(server_rows_of(get("/__standin/sync/rows").body, "customers", {}).contains(customer));
}

INSTANTIATE_TEST_SUITE_P(Stores, PasswordChangedTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
