// The door on two PCs apart, on both stores of the stand-in: what the owner
// takes away of a clerk's rights on his own PC, the server holds against
// what the clerk's PC queued before it heard of it, as the clerk's PC
// itself refuses it once it has pulled.
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

class DoorApartTest : public StandinStoreHolder,
                      public StandinTest,
                      public ::testing::WithParamInterface<StandinStore> {
 protected:
  DoorApartTest() : StandinStoreHolder(GetParam()), StandinTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"roles",
           {{{"name", "Clerk"},
             {"permissions",
              {"customer:read", "customer:list", "customer:create", "customer:update",
               "customer:delete", "supplier:read", "supplier:list", "supplier:create",
               "supplier:update", "supplier:delete", "price_level:read", "price_level:list",
               "price_level:create", "price_level:update", "price_level:delete"}}}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}},
            {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Clerk"}}}}}});
    owner_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    clerk_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    owner_->sign_in("owner@acme.test", "pass-owner");
    owner_->let_commands_reach_the_server();
    clerk_->sign_in("clerk@acme.test", "pass-clerk");
    clerk_->let_commands_reach_the_server();
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);
    for (const auto& r : answered(*owner_, "foundation_list_roles"))
      if (r["name"] == "Clerk") role_ = r["id"].get<std::string>();
    ASSERT_FALSE(role_.empty());
  }

  void grant(const std::string& code, bool on) {
    answered(*owner_, on ? "foundation_grant_permission" : "foundation_revoke_permission",
             {{"roleId", role_}, {"permissionCode", code}});
    ASSERT_EQ(owner_->cycle(), std::nullopt);
  }

  std::unique_ptr<Device> owner_;
  std::unique_ptr<Device> clerk_;
  std::string role_;
};

// The clerk deletes a customer, a supplier or a price level on his PC while
// his role may, and before his PC syncs the owner takes a right from his
// role on his own PC. The right to delete taken, the server refuses the
// delete FORBIDDEN and keeps the record live, the refusal waiting in his
// queue with its code; another right of the table taken, the delete goes.
// Before, any write right of the table let a delete through, so a clerk
// whose role had lost the right to delete customers deleted them from a PC
// that had not yet heard of it.
TEST_P(DoorApartTest, ADeleteQueuedBeforeTheRightToDeleteWasTakenIsRefused) {
  const struct {
    const char* table;
    const char* taken;
    bool refused;
  } cases[] = {
      {"customers", "customer:delete", true},
      {"suppliers", "supplier:delete", true},
      {"price_levels", "price_level:delete", true},
      {"customers", "customer:update", false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + ", " + c.taken + " taken");
    const std::string table = c.table;
    const std::string name = "Bilal Traders " + std::to_string(++round);
    json made;
    if (table == "customers")
      made = answered(*owner_, "trading_create_customer",
                      {{"req",
                        {{"name", name},
                         {"customerType", "retail"},
                         {"contact", json::object()},
                         {"creditLimit", "0"}}}});
    else if (table == "suppliers")
      made = answered(*owner_, "trading_create_supplier",
                      {{"req",
                        {{"name", name},
                         {"contact", json::object()},
                         {"paymentTermsDays", 30},
                         {"currencyCode", "PKR"}}}});
    else
      made = answered(*owner_, "catalog_create_price_level",
                      {{"req",
                        {{"name", name},
                         {"slug", "trade-" + std::to_string(round)},
                         {"priority", round},
                         {"isDefault", false}}}});
    const std::string id = made["id"].get<std::string>();
    ASSERT_EQ(owner_->cycle(), std::nullopt);
    ASSERT_EQ(clerk_->cycle(), std::nullopt);

    answered(*clerk_,
             table == "customers"   ? "trading_delete_customer"
             : table == "suppliers" ? "trading_delete_supplier"
                                    : "catalog_delete_price_level",
             {{"id", id}});
    grant(c.taken, false);
    (void)clerk_->cycle();

    const auto held = server_rows_of(get("/__standin/sync/rows").body, c.table, {});
    ASSERT_TRUE(held.contains(id));
    EXPECT_EQ(held.at(id)["deleted"], !c.refused);
    if (c.refused) {
      const auto entry = clerk_->entry(id);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->second, "FORBIDDEN");
    } else {
      EXPECT_EQ(clerk_->entry(id), std::nullopt);
    }
    grant(c.taken, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DoorApartTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
