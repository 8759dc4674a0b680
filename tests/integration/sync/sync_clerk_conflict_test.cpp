// A clerk's conflict, on both stores of the stand-in: two PCs change one
// customer at the same version, the clerk's PC loses. The entry is in the
// clerk's PC's own queue (nowhere else: the owner's PCs hold nothing of it),
// whose commands ask for no permission, so the clerk's session lists it and
// the status counts it; the queue's page is for the users who may force a
// sync, so an owner (or admin) settles it at the clerk's PC, signed in
// there, and both PCs end equal to the server.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class ClerkConflictTest : public StandinStoreHolder,
                          public StandinTest,
                          public ::testing::WithParamInterface<StandinStore> {
 protected:
  ClerkConflictTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles",
           {{{"name", "Clerk"},
             {"permissions", {"customer:read", "customer:create", "customer:update"}}}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    clerk_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    owner_->sign_in("owner@acme.test", "pass-owner");
    clerk_->sign_in("clerk@acme.test", "pass-clerk");
    clerk_->let_commands_reach_the_server();
  }

  static json customer(Device& d, const std::string& id) {
    const auto r = d.pool().fetch_one(
        "SELECT phone, CAST(credit_limit AS TEXT) AS credit_limit, version FROM customers WHERE "
        "id = $1",
        {db::Value::text(id)});
    return {{"phone", r.optional_text("phone").value_or("")},
            {"credit_limit", r.text("credit_limit")},
            {"version", r.i64("version")}};
  }

  std::unique_ptr<Device> owner_;
  std::unique_ptr<Device> clerk_;
};

TEST_P(ClerkConflictTest, TheClerksPCListsItAndAnOwnerSettlesItThere) {
  const std::string id = level_id(154);
  owner_->create_customer(id, "Amna Traders");
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  owner_->write_captured(
      "UPDATE customers SET phone = '+92 300 1111111', version = version + 1 WHERE id = $1",
      {db::Value::text(id)});
  clerk_->write_captured(
      "UPDATE customers SET credit_limit = '50000.0000', version = version + 1 WHERE id = $1",
      {db::Value::text(id)});
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  ASSERT_EQ(clerk_->entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  EXPECT_EQ(owner_->queue_size(), 0);

  // The clerk's session sees it: the queue and the status.
  const json listed = answered(*clerk_, "list_sync_queue");
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["lastErrorCode"], "SYNC_CONFLICT");
  EXPECT_EQ(answered(*clerk_, "get_sync_status")["conflictCount"], 1);

  // An owner signed in at the clerk's PC settles it: the clerk's change
  // again, on the server's version.
  clerk_->sign_in("owner@acme.test", "pass-owner");
  answered(*clerk_, "retry_sync_queue_item", {{"id", clerk_->entry_id(id)}});
  ASSERT_EQ(clerk_->cycle(), std::nullopt);
  ASSERT_EQ(owner_->cycle(), std::nullopt);
  EXPECT_EQ(clerk_->queue_size(), 0);
  EXPECT_EQ(customer(*clerk_, id)["credit_limit"], "50000.0000");
  EXPECT_EQ(customer(*owner_, id), customer(*clerk_, id));
}

INSTANTIATE_TEST_SUITE_P(Stores, ClerkConflictTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
