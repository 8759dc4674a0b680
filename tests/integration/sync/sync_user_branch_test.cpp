// A clerk's branch, changed by the owner on his own PC, walls the clerk in
// the new branch on the clerk's PC from its next pull, on both stores of the
// stand-in: moved to another branch, given every branch, bound to one again.
// Without it the clerk's PC kept the branch his sign-in gave it, for as long
// as he stayed signed in.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class UserBranchAcrossDevicesTest : public StandinStoreHolder,
                                    public StandinTest,
                                    public ::testing::WithParamInterface<StandinStore> {
 protected:
  UserBranchAcrossDevicesTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles", {{{"name", "Clerk"}, {"permissions", {"customer:read"}}}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    clerk_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    owner_->sign_in("owner@acme.test", "pass-owner");
    owner_->let_commands_reach_the_server();
  }

  std::string location(const std::string& name) { return store_location(*owner_, name); }

  // The owner's save of the clerk's branch on the users page.
  void bind_clerk(const json& patch) {
    json clerk;
    for (const auto& u : answered(*owner_, "foundation_list_users", {{"filter", json::object()}}))
      if (u["email"] == "clerk@acme.test") clerk = u;
    ASSERT_TRUE(clerk.is_object());
    answered(*owner_, "foundation_update_user",
             {{"id", clerk["id"]}, {"patch", patch}, {"version", clerk["version"]}});
  }

  // What the clerk's PC walls him in: every branch (null) or his one branch.
  json clerk_scope() {
    const auto r = clerk_->pool().fetch_one(
        "SELECT all_locations, default_location_id FROM user_profile_cache WHERE user_id = $1",
        {db::Value::text(clerk_->user().to_string())});
    if (r.i64("all_locations") != 0) return nullptr;
    return r.optional_text("default_location_id").value_or("");
  }

  std::unique_ptr<Device> owner_;
  std::unique_ptr<Device> clerk_;
};

TEST_P(UserBranchAcrossDevicesTest, TheClerksPCWallsHimInTheBranchTheOwnerLastGaveHim) {
  const std::string saddar = location("Saddar");
  const std::string clifton = location("Clifton");
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  bind_clerk({{"allLocations", false}, {"defaultLocationId", saddar}});
  clerk_->sign_in("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  ASSERT_EQ(clerk_scope(), json(saddar));

  const struct {
    json patch;
    json scope;
  } steps[] = {
      {{{"defaultLocationId", clifton}}, json(clifton)},
      {{{"allLocations", true}}, json()},
      {{{"allLocations", false}, {"defaultLocationId", saddar}}, json(saddar)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.patch.dump());
    bind_clerk(step.patch);
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    EXPECT_EQ(clerk_scope(), step.scope);
  }
}

// What the owner takes away of a clerk's powers on his own PC, the clerk's
// PC takes away from its next pull, and gives back as the owner gives it
// back: his role's one permission revoked and granted again, his role taken
// from him and given again. The powers his sign-in brought stand in only
// until the PC has pulled what the workspace grants him; without that, a
// clerk whose every grant was taken away kept every power his sign-in gave
// him, for as long as he stayed signed in.
using UserPowersAcrossDevicesTest = UserBranchAcrossDevicesTest;

TEST_P(UserPowersAcrossDevicesTest, TheClerksPCTakesAwayWhatTheOwnerTookAway) {
  const std::string customer = level_id(1);
  owner_->create_customer(customer, "Bilal Traders");
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  std::string role;
  for (const auto& r : answered(*owner_, "foundation_list_roles"))
    if (r["name"] == "Clerk") role = r["id"].get<std::string>();
  ASSERT_FALSE(role.empty());
  std::string clerk;
  for (const auto& u : answered(*owner_, "foundation_list_users", {{"filter", json::object()}}))
    if (u["email"] == "clerk@acme.test") clerk = u["id"].get<std::string>();
  ASSERT_FALSE(clerk.empty());
  // Whether the clerk's PC lets him open the customer (customer:read), or
  // the refusal's code.
  const auto opens_customer = [&]() -> std::string {
    const auto answer = clerk_->command("trading_get_customer", {{"id", customer}});
    if (answer.ok) return "allowed";
    const json failure = json::parse(answer.json_text, nullptr, false);
    return failure.is_object() ? failure.value("code", answer.json_text) : answer.json_text;
  };

  clerk_->sign_in("clerk@acme.test", "pass-clerk");
  EXPECT_EQ(opens_customer(), "NOT_FOUND") << "before the first pull, by his sign-in";
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  EXPECT_EQ(opens_customer(), "allowed");

  const struct {
    const char* step;
    const char* command;
    json payload;
    const char* then;
  } steps[] = {
      {"the role's one permission revoked",
       "foundation_revoke_permission",
       {{"roleId", role}, {"permissionCode", "customer:read"}},
       "FORBIDDEN"},
      {"granted again",
       "foundation_grant_permission",
       {{"roleId", role}, {"permissionCode", "customer:read"}},
       "allowed"},
      {"his role taken from him",
       "foundation_revoke_role",
       {{"roleId", role}, {"targetUserId", clerk}},
       "FORBIDDEN"},
      {"given again", "foundation_assign_role", {{"roleId", role}, {"userId", clerk}}, "allowed"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    answered(*owner_, step.command, step.payload);
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    EXPECT_EQ(opens_customer(), step.then);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, UserPowersAcrossDevicesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

INSTANTIATE_TEST_SUITE_P(Stores, UserBranchAcrossDevicesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
