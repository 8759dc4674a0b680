// The whole first-run road through the command engine, on the real stand-in
// and a real SQLCipher database: check the server, provision a workspace,
// sign in as its owner, restore the session offline, list the sessions and
// sign out.
#include <gtest/gtest.h>

#include <set>

#include "cloud_fixture.hpp"
#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "support/capture_check.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace cmd = desktop::commands;

// Sends commands through the engine's dispatcher and checks the JSON that comes back. The
// constructor builds the command state from the fixture's database pool, device and credentials,
// and the engine fetches that state through a callback. call() carries one command to its answer,
// and ok() and failed() add the expected outcome and parse the text. The tests also look beneath
// the commands, at the cached profile, the stored credentials and the role tables. Those are the
// objects the commands work on, so a test can set up a state there and read back what a command
// left.
class ThroughEngineTest : public CloudClientTest {
 protected:
  ThroughEngineTest() {
    auto state = std::make_shared<cmd::CommandState>();
    state->device_id_file = state_.device_id_file;
    state->device_id = kDevice;
    state->db = pool_;
    desktop::config::DesktopConfig config;
    config.api_base_url = standin_.base_url();
    cmd::attach_cloud_client(*state, config, credentials_);
    // Checked before the two members are replaced below, as afterwards nothing would show that
    // attach_cloud_client had set them.
    EXPECT_TRUE(state->cloud_client && state->cloud);
    // The test's own client (with the clock the test moves) takes its place.
    state->cloud_client = cloud_;
    // Both members are replaced together, so token lookups and direct cloud calls share one client
    // and one clock.
    state->cloud = std::make_shared<cmd::CloudTokenSource>(cloud_);
    state_ptr_ = state;
    // The callback holds its own shared pointer to the state, so the state lives at least as long
    // as the engine's services do.
    engine_ = std::make_unique<cmd::Engine>(cmd::command_table(),
                                            cmd::EngineServices{[s = state_ptr_] { return s; }});
  }
  ~ThroughEngineTest() override { engine_->join(); }

  // Every call is checked for complete change capture (support/capture_check.hpp).
  Answered call(const std::string& name, json args = json::object()) {
    Answered answered;
    ::ferrovane::testing::checked_call(*state_ptr_->db, name, [&] {
      // The answer leaves the lambda by reference, because checked_call runs the command inside
      // its own check. The lambda must run once only: args is moved into the call, and a second
      // run would send what the move left behind.
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(args)))) << name;
      answered = answers.one();
    });
    return answered;
  }
  // Returns the parsed answer even when the command failed, since EXPECT does not stop the test; a
  // following .at() may then throw on an error record. Parsing has exceptions turned off, so text
  // that is not JSON gives a discarded value instead of a throw.
  json ok(const std::string& name, json args = json::object()) {
    const Answered a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  // The parsed error has two shapes: an object with code and message from a command, or a bare
  // string when the engine rejects the arguments. Use .at("code") on the first only, as it throws
  // on a string.
  json failed(const std::string& name, json args = json::object()) {
    const Answered a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }

  // Declared before engine_, so on destruction the engine goes first and the state is still held.
  std::shared_ptr<const cmd::CommandState> state_ptr_;
  std::unique_ptr<cmd::Engine> engine_;
};

TEST_F(ThroughEngineTest, ProvisionSignInRestoreAndSignOut) {
  EXPECT_EQ(ok("foundation_check_server_health").at("status"), "ok");
  const json receipt =
      ok("foundation_provision_tenant", {{"payload",
                                          {{"provisionCode", standin_.provision_code()},
                                           {"idempotencyKey", "2b1e6f0c-first-setup"},
                                           {"companyName", "Corner Shop"},
                                           {"slug", "corner-shop"},
                                           {"currencyCode", "PKR"},
                                           {"timezone", "Asia/Karachi"},
                                           {"locale", "en"},
                                           {"ownerFullName", "Nadia Owner"},
                                           {"ownerEmail", "nadia@corner.test"},
                                           {"ownerPasswordPlaintext", "corner-pass-1"}}}});
  EXPECT_EQ(receipt.at("slug"), "corner-shop");
  EXPECT_EQ(ok("foundation_resolve_tenant_slug", {{"slug", "corner-shop"}}).at("tenantId"),
            receipt.at("tenantId"));
  // The preferences are read, changed in one field and sent back whole, so the other fields keep
  // the values they had.
  json prefs = ok("foundation_get_runtime_preferences");
  prefs["setupCompleted"] = true;
  EXPECT_TRUE(ok("foundation_save_runtime_preferences", {{"prefs", prefs}}).is_null());

  const json session = ok("auth_login", {{"input",
                                          {{"email", "nadia@corner.test"},
                                           {"password", "corner-pass-1"},
                                           {"deviceId", kDevice},
                                           {"rememberDevice", true}}}});
  // ok() is not enough here, because a refused sign-in also resolves. The assertion must stop the
  // test, as session is const and operator[] with a missing key is undefined on a const json.
  ASSERT_TRUE(session.at("success").get<bool>()) << session.dump();
  EXPECT_EQ(session["user"]["tenantSlug"], "corner-shop");
  EXPECT_EQ(session["user"]["role"], "Owner");

  // The permissions of the session, from the local cache until sync brings the role tables.
  const json perms = ok("auth_refresh_local_permissions");
  EXPECT_TRUE(perms.is_array());
  // Array equality covers the order of the codes as well as their presence.
  EXPECT_EQ(perms, session.at("permissions"));

  const json sessions = ok("foundation_list_sessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0]["isCurrent"].get<bool>());
  EXPECT_EQ(sessions[0]["platform"], "windows");  // as the sign-in named it

  // Next start, offline, six days after the token ran out.
  standin_.stop();
  // The clock lands 6 * 86400 = 518400 seconds past the token's expiry. The grace period is 604800
  // seconds from that expiry, so one day of it is left and the restore must succeed without the
  // server.
  clock_->set(domain::shared::Timestamp::from_unix(session["tokenExpiresAt"].get<std::int64_t>() +
                                                   6 * 86400));
  const json restored = ok("auth_restore_session");
  // The command answers null when there is nothing to restore, so the type is checked before the
  // user is read.
  ASSERT_TRUE(restored.is_object()) << restored.dump();
  EXPECT_EQ(restored["user"]["email"], "nadia@corner.test");
  // Offline, cloud work fails as transient and the session stays.
  EXPECT_EQ(failed("auth_refresh_token").at("code"), "TRANSIENT");
  EXPECT_EQ(failed("foundation_list_sessions").at("code"), "TRANSIENT");

  // Sign-out works offline too and leaves the preferences with setup done.
  EXPECT_TRUE(ok("auth_logout").is_null());
  // The cached row is gone, which is why the restore and the permission refresh below find
  // nothing.
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
  prefs = ok("foundation_get_runtime_preferences");
  // The whole object is compared, so an added field fails too. rememberDevice is false although
  // the sign-in asked for true.
  EXPECT_EQ(prefs, json({{"setupCompleted", true},
                         {"lastProvisionReceipt", nullptr},
                         {"rememberDevice", false}}));
  EXPECT_TRUE(ok("auth_restore_session").is_null());
  EXPECT_TRUE(ok("auth_refresh_local_permissions").empty());
}

TEST_F(ThroughEngineTest, FailuresReachTheFrontEndAsTheirRecords) {
  seed_acme();
  // A refused sign-in resolves with success false.
  const json refused =
      ok("auth_login",
         {{"input", {{"email", "clerk@acme.test"}, {"password", "nope"}, {"deviceId", kDevice}}}});
  // The code sits inside the resolved answer, under error, unlike the rejections below, where it
  // is at the top level.
  EXPECT_EQ(refused["error"]["code"], "INVALID_CREDENTIALS");
  // A malformed argument is rejected by the engine with a plain text.
  const Answered bad = call("auth_login", {{"input", {{"email", "a"}}}});
  EXPECT_FALSE(bad.ok);
  // The rejection is a JSON string, hence the comparison with plain text. password and deviceId
  // are both absent, and the message names password alone.
  EXPECT_EQ(json::parse(bad.json_text),
            "invalid args `input` for command `auth_login`: missing field `password`");
  // All fields have the right shape here, so the arguments pass and the command itself refuses the
  // value, with a coded record instead of a string.
  EXPECT_EQ(failed("auth_login",
                   {{"input", {{"email", "a"}, {"password", "b"}, {"deviceId", "not-a-uuid"}}}}),
            json({{"code", "VALIDATION"}, {"message", "deviceId must be a UUID"}}));
  // No session: not found, with the generic message.
  EXPECT_EQ(failed("auth_logout"),
            json({{"code", "NOT_FOUND"},
                  {"message",
                   "An unexpected error occurred. Please contact support if this "
                   "persists."}}));
  // Without a session the answer is OFFLINE, not a complaint about the id "x".
  EXPECT_EQ(failed("foundation_revoke_session", {{"sessionId", "x"}}).at("code"), "OFFLINE");
  EXPECT_EQ(failed("foundation_resolve_tenant_slug", {{"slug", "A"}}),
            json({{"code", "VALIDATION"}, {"message", "Invalid workspace ID format"}}));
  EXPECT_EQ(
      failed("foundation_save_runtime_preferences", {{"prefs", {{"setupCompleted", nullptr}}}}),
      json("invalid args `prefs` for command `foundation_save_runtime_preferences`: invalid type: "
           "null, "
           "expected a boolean"));

  // A replayed refresh token: the session is revoked.
  ASSERT_TRUE(ok("auth_login", {{"input",
                                 {{"email", "clerk@acme.test"},
                                  {"password", "pass-clerk"},
                                  {"deviceId", kDevice},
                                  {"rememberDevice", true}}}})
                  .at("success")
                  .get<bool>());
  // Copied before the renewal, which replaces the stored refresh token.
  const std::string old_refresh = *stored("refresh_token");
  // With the cached token expired, the next command has to go to the server; inside the lifetime
  // it would answer from the cache and exchange nothing.
  desktop::auth::cache::update_token_expiry(*pool_, kDevice, 0, *clock_);
  ok("auth_refresh_token");
  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  // Puts the already exchanged token back in the store, so the next renewal presents it a second
  // time.
  credentials_->write_credential({row->tenant_id, row->user_id, kDevice, "refresh_token"},
                                 old_refresh);
  // Needed again, because the successful renewal moved the expiry forward.
  desktop::auth::cache::update_token_expiry(*pool_, kDevice, 0, *clock_);
  EXPECT_EQ(failed("auth_refresh_token"),
            json({{"code", "SESSION_REVOKED"},
                  {"message", "This session was signed out. Please sign in again."}}));
  EXPECT_TRUE(ok("foundation_reset_device_setup").is_null());
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
}

// Once sync has brought the role tables, the session's permissions come from
// them: the cached row takes the codes as one compact JSON line.
TEST_F(ThroughEngineTest, LocalPermissionRefreshTakesTheRoleTables) {
  seed_acme();
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  const auto before = desktop::auth::cache::read_profile(*pool_, kDevice);
  namespace db = persistence::db;
  // One role id ties the three kinds of rows together: the role, its link to the user and its
  // permissions.
  const std::string role = domain::shared::Uuid::new_v4().to_string();
  pool_->execute(
      "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Counter', "
      "'counter', 0)",
      {db::Value::text(role), db::Value::text(before->tenant_id)});
  pool_->execute("INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
                 {db::Value::text(domain::shared::Uuid::new_v4().to_string()),
                  db::Value::text(before->tenant_id), db::Value::text(before->user_id),
                  db::Value::text(role)});
  // INSERT ... SELECT adds no row and raises no error when a code is absent from permissions. The
  // count of two codes below would catch that.
  for (const char* code : {"sales_order:read", "customer:read"}) {
    pool_->execute(
        "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT $1, $2, $3, "
        "id FROM permissions "
        "WHERE code = $4",
        {db::Value::text(domain::shared::Uuid::new_v4().to_string()),
         db::Value::text(before->tenant_id), db::Value::text(role), db::Value::text(code)});
  }

  const json codes = ok("auth_refresh_local_permissions");
  ASSERT_EQ(codes.size(), 2u) << codes.dump();
  // Compared as a set because the order is not part of the check. The size check above is still
  // needed, as a set would hide a repeated code.
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()),
            (std::set<std::string>{"sales_order:read", "customer:read"}));
  const auto after = desktop::auth::cache::read_profile(*pool_, kDevice);
  // The cached text must equal dump(), which writes no spaces by default, so order and formatting
  // both count.
  EXPECT_EQ(after->permissions_json, codes.dump());  // no spaces
  EXPECT_EQ(after->permissions_json.find(' '), std::string::npos);
  EXPECT_NE(after->updated_at, before->updated_at);
  EXPECT_EQ(after->access_token_expires_at, before->access_token_expires_at);
  // The new role shows in the permissions only: the cached roles stay as the sign-in left them,
  // though the user now holds 'Counter'.
  EXPECT_EQ(after->roles_json, before->roles_json);

  // A database that refuses the write: the sanitised database message, not the engine's text.
  pool_->run_script(
      "CREATE TRIGGER no_profile_updates BEFORE UPDATE ON user_profile_cache BEGIN SELECT "
      "RAISE(ABORT, 'read only'); "
      "END");
  // The trigger aborts each update of the cached profile with the text 'read only'. Comparing the
  // whole record proves that this text does not get through.
  EXPECT_EQ(
      failed("auth_refresh_local_permissions"),
      json({{"code", "INTERNAL"},
            {"message",
             "An unexpected database error occurred. Please try again or contact support."}}));
  // The aborted update leaves the earlier two codes in place.
  EXPECT_EQ(desktop::auth::cache::read_profile(*pool_, kDevice)->permissions_json,
            after->permissions_json);
}

}  // namespace
}  // namespace ferrovane::testing
