// The first-run set-up commands and the runtime-preference commands against
// the real stand-in: health, workspace lookup, provisioning with its
// idempotency key, and the preferences file they keep.
#include <gtest/gtest.h>

#include <fstream>

#include "application/foundation/runtime_preferences_file.hpp"
#include "cloud_fixture.hpp"
#include "desktop/commands/foundation/device_setup.hpp"
#include "desktop/commands/foundation/workspace_setup.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace fcmd = desktop::commands::foundation;
namespace af = application::foundation;
using desktop::commands::auth::CodedError;
using desktop::commands::auth::CommandFailure;

class WorkspaceSetupTest : public CloudClientTest {
 protected:
  // Built anew at each call, so a test may change its copy, such as the base URL, without touching
  // later calls.
  fcmd::WorkspaceSetupState setup() const { return {standin_.base_url(), config_dir_}; }

  // The texts follow from the slug alone: "new-shop" gives "Company new-shop" and
  // "owner@new-shop.test". The same slug and key therefore make an identical request, which the
  // replay test needs, while another slug under the same key makes a different one.
  records::cloud::FoundationProvisionTenantPayload payload(const std::string& slug,
                                                           const std::string& key) const {
    return {standin_.provision_code(),
            key,
            "Company " + slug,
            slug,
            "PKR",
            "Asia/Karachi",
            "en",
            "Owner of " + slug,
            "owner@" + slug + ".test",
            "owner-pass-1"};
  }

  // Runs the command and hands back the error it threw, so code and message can be compared
  // together. An exception of another type is not caught and fails the test by itself. A command
  // that succeeds is recorded as a failure here, and the empty error returned lets the test go on.
  template <class F>
  CodedError failure_of(F&& f) {
    try {
      f();
    } catch (const CommandFailure& e) {
      return e.error();
    }
    ADD_FAILURE() << "no failure";
    return {};
  }
  void fault(const json& spec) { ASSERT_EQ(post("/__standin/faults", spec).status, 200); }
  // Loads the preferences again at each call, so a check sees what the command before it stored.
  af::RuntimePreferences prefs() { return af::load_runtime_preferences(config_dir_).value(); }
};

TEST_F(WorkspaceSetupTest, ProvisioningIsIdempotentAndStoresTheReceipt) {
  const auto first =
      json::parse(fcmd::foundation_provision_tenant(setup(), payload("new-shop", "key-1")));
  EXPECT_EQ(first.at("slug"), "new-shop");
  // Collecting the keys pins the exact set: a fourth member in the answer would fail here, where
  // looking up single members would not notice it.
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"slug", "status", "tenantId"}));  // json sorts its keys
  // The same attempt again gives the same receipt and creates nothing new.
  const auto again =
      json::parse(fcmd::foundation_provision_tenant(setup(), payload("new-shop", "key-1")));
  EXPECT_EQ(again, first);
  // Both attempts reached the server, so the equal receipt comes from the cloud's handling of the
  // key and not from an answer kept on the device.
  EXPECT_EQ(request_count("POST /v1/provision"), 2);

  const auto p = prefs();
  // An ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(p.last_provision_receipt);
  EXPECT_EQ(p.last_provision_receipt->tenant_id, first["tenantId"].get<std::string>());
  EXPECT_EQ(p.last_provision_receipt->name, std::optional<std::string>("Company new-shop"));
  EXPECT_EQ(p.last_provision_receipt->status, first["status"].get<std::string>());
  // Provisioning records its receipt but does not mark the set-up as completed.
  EXPECT_FALSE(p.setup_completed);

  // The key with another request, a taken slug, a wrong code: the cloud's code and message.
  auto other = payload("other-shop", "key-1");
  EXPECT_EQ(failure_of([&] { fcmd::foundation_provision_tenant(setup(), other); }).code,
            "IDEMPOTENCY_KEY_REUSED");
  // A fresh key, so that the taken slug is the only thing left to refuse; with "key-1" this
  // identical request would be answered as a replay.
  EXPECT_EQ(failure_of([&] {
              fcmd::foundation_provision_tenant(setup(), payload("new-shop", "key-2"));
            }).code,
            "SLUG_TAKEN");
  // Slug and key are both unused, which leaves the wrong code as the only cause of the refusal.
  auto bad_code = payload("third-shop", "key-3");
  bad_code.provision_code = "WRONG";
  EXPECT_EQ(failure_of([&] { fcmd::foundation_provision_tenant(setup(), bad_code); }).code,
            "INVALID_PROVISION_CODE");
  // The owner can now sign in to the new workspace.
  const json r = sign_in("owner@new-shop.test", "owner-pass-1");
  EXPECT_TRUE(r.at("success").get<bool>()) << r.dump();
}

// The provision code, the idempotency key, the owner's password and the
// cloud's answer never reach the log, on success or failure.
TEST_F(WorkspaceSetupTest, ProvisioningKeepsItsSecretsOutOfTheLog) {
  // Set up before the first command, so the events of the successful call are searched along with
  // those of the failed one.
  CapturedEvents events;
  auto p = payload("quiet-shop", "idem-7f3a9c");
  p.owner_password_plaintext = "owner-secret-9";
  (void)fcmd::foundation_provision_tenant(setup(), p);
  // One faulted answer, whose message is itself a marker to look for in the log.
  fault({{"path", "/v1/provision"},
         {"count", 1},
         {"status", 409},
         {"body", {{"code", "X"}, {"message", "body-secret"}}}});
  // The caller does receive the cloud's message, so its absence from the log below is not because
  // it was lost on the way.
  EXPECT_EQ(failure_of([&] { fcmd::foundation_provision_tenant(setup(), p); }).message,
            "body-secret");
  bool failure_logged = false;
  for (const auto& e : events.all()) {
    // Message and fields are joined into one text, since a secret could slip out through either.
    std::string text = e.message;
    for (const auto& f : e.fields) text += " " + f.key + "=" + f.value;
    for (const std::string& secret : {standin_.provision_code(), std::string("idem-7f3a9c"),
                                      std::string("owner-secret-9"), std::string("body-secret")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    failure_logged = failure_logged || e.level == desktop::logging::Level::error;
  }
  // Keeps the search from passing on nothing: without a captured error event, the failed call
  // would not have been covered.
  EXPECT_TRUE(failure_logged);
}

TEST_F(WorkspaceSetupTest, ProvisioningFailureTexts) {
  struct Case {
    json fault;
    CodedError expected;
  };
  // Code and message fall back separately. A missing code, or one that is not text such as 7,
  // becomes "UNKNOWN"; a missing message becomes the status line followed by the raw body. A 302
  // is a failure like any other. In the last case the body {"slug":"s","tenantId":"t"} is 27
  // characters long, so the missing field is reported at its closing brace, column 27.
  const std::vector<Case> cases = {
      {{{"status", 409}, {"body", {{"message", "only a message"}}}}, {"UNKNOWN", "only a message"}},
      {{{"status", 409}, {"body", {{"code", "ONLY_CODE"}}}},
       {"ONLY_CODE", "provision HTTP 409 Conflict: {\"code\":\"ONLY_CODE\"}"}},
      {{{"status", 409}, {"body", {{"code", 7}}}},
       {"UNKNOWN", "provision HTTP 409 Conflict: {\"code\":7}"}},
      {{{"status", 302}, {"rawBody", ""}}, {"UNKNOWN", "provision HTTP 302 Found: "}},
      {{{"status", 201}, {"body", {{"tenantId", "t"}, {"slug", "s"}}}},
       {"INTERNAL", "provision parse: missing field `status` at line 1 column 27"}},
  };
  for (const auto& c : cases) {
    // Each case holds only what differs; path and count are added here. With a count of 1 the
    // fault is used up by its own call and cannot answer the next case.
    json spec = c.fault;
    spec["path"] = "/v1/provision";
    spec["count"] = 1;
    fault(spec);
    EXPECT_EQ(failure_of([&] { fcmd::foundation_provision_tenant(setup(), payload("shop", "k")); }),
              c.expected)
        << spec.dump();
  }
  // None of the failures stored a receipt, not even the 201 whose body could not be read.
  EXPECT_FALSE(std::filesystem::exists(config_dir_ / "runtime_preferences.json"));
  // An idempotency key that cannot be a header value is refused before sending.
  const CodedError bad =
      failure_of([&] { fcmd::foundation_provision_tenant(setup(), payload("shop", "a\r\nX: y")); });
  EXPECT_EQ(bad.code, "NETWORK_ERROR");
  EXPECT_TRUE(bad.message.starts_with("provision request failed: "));
}

TEST_F(WorkspaceSetupTest, LookupFindsTheWorkspaceAndRecordsIt) {
  seed_acme();
  seed({{"tenant", {{"slug", "frozen"}, {"status", "suspended"}}}});
  seed({{"tenant", {{"slug", "closed"}, {"status", "deactivated"}}}});
  seed({{"tenant", {{"slug", "fresh"}, {"status", "pending_activation"}}}});
  const json found = json::parse(fcmd::foundation_resolve_tenant_slug(setup(), "acme"));
  EXPECT_EQ(found, json({{"tenantId", tenant_id()}, {"name", "Acme Traders"}, {"slug", "acme"}}));
  // The stored summary holds the status "active" as well, which the command's own answer leaves
  // out.
  EXPECT_EQ(prefs().last_provision_receipt,
            (af::ProvisionReceiptSummary{tenant_id(), "acme", "Acme Traders", "active"}));

  EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), "nobody"); }),
            (CodedError{"NOT_FOUND", "Workspace not found. Check the ID and try again."}));
  EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), "frozen"); }),
            (CodedError{"TENANT_SUSPENDED", "Workspace is not active"}));
  EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), "closed"); }),
            (CodedError{"TENANT_DEACTIVATED", "Workspace is not active"}));
  EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), "fresh"); }),
            (CodedError{"TENANT_PENDING_ACTIVATION", "Workspace is not active"}));
  fault({{"path", "/v1/tenant/lookup"}, {"count", 1}, {"status", 403}, {"rawBody", ""}});
  // With no code in the body, the whole HTTP text takes the place of the code, while the message
  // stays the one used for inactive workspaces.
  EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), "acme"); }),
            (CodedError{"tenant lookup HTTP 403 Forbidden: ", "Workspace is not active"}));
  fault({{"path", "/v1/tenant/lookup"},
         {"count", 1},
         {"status", 500},
         {"body", {{"code", "DB_DOWN"}}}});
  // A 500 is reported as "INTERNAL" whatever code the body carries; that code, with no message
  // beside it, becomes the message.
  EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), "acme"); }),
            (CodedError{"INTERNAL", "DB_DOWN"}));
}

TEST_F(WorkspaceSetupTest, SlugRulesAreCheckedBeforeAnyRequest) {
  for (const char* good : {"ab", "a1", "my-shop-2", "a--b"})
    EXPECT_TRUE(fcmd::validate_workspace_slug(good)) << good;
  // 64 characters is the longest slug accepted, and the 65 below is the first refused; at the
  // short end the bounds are "ab" and "a".
  EXPECT_TRUE(fcmd::validate_workspace_slug(std::string(64, 'a')));
  // Each entry breaks one rule: too short, too long, a hyphen at either end, a capital, an
  // underscore, a leading blank, a letter outside ASCII. The blank shows that the slug is not
  // trimmed first.
  for (const std::string& bad :
       {std::string("a"), std::string(65, 'a'), std::string("-ab"), std::string("ab-"),
        std::string("Ab"), std::string("a_b"), std::string(" ab"), std::string("caf\xc3\xa9")}) {
    EXPECT_EQ(failure_of([&] { fcmd::foundation_resolve_tenant_slug(setup(), bad); }),
              (CodedError{"VALIDATION", "Invalid workspace ID format"}))
        << bad;
  }
  // The bad slugs went through the command itself, so a count of zero proves that the check comes
  // before the request.
  EXPECT_EQ(request_count("GET /v1/tenant/lookup"), 0);
}

TEST_F(WorkspaceSetupTest, HealthAnswersTheServersJson) {
  const json health = json::parse(fcmd::foundation_check_server_health(setup()));
  EXPECT_EQ(health.at("status"), "ok");
  fault({{"path", "/v1/health"}, {"count", 1}, {"status", 503}, {"rawBody", ""}});
  EXPECT_EQ(failure_of([&] { fcmd::foundation_check_server_health(setup()); }),
            (CodedError{"INTERNAL", "health HTTP 503 Service Unavailable"}));
  // The redirect is reported as an error and not followed.
  fault({{"path", "/v1/health"}, {"count", 1}, {"status", 301}, {"rawBody", ""}});
  EXPECT_EQ(failure_of([&] { fcmd::foundation_check_server_health(setup()); }).message,
            "health HTTP 301 Moved Permanently");
  // A 200 alone is not health: the body must also parse as JSON.
  fault({{"path", "/v1/health"},
         {"count", 1},
         {"status", 200},
         {"rawBody", "ok"},
         {"contentType", "text/plain"}});
  EXPECT_TRUE(failure_of([&] {
                fcmd::foundation_check_server_health(setup());
              }).message.starts_with("health JSON: "));
  // A base URL with a path: the endpoint path replaces it.
  auto with_path = setup();
  with_path.api_base_url += "/api/";
  EXPECT_EQ(json::parse(fcmd::foundation_check_server_health(with_path)).at("status"), "ok");
}

TEST_F(WorkspaceSetupTest, BaseUrlMustBeHttpsOrLoopbackHttp) {
  struct Case {
    std::string url, message;
  };
  // Using https does not excuse an address: private and link-local targets are refused under it
  // too, in IPv4 and in bracketed IPv6 form.
  const std::vector<Case> cases = {
      {"http://example.com",
       "http:// is only allowed for loopback addresses; use https:// for remote servers"},
      {"ftp://example.com", "unsupported URL scheme: ftp"},
      {"https://user:pw@example.com", "URL must not include credentials"},
      {"https://10.1.2.3", "refusing private or link-local IP targets"},
      {"https://[fe80::1]", "refusing private or link-local IP targets"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] {
                fcmd::foundation_check_server_health({c.url, config_dir_});
              }),
              (CodedError{"VALIDATION", c.message}))
        << c.url;
  }
  EXPECT_TRUE(failure_of([&] {
                fcmd::foundation_check_server_health({"not a url", config_dir_});
              }).message.starts_with("invalid URL: "));
  // These go to the validator directly, so nothing has to listen at the addresses.
  for (const char* ok :
       {"https://example.com/", "http://localhost:1", "http://[::1]:8", "http://127.0.0.1"}) {
    EXPECT_TRUE(desktop::auth::client::validate_server_url(ok).url) << ok;
  }
  // The sign-in client applies the same rule to every request.
  desktop::config::DesktopConfig config;
  config.api_base_url = "http://example.com";
  auto remote =
      std::make_shared<desktop::auth::client::CloudClient>(desktop::auth::client::CloudClientParts{
          config, std::make_shared<desktop::auth::client::CurlHttpClient>(), pool_, credentials_,
          clock_});
  // Unlike the set-up commands, login returns its error in the result instead of throwing, and the
  // refused URL appears as "NETWORK_ERROR" rather than "VALIDATION".
  const auto r = remote->login("a@b.c", "pw", kDevice, std::nullopt);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, "NETWORK_ERROR");
  EXPECT_NE(r.error->message.find("loopback"), std::string::npos);
}

TEST_F(WorkspaceSetupTest, RuntimePreferencesCommands) {
  // Compared as text, because parsing would hide the order of the members and whether empty ones
  // are written as null.
  EXPECT_EQ(fcmd::foundation_get_runtime_preferences(config_dir_),
            R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":false})");
  // Reading the defaults does not create the file.
  EXPECT_FALSE(std::filesystem::exists(config_dir_ / "runtime_preferences.json"));

  af::RuntimePreferences p;
  p.setup_completed = true;
  p.last_provision_receipt = af::ProvisionReceiptSummary{"t-1", "acme", std::nullopt, "active"};
  EXPECT_EQ(fcmd::foundation_save_runtime_preferences(config_dir_, p), "null");
  std::ifstream in(config_dir_ / "runtime_preferences.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is indented by two spaces and has no final line break, and an absent name is written
  // as null, not left out.
  EXPECT_EQ(text,
            "{\n  \"setupCompleted\": true,\n  \"lastProvisionReceipt\": {\n    \"tenantId\": "
            "\"t-1\",\n    \"slug\": "
            "\"acme\",\n    \"name\": null,\n    \"status\": \"active\"\n  },\n  "
            "\"rememberDevice\": false\n}");
  EXPECT_EQ(json::parse(fcmd::foundation_get_runtime_preferences(
                config_dir_))["lastProvisionReceipt"]["name"],
            nullptr);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(config_dir_ / "runtime_preferences.json") << "not json";
  const CodedError broken =
      failure_of([&] { fcmd::foundation_get_runtime_preferences(config_dir_); });
  EXPECT_EQ(broken.code, "INTERNAL");
  EXPECT_TRUE(broken.message.starts_with("parse runtime preferences ")) << broken.message;
}

TEST_F(WorkspaceSetupTest, ResetForgetsTheSessionAndThePreferences) {
  // Without a device id: only the defaults are written.
  EXPECT_EQ(fcmd::foundation_reset_device_setup(state_), "null");
  EXPECT_EQ(prefs(), af::RuntimePreferences{});

  seed_acme();
  ASSERT_TRUE(sign_in().at("success").get<bool>());
  // Read before the reset, which removes this row; the tenant and user ids in it are needed to
  // build the names of the stored tokens.
  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  const std::string account = row->tenant_id + ":" + row->user_id + ":" + kDevice + ":";
  EXPECT_EQ(fcmd::foundation_reset_device_setup(state_), "null");
  EXPECT_FALSE(desktop::auth::cache::read_profile(*pool_, kDevice));
  for (const char* key : {"access_token", "last_access_token", "refresh_token"}) {
    EXPECT_FALSE(memory_->read("ferrovane", account + key)) << key;
  }
  EXPECT_EQ(prefs(), af::RuntimePreferences{});
  // The device keeps its identity: the reset clears the session and the preferences, not the
  // device id file.
  EXPECT_TRUE(std::filesystem::exists(state_.device_id_file));
  // Again right after: nothing left to remove, still a success.
  EXPECT_EQ(fcmd::foundation_reset_device_setup(state_), "null");
  // None of the three resets told the server; the session is forgotten on the device only.
  EXPECT_EQ(request_count("POST /v1/auth/logout"), 0);
}

}  // namespace
}  // namespace ferrovane::testing
