// The cloud administration commands through the command engine against the
// real stand-in, on a SQLCipher database: success, stale versions, refusals,
// system-role protection and network failures, with the exact codes and
// texts, and the post-administration sync after success only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "cloud_fixture.hpp"
#include "desktop/auth/admin_api.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "support/capture_check.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace cmd = desktop::commands;

constexpr std::string_view kRejected = "The server rejected this request.";

// Counts the post-administration cycles run and asked for; the sync engine
// proper comes later.
class CountingSync final : public cmd::SyncCycle {
 public:
  void run_sync_cycle() override { ++runs; }
  void request_sync_cycle() override { ++requested; }
  int asked() const { return runs + requested; }
  std::atomic<int> runs{0};
  std::atomic<int> requested{0};
};

class AdminCommandsTest : public CloudClientTest {
 public:
  using CloudClientTest::cloud_;
  using CloudClientTest::ids_;
  using CloudClientTest::kDevice;
  using CloudClientTest::pool_;
  using CloudClientTest::request_count;

  AdminCommandsTest() {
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
  ~AdminCommandsTest() override { engine_->join(); }

  // Every call is checked for complete change capture (support/capture_check.hpp).
  Answered call(const std::string& name, json args = json::object()) {
    Answered answered;
    ::ferrovane::testing::checked_call(*state_ptr_->db, name, [&] {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(args)))) << name;
      answered = answers.one();
    });
    return answered;
  }
  json ok(const std::string& name, json args = json::object()) {
    const Answered a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  json failed(const std::string& name, json args = json::object()) {
    const Answered a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  static json error(std::string_view code, std::string_view message) {
    return json{{"code", code}, {"message", message}};
  }
  json cloud_state() { return get("/__standin/state").body; }
  json cloud_role(const std::string& name) {
    const json state = cloud_state();
    for (const auto& t : state["tenants"]) {
      for (const auto& r : t["roles"]) {
        if (r["name"] == name) return r;
      }
    }
    return nullptr;
  }
  json cloud_user(const std::string& email) {
    const json state = cloud_state();
    for (const auto& t : state["tenants"]) {
      for (const auto& u : t["users"]) {
        if (u["email"] == email) return u;
      }
    }
    return nullptr;
  }
  void fault(json rule) { EXPECT_EQ(post("/__standin/faults", rule).status, 200); }

  // One page's save of its own settings keys against the version it read, as
  // saveTenantSettings makes it: refused for a stale version, it reads the row
  // again and sends its keys once more. The engine is called directly, so
  // that saves can run at once (the capture check of call() watches one call
  // at a time). The saved row, or null.
  json save_settings(const json& own, std::int64_t version) {
    for (int round = 0; round < 4; ++round) {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(
          "foundation_update_tenant_settings", json{{"settings", own}, {"version", version}})));
      const Answered a = answers.one();
      if (a.ok) return json::parse(a.json_text);
      const json refusal = json::parse(a.json_text, nullptr, false);
      EXPECT_EQ(refusal["code"], "VERSION_CONFLICT") << a.json_text;
      if (refusal["code"] != "VERSION_CONFLICT") break;
      Answers reread;
      EXPECT_TRUE(engine_->invoke_dispatcher(reread.call("foundation_get_tenant_settings")));
      version = json::parse(reread.one().json_text)["version"];
    }
    return json();
  }

  std::shared_ptr<desktop::auth::client::CloudClient> make_unreachable() {
    desktop::config::DesktopConfig config;
    config.api_base_url = "http://127.0.0.1:1";  // nothing listens there
    return std::make_shared<desktop::auth::client::CloudClient>(
        desktop::auth::client::CloudClientParts{
            config, std::make_shared<desktop::auth::client::CurlHttpClient>(), pool_, credentials_,
            clock_});
  }

  // Swaps the post-administration sync cycle.
  void use_sync(std::shared_ptr<cmd::SyncCycle> sync) {
    auto state = std::make_shared<cmd::CommandState>(*state_ptr_);
    state->sync = std::move(sync);
    state_ptr_ = state;
  }

  // The same command on this device with the cloud out of reach: a client
  // whose API base URL has no listener, over the same sign-in.
  json failed_offline(const std::string& name, json args) {
    auto state = std::make_shared<cmd::CommandState>(*state_ptr_);
    state->cloud_client = unreachable_;
    state->cloud = std::make_shared<cmd::CloudTokenSource>(unreachable_);
    const auto previous = state_ptr_;
    state_ptr_ = state;
    json out = failed(name, std::move(args));
    state_ptr_ = previous;
    return out;
  }

  std::shared_ptr<CountingSync> sync_ = std::make_shared<CountingSync>();
  std::shared_ptr<desktop::auth::client::CloudClient> unreachable_ = make_unreachable();
  std::shared_ptr<const cmd::CommandState> state_ptr_;
  std::unique_ptr<cmd::Engine> engine_;
};

TEST_F(AdminCommandsTest, RolesLifecycleWithVersionsAndProtection) {
  sign_in("owner@acme.test", "pass-owner");
  const json created =
      ok("foundation_create_role", {{"request",
                                     {{"tenantId", "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0ff"},
                                      {"name", "Auditor"},
                                      {"isDefault", false}}}});
  EXPECT_EQ(created["tenantId"], tenant_id());  // the session's tenant is sent, whatever was given
  EXPECT_EQ(created["slug"], "auditor");
  EXPECT_EQ(created["description"], nullptr);
  EXPECT_EQ(sync_->runs, 1);
  const std::string id = created["id"];
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const json updated =
      ok("foundation_update_role", {{"id", "{" + upper + "}"},
                                    {"patch", {{"description", "Reads the books"}}},
                                    {"version", created["version"]}});
  EXPECT_EQ(updated["description"], "Reads the books");
  EXPECT_EQ(updated["name"], "Auditor");
  EXPECT_GT(updated["version"].get<std::int64_t>(), created["version"].get<std::int64_t>());

  // The version the caller saw is stale now.
  EXPECT_EQ(
      failed("foundation_update_role",
             {{"id", id}, {"patch", json::object()}, {"version", created["version"]}}),
      error("VERSION_CONFLICT", "This record was changed by someone else. Refresh and try again."));
  EXPECT_EQ(sync_->runs, 2);  // no cycle after a failure

  // Grants: codes travel as one path segment.
  EXPECT_TRUE(ok("foundation_grant_permission", {{"roleId", id}, {"permissionCode", "audit:read"}})
                  .is_null());
  EXPECT_EQ(cloud_role("Auditor")["permissions"].size(), 1u);
  EXPECT_EQ(
      failed("foundation_grant_permission", {{"roleId", id}, {"permissionCode", "no such/code"}}),
      error("VALIDATION_ERROR", "Unknown permission code"));
  EXPECT_TRUE(ok("foundation_revoke_permission", {{"roleId", id}, {"permissionCode", "audit:read"}})
                  .is_null());
  EXPECT_TRUE(cloud_role("Auditor")["permissions"].empty());

  // Assignment to the clerk, then revocation.
  const std::string clerk = ids_["users"][1]["id"];
  EXPECT_TRUE(
      ok("foundation_assign_role", {{"roleId", id}, {"userId", "urn:uuid:" + clerk}}).is_null());
  EXPECT_EQ(cloud_user("clerk@acme.test")["roles"], json::array({"Clerk", "Auditor"}));
  EXPECT_TRUE(ok("foundation_revoke_role", {{"roleId", id}, {"targetUserId", clerk}}).is_null());
  EXPECT_EQ(cloud_user("clerk@acme.test")["roles"], json::array({"Clerk"}));

  // System roles cannot be changed.
  const std::string owner_role = cloud_role("Owner")["id"];
  EXPECT_EQ(failed("foundation_delete_role", {{"id", owner_role}}),
            error("SYSTEM_ROLE_PROTECTED", "System roles cannot be changed"));
  EXPECT_EQ(failed("foundation_grant_permission",
                   {{"roleId", owner_role}, {"permissionCode", "audit:read"}}),
            error("SYSTEM_ROLE_PROTECTED", "System roles cannot be changed"));

  EXPECT_TRUE(ok("foundation_delete_role", {{"id", id}}).is_null());
  EXPECT_EQ(cloud_role("Auditor"), nullptr);
  EXPECT_EQ(failed("foundation_delete_role", {{"id", id}}),
            error("ROLE_NOT_FOUND", "Role not found"));
}

TEST_F(AdminCommandsTest, UsersLifecycle) {
  sign_in("owner@acme.test", "pass-owner");
  const std::string clerk_role = cloud_role("Clerk")["id"];
  const json created = ok("foundation_create_user", {{"request",
                                                      {{"email", "new@acme.test"},
                                                       {"passwordPlaintext", "new-pass-1"},
                                                       {"fullName", "Nina New"},
                                                       {"phone", "0300-1234567"},
                                                       {"roleIds", {clerk_role}}}}});
  EXPECT_EQ(created["roles"], json::array({"Clerk"}));
  EXPECT_EQ(created["phone"], "0300-1234567");
  EXPECT_EQ(created["tenantId"], tenant_id());
  EXPECT_EQ(created["allLocations"], false);
  const std::string id = created["id"];

  EXPECT_EQ(failed("foundation_create_user", {{"request",
                                               {{"email", "new@acme.test"},
                                                {"passwordPlaintext", "new-pass-1"},
                                                {"fullName", "Again"},
                                                {"roleIds", json::array()}}}}),
            error("EMAIL_TAKEN", "A user with this email already exists"));

  // Every status the users page offers is taken, and so are the contact fields.
  json updated = created;
  for (const char* status : {"suspended", "active", "inactive"}) {
    updated = ok("foundation_update_user", {{"id", id},
                                            {"patch", {{"status", status}, {"phone", "042-111"}}},
                                            {"version", updated["version"]}});
    EXPECT_EQ(updated["status"], status);
  }
  EXPECT_EQ(updated["phone"], "042-111");
  EXPECT_EQ(updated["fullName"], "Nina New");
  EXPECT_EQ(failed("foundation_update_user",
                   {{"id", id}, {"patch", {{"status", "banned"}}}, {"version", updated["version"]}})
                .at("code"),
            "VALIDATION_ERROR");
  EXPECT_EQ(failed("foundation_update_user",
                   {{"id", id}, {"patch", json::object()}, {"version", created["version"]}})
                .at("code"),
            "VERSION_CONFLICT");

  EXPECT_TRUE(
      ok("foundation_change_password", {{"id", id}, {"newPassword", "another-pass"}}).is_null());
  EXPECT_EQ(failed("foundation_change_password", {{"id", id}, {"newPassword", "short"}}),
            error("VALIDATION_ERROR", "Password must be at least 8 characters"));
  EXPECT_TRUE(ok("foundation_delete_user", {{"id", id}}).is_null());
  EXPECT_EQ(cloud_user("new@acme.test"), nullptr);
  EXPECT_EQ(failed("foundation_delete_user", {{"id", id}}),
            error("USER_NOT_FOUND", "User not found"));
}

TEST_F(AdminCommandsTest, TheCloudRefusesWhatTheCallerMayNotDo) {
  sign_in();  // the clerk: sessions and products only
  const std::string role = cloud_role("Clerk")["id"];
  const json forbidden = error("FORBIDDEN", "You don't have permission to perform this action");
  EXPECT_EQ(failed("foundation_create_role", {{"request", {{"name", "X"}, {"isDefault", false}}}}),
            forbidden);
  EXPECT_EQ(failed("foundation_delete_role", {{"id", role}}), forbidden);
  EXPECT_EQ(failed("foundation_assign_role", {{"roleId", role}, {"userId", role}}), forbidden);
  EXPECT_EQ(failed("foundation_delete_user", {{"id", role}}), forbidden);
  EXPECT_EQ(
      failed("foundation_update_tenant_settings", {{"settings", json::object()}, {"version", 1}}),
      forbidden);
  // The settings update asks for a cycle after every outcome; the others run one only after
  // success.
  EXPECT_EQ(sync_->asked(), 1);
}

TEST_F(AdminCommandsTest, GuardAndIdsComeBeforeTheRequest) {
  // Signed out: the guard answers before the ids are looked at.
  const json offline =
      error("OFFLINE", "This action requires an active internet connection and valid session.");
  EXPECT_EQ(failed("foundation_delete_role", {{"id", "abc"}}), offline);
  EXPECT_EQ(failed("foundation_assign_role", {{"roleId", "abc"}, {"userId", "abc"}}), offline);
  // Offline, even the settings update (which syncs after every answer of the cloud) runs no cycle.
  EXPECT_EQ(
      failed("foundation_update_tenant_settings", {{"settings", json::array()}, {"version", 1}}),
      offline);
  EXPECT_EQ(sync_->asked(), 0);

  sign_in("owner@acme.test", "pass-owner");
  get("/__standin/requests");
  EXPECT_EQ(failed("foundation_assign_role", {{"roleId", " abc"}, {"userId", "def"}}),
            error("INVALID_ID", "Invalid identifier:  abc"));
  EXPECT_EQ(failed("foundation_revoke_role",
                   {{"roleId", cloud_role("Clerk")["id"]}, {"targetUserId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));
  EXPECT_EQ(failed("foundation_change_password", {{"id", "nope"}, {"newPassword", "x"}}),
            error("INVALID_ID", "Invalid identifier: nope"));
  EXPECT_EQ(request_count("POST /v1/foundation/roles"), 0);
  EXPECT_EQ(sync_->runs, 0);

  // Missing or malformed arguments never reach the command.
  for (auto [name, args] : std::initializer_list<std::pair<const char*, json>>{
           {"foundation_update_role", {{"id", "x"}, {"patch", json::object()}, {"version", 1.5}}},
           {"foundation_update_tenant_settings", {{"version", 1}}},
           {"foundation_create_user",
            {{"request", {{"email", "a@b"}, {"fullName", "A"}, {"roleIds", {"x"}}}}}}}) {
    EXPECT_TRUE(json::parse(call(name, args).json_text).is_string()) << name;
  }
}

TEST_F(AdminCommandsTest, NetworkFailuresAndOddAnswers) {
  sign_in("owner@acme.test", "pass-owner");
  const std::string role = cloud_role("Clerk")["id"];

  fault({{"method", "DELETE"},
         {"path", "/v1/foundation/roles/" + role},
         {"count", 1},
         {"drop", true}});
  const json dropped = failed("foundation_delete_role", {{"id", role}});
  EXPECT_EQ(dropped["code"], "NETWORK_ERROR");
  EXPECT_EQ(dropped["message"].get<std::string>().rfind("Failed to reach the server: ", 0), 0u)
      << dropped;

  fault({{"method", "POST"},
         {"path", "/v1/foundation/roles"},
         {"count", 1},
         {"status", 409},
         {"rawBody", ""}});
  EXPECT_EQ(failed("foundation_create_role", {{"request", {{"name", "Y"}, {"isDefault", false}}}}),
            error("CONFLICT", kRejected));
  fault({{"method", "POST"},
         {"path", "/v1/foundation/roles"},
         {"count", 1},
         {"status", 200},
         {"body", {{"id", role}}}});
  EXPECT_EQ(failed("foundation_create_role", {{"request", {{"name", "Z"}, {"isDefault", false}}}}),
            error("INVALID_RESPONSE", "Server returned an invalid response."));
  fault({{"method", "DELETE"},
         {"path", "/v1/foundation/users/" + role},
         {"count", 1},
         {"status", 500},
         {"rawBody", "oops"}});
  EXPECT_EQ(failed("foundation_delete_user", {{"id", role}}), error("SERVER_ERROR", kRejected));
  EXPECT_EQ(sync_->runs, 0);

  // A 2xx with any body is success for the commands that return nothing.
  fault({{"method", "POST"},
         {"path", "/v1/foundation/users/" + role + "/password"},
         {"count", 1},
         {"status", 200},
         {"rawBody", "not json"}});
  EXPECT_TRUE(
      ok("foundation_change_password", {{"id", role}, {"newPassword", "whatever"}}).is_null());
  EXPECT_EQ(sync_->runs, 1);
}

TEST_F(AdminCommandsTest, TenantSettingsUpdateAndConflictRefresh) {
  sign_in("owner@acme.test", "pass-owner");
  const std::int64_t version = cloud_state()["tenants"][0]["version"];

  const json updated = ok("foundation_update_tenant_settings",
                          {{"settings", {{"offline_grace_days", 3}}}, {"version", version}});
  EXPECT_EQ(updated["settings"], (json{{"offline_grace_days", 3}}));
  EXPECT_EQ(updated["locationOptions"], json::array());
  EXPECT_GT(updated["version"].get<std::int64_t>(), version);
  EXPECT_EQ(sync_->requested, 1);
  // The local row takes the cloud's answer at once: the next read edits against the new version.
  const json read_back = ok("foundation_get_tenant_settings", json::object());
  EXPECT_EQ(read_back["version"], updated["version"]);
  EXPECT_EQ(read_back["settings"], (json{{"offline_grace_days", 3}}));

  // A stale version: the cloud's row is stored locally, then the conflict is answered.
  EXPECT_EQ(
      failed("foundation_update_tenant_settings",
             {{"settings", {{"offline_grace_days", 9}}}, {"version", version}}),
      error("VERSION_CONFLICT", "This record was changed by someone else. Refresh and try again."));
  EXPECT_EQ(sync_->requested, 2);
  const auto row = pool_->fetch_one("SELECT settings, version FROM tenants WHERE id = $1",
                                    {persistence::db::Value::text(tenant_id())});
  EXPECT_EQ(json::parse(row.json("settings")), (json{{"offline_grace_days", 3}}));
  EXPECT_EQ(row.i64("version"), updated["version"].get<std::int64_t>());

  // Settings that are no object are refused before anything is sent.
  EXPECT_EQ(
      failed("foundation_update_tenant_settings", {{"settings", json::array({1})}, {"version", 1}}),
      error("VALIDATION", "settings must be an object, not a list"));
  EXPECT_EQ(sync_->requested, 2);
}

// Two pages of one workspace save their own settings at once, each against
// the version it read: the top bar the default branch, the documents page
// the branding. Each sends only its own key, as the pages do; the one the
// cloud takes second meets a stale version, reads the row again and sends its
// key once more. Both keys are then stored, beside a key neither named.
TEST_F(AdminCommandsTest, TwoSettingsWritersAtOnceBothKeepTheirKeys) {
  sign_in("owner@acme.test", "pass-owner");
  const std::int64_t seeded = cloud_state()["tenants"][0]["version"];
  const json kept = ok("foundation_update_tenant_settings",
                       {{"settings", {{"soPrefix", "SO"}}}, {"version", seeded}});
  const std::int64_t read = kept["version"];

  const json branch = {{"defaultLocationId", "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001"}};
  const json branding = {{"documentBranding", {{"footerNote", "Exchange within 7 days"}}}};
  std::latch together(2);
  json saved[2];
  std::thread writers[] = {std::thread([&] {
                             together.arrive_and_wait();
                             saved[0] = save_settings(branch, read);
                           }),
                           std::thread([&] {
                             together.arrive_and_wait();
                             saved[1] = save_settings(branding, read);
                           })};
  for (auto& w : writers) w.join();

  const json expected = {{"soPrefix", "SO"},
                         {"defaultLocationId", branch["defaultLocationId"]},
                         {"documentBranding", branding["documentBranding"]}};
  EXPECT_EQ(cloud_state()["tenants"][0]["settings"], expected);
  // The save the cloud took last answers the row with both.
  const json& last = saved[0]["version"] > saved[1]["version"] ? saved[0] : saved[1];
  EXPECT_EQ(last["settings"], expected);
  EXPECT_EQ(ok("foundation_get_tenant_settings")["version"], last["version"]);
}

// The cloud takes one save and its answer reaches the device late; a second
// save, begun meanwhile against the same version, is taken after it. The row
// kept on the device is the cloud's last, not the late answer written over it.
TEST_F(AdminCommandsTest, ALateAnswerIsNotStoredOverTheSaveTheCloudTookAfterIt) {
  sign_in("owner@acme.test", "pass-owner");
  const std::int64_t read = cloud_state()["tenants"][0]["version"];
  fault({{"method", "PATCH"},
         {"path", "/v1/foundation/tenant/settings"},
         {"delayAfterApplyMs", 600}});
  const json branch = {{"defaultLocationId", "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001"}};
  const json branding = {{"documentBranding", {{"footerNote", "Exchange within 7 days"}}}};
  json first;
  std::thread late([&] { first = save_settings(branch, read); });
  // The second save begins once the cloud holds the first.
  for (int i = 0; i < 1000 && cloud_state()["tenants"][0]["version"] == read; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const json second = save_settings(branding, read);
  late.join();

  const json cloud = cloud_state()["tenants"][0];
  EXPECT_EQ(cloud["settings"]["defaultLocationId"], branch["defaultLocationId"]);
  EXPECT_EQ(cloud["settings"]["documentBranding"], branding["documentBranding"]);
  EXPECT_LT(first["version"], second["version"]);
  EXPECT_EQ(second["version"], cloud["version"]);
  const json kept = ok("foundation_get_tenant_settings");
  EXPECT_EQ(kept["version"], cloud["version"]);
  EXPECT_EQ(kept["settings"], cloud["settings"]);
}

// A zone saved in the settings is the workspace's zone: the tenant record
// and the local row carry it, and business days are counted in it.
TEST_F(AdminCommandsTest, TheSettingsTimeZoneIsTheWorkspacesZone) {
  sign_in("owner@acme.test", "pass-owner");
  const std::int64_t version = cloud_state()["tenants"][0]["version"];
  const json saved = ok("foundation_update_tenant_settings",
                        {{"settings", {{"timezone", "America/New_York"}}}, {"version", version}});
  EXPECT_EQ(saved["timezone"], "America/New_York");
  EXPECT_EQ(cloud_state()["tenants"][0]["timezone"], "America/New_York");
  const auto row = pool_->fetch_one("SELECT timezone FROM tenants WHERE id = $1",
                                    {persistence::db::Value::text(tenant_id())});
  EXPECT_EQ(row.text("timezone"), "America/New_York");
  // A patch that names no zone leaves it.
  ok("foundation_update_tenant_settings",
     {{"settings", {{"note", 1}}}, {"version", saved["version"]}});
  EXPECT_EQ(cloud_state()["tenants"][0]["timezone"], "America/New_York");
}

// One administration command in the tables below: its arguments (built from
// the cloud's current state, so that a row may use what an earlier row made),
// the request it sends, and whether the cloud checks a version on it.
struct AdminCase {
  const char* command;
  const char* method;
  std::function<std::string(AdminCommandsTest&)> path;
  std::function<json(AdminCommandsTest&)> args;
  std::function<json(AdminCommandsTest&)> stale_args;  // empty: the cloud checks no version
};

// Runs every row of a family as the owner: refused with 409 and with 403,
// unreachable, then accepted. A failure runs no sync cycle (the settings
// update: one after every outcome); a success runs exactly one.
void run_family(AdminCommandsTest& t, const std::vector<AdminCase>& family,
                bool syncs_after_failure) {
  const std::string kStale = "This record was changed by someone else. Refresh and try again.";
  const json unreachable = AdminCommandsTest::error(
      "NETWORK_ERROR", "Failed to reach the server: Couldn't connect to server");
  for (const auto& row : family) {
    SCOPED_TRACE(row.command);
    const int failure_cycles = syncs_after_failure ? 1 : 0;
    int runs = t.sync_->asked();

    // 409: the cloud's own record for a stale version, else the status alone.
    if (row.stale_args) {
      EXPECT_EQ(t.failed(row.command, row.stale_args(t)),
                AdminCommandsTest::error("VERSION_CONFLICT", kStale));
    } else {
      t.fault({{"method", row.method},
               {"path", row.path(t)},
               {"count", 1},
               {"status", 409},
               {"rawBody", ""}});
      EXPECT_EQ(t.failed(row.command, row.args(t)),
                AdminCommandsTest::error("CONFLICT", kRejected));
    }
    EXPECT_EQ(t.sync_->asked(), runs += failure_cycles);

    // 403 without an error record: the status decides.
    t.fault({{"method", row.method},
             {"path", row.path(t)},
             {"count", 1},
             {"status", 403},
             {"rawBody", "denied"}});
    EXPECT_EQ(t.failed(row.command, row.args(t)), AdminCommandsTest::error("FORBIDDEN", kRejected));
    EXPECT_EQ(t.sync_->asked(), runs += failure_cycles);

    // No network while the access token is still fresh: the guard passes
    // without a request, the command's own request cannot be sent.
    EXPECT_EQ(t.failed_offline(row.command, row.args(t)), unreachable);
    EXPECT_EQ(t.sync_->asked(), runs += failure_cycles);

    const std::string request = std::string(row.method) + " " + row.path(t);
    const int before = t.request_count(request);
    const Answered a = t.call(row.command, row.args(t));
    EXPECT_TRUE(a.ok) << a.json_text;
    EXPECT_EQ(t.request_count(request) - before, 1) << "exactly one request";
    EXPECT_EQ(t.sync_->asked(), runs + 1);
  }
}

json role_args(AdminCommandsTest& t, json more = json::object()) {
  more["roleId"] = t.cloud_role("Temp")["id"];
  return more;
}

std::vector<AdminCase> role_family() {
  auto role_path = [](AdminCommandsTest& t) {
    return "/v1/foundation/roles/" + t.cloud_role("Temp")["id"].get<std::string>();
  };
  auto clerk = [](AdminCommandsTest& t) { return t.ids_["users"][1]["id"].get<std::string>(); };
  return {
      {"foundation_create_role",
       "POST",
       [](AdminCommandsTest&) { return std::string("/v1/foundation/roles"); },
       [](AdminCommandsTest&) {
         return json{{"request", {{"name", "Temp"}, {"isDefault", false}}}};
       },
       {}},
      {"foundation_update_role", "PATCH", role_path,
       [](AdminCommandsTest& t) {
         const json role = t.cloud_role("Temp");
         return json{{"id", role["id"]},
                     {"patch", {{"description", "temporary"}}},
                     {"version", role["version"]}};
       },
       [](AdminCommandsTest& t) {
         const json role = t.cloud_role("Temp");
         return json{{"id", role["id"]},
                     {"patch", json::object()},
                     {"version", role["version"].get<int>() - 1}};
       }},
      {"foundation_grant_permission",
       "POST",
       [=](AdminCommandsTest& t) { return role_path(t) + "/permissions"; },
       [](AdminCommandsTest& t) {
         return role_args(t, {{"permissionCode", "audit:read"}});
       },
       {}},
      {"foundation_revoke_permission",
       "DELETE",
       [=](AdminCommandsTest& t) { return role_path(t) + "/permissions/audit:read"; },
       [](AdminCommandsTest& t) {
         return role_args(t, {{"permissionCode", "audit:read"}});
       },
       {}},
      {"foundation_assign_role",
       "POST",
       [=](AdminCommandsTest& t) { return role_path(t) + "/assign"; },
       [=](AdminCommandsTest& t) {
         return role_args(t, {{"userId", clerk(t)}});
       },
       {}},
      {"foundation_revoke_role",
       "POST",
       [=](AdminCommandsTest& t) { return role_path(t) + "/revoke/" + clerk(t); },
       [=](AdminCommandsTest& t) {
         return role_args(t, {{"targetUserId", clerk(t)}});
       },
       {}},
      {"foundation_delete_role",
       "DELETE",
       role_path,
       [](AdminCommandsTest& t) {
         return json{{"id", t.cloud_role("Temp")["id"]}};
       },
       {}},
  };
}

std::vector<AdminCase> user_family() {
  auto user = [](AdminCommandsTest& t) { return t.cloud_user("temp@acme.test"); };
  auto user_path = [=](AdminCommandsTest& t) {
    return "/v1/foundation/users/" + user(t)["id"].get<std::string>();
  };
  return {
      {"foundation_create_user",
       "POST",
       [](AdminCommandsTest&) { return std::string("/v1/foundation/users"); },
       [](AdminCommandsTest& t) {
         return json{{"request",
                      {{"email", "temp@acme.test"},
                       {"passwordPlaintext", "temp-pass-1"},
                       {"fullName", "Tina Temp"},
                       {"roleIds", {t.cloud_role("Clerk")["id"]}}}}};
       },
       {}},
      {"foundation_update_user", "PATCH", user_path,
       [=](AdminCommandsTest& t) {
         return json{{"id", user(t)["id"]},
                     {"patch", {{"fullName", "Tina T."}}},
                     {"version", user(t)["version"]}};
       },
       [=](AdminCommandsTest& t) {
         return json{{"id", user(t)["id"]},
                     {"patch", json::object()},
                     {"version", user(t)["version"].get<int>() - 1}};
       }},
      {"foundation_change_password",
       "POST",
       [=](AdminCommandsTest& t) { return user_path(t) + "/password"; },
       [=](AdminCommandsTest& t) {
         return json{{"id", user(t)["id"]}, {"newPassword", "another-pass"}};
       },
       {}},
      {"foundation_delete_user",
       "DELETE",
       user_path,
       [=](AdminCommandsTest& t) {
         return json{{"id", user(t)["id"]}};
       },
       {}},
  };
}

TEST_F(AdminCommandsTest, RoleCommandsAcceptedRefusedAndUnreachable) {
  sign_in("owner@acme.test", "pass-owner");
  run_family(*this, role_family(), false);
  EXPECT_EQ(cloud_role("Temp"), nullptr);  // the last row deleted it
}

TEST_F(AdminCommandsTest, UserCommandsAcceptedRefusedAndUnreachable) {
  sign_in("owner@acme.test", "pass-owner");
  run_family(*this, user_family(), false);
  EXPECT_EQ(cloud_user("temp@acme.test"), nullptr);
}

TEST_F(AdminCommandsTest, TenantSettingsAcceptedRefusedAndUnreachable) {
  sign_in("owner@acme.test", "pass-owner");
  auto version = [](AdminCommandsTest& t) {
    return t.cloud_state()["tenants"][0]["version"].get<int>();
  };
  run_family(*this,
             {{"foundation_update_tenant_settings", "PATCH",
               [](AdminCommandsTest&) { return std::string("/v1/foundation/tenant/settings"); },
               [=](AdminCommandsTest& t) {
                 return json{{"settings", {{"note", "x"}}}, {"version", version(t)}};
               },
               [=](AdminCommandsTest& t) {
                 return json{{"settings", {{"note", "x"}}}, {"version", version(t) - 1}};
               }}},
             true);
}

TEST_F(AdminCommandsTest, EveryCommandIsRefusedForTheClerk) {
  seed({{"tenant", {{"slug", "acme"}}},
        {"roles", {{{"name", "Temp"}, {"permissions", json::array()}}}},
        {"users",
         {{{"email", "temp@acme.test"}, {"password", "temp-pass-1"}, {"roles", {"Clerk"}}}}}});
  sign_in();  // the clerk: sessions and products only
  const json forbidden = error("FORBIDDEN", "You don't have permission to perform this action");
  auto rows = role_family();
  for (auto& row : user_family()) rows.push_back(row);
  for (const auto& row : rows) {
    EXPECT_EQ(failed(row.command, row.args(*this)), forbidden) << row.command;
  }
  EXPECT_EQ(sync_->runs, 0);
  EXPECT_NE(cloud_role("Temp"), nullptr);
  EXPECT_NE(cloud_user("temp@acme.test"), nullptr);
}

// The top bar's branch choice and the settings page save the default location
// in the tenant's settings; the locations' own marks follow it, so the
// locations page and the settings page name the same branch, and the marks are
// queued for upload. Settings that do not name it leave the marks alone.
TEST_F(AdminCommandsTest, TheDefaultLocationInTheSettingsIsTheOneMarkedOnTheLocations) {
  sign_in("owner@acme.test", "pass-owner");
  const std::string head = "0190a000-0000-7000-8000-00000000a001";
  const std::string shop = "0190a000-0000-7000-8000-00000000a002";
  for (const auto& [id, code, is_default] :
       {std::tuple{head, "HQ", 1}, std::tuple{shop, "SHOP", 0}}) {
    pool_->execute(
        "INSERT INTO locations (id, tenant_id, name, code, is_default) VALUES ($1, $2, $3, $3, $4)",
        {persistence::db::Value::text(id), persistence::db::Value::text(tenant_id()),
         persistence::db::Value::text(code), persistence::db::Value::i64(is_default)});
  }
  const auto marks = [&] {
    std::map<std::string, std::int64_t> out;
    for (const auto& r : pool_->fetch_all("SELECT code, is_default FROM locations", {}))
      out[r.text("code")] = r.i64("is_default");
    return out;
  };
  const auto queued = [&](const std::string& id) {
    return pool_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'locations' AND "
            "record_id = $1",
            {persistence::db::Value::text(id)})
        .i64("n");
  };
  const auto save = [&](json settings) {
    const std::int64_t version = cloud_state()["tenants"][0]["version"];
    return ok("foundation_update_tenant_settings",
              {{"settings", std::move(settings)}, {"version", version}});
  };

  save({{"defaultLocationId", shop}});
  EXPECT_EQ(marks(), (std::map<std::string, std::int64_t>{{"HQ", 0}, {"SHOP", 1}}));
  EXPECT_EQ(queued(head), 1);
  EXPECT_EQ(queued(shop), 1);

  // Saving other settings, or the same default again, writes no location.
  save({{"defaultLocationId", shop}, {"offline_grace_days", 3}});
  save({{"offline_grace_days", 4}});
  EXPECT_EQ(marks(), (std::map<std::string, std::int64_t>{{"HQ", 0}, {"SHOP", 1}}));
  EXPECT_EQ(queued(head) + queued(shop), 2);

  // No default: none is marked.
  save({{"defaultLocationId", nullptr}});
  EXPECT_EQ(marks(), (std::map<std::string, std::int64_t>{{"HQ", 0}, {"SHOP", 0}}));
}

TEST_F(AdminCommandsTest, AConflictWithoutARecordRefreshesTheTenantRowToo) {
  sign_in("owner@acme.test", "pass-owner");
  namespace pdb = persistence::db;
  const auto local = [&] {
    return pool_->fetch_one("SELECT settings, version FROM tenants WHERE id = $1",
                            {pdb::Value::text(tenant_id())});
  };
  pool_->execute("UPDATE tenants SET settings = '{}', version = 0 WHERE id = $1",
                 {pdb::Value::text(tenant_id())});
  const std::int64_t cloud_version = cloud_state()["tenants"][0]["version"];

  // The reload fails: a warning, the local row as it was, the conflict answered.
  fault({{"method", "PATCH"},
         {"path", "/v1/foundation/tenant/settings"},
         {"count", 1},
         {"status", 409},
         {"rawBody", ""}});
  fault({{"method", "GET"},
         {"path", "/v1/foundation/tenant/settings"},
         {"count", 1},
         {"status", 500},
         {"rawBody", ""}});
  {
    CapturedEvents events;
    EXPECT_EQ(failed("foundation_update_tenant_settings", {{"settings", nullptr}, {"version", 1}}),
              error("CONFLICT", kRejected));
    bool warned = false;
    for (const auto& e : events.at(desktop::logging::Level::warn)) {
      if (e.message == "could not reload tenant row after conflict") {
        warned = true;
        EXPECT_EQ(e.field("error"), "[SERVER_ERROR]: The server rejected this request.");
      }
    }
    EXPECT_TRUE(warned);
  }
  EXPECT_EQ(local().i64("version"), 0);

  // The reload succeeds: the cloud's row is stored before the answer.
  fault({{"method", "PATCH"},
         {"path", "/v1/foundation/tenant/settings"},
         {"count", 1},
         {"status", 409},
         {"rawBody", ""}});
  EXPECT_EQ(failed("foundation_update_tenant_settings", {{"settings", nullptr}, {"version", 1}}),
            error("CONFLICT", kRejected));
  EXPECT_EQ(local().i64("version"), cloud_version);
  EXPECT_EQ(sync_->requested, 2);
}

// A sync cycle that waits until the test lets it end.
class HeldSync final : public cmd::SyncCycle {
 public:
  void request_sync_cycle() override { ++requested; }
  std::atomic<int> requested{0};
  bool started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  void run_sync_cycle() override {
    std::unique_lock lock(mutex_);
    started_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool wait_started() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return started_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

// The pull of the pulled-only role table as the sync cycle will do it: the
// cloud's live roles of the tenant into the local roles table.
class RoleMirrorSync final : public cmd::SyncCycle {
 public:
  RoleMirrorSync(AdminCommandsTest& test) : test_(test) {}
  void run_sync_cycle() override {
    const json tenant = test_.cloud_state()["tenants"][0];
    namespace pdb = persistence::db;
    test_.pool_->execute(
        "UPDATE roles SET deleted_at = '2026-03-01T09:00:00Z' WHERE tenant_id = $1",
        {pdb::Value::text(tenant["id"])});
    for (const auto& r : tenant["roles"]) {
      test_.pool_->execute(
          "INSERT INTO roles (id, tenant_id, name, slug, is_system, version) VALUES ($1, $2, $3, "
          "$4, 0, $5) "
          "ON CONFLICT (id) DO UPDATE SET name = excluded.name, version = excluded.version, "
          "deleted_at = NULL",
          {pdb::Value::text(r["id"]), pdb::Value::text(tenant["id"]), pdb::Value::text(r["name"]),
           pdb::Value::text(r["slug"]), pdb::Value::i64(r["version"])});
    }
  }

 private:
  AdminCommandsTest& test_;
};

TEST_F(AdminCommandsTest, TheChangeComesDownThroughOneSyncCycle) {
  sign_in("owner@acme.test", "pass-owner");
  auto mirror = std::make_shared<RoleMirrorSync>(*this);
  use_sync(mirror);
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& r : ok("foundation_list_roles")) out.insert(r["name"]);
    return out;
  };
  const json created =
      ok("foundation_create_role", {{"request", {{"name", "Auditor"}, {"isDefault", false}}}});
  EXPECT_TRUE(names().contains("Auditor"));  // the command's own cycle brought it down
  ok("foundation_update_role",
     {{"id", created["id"]}, {"patch", {{"name", "Reviewer"}}}, {"version", created["version"]}});
  EXPECT_TRUE(names().contains("Reviewer"));
  EXPECT_FALSE(names().contains("Auditor"));
  EXPECT_TRUE(ok("foundation_delete_role", {{"id", created["id"]}}).is_null());
  EXPECT_FALSE(names().contains("Reviewer"));
}

TEST_F(AdminCommandsTest, TheCommandAnswersOnlyOnceItsCycleHasEnded) {
  sign_in("owner@acme.test", "pass-owner");
  auto held = std::make_shared<HeldSync>();
  use_sync(held);
  Answers answers;
  ASSERT_TRUE(engine_->invoke_dispatcher(
      answers.call("foundation_delete_role", json{{"id", cloud_role("Clerk")["id"]}})));
  ASSERT_TRUE(held->wait_started());
  EXPECT_EQ(cloud_role("Clerk"), nullptr);  // the cloud has the change before the cycle runs
  EXPECT_TRUE(answers.wait_for(1, std::chrono::milliseconds(200)).empty());
  held->release();
  const Answered a = answers.one();
  EXPECT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(a.json_text, "null");
}

// A settings save answers once the cloud has taken it and the local row
// holds the answer: it asks for a cycle and waits for none (a push of a long
// queue of orders held it for minutes).
TEST_F(AdminCommandsTest, ASettingsSaveAnswersWithoutWaitingForACycle) {
  sign_in("owner@acme.test", "pass-owner");
  auto held = std::make_shared<HeldSync>();
  use_sync(held);
  const std::int64_t version = cloud_state()["tenants"][0]["version"];
  Answers answers;
  ASSERT_TRUE(engine_->invoke_dispatcher(answers.call(
      "foundation_update_tenant_settings",
      json{{"settings", {{"invoiceFooter", "Returns within 7 days."}}}, {"version", version}})));
  const Answered a = answers.one();
  held->release();
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(json::parse(a.json_text)["settings"]["invoiceFooter"], "Returns within 7 days.");
  EXPECT_FALSE(held->started());
  EXPECT_EQ(held->requested, 1);
  EXPECT_EQ(ok("foundation_get_tenant_settings")["settings"]["invoiceFooter"],
            "Returns within 7 days.");
}

TEST_F(AdminCommandsTest, AFailedCycleIsLoggedAndTheCommandStillSucceeds) {
  sign_in("owner@acme.test", "pass-owner");
  class FailingSync final : public cmd::SyncCycle {
   public:
    void run_sync_cycle() override {
      throw domain::errors::ErrorKind::transient("push refused: try later");
    }
  };
  use_sync(std::make_shared<FailingSync>());
  CapturedEvents events;
  const json created =
      ok("foundation_create_role", {{"request", {{"name", "Auditor"}, {"isDefault", false}}}});
  EXPECT_EQ(created["name"], "Auditor");
  std::vector<desktop::logging::Event> warnings;
  for (const auto& e : events.at(desktop::logging::Level::warn)) {
    if (e.message == "post-admin sync cycle failed") warnings.push_back(e);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "desktop_app_lib::commands::context");
  EXPECT_EQ(warnings[0].field("error"), "push refused: try later");
}

// The program's own sync cycle over this device's database and the stand-in.
std::shared_ptr<desktop::sync::SyncCycleService> real_sync(AdminCommandsTest& t,
                                                           const std::string& base_url) {
  auto ctx = std::make_shared<desktop::sync::SyncContext>();
  ctx->config.api_base_url = base_url;
  ctx->device_id = AdminCommandsTest::kDevice;
  ctx->pool = t.pool_;
  ctx->http = std::make_shared<desktop::auth::client::CurlHttpClient>();
  ctx->cloud = t.cloud_;
  return std::make_shared<desktop::sync::SyncCycleService>(ctx);
}

json sign_in_through_engine(AdminCommandsTest& t) {
  const json session = t.ok("auth_login", {{"input",
                                            {{"email", "owner@acme.test"},
                                             {"password", "pass-owner"},
                                             {"deviceId", AdminCommandsTest::kDevice},
                                             {"rememberDevice", true}}}});
  EXPECT_TRUE(session.at("success").get<bool>()) << session.dump();
  return session;
}

// A new workspace's first settings save: the sign-in took the cloud's tenant
// row (not the version-0 stub), so the version the page reads is the cloud's.
TEST_F(AdminCommandsTest, SignInTakesTheCloudsTenantRowSoTheFirstSaveIsAccepted) {
  post("/__standin/seed", {{"tenant", {{"slug", "acme"}, {"currencyCode", "USD"}}}});
  const json cloud = cloud_state()["tenants"][0];
  ASSERT_GT(cloud["version"].get<std::int64_t>(), 0);
  sign_in_through_engine(*this);

  const json local = ok("foundation_get_tenant_settings");
  EXPECT_EQ(local["version"], cloud["version"]);
  EXPECT_EQ(local["currencyCode"], "USD");
  const json saved = ok("foundation_update_tenant_settings",
                        {{"settings", {{"timezone", "Asia/Karachi"}, {"currencyCode", "USD"}}},
                         {"version", local["version"]}});
  EXPECT_GT(saved["version"].get<std::int64_t>(), local["version"].get<std::int64_t>());
  EXPECT_EQ(ok("foundation_get_tenant_settings")["version"], saved["version"]);
}

// A default location made on this device marks the tenant's setting, which
// goes to the cloud, and leaves the version the cloud gave the row: the next
// read shows the cloud's version, a save with it is taken, and the version
// never goes back.
TEST_F(AdminCommandsTest, ADefaultLocationMadeHereLeavesTheSettingsVersionTheClouds) {
  sign_in_through_engine(*this);
  const std::int64_t cloud_version = cloud_state()["tenants"][0]["version"];
  const json created = ok("inv_create_location", {{"req",
                                                   {{"name", "Main Warehouse"},
                                                    {"code", ""},
                                                    {"locationType", "warehouse"},
                                                    {"isActive", true},
                                                    {"isDefault", true}}}});
  const json read = ok("foundation_get_tenant_settings");
  const json cloud = cloud_state()["tenants"][0];
  EXPECT_EQ(read["version"], cloud["version"]);
  EXPECT_GE(read["version"].get<std::int64_t>(), cloud_version);
  EXPECT_EQ(read["settings"]["defaultLocationId"], created["id"]);
  EXPECT_EQ(cloud["settings"]["defaultLocationId"], created["id"]);
  const json saved = ok("foundation_update_tenant_settings",
                        {{"settings", {{"invoiceFooter", "x"}}}, {"version", read["version"]}});
  EXPECT_GT(saved["version"].get<std::int64_t>(), cloud_version);
  EXPECT_EQ(ok("foundation_get_tenant_settings")["version"], saved["version"]);
}

// A default location made while the cloud cannot take the setting (the
// connection dropped, a refusal) is made all the same: the location, its
// mark and this device's copy of the setting stand, and a WARN says the
// setting did not reach the cloud.
TEST_F(AdminCommandsTest, ADefaultLocationMadeWhileTheCloudRefusesTheSettingIsMadeAllTheSame) {
  sign_in_through_engine(*this);
  const json cloud_before = cloud_state()["tenants"][0];
  for (const json& rule : {json{{"drop", true}}, json{{"status", 403}}}) {
    SCOPED_TRACE(rule.dump());
    json fault_rule = rule;
    fault_rule["method"] = "PATCH";
    fault_rule["path"] = "/v1/foundation/tenant/settings";
    fault_rule["count"] = 1;
    fault(fault_rule);
    CapturedEvents events;
    const json created = ok("inv_create_location", {{"req",
                                                     {{"name", "Main " + rule.begin().key()},
                                                      {"code", ""},
                                                      {"locationType", "warehouse"},
                                                      {"isActive", true},
                                                      {"isDefault", true}}}});
    EXPECT_TRUE(created["isDefault"].get<bool>());
    EXPECT_EQ(ok("foundation_get_tenant_settings")["settings"]["defaultLocationId"], created["id"]);
    EXPECT_EQ(cloud_state()["tenants"][0]["settings"], cloud_before["settings"]);
    bool warned = false;
    for (const auto& e : events.at(desktop::logging::Level::warn))
      warned = warned || e.message == "the default location was not sent to the cloud";
    EXPECT_TRUE(warned);
  }
}

TEST_F(AdminCommandsTest, ASignInWithoutTheRightToReadSettingsKeepsTheStub) {
  CapturedEvents events;
  const json session = ok("auth_login", {{"input",
                                          {{"email", "clerk@acme.test"},
                                           {"password", "pass-clerk"},
                                           {"deviceId", kDevice},
                                           {"rememberDevice", true}}}});
  EXPECT_TRUE(session.at("success").get<bool>());
  const auto row = pool_->fetch_one("SELECT version FROM tenants WHERE id = $1",
                                    {persistence::db::Value::text(tenant_id())});
  EXPECT_EQ(row.i64("version"), 0);
  bool warned = false;
  for (const auto& e : events.at(desktop::logging::Level::warn))
    warned = warned || e.message == "could not take the tenant row from the cloud after sign-in";
  EXPECT_TRUE(warned);
}

// A data URL of a PNG of `bytes` bytes.
std::string logo(std::size_t bytes) {
  return "data:image/png;base64," + std::string((bytes + 2) / 3 * 4, 'A');
}

// An object of `count` keys, each a text of `length` characters.
json many_keys(std::size_t count, std::size_t length = 1) {
  json out = json::object();
  for (std::size_t i = 0; i < count; ++i) out["k" + std::to_string(i)] = std::string(length, 'v');
  return out;
}

TEST_F(AdminCommandsTest, ATimeZoneOrCurrencyTheSystemDoesNotKnowIsRefusedBeforeSending) {
  sign_in("owner@acme.test", "pass-owner");
  const std::int64_t version = cloud_state()["tenants"][0]["version"];
  const int patches = request_count("PATCH /v1/foundation/tenant/settings");
  const struct {
    json settings;
    json answer;
  } refused[] = {
      {{{"timezone", "Mars/Olympus"}},
       error("VALIDATION",
             "Unknown time zone \"Mars/Olympus\": use a name from the IANA time zone database, "
             "such as Asia/Karachi.")},
      {{{"timezone", "asia/karachi"}},
       error("VALIDATION",
             "Unknown time zone \"asia/karachi\": use a name from the IANA time zone database, "
             "such as Asia/Karachi.")},
      {{{"timezone", "Asia/Karachi"}, {"currencyCode", "XYZ"}},
       error("VALIDATION", "Unknown currency code \"XYZ\": use an ISO 4217 code, such as PKR.")},
      {{{"currencyCode", "pkr"}},
       error("VALIDATION", "Unknown currency code \"pkr\": use an ISO 4217 code, such as PKR.")},
      {{{"timezone", 5}},
       error("VALIDATION",
             "timezone must be the name of a time zone, such as Asia/Karachi, not a number")},
      {{{"timezone", ""}},
       error("VALIDATION",
             "Unknown time zone \"\": use a name from the IANA time zone database, such as "
             "Asia/Karachi.")},
      {{{"currencyCode", {{"code", "PKR"}}}},
       error("VALIDATION", "currencyCode must be a code of three capital letters, such as PKR")},
      {{{"tenantName", std::string(256, 'n')}},
       error("VALIDATION", "tenantName is longer than 255 characters")},
      {{{"documentBranding", {{"footerNote", std::string(1'000'000, 'f')}}}},
       error("VALIDATION", "documentBranding.footerNote is longer than 2000 characters")},
      {{{"documentBranding", {{"logoDataUrl", logo(600'000)}}}},
       error("VALIDATION", "documentBranding.logoDataUrl is longer than 699116 characters")},
      {many_keys(20'000), error("VALIDATION", "settings hold more than 200 keys")},
      {{{"documentBranding", {{"logoDataUrl", logo(500'000)}}}, {"notes", many_keys(199, 1'999)}},
       error("VALIDATION", "settings are larger than 1048576 bytes (1066420)")},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.settings.dump());
    EXPECT_EQ(failed("foundation_update_tenant_settings",
                     {{"settings", row.settings}, {"version", version}}),
              row.answer);
  }
  EXPECT_EQ(request_count("PATCH /v1/foundation/tenant/settings"), patches);
  EXPECT_EQ(sync_->asked(), 0);

  // Links of the tz database count as zones; the check leaves other members alone.
  const json saved =
      ok("foundation_update_tenant_settings",
         {{"settings", {{"timezone", "Asia/Calcutta"}, {"currencyCode", "PKR"}, {"note", 1}}},
          {"version", version}});
  EXPECT_EQ(saved["settings"]["timezone"], "Asia/Calcutta");
  // A logo of 500 KB fits.
  const json branded = ok("foundation_update_tenant_settings",
                          {{"settings", {{"documentBranding", {{"logoDataUrl", logo(500'000)}}}}},
                           {"version", saved["version"]}});
  EXPECT_EQ(branded["settings"]["documentBranding"]["logoDataUrl"], logo(500'000));

  // The cloud refuses the same, sent by a client that does not check.
  const desktop::auth::admin_api::AdminClient client{*cloud_, kDevice};
  for (const auto& [settings, field] :
       {std::pair{json{{"documentBranding", {{"footerNote", std::string(1'000'000, 'f')}}}},
                  "documentBranding.footerNote"},
        std::pair{json{{"timezone", "Mars/Olympus"}}, "Mars/Olympus"},
        std::pair{json{{"currencyCode", 586}}, "currencyCode"}}) {
    SCOPED_TRACE(field);
    try {
      (void)desktop::auth::admin_api::update_tenant_settings(
          client, records::foundation::TenantSettingsPatchBody{settings, branded["version"]});
      ADD_FAILURE() << "stored";
    } catch (const desktop::error::CommandError& e) {
      EXPECT_EQ(e.code, "VALIDATION_ERROR") << e.message;
      EXPECT_NE(e.message.find(field), std::string::npos) << e.message;
    }
  }
  EXPECT_EQ(cloud_state()["tenants"][0]["version"], branded["version"]);
}

// With the program's own sync cycle: every administration change is in the
// local lists when its command answers, the owner's own role among them.
TEST_F(AdminCommandsTest, AdministrationChangesAreInTheLocalListsWhenTheCommandAnswers) {
  sign_in("owner@acme.test", "pass-owner");
  use_sync(real_sync(*this, standin_.base_url()));
  const auto role_names = [&] {
    std::set<std::string> out;
    for (const auto& r : ok("foundation_list_roles")) out.insert(r["name"]);
    return out;
  };
  const auto user_roles = [&](const std::string& email) {
    for (const auto& u : ok("foundation_list_users", {{"filter", json::object()}}))
      if (u["email"] == email) return u["roles"];
    return json();
  };

  const json cashier =
      ok("foundation_create_role", {{"request", {{"name", "Cashier"}, {"isDefault", false}}}});
  EXPECT_TRUE(role_names().contains("Cashier"));
  ok("foundation_grant_permission",
     {{"roleId", cashier["id"]}, {"permissionCode", "product:list"}});
  ok("foundation_grant_permission",
     {{"roleId", cashier["id"]}, {"permissionCode", "customer:list"}});
  std::set<std::string> codes;
  for (const auto& p : pool_->fetch_all(
           "SELECT p.code FROM role_permissions rp JOIN permissions p ON p.id = rp.permission_id "
           "WHERE rp.role_id = $1 AND rp.deleted_at IS NULL",
           {persistence::db::Value::text(cashier["id"])}))
    codes.insert(p.text("code"));
  EXPECT_EQ(codes, (std::set<std::string>{"customer:list", "product:list"}));

  ok("foundation_create_user", {{"request",
                                 {{"email", "cash@acme.test"},
                                  {"passwordPlaintext", "cash-pass-1"},
                                  {"fullName", "Cas Cashier"},
                                  {"allLocations", true},
                                  {"roleIds", {cashier["id"]}}}}});
  EXPECT_EQ(user_roles("cash@acme.test"), json::array({"Cashier"}));
  EXPECT_EQ(user_roles("owner@acme.test"), json::array({"Owner"}));

  const json renamed =
      ok("foundation_update_role",
         {{"id", cashier["id"]},
          {"patch", {{"name", "Till"}}},
          {"version", ok("foundation_get_role", {{"id", cashier["id"]}})["version"]}});
  EXPECT_EQ(renamed["name"], "Till");
  EXPECT_TRUE(role_names().contains("Till"));
  EXPECT_EQ(user_roles("cash@acme.test"), json::array({"Till"}));
}

// Where the cloud's answer is the row itself, it is in the local list even
// when no follow-up cycle can run.
TEST_F(AdminCommandsTest, TheAnsweredRowIsStoredEvenWithoutAFollowUpCycle) {
  sign_in("owner@acme.test", "pass-owner");
  class FailingSync final : public cmd::SyncCycle {
   public:
    void run_sync_cycle() override { throw domain::errors::ErrorKind::transient("busy"); }
  };
  use_sync(std::make_shared<FailingSync>());
  const json role =
      ok("foundation_create_role", {{"request", {{"name", "Auditor"}, {"isDefault", false}}}});
  const json listed = ok("foundation_get_role", {{"id", role["id"]}});
  EXPECT_EQ(listed["name"], "Auditor");
  EXPECT_EQ(listed["version"], role["version"]);

  const json user = ok("foundation_create_user", {{"request",
                                                   {{"email", "aud@acme.test"},
                                                    {"passwordPlaintext", "aud-pass-1"},
                                                    {"fullName", "Ada Auditor"},
                                                    {"roleIds", {role["id"]}}}}});
  const json updated =
      ok("foundation_update_user",
         {{"id", user["id"]}, {"patch", {{"status", "suspended"}}}, {"version", user["version"]}});
  const json read = ok("foundation_get_user", {{"id", user["id"]}});
  EXPECT_EQ(read["fullName"], "Ada Auditor");
  EXPECT_EQ(read["status"], "suspended");
  EXPECT_EQ(read["version"], updated["version"]);
}

TEST(PermissionCodeSegment, EncodesAllButTheSafeCharacters) {
  EXPECT_EQ(desktop::auth::admin_api::encode_permission_code("role:read"), "role:read");
  EXPECT_EQ(desktop::auth::admin_api::encode_permission_code("a b/c.d?é"),
            "a%20b%2Fc%2Ed%3F%C3%A9");
  EXPECT_EQ(desktop::auth::admin_api::encode_permission_code(""), "");
}

}  // namespace
}  // namespace ferrovane::testing
