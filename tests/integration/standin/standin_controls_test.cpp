// The stand-in's test controls: fault injection, request counts, reset,
// seeding with permission ids, and the state file.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "standin_fixture.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

using StandinControlsTest = StandinTest;

TEST_F(StandinControlsTest, PermissionIdsAreVersion5UuidsOfTheCodeInTheOidNamespace) {
  seed({{"tenant", {{"slug", "acme"}}}});
  const json state = get("/__standin/state").body;
  std::map<std::string, std::string> ids;
  for (const auto& role : state["tenants"][0]["roles"]) {
    for (std::size_t i = 0; i < role["permissions"].size(); ++i) {
      ids[role["permissions"][i].get<std::string>()] = role["permissionIds"][i].get<std::string>();
    }
  }
  EXPECT_EQ(ids.at("tenant:read"), "9f723feb-f2eb-5993-a611-17fdf9359649");
  // Every id has version 5 and the RFC 4122 variant, and no two codes share one.
  std::set<std::string> distinct;
  for (const auto& [code, id] : ids) {
    EXPECT_EQ(id[14], '5') << code;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << code;
    distinct.insert(id);
  }
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(ids.count("system:admin"), 0u);
}

TEST_F(StandinControlsTest, InjectedStatusAnswersTheNextCallsOnly) {
  const Answer set =
      post("/__standin/faults", {{"path", "/v1/health"}, {"count", 2}, {"status", 503}});
  ASSERT_EQ(set.status, 200) << set.text;
  EXPECT_EQ(get("/v1/tenant/lookup?slug=zz").status, 404);  // other paths are untouched
  for (int i = 0; i < 2; ++i) {
    const Answer a = get("/v1/health");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.code(), "INJECTED_FAULT");
  }
  EXPECT_EQ(get("/v1/health").status, 200);

  // A body of one's own, JSON or not.
  post("/__standin/faults",
       {{"path", "v1/auth/login"}, {"status", 401}, {"body", {{"error", "invalid_credentials"}}}});
  EXPECT_EQ(post("/v1/auth/login", json::object()).body, json({{"error", "invalid_credentials"}}));
  post("/__standin/faults", {{"method", "GET"},
                             {"status", 502},
                             {"rawBody", "<html>bad gateway</html>"},
                             {"contentType", "text/html"}});
  const Answer raw = get("/v1/health");
  EXPECT_EQ(raw.status, 502);
  EXPECT_EQ(raw.text, "<html>bad gateway</html>");
  EXPECT_EQ(get("/__standin/faults").body["faults"].size(), 0u);
}

TEST_F(StandinControlsTest, DroppedConnectionGivesNoAnswer) {
  ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/health"}, {"drop", true}}).status, 200);
  httplib::Client fresh(standin_.host(), standin_.port());
  const auto result = fresh.Get("/v1/health");
  EXPECT_FALSE(result);
  EXPECT_EQ(get("/v1/health").status, 200);
}

TEST_F(StandinControlsTest, DelayHoldsTheAnswerBack) {
  ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/health"}, {"delayMs", 300}}).status, 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/v1/health").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(StandinControlsTest, MalformedFaultsAreRefused) {
  for (const json& fault :
       {json{{"count", 1}}, json{{"status", 42}}, json{{"status", 500}, {"count", 0}},
        json{{"delayMs", -1}}, json{{"status", "500"}}, json::array()}) {
    EXPECT_EQ(post("/__standin/faults", fault).status, 400) << fault.dump();
  }
  EXPECT_EQ(post_text("/__standin/faults", "{").status, 400);
}

TEST_F(StandinControlsTest, RequestCountsAndReset) {
  get("/v1/health");
  get("/v1/health");
  post("/v1/auth/refresh", {{"refreshToken", "x"}});
  const json counts = get("/__standin/requests").body["requests"];
  EXPECT_EQ(counts.at("GET /v1/health"), 2);
  EXPECT_EQ(counts.at("POST /v1/auth/refresh"), 1);

  seed({{"tenant", {{"slug", "acme"}}},
        {"users", {{{"email", "a@acme.test"}, {"password", "pw-123456"}}}}});
  post("/__standin/faults", {{"status", 500}, {"count", 5}});
  ASSERT_EQ(post("/__standin/reset", json::object()).status, 200);
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
  EXPECT_EQ(get("/__standin/faults").body["faults"].size(), 0u);
  EXPECT_EQ(get("/v1/health").status, 200);
  EXPECT_EQ(get("/__standin/requests").body["requests"].size(), 1u);
}

TEST_F(StandinControlsTest, SeedRefusalsChangeNothing) {
  EXPECT_EQ(post("/__standin/seed", {{"tenant", {{"slug", "Bad Slug"}}}}).status, 400);
  EXPECT_EQ(post("/__standin/seed", {{"tenant", {{"slug", "acme"}}},
                                     {"roles", {{{"name", "X"}, {"permissions", {"nope:nope"}}}}}})
                .code(),
            "UNKNOWN_PERMISSION");
  EXPECT_EQ(
      post("/__standin/seed",
           {{"tenant", {{"slug", "acme"}}},
            {"users", {{{"email", "a@acme.test"}, {"password", "p"}, {"roles", {"Nobody"}}}}}})
          .status,
      400);
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
  EXPECT_EQ(post("/__standin/settings", {{"accessTokenTtlSeconds", "soon"}}).status, 400);
  EXPECT_EQ(post("/__standin/settings", {{"colour", "red"}}).status, 400);
  EXPECT_EQ(get("/__standin/settings").body["accessTokenTtlSeconds"], 900);
}

// A web page in the user's browser can reach loopback: a cross-site POST, a
// rebinding host name, or a control call without the run's control token
// changes and reveals nothing.
TEST_F(StandinControlsTest, RefusesForeignHostOriginAndControlsWithoutTheToken) {
  const std::string own = "127.0.0.1:" + std::to_string(standin_.port());
  const std::string token = standin_.control_token();
  const json seed = {
      {"tenant", {{"slug", "evil"}}},
      {"users", {{{"email", "x@evil.test"}, {"password", "p-123456"}, {"roles", {"Owner"}}}}}};
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"seed without token", "POST", "/__standin/seed", {{"Host", own}}, 403},
      {"seed with a wrong token",
       "POST",
       "/__standin/seed",
       {{"Host", own}, {"X-Standin-Control", std::string(token.size(), 'x')}},
       403},
      {"cross-site text/plain seed",
       "POST",
       "/__standin/seed",
       {{"Host", own}, {"Origin", "http://evil.example"}, {"X-Standin-Control", token}},
       403},
      {"reset without token", "POST", "/__standin/reset", {{"Host", own}}, 403},
      {"state through a rebinding name",
       "GET",
       "/__standin/state",
       {{"Host", "evil.example:" + std::to_string(standin_.port())}, {"X-Standin-Control", token}},
       403},
      {"state on another port",
       "GET",
       "/__standin/state",
       {{"Host", "127.0.0.1:1"}, {"X-Standin-Control", token}},
       403},
      {"API from a foreign origin",
       "GET",
       "/v1/health",
       {{"Host", own}, {"Origin", "https://evil.example"}},
       403},
      {"API from a rebinding name", "GET", "/v1/health", {{"Host", "evil.example"}}, 403},
      {"API from its own origin",
       "GET",
       "/v1/health",
       {{"Host", own}, {"Origin", "http://" + own}},
       200},
      {"API by the name localhost",
       "GET",
       "/v1/health",
       {{"Host", "localhost:" + std::to_string(standin_.port())}},
       200},
      {"state with the token",
       "GET",
       "/__standin/state",
       {{"Host", own}, {"X-Standin-Control", token}},
       200},
  };
  httplib::Client raw(standin_.host(), standin_.port());
  for (const auto& c : cases) {
    const auto result = std::string(c.method) == "POST"
                            ? raw.Post(c.path, c.headers, seed.dump(), "text/plain")
                            : raw.Get(c.path, c.headers);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
  }
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
}

// Reads a whole file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StandinStateFileTest, WorkspacesSurviveARestartAndSecretsAreNotKeptInClear) {
  TempDir dir;
  const auto file = dir / "standin-state.json";
  std::string refresh;
  {
    CloudStandin standin({"--state", file.string()});
    httplib::Client http(standin.host(), standin.port());
    const json body = {{"provisionCode", standin.provision_code()},
                       {"idempotencyKey", "k1"},
                       {"companyName", "Acme"},
                       {"slug", "acme"},
                       {"currencyCode", "PKR"},
                       {"timezone", "Asia/Karachi"},
                       {"locale", "en"},
                       {"ownerFullName", "Ann"},
                       {"ownerEmail", "ann@acme.test"},
                       {"ownerPasswordPlaintext", "plain-secret-77"}};
    ASSERT_EQ(http.Post("/v1/provision", {{"X-Operator-ID", "op"}, {"Idempotency-Key", "k1"}},
                        body.dump(), "application/json")
                  ->status,
              201);
    const auto in = http.Post(
        "/v1/auth/login", json{{"email", "ann@acme.test"}, {"password", "plain-secret-77"}}.dump(),
        "application/json");
    ASSERT_EQ(in->status, 200);
    refresh = json::parse(in->body)["data"]["refreshToken"];
  }
  const std::string saved = slurp(file);
  EXPECT_EQ(saved.find("plain-secret-77"), std::string::npos);
  EXPECT_EQ(saved.find(refresh), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CloudStandin again({"--state", file.string()});
  httplib::Client http(again.host(), again.port());
  EXPECT_EQ(http.Get("/v1/tenant/lookup?slug=acme")->status, 200);
  EXPECT_EQ(
      http.Post("/v1/auth/refresh", json{{"refreshToken", refresh}}.dump(), "application/json")
          ->status,
      200);
  EXPECT_EQ(http.Post("/v1/auth/login",
                      json{{"email", "ann@acme.test"}, {"password", "plain-secret-77"}}.dump(),
                      "application/json")
                ->status,
            200);
}

TEST(StandinStartTest, RefusesBadStateFilesAndNonLoopbackHosts) {
  TempDir dir;
  const auto damaged = dir / "damaged.json";
  std::ofstream(damaged) << "{\"format\": 1, \"tenants\": [{\"slug\": 3}]}";
  const auto not_json = dir / "not-json.json";
  std::ofstream(not_json) << "tenants!";
  const std::vector<std::vector<std::string>> refused = {
      {"--state", damaged.string()},
      {"--state", not_json.string()},
      {"--host", "0.0.0.0"},
      {"--port", "70000"},
      {"--bogus", "1"},
  };
  for (const auto& args : refused) {
    EXPECT_THROW(CloudStandin{args}, std::runtime_error) << args[0] << " " << args[1];
  }
  // The damaged file was left as it was.
  EXPECT_EQ(slurp(not_json), "tenants!");
}

TEST(StandinStartTest, ProvisionCodeIsASettingWithADefault) {
  EXPECT_EQ(CloudStandin().provision_code(), "123456");
  CloudStandin custom({"--provision-code", "trial-2026"});
  EXPECT_EQ(custom.provision_code(), "trial-2026");
}

}  // namespace
}  // namespace ferrovane::testing
