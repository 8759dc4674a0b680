// A clerk's first sign-in on a new PC dates his money on the workspace's
// days from the first command on, before any pull: the settings row is kept
// from a user without "settings:read", so until his first pull the PC knows
// the workspace's zone only from the sign-in. On both stores of the
// stand-in, at an instant that is 2 March in Auckland and still 1 March in
// Karachi (the zone a PC assumed before it knew better).
#include "desktop/auth/admin_api.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/db/business_day.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Timestamp;
using nlohmann::json;

class FirstSignInZoneTest : public StandinStoreHolder,
                            public CloudClientTest,
                            public ::testing::WithParamInterface<StandinStore> {
 protected:
  FirstSignInZoneTest() : StandinStoreHolder(GetParam()), CloudClientTest(store_args_) {}

  void SetUp() override {
    if (GetParam() == StandinStore::Postgres) FV_REQUIRE_PG();
    seed_acme();
    // The owner moved the workspace to Auckland from his own PC.
    Device owner(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    owner.sign_in("owner@acme.test", "pass-owner");
    const desktop::auth::admin_api::AdminClient client{*owner.ctx().cloud, owner.ctx().device_id};
    const auto held = desktop::auth::admin_api::get_tenant_settings(client);
    desktop::auth::admin_api::update_tenant_settings(
        client, records::foundation::TenantSettingsPatchBody{{{"timezone", "Pacific/Auckland"}},
                                                             held.version});
    // 12:00 UTC: 01:00 on 2 March in Auckland, 17:00 on 1 March in Karachi.
    clock_->set(Timestamp::from_utc(2026, 3, 1, 12));
  }

  const domain::shared::Uuid tenant() const {
    return domain::shared::Uuid::parse(tenant_id()).value();
  }
};

TEST_P(FirstSignInZoneTest, AClerksMoneyIsDatedOnTheWorkspacesDayBeforeHisFirstPull) {
  struct Case {
    const char* what;
    std::optional<std::string> row_before;  // the zone of a tenants row the PC holds
    std::int64_t version_before;
    std::string zone;
  };
  const Case cases[] = {
      {"a PC that never saw the workspace", std::nullopt, 0, "Pacific/Auckland"},
      {"the stub of an earlier sign-in", "Asia/Karachi", 0, "Pacific/Auckland"},
      // A copy of the server's row is the pull's to bring up to date.
      {"a row the server's copy wrote", "Asia/Dubai", 4, "Asia/Dubai"},
  };
  // In this order: the first finds no row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.row_before)
      pool_->execute(
          "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
          "settings, status, status_changed_at, version, created_at, updated_at) VALUES ($1, $1, "
          "'Acme Traders', 'acme', 'PKR', $2, 'en', '{}', 'active', '2026-02-01T00:00:00Z', $3, "
          "'2026-02-01T00:00:00Z', '2026-02-01T00:00:00Z') ON CONFLICT (id) DO UPDATE SET "
          "timezone = excluded.timezone, version = excluded.version",
          {db::Value::text(tenant_id()), db::Value::text(*c.row_before),
           db::Value::i64(c.version_before)});
    ASSERT_TRUE(sign_in().at("success").get<bool>());
    EXPECT_EQ(db::tenant_business_zone(*pool_, tenant()), c.zone);
    if (c.zone == "Pacific/Auckland") {
      // What a sale, a payment and today's reports are dated on.
      EXPECT_EQ(db::tenant_business_day(*pool_, tenant(), clock_->now()).to_text(), "2026-03-02");
      EXPECT_EQ(
          pool_
              ->fetch_one(
                  "SELECT business_day($1, timezone) AS day FROM tenants WHERE id = $2",
                  {db::Value::i64(clock_->now().unix_seconds()), db::Value::text(tenant_id())})
              .text("day"),
          "2026-03-02");
    }
  }
  // The settings themselves stay the owner's: the clerk may not read them.
  const desktop::auth::admin_api::AdminClient clerk{*cloud_, kDevice};
  EXPECT_ANY_THROW(desktop::auth::admin_api::get_tenant_settings(clerk));
}

INSTANTIATE_TEST_SUITE_P(Stores, FirstSignInZoneTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
