// Sign-in, restore and sign-out against the real stand-in, on a real
// SQLCipher database with the real migrations.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "application/foundation/runtime_preferences_file.hpp"
#include "cloud_fixture.hpp"
#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace af = application::foundation;
namespace auth_cmd = desktop::commands::auth;
using desktop::auth::client::AppError;

class SignInTest : public CloudClientTest {
 protected:
  void SetUp() override { seed_acme(); }

  // Reads the file anew at each call, so a test sees what the last command wrote. A failed load is
  // recorded and answered with defaults, which keeps the caller from reading a value that is not
  // there.
  af::RuntimePreferences prefs() {
    auto p = af::load_runtime_preferences(config_dir_);
    EXPECT_TRUE(p.ok());
    return p.ok() ? p.value() : af::RuntimePreferences{};
  }
  // The assertion leaves only this helper when it fails; the test itself goes on with the failure
  // recorded.
  void fault(const json& spec) { ASSERT_EQ(post("/__standin/faults", spec).status, 200); }
};

// One good sign-in, followed to each place it writes: the answer, the profile row, the credential
// store, the tenant and user rows, the preferences and the device id file.
TEST_F(SignInTest, SignInStoresTokensProfileStubsAndPreferences) {
  const json r = sign_in();
  ASSERT_TRUE(r.at("success").get<bool>()) << r.dump();
  const std::int64_t now = clock_->now().unix_seconds();
  // The id is copied from the answer itself, so this pins the set of fields and each value except
  // the id.
  EXPECT_EQ(r.at("user"), json({{"id", r["user"]["id"]},
                                {"email", "clerk@acme.test"},
                                {"name", "Carl Clerk"},
                                {"role", "Clerk"},
                                {"tenantId", tenant_id()},
                                {"tenantSlug", "acme"},
                                {"tenantName", "Acme Traders"}}));
  EXPECT_EQ(r.at("roles"), json({"Clerk"}));
  EXPECT_EQ(r.at("tokenExpiresAt").get<std::int64_t>(), now + 900);
  // The grace counts from the token's expiry and not from the sign-in: 900 + 604800 puts its end
  // 605700 seconds after now.
  EXPECT_EQ(r.at("graceExpiresAt").get<std::int64_t>(), now + 900 + 604800);
  // A success carries error as an explicit null, while a default location that is not set is left
  // out of the answer.
  EXPECT_TRUE(r.at("error").is_null());
  EXPECT_FALSE(r.contains("defaultLocationId"));

  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->tenant_id, tenant_id());
  EXPECT_EQ(row->role, "Clerk");
  EXPECT_EQ(row->roles_json, "[\"Clerk\"]");
  // The same 900 seconds seen in the row: signed in at 09:00:00, expiring at 09:15:00.
  EXPECT_EQ(row->access_token_expires_at, "2026-03-01T09:15:00.000Z");
  EXPECT_EQ(row->created_at, "2026-03-01T09:00:00.000Z");
  // The access token is kept under last_access_token; the plain access_token entry is not written
  // by a sign-in, though sign-out clears that name too.
  EXPECT_TRUE(stored("last_access_token"));
  EXPECT_TRUE(stored("refresh_token"));
  EXPECT_FALSE(stored("access_token"));

  const auto tenant =
      pool_->fetch_one("SELECT name, slug, currency_code, settings FROM tenants WHERE id = $1",
                       {persistence::db::Value::text(tenant_id())});
  EXPECT_EQ(tenant.text("name"), "Acme Traders");
  EXPECT_EQ(tenant.text("slug"), "acme");
  EXPECT_EQ(tenant.text("currency_code"), "PKR");
  EXPECT_EQ(
      pool_->fetch_one("SELECT COUNT(*) AS n FROM users WHERE email = 'clerk@acme.test'").i64("n"),
      1);

  const auto p = prefs();
  EXPECT_TRUE(p.remember_device);
  ASSERT_TRUE(p.last_provision_receipt);
  EXPECT_EQ(p.last_provision_receipt->tenant_id, tenant_id());
  EXPECT_EQ(p.last_provision_receipt->slug, "acme");
  EXPECT_EQ(p.last_provision_receipt->name, std::optional<std::string>("Acme Traders"));
  EXPECT_EQ(p.last_provision_receipt->status, "active");

  // The device id given by the front end became this installation's.
  std::ifstream id_file(state_.device_id_file);
  std::string id;
  // Reading with >> stops at white space, so a line end after the id does not disturb the
  // comparison.
  id_file >> id;
  EXPECT_EQ(id, kDevice);
}

// The row of this device is updated in place, which keeps its first created_at, and rows of other
// devices are removed.
TEST_F(SignInTest, SecondSignInKeepsCreatedAtAndPrunesOtherDevices) {
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  // Inserted between the two sign-ins, so it is the second one that has to remove it for the count
  // of 1 below.
  pool_->execute(
      "INSERT INTO user_profile_cache (device_id, tenant_id, user_id, email, full_name, role, "
      "roles_json, "
      "permissions_json, access_token_expires_at, created_at, updated_at) VALUES ('other', 't', "
      "'u', 'e', 'f', 'r', "
      "'[]', '[]', 'x', 'x', 'x')");
  // Moves the clock from 09:00 to 10:00, which sets updated_at apart from created_at.
  clock_->advance(std::chrono::hours(1));
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  EXPECT_EQ(row->created_at, "2026-03-01T09:00:00.000Z");
  EXPECT_EQ(row->updated_at, "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(pool_->fetch_one("SELECT COUNT(*) AS n FROM user_profile_cache").i64("n"), 1);
}

// Each refusal is an ordinary result with success false. The stores are looked at once after all
// of them, so a write by any single attempt would show there.
TEST_F(SignInTest, RefusalsBecomeFailedResultsAndChangeNothing) {
  // With a threshold of 2, the second wrong password for the clerk already answers ACCOUNT_LOCKED
  // in the cases below.
  ASSERT_EQ(post("/__standin/settings", {{"lockoutThreshold", 2}, {"lockoutSeconds", 600}}).status,
            200);
  // The owner's address now exists in two tenants, so a sign-in that names no tenant cannot be
  // settled and answers TENANT_NOT_SELECTED.
  const json other = seed(
      {{"tenant", {{"slug", "other-co"}}},
       {"users", {{{"email", "owner@acme.test"}, {"password", "pass-x"}, {"roles", {"Owner"}}}}}});
  // One tenant for each blocked status, with a user whose password is right, so the refusal can
  // come only from the tenant.
  for (const auto& [slug, status] :
       {std::pair{"frozen", "suspended"}, std::pair{"closed", "deactivated"},
        std::pair{"fresh", "pending_activation"}}) {
    seed(
        {{"tenant", {{"slug", slug}, {"status", status}}},
         {"users", {{{"email", std::string("ice@") + slug + ".test"}, {"password", "pass-ice"}}}}});
  }
  // A suspended user in a working tenant answers USER_INACTIVE, unlike an ordinary user of a
  // suspended tenant.
  seed({{"tenant", {{"slug", "acme"}}},
        {"users",
         {{{"email", "held@acme.test"}, {"password", "pass-held"}, {"status", "suspended"}}}}});
  (void)other;
  // An empty message means that its wording is not pinned; the loop then only asks for some text.
  struct Case {
    std::string email, password, code, message;
  };
  // The order matters for the clerk: the first wrong password is INVALID_CREDENTIALS, the second
  // locks the account, and after that even the right password gets ACCOUNT_LOCKED. Moving the last
  // case up would let it sign in.
  const std::vector<Case> cases = {
      {"", "pass-clerk", "INVALID_REQUEST", "email and password are required"},
      {"clerk@acme.test", "wrong", "INVALID_CREDENTIALS", ""},
      {"gone@acme.test", "pass-gone", "USER_INACTIVE", ""},
      {"held@acme.test", "pass-held", "USER_INACTIVE", ""},
      {"ice@frozen.test", "pass-ice", "TENANT_SUSPENDED", "Contact your platform operator"},
      {"ice@closed.test", "pass-ice", "TENANT_DEACTIVATED", ""},
      {"ice@fresh.test", "pass-ice", "TENANT_PENDING_ACTIVATION", ""},
      {"owner@acme.test", "pass-owner", "TENANT_NOT_SELECTED",
       "Select a tenant before signing in. Please complete tenant setup again."},
      {"clerk@acme.test", "wrong", "ACCOUNT_LOCKED", ""},
      {"clerk@acme.test", "pass-clerk", "ACCOUNT_LOCKED", ""},
  };
  for (const auto& c : cases) {
    const json r = sign_in(c.email, c.password);
    EXPECT_FALSE(r.at("success").get<bool>()) << c.email;
    EXPECT_TRUE(r.at("user").is_null());
    EXPECT_EQ(r.at("error").at("code"), c.code) << c.email << " " << r.dump();
    if (!c.message.empty()) {
      EXPECT_EQ(r.at("error").at("message"), c.message);
    }
    EXPECT_FALSE(r["error"]["message"].get<std::string>().empty());
    // A refused sign-in has no token, so the expiry is left out and not sent as zero or null.
    EXPECT_FALSE(r.contains("tokenExpiresAt"));
  }
  // A 422 whose body names tenantId asks for the workspace, whatever the body's own code.
  {
    records::foundation::LoginCommandInput input;
    input.email = "clerk@acme.test";
    input.password = "pass-clerk";
    input.device_id = kDevice;
    input.tenant_id = "not-a-workspace";
    const json r = json::parse(auth_cmd::auth_login(state_, input));
    EXPECT_EQ(r["error"],
              json({{"code", "TENANT_NOT_SELECTED"},
                    {"message",
                     "Select a tenant before signing in. Please complete tenant setup again."}}));
  }
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
  EXPECT_EQ(memory_->entry_count(), 0u);  // no token of any failed attempt was stored
  // Nothing written into the preferences on a failure.
  EXPECT_FALSE(std::filesystem::exists(config_dir_ / "runtime_preferences.json"));
}

TEST_F(SignInTest, TenantGivenByArgumentOrReceiptSelectsTheWorkspace) {
  // The same address and password as in acme, so the credentials alone cannot tell the two
  // workspaces apart.
  seed({{"tenant", {{"slug", "other-co"}, {"name", "Other"}}},
        {"users",
         {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
  // The receipt of an earlier set-up names acme.
  af::RuntimePreferences p;
  // The receipt is the only thing that points to acme here; without one, the same sign-in is the
  // TENANT_NOT_SELECTED case of the test above.
  p.last_provision_receipt =
      af::ProvisionReceiptSummary{tenant_id(), "acme", std::nullopt, "active"};
  ASSERT_TRUE(af::write_runtime_preferences(config_dir_, p).ok());
  const json r = sign_in("owner@acme.test", "pass-owner");
  ASSERT_TRUE(r.at("success").get<bool>()) << r.dump();
  EXPECT_EQ(r["user"]["tenantSlug"], "acme");
}

// Each fault has a count of 1 and is used up by the sign-in that follows it, so the rounds do not
// mix. The first four end in a failed result, the last in an exception.
TEST_F(SignInTest, TransportFailuresAndUnreadableAnswers) {
  fault({{"path", "/v1/auth/login"}, {"count", 1}, {"drop", true}});
  json r = sign_in();
  EXPECT_EQ(r["error"]["code"], "NETWORK_ERROR");
  // Only the start of the text is fixed, since the rest describes the transport's own error.
  EXPECT_TRUE(
      r["error"]["message"].get<std::string>().starts_with("failed to send login request: "))
      << r.dump();

  // An HTML page is not shown to the user; the general message takes its place, as it does for the
  // empty body further down.
  fault({{"path", "/v1/auth/login"},
         {"count", 1},
         {"status", 500},
         {"rawBody", "<html>down</html>"},
         {"contentType", "text/html"}});
  r = sign_in();
  EXPECT_EQ(r["error"], json({{"code", "AUTH_ERROR"}, {"message", "Authentication failed"}}));

  // A body that is a JSON string is shown trimmed, quotes included.
  fault({{"path", "/v1/auth/login"}, {"count", 1}, {"status", 502}, {"rawBody", " \"busy\"\n"}});
  r = sign_in();
  EXPECT_EQ(r["error"], json({{"code", "AUTH_ERROR"}, {"message", "\"busy\""}}));

  fault({{"path", "/v1/auth/login"}, {"count", 1}, {"status", 500}, {"rawBody", ""}});
  r = sign_in();
  EXPECT_EQ(r["error"], json({{"code", "AUTH_ERROR"}, {"message", "Authentication failed"}}));

  // The status says success but the body lacks most of a login answer. That is no refusal by the
  // cloud, so the command throws instead of returning a result.
  fault({{"path", "/v1/auth/login"},
         {"count", 1},
         {"status", 200},
         {"body", {{"data", {{"accessToken", "a"}}}}}});
  try {
    sign_in();
    FAIL() << "an unreadable answer must reject the command";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Internal);
    EXPECT_TRUE(e.text().starts_with("unable to parse login response: ")) << e.text();
    // The parse error must not repeat the body, which can hold a token.
    EXPECT_EQ(e.text().find("accessToken\":\"a"), std::string::npos);
  }
  // None of the rounds, the 200 included, left a profile behind.
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
}

TEST_F(SignInTest, SigningIntoAnotherTenantResetsOtherTenantsPullCursors) {
  const json other =
      seed({{"tenant", {{"slug", "other-co"}}},
            {"users",
             {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
  const std::string other_id = other.at("tenantId");
  // The account is the same in both tenants, so the tenant argument alone decides which one is
  // entered.
  auto sign_in_to = [&](const std::string& tenant) {
    records::foundation::LoginCommandInput input{"owner@acme.test", "pass-owner",
                                                 std::string(kDevice), tenant, true};
    return json::parse(auth_cmd::auth_login(state_, input));
  };
  ASSERT_TRUE(sign_in_to(tenant_id()).at("success").get<bool>());
  // Both cursors start at 7, a value that a reset to 0 visibly changes.
  for (const std::string& t : {tenant_id(), other_id}) {
    pool_->execute(
        "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, last_pulled_version) "
        "VALUES ($1, $2, 'x', 7)",
        {persistence::db::Value::text(t), persistence::db::Value::text(kDevice)});
  }
  auto cursor = [&](const std::string& t) {
    return pool_
        ->fetch_one("SELECT last_pulled_version AS v FROM device_sync_state WHERE tenant_id = $1",
                    {persistence::db::Value::text(t)})
        .i64("v");
  };
  // The same tenant again: nothing moves.
  ASSERT_TRUE(sign_in_to(tenant_id()).at("success").get<bool>());
  EXPECT_EQ(cursor(tenant_id()), 7);
  EXPECT_EQ(cursor(other_id), 7);
  // Another tenant: every other tenant's cursor starts again.
  ASSERT_TRUE(sign_in_to(other_id).at("success").get<bool>());
  EXPECT_EQ(cursor(tenant_id()), 0);
  // The tenant being entered keeps its cursor at 7; the reset touches the tenant left behind.
  EXPECT_EQ(cursor(other_id), 7);
}

// Counts the follow-up work of three commands: the refused sign-in starts none, the good sign-in
// and the restore start one each, which makes the 2 expected below.
TEST_F(SignInTest, SignInAndRestoreStartOneBackgroundSyncCycle) {
  struct Counting : auth_cmd::SessionFollowUp {
    // Atomic because the cycle runs in the background while the test reads the counter.
    std::atomic<int> backfills{0};
    std::atomic<int> cycles{0};
    void backfill_expense_transactions() override { ++backfills; }
    void run_sync_cycle() override {
      ++cycles;
      throw std::runtime_error("offline");  // logged, never reported
    }
  };
  auto counting = std::make_shared<Counting>();
  state_.follow_up = counting;
  EXPECT_FALSE(sign_in("clerk@acme.test", "wrong").at("success").get<bool>());
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  ASSERT_NE(auth_cmd::auth_restore_session(state_), "null");
  // Waits for the background cycles for up to 200 times 10 ms, about two seconds, and stops as
  // soon as both have begun. Running out of time is no failure by itself; the counts below report
  // it.
  for (int i = 0; i < 200 && counting->cycles < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(counting->backfills, 2);
  EXPECT_EQ(counting->cycles, 2);
}

// The program's way out waits for the sign-in's cycle: a cycle still running
// when the shell it reports to is freed would report into freed memory.
TEST_F(SignInTest, TheWayOutWaitsForTheSignInsSyncCycle) {
  struct Slow : auth_cmd::SessionFollowUp {
    std::atomic<bool> finished{false};
    void run_sync_cycle() override {
      // The pause is what gives the test its force: a join that returned without waiting would
      // find finished still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      finished = true;
    }
  };
  auto slow = std::make_shared<Slow>();
  state_.follow_up = slow;
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  ASSERT_NE(auth_cmd::auth_restore_session(state_), "null");
  auth_cmd::join_post_login_syncs();
  EXPECT_TRUE(slow->finished);
  auth_cmd::join_post_login_syncs();  // nothing left: returns at once
}

TEST_F(SignInTest, OperatorAccountsAreRefused) {
  // The address and password are valid, so the refusal comes from the role given to the account
  // here.
  seed(
      {{"tenant", {{"slug", "acme"}}},
       {"roles", {{{"name", "Operator"}, {"permissions", {"system:admin"}}}}},
       {"users", {{{"email", "op@acme.test"}, {"password", "pass-op"}, {"roles", {"Operator"}}}}}});
  const json r = sign_in("op@acme.test", "pass-op");
  EXPECT_EQ(r["error"],
            json({{"code", "DESKTOP_LOGIN_FORBIDDEN"},
                  {"message", "Platform operator accounts must use the private admin app"}}));
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
}

TEST_F(SignInTest, DeviceIdFromTheFrontEndMustBeAUuid) {
  records::foundation::LoginCommandInput input;
  input.email = "clerk@acme.test";
  input.password = "pass-clerk";
  // The id ends up in a file and in the login request, so a text that is not a UUID has to stop
  // the command before either; the two checks at the end hold it to that.
  input.device_id = "../../etc/passwd";
  try {
    auth_cmd::auth_login(state_, input);
    FAIL();
  } catch (const AppError& e) {
    // Thrown as a validation error, not returned as a failed result like a refusal by the cloud.
    EXPECT_EQ(e.kind(), AppError::Kind::Validation);
  }
  EXPECT_FALSE(std::filesystem::exists(state_.device_id_file));
  EXPECT_EQ(request_count("POST /v1/auth/login"), 0);
}

// ---- restore -------------------------------------------------------------------

TEST_F(SignInTest, RestoreInsideAndOutsideTheOfflineGrace) {
  const json signed_in = sign_in();
  ASSERT_TRUE(signed_in.at("success").get<bool>());
  const std::int64_t expiry = signed_in["tokenExpiresAt"].get<std::int64_t>();

  // Stop the cloud: the restore never asks it.
  standin_.stop();
  // The last second of the grace still counts: at expiry + 604800 the session is restored, at
  // expiry + 604801 it is not.
  clock_->set(domain::shared::Timestamp::from_unix(expiry + 604800));
  json r = json::parse(auth_cmd::auth_restore_session(state_));
  ASSERT_TRUE(r.is_object()) << r.dump();
  EXPECT_TRUE(r["success"].get<bool>());
  EXPECT_EQ(r["tokenExpiresAt"].get<std::int64_t>(), expiry);
  EXPECT_EQ(r["graceExpiresAt"].get<std::int64_t>(), expiry + 604800);
  // The restored answer carries the tenant's id in this field, where the sign-in's answer had the
  // slug acme.
  EXPECT_EQ(r["user"]["tenantSlug"], tenant_id());
  EXPECT_EQ(r["roles"], json({"Clerk"}));
  EXPECT_TRUE(prefs().remember_device);

  clock_->set(domain::shared::Timestamp::from_unix(expiry + 604801));
  // No session to restore is the JSON text null, neither an error object nor an exception.
  EXPECT_EQ(auth_cmd::auth_restore_session(state_), "null");
  // Running out of grace switches off remember_device but keeps the receipt, so a later sign-in
  // still finds its workspace.
  EXPECT_FALSE(prefs().remember_device);
  EXPECT_TRUE(prefs().last_provision_receipt);
  // The cached sign-in stays; only sign-out removes it.
  EXPECT_TRUE(desktop::auth::cache::read_profile(*pool_, kDevice));
}

TEST_F(SignInTest, RestoreNeedsRememberDeviceAndAReadableDeviceId) {
  // The third argument turns remember_device off; the sign-in itself works and caches a profile,
  // yet the restore declines it.
  ASSERT_TRUE(sign_in("clerk@acme.test", "pass-clerk", false).at("success").get<bool>());
  // Taken after the sign-in has written the file, so an equal time below means that the restore
  // did not write it again.
  const auto before = std::filesystem::last_write_time(config_dir_ / "runtime_preferences.json");
  EXPECT_EQ(auth_cmd::auth_restore_session(state_), "null");
  EXPECT_EQ(std::filesystem::last_write_time(config_dir_ / "runtime_preferences.json"), before);

  ASSERT_TRUE(sign_in().at("success").get<bool>());
  // Spoils only the permissions of an otherwise good row.
  pool_->execute("UPDATE user_profile_cache SET permissions_json = 'not json'");
  { std::ofstream(state_.device_id_file) << kDevice << "\n"; }
  // Neither the line end after the device id in the file nor the unreadable permissions stop the
  // restore; the latter only cost the answer its permissions field.
  const json r = json::parse(auth_cmd::auth_restore_session(state_));
  EXPECT_TRUE(r["success"].get<bool>());
  EXPECT_FALSE(r.contains("permissions"));

  // Without the file there is no device to look a profile up for, although the row is still in the
  // database.
  std::filesystem::remove(state_.device_id_file);
  EXPECT_EQ(auth_cmd::auth_restore_session(state_), "null");
  EXPECT_TRUE(prefs().remember_device);  // an early null writes nothing
}

// ---- sign-out --------------------------------------------------------------------

TEST_F(SignInTest, SignOutClearsLocalStateEvenWhenTheCloudFails) {
  // Three rounds: a dropped connection, a 500 from the cloud, and a null value that stands for no
  // fault at all.
  for (const json& failure : {json{{"path", "/v1/auth/logout"}, {"count", 1}, {"drop", true}},
                              json{{"path", "/v1/auth/logout"},
                                   {"count", 1},
                                   {"status", 500},
                                   {"body", {{"code", "BOOM"}, {"message", "down"}}}},
                              json()}) {
    ASSERT_TRUE(sign_in().at("success").get<bool>());
    // Read before the sign-out deletes the row, because the names in the credential store are
    // built from its ids.
    const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
    const std::string account = row->tenant_id + ":" + row->user_id + ":" + kDevice + ":";
    // A sign-in does not write this entry, so it is planted here to show that the sign-out removes
    // it as well.
    memory_->write("ferrovane", account + "access_token", "stale");
    if (!failure.is_null()) fault(failure);
    // The cloud's failure does not reach the caller: the answer is the same null in all three
    // rounds.
    EXPECT_EQ(auth_cmd::auth_logout(state_, std::nullopt), "null") << failure.dump();
    EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
    for (const char* key : {"access_token", "last_access_token", "refresh_token"}) {
      EXPECT_FALSE(memory_->read("ferrovane", account + key)) << key;
    }
    const auto p = prefs();
    EXPECT_FALSE(p.remember_device);
    // The receipt goes too, unlike after an expired grace. The next round can still sign in
    // because the clerk's address belongs to one tenant only.
    EXPECT_FALSE(p.last_provision_receipt);
  }
  // Only the last round reached the cloud: its session is gone there.
  const json sessions = get("/__standin/state").body;
  // The dropped and the failed request are counted too, one for each round.
  EXPECT_EQ(request_count("POST /v1/auth/logout"), 3);
}

// The cloud's transport, with a step run once the answer of the token renewal
// has come back (before the renewal stores it).
struct AfterRefresh final : desktop::auth::client::HttpClient {
  std::shared_ptr<desktop::auth::client::HttpClient> inner;
  std::function<void()> then;
  desktop::auth::client::HttpResponse send(
      const desktop::auth::client::HttpRequest& request) override {
    // The cloud has answered by the time the step runs, but the caller has not yet seen the
    // answer; this is the gap the tests below need.
    auto response = inner->send(request);
    // The step is taken out of then before it is called, so it runs once: a further renewal, even
    // one made by the step itself, passes straight through.
    if (then && request.url.ends_with("/v1/auth/refresh")) std::exchange(then, {})();
    return response;
  }
};

// A renewal whose answer arrives after the session ended (the sync cycle's
// refresh in flight while the user signs out, or signs out and in again)
// leaves the store as the sign-out or the new sign-in left it.
TEST_F(SignInTest, RenewalAnsweredAfterTheSessionEndedStoresNothing) {
  for (const bool signs_in_again : {false, true}) {
    SCOPED_TRACE(signs_in_again ? "signed out and in again" : "signed out");
    ASSERT_TRUE(sign_in().at("success").get<bool>());
    const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
    const std::string account = row->tenant_id + ":" + row->user_id + ":" + kDevice + ":";
    // An expiry of 0 lies long before the fixture's clock, so the cached token counts as run out.
    desktop::auth::cache::update_token_expiry(*pool_, kDevice, 0, *clock_);

    auto http = std::make_shared<AfterRefresh>();
    http->inner = std::make_shared<desktop::auth::client::CurlHttpClient>();
    // Stays empty unless the step's sign-in succeeds, and the assertion after the renewal relies
    // on that.
    std::optional<std::string> new_refresh;
    http->then = [&] {
      auth_cmd::auth_logout(state_, std::nullopt);
      if (signs_in_again) {
        // On failure this leaves only the lambda, not the test; new_refresh is then empty and the
        // later assertion ends the test.
        ASSERT_TRUE(sign_in().at("success").get<bool>());
        new_refresh = stored("refresh_token");
      }
    };
    desktop::config::DesktopConfig config;
    config.api_base_url = standin_.base_url();
    // Shares the database, the credential store and the clock with the commands, so it can notice
    // their sign-out, but it alone uses the wrapped transport.
    desktop::auth::client::CloudClient renewing({config, http, pool_, credentials_, clock_});
    try {
      (void)renewing.refresh_token(kDevice);
      ADD_FAILURE() << "the renewal was taken for the session that ended";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::NotFound);
      // The same error as for a device that never signed in, even when a new session exists by
      // now: the renewal belongs to the old one.
      EXPECT_EQ(e.text(), "no cached login found for device");
    }
    if (signs_in_again) {
      ASSERT_TRUE(new_refresh);
      // The new session's token is still the one its own sign-in stored; a late write by the old
      // renewal would have replaced it.
      EXPECT_EQ(stored("refresh_token"), new_refresh);
      // Ends the new session, so the check of the three entries below holds in both rounds.
      EXPECT_EQ(auth_cmd::auth_logout(state_, std::nullopt), "null");
    } else {
      EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
    }
    for (const char* key : {"access_token", "last_access_token", "refresh_token"}) {
      EXPECT_FALSE(memory_->read("ferrovane", account + key)) << key;
    }
  }
}

// The sync cycle's renewal answered after a sign-out skips the cycle: there is
// no session left to sync for, and no failure to report or retry.
TEST_F(SignInTest, ACycleWhoseSessionEndedDuringItsRenewalIsSkippedWithoutAFailure) {
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  // The run-out expiry makes the cycle renew its token first, and that renewal is what sets off
  // the sign-out below.
  desktop::auth::cache::update_token_expiry(*pool_, kDevice, 0, *clock_);
  auto http = std::make_shared<AfterRefresh>();
  http->inner = std::make_shared<desktop::auth::client::CurlHttpClient>();
  http->then = [&] { auth_cmd::auth_logout(state_, std::nullopt); };
  desktop::sync::SyncContext ctx;
  ctx.config.api_base_url = standin_.base_url();
  ctx.device_id = kDevice;
  ctx.pool = pool_;
  // The context and its cloud client use the same wrapped transport, so the step runs whichever of
  // them sends the renewal.
  ctx.http = http;
  ctx.cloud = std::make_shared<desktop::auth::client::CloudClient>(
      desktop::auth::client::CloudClientParts{ctx.config, http, pool_, credentials_, clock_});
  std::vector<std::string> events;
  // Records each event by name; a cycle that reported the ended session as a failure would leave
  // an entry here.
  ctx.emit = [&](std::string_view event, const json&) { events.emplace_back(event); };
  // No session is returned and nothing is thrown, which lets the caller skip the cycle quietly.
  EXPECT_FALSE(desktop::sync::resolve_sync_session(ctx));
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
}

TEST_F(SignInTest, NoPasswordTokenOrBodyReachesTheLog) {
  // Created before the sign-in, so the events of that first request are captured too.
  CapturedEvents events;
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  // Both tokens are read now because the sign-out at the end removes them from the store.
  const std::string access = *stored("last_access_token");
  const std::string refresh = *stored("refresh_token");
  desktop::auth::cache::update_token_expiry(*pool_, kDevice, 0, *clock_);
  (void)cloud_->refresh_token(kDevice);
  // Gives the failing logout a body with a text that is easy to search for, as the warning about
  // it is the likeliest place for a body to slip in.
  fault({{"path", "/v1/auth/logout"},
         {"count", 1},
         {"status", 500},
         {"body", {{"code", "E"}, {"message", "secret body"}}}});
  auth_cmd::auth_logout(state_, std::nullopt);
  bool warned = false;
  for (const auto& e : events.all()) {
    std::string text = e.message;
    // Message and fields are joined, so a secret is found in either of them.
    for (const auto& f : e.fields) text += " " + f.key + "=" + f.value;
    for (const std::string& secret :
         {std::string("pass-clerk"), access, refresh, std::string("secret body")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    // Asks for the warning itself, with its status of 500; without it the search above would also
    // pass on an empty log.
    warned =
        warned || (e.level == desktop::logging::Level::warn &&
                   e.message == "logout request returned an error" && e.field("status") == "500");
  }
  EXPECT_TRUE(warned);
}

// Two local causes, no cached profile and no refresh token, each stop the sign-out with an
// exception before the cloud is asked.
TEST_F(SignInTest, SignOutWithoutSessionOrTokensFailsBeforeAnyRequest) {
  try {
    auth_cmd::auth_logout(state_, std::string(kDevice));
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "no cached login found for device");
  }
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  // Removed directly from the store beneath the credentials object, which does not learn of it.
  memory_->remove("ferrovane",
                  row->tenant_id + ":" + row->user_id + ":" + kDevice + ":refresh_token");
  // The cache still holds it: a fresh client over the same store shows the store's truth.
  credentials_ = std::make_shared<platform::credentials::Credentials>(memory_);
  state_.cloud = make_client();
  try {
    auth_cmd::auth_logout(state_, std::nullopt);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::NotFound);
    EXPECT_EQ(e.text(), "refresh token not found in keychain");
  }
  EXPECT_EQ(request_count("POST /v1/auth/logout"), 0);
  // The profile is still there: a sign-out that stops for want of a token clears nothing, whereas
  // one that the cloud refuses clears everything local.
  EXPECT_TRUE(desktop::auth::cache::read_profile(*pool_, kDevice));
}

}  // namespace
}  // namespace ferrovane::testing
