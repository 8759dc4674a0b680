// The cloud administration commands through the command engine against the
// real stand-in, on a SQLCipher database: success, stale versions, refusals,
// system-role protection and network failures, with the exact codes and
// texts, and the post-administration sync after success only.
#include <gtest/gtest.h>

#include <atomic>

#include "cloud_fixture.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace cmd = desktop::commands;

constexpr std::string_view kRejected = "The server rejected this request.";

// Counts the post-administration cycles; the sync engine proper comes later.
class CountingSync final : public cmd::SyncCycle {
 public:
  void run_sync_cycle() override { ++runs; }
  std::atomic<int> runs{0};
};

class AdminCommandsTest : public CloudClientTest {
 protected:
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
                                            cmd::EngineServices{[s = state_ptr_] { return s; }});
    seed_acme();
  }
  ~AdminCommandsTest() override { engine_->join(); }

  Answered call(const std::string& name, json args = json::object()) {
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(args)))) << name;
    return answers.one();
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

  std::shared_ptr<CountingSync> sync_ = std::make_shared<CountingSync>();
  std::shared_ptr<const cmd::CommandState> state_ptr_;
  std::unique_ptr<cmd::Engine> engine_;
};

TEST_F(AdminCommandsTest, RolesLifecycleWithVersionsAndProtection) {
  sign_in("owner@acme.test", "pass-owner");
  const json created = ok("foundation_create_role", {{"request",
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
      ok("foundation_update_role", {{"id", "{" + upper + "}"}, {"patch", {{"description", "Reads the books"}}},
                                    {"version", created["version"]}});
  EXPECT_EQ(updated["description"], "Reads the books");
  EXPECT_EQ(updated["name"], "Auditor");
  EXPECT_GT(updated["version"].get<std::int64_t>(), created["version"].get<std::int64_t>());

  // The version the caller saw is stale now.
  EXPECT_EQ(failed("foundation_update_role", {{"id", id}, {"patch", json::object()}, {"version", created["version"]}}),
            error("VERSION_CONFLICT", "This record was changed by someone else. Refresh and try again."));
  EXPECT_EQ(sync_->runs, 2);  // no cycle after a failure

  // Grants: codes travel as one path segment.
  EXPECT_TRUE(ok("foundation_grant_permission", {{"roleId", id}, {"permissionCode", "audit:read"}}).is_null());
  EXPECT_EQ(cloud_role("Auditor")["permissions"].size(), 1u);
  EXPECT_EQ(failed("foundation_grant_permission", {{"roleId", id}, {"permissionCode", "no such/code"}}),
            error("VALIDATION_ERROR", "Unknown permission code"));
  EXPECT_TRUE(ok("foundation_revoke_permission", {{"roleId", id}, {"permissionCode", "audit:read"}}).is_null());
  EXPECT_TRUE(cloud_role("Auditor")["permissions"].empty());

  // Assignment to the clerk, then revocation.
  const std::string clerk = ids_["users"][1]["id"];
  EXPECT_TRUE(ok("foundation_assign_role", {{"roleId", id}, {"userId", "urn:uuid:" + clerk}}).is_null());
  EXPECT_EQ(cloud_user("clerk@acme.test")["roles"], json::array({"Clerk", "Auditor"}));
  EXPECT_TRUE(ok("foundation_revoke_role", {{"roleId", id}, {"targetUserId", clerk}}).is_null());
  EXPECT_EQ(cloud_user("clerk@acme.test")["roles"], json::array({"Clerk"}));

  // System roles cannot be changed.
  const std::string owner_role = cloud_role("Owner")["id"];
  EXPECT_EQ(failed("foundation_delete_role", {{"id", owner_role}}),
            error("SYSTEM_ROLE_PROTECTED", "System roles cannot be changed"));
  EXPECT_EQ(failed("foundation_grant_permission", {{"roleId", owner_role}, {"permissionCode", "audit:read"}}),
            error("SYSTEM_ROLE_PROTECTED", "System roles cannot be changed"));

  EXPECT_TRUE(ok("foundation_delete_role", {{"id", id}}).is_null());
  EXPECT_EQ(cloud_role("Auditor"), nullptr);
  EXPECT_EQ(failed("foundation_delete_role", {{"id", id}}), error("ROLE_NOT_FOUND", "Role not found"));
}

TEST_F(AdminCommandsTest, UsersLifecycle) {
  sign_in("owner@acme.test", "pass-owner");
  const std::string clerk_role = cloud_role("Clerk")["id"];
  const json created = ok("foundation_create_user", {{"request",
                                                      {{"email", "new@acme.test"},
                                                       {"passwordPlaintext", "new-pass-1"},
                                                       {"fullName", "Nina New"},
                                                       {"roleIds", {clerk_role}}}}});
  EXPECT_EQ(created["roles"], json::array({"Clerk"}));
  EXPECT_EQ(created["tenantId"], tenant_id());
  EXPECT_EQ(created["allLocations"], false);
  const std::string id = created["id"];

  EXPECT_EQ(failed("foundation_create_user", {{"request",
                                               {{"email", "new@acme.test"},
                                                {"passwordPlaintext", "new-pass-1"},
                                                {"fullName", "Again"},
                                                {"roleIds", json::array()}}}}),
            error("EMAIL_TAKEN", "A user with this email already exists"));

  const json updated = ok("foundation_update_user",
                          {{"id", id}, {"patch", {{"status", "inactive"}}}, {"version", created["version"]}});
  EXPECT_EQ(updated["status"], "inactive");
  EXPECT_EQ(updated["fullName"], "Nina New");
  EXPECT_EQ(failed("foundation_update_user", {{"id", id}, {"patch", json::object()}, {"version", created["version"]}})
                .at("code"),
            "VERSION_CONFLICT");

  EXPECT_TRUE(ok("foundation_change_password", {{"id", id}, {"newPassword", "another-pass"}}).is_null());
  EXPECT_EQ(failed("foundation_change_password", {{"id", id}, {"newPassword", "short"}}),
            error("VALIDATION_ERROR", "Password must be at least 8 characters"));
  EXPECT_TRUE(ok("foundation_delete_user", {{"id", id}}).is_null());
  EXPECT_EQ(cloud_user("new@acme.test"), nullptr);
  EXPECT_EQ(failed("foundation_delete_user", {{"id", id}}), error("USER_NOT_FOUND", "User not found"));
}

TEST_F(AdminCommandsTest, TheCloudRefusesWhatTheCallerMayNotDo) {
  sign_in();  // the clerk: sessions and products only
  const std::string role = cloud_role("Clerk")["id"];
  const json forbidden = error("FORBIDDEN", "You don't have permission to perform this action");
  EXPECT_EQ(failed("foundation_create_role", {{"request", {{"name", "X"}, {"isDefault", false}}}}), forbidden);
  EXPECT_EQ(failed("foundation_delete_role", {{"id", role}}), forbidden);
  EXPECT_EQ(failed("foundation_assign_role", {{"roleId", role}, {"userId", role}}), forbidden);
  EXPECT_EQ(failed("foundation_delete_user", {{"id", role}}), forbidden);
  EXPECT_EQ(failed("foundation_update_tenant_settings", {{"settings", json::object()}, {"version", 1}}), forbidden);
  EXPECT_EQ(sync_->runs, 1);  // the settings update syncs after every outcome; the others only after success
}

TEST_F(AdminCommandsTest, GuardAndIdsComeBeforeTheRequest) {
  // Signed out: the guard answers before the ids are looked at.
  const json offline = error("OFFLINE", "This action requires an active internet connection and valid session.");
  EXPECT_EQ(failed("foundation_delete_role", {{"id", "abc"}}), offline);
  EXPECT_EQ(failed("foundation_assign_role", {{"roleId", "abc"}, {"userId", "abc"}}), offline);

  sign_in("owner@acme.test", "pass-owner");
  get("/__standin/requests");
  EXPECT_EQ(failed("foundation_assign_role", {{"roleId", " abc"}, {"userId", "def"}}),
            error("INVALID_ID", "Invalid identifier:  abc"));
  EXPECT_EQ(failed("foundation_revoke_role", {{"roleId", cloud_role("Clerk")["id"]}, {"targetUserId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));
  EXPECT_EQ(failed("foundation_change_password", {{"id", "nope"}, {"newPassword", "x"}}),
            error("INVALID_ID", "Invalid identifier: nope"));
  EXPECT_EQ(request_count("POST /v1/foundation/roles"), 0);
  EXPECT_EQ(sync_->runs, 0);

  // Missing or malformed arguments never reach the command.
  for (auto [name, args] : std::initializer_list<std::pair<const char*, json>>{
           {"foundation_update_role", {{"id", "x"}, {"patch", json::object()}, {"version", 1.5}}},
           {"foundation_update_tenant_settings", {{"version", 1}}},
           {"foundation_create_user", {{"request", {{"email", "a@b"}, {"fullName", "A"}, {"roleIds", {"x"}}}}}}}) {
    EXPECT_TRUE(json::parse(call(name, args).json_text).is_string()) << name;
  }
}

TEST_F(AdminCommandsTest, NetworkFailuresAndOddAnswers) {
  sign_in("owner@acme.test", "pass-owner");
  const std::string role = cloud_role("Clerk")["id"];

  fault({{"method", "DELETE"}, {"path", "/v1/foundation/roles/" + role}, {"count", 1}, {"drop", true}});
  const json dropped = failed("foundation_delete_role", {{"id", role}});
  EXPECT_EQ(dropped["code"], "NETWORK_ERROR");
  EXPECT_EQ(dropped["message"].get<std::string>().rfind("Failed to reach the server: ", 0), 0u) << dropped;

  fault({{"method", "POST"}, {"path", "/v1/foundation/roles"}, {"count", 1}, {"status", 409}, {"rawBody", ""}});
  EXPECT_EQ(failed("foundation_create_role", {{"request", {{"name", "Y"}, {"isDefault", false}}}}),
            error("CONFLICT", kRejected));
  fault({{"method", "POST"}, {"path", "/v1/foundation/roles"}, {"count", 1}, {"status", 200},
         {"body", {{"id", role}}}});
  EXPECT_EQ(failed("foundation_create_role", {{"request", {{"name", "Z"}, {"isDefault", false}}}}),
            error("INVALID_RESPONSE", "Server returned an invalid response."));
  fault({{"method", "DELETE"}, {"path", "/v1/foundation/users/" + role}, {"count", 1}, {"status", 500},
         {"rawBody", "oops"}});
  EXPECT_EQ(failed("foundation_delete_user", {{"id", role}}), error("SERVER_ERROR", kRejected));
  EXPECT_EQ(sync_->runs, 0);

  // A 2xx with any body is success for the commands that return nothing.
  fault({{"method", "POST"}, {"path", "/v1/foundation/users/" + role + "/password"}, {"count", 1}, {"status", 200},
         {"rawBody", "not json"}});
  EXPECT_TRUE(ok("foundation_change_password", {{"id", role}, {"newPassword", "whatever"}}).is_null());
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
  EXPECT_EQ(sync_->runs, 1);

  // A stale version: the cloud's row is stored locally, then the conflict is answered.
  EXPECT_EQ(failed("foundation_update_tenant_settings", {{"settings", {{"offline_grace_days", 9}}}, {"version", version}}),
            error("VERSION_CONFLICT", "This record was changed by someone else. Refresh and try again."));
  EXPECT_EQ(sync_->runs, 2);
  const auto row = pool_->fetch_one("SELECT settings, version FROM tenants WHERE id = $1",
                                    {persistence::db::Value::text(tenant_id())});
  EXPECT_EQ(json::parse(row.json("settings")), (json{{"offline_grace_days", 3}}));
  EXPECT_EQ(row.i64("version"), updated["version"].get<std::int64_t>());

  // Settings that are no object cannot be sent.
  EXPECT_EQ(failed("foundation_update_tenant_settings", {{"settings", json::array({1})}, {"version", 1}}),
            error("NETWORK_ERROR", "Failed to reach the server: can only flatten structs and maps (got a sequence)"));
  EXPECT_EQ(sync_->runs, 3);
}

TEST(PermissionCodeSegment, EncodesAllButTheSafeCharacters) {
  EXPECT_EQ(cmd::foundation::encode_permission_code("role:read"), "role:read");
  EXPECT_EQ(cmd::foundation::encode_permission_code("a b/c.d?é"), "a%20b%2Fc%2Ed%3F%C3%A9");
  EXPECT_EQ(cmd::foundation::encode_permission_code(""), "");
}

}  // namespace
}  // namespace ferrovane::testing
