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

// A version 5 UUID is a hash of a namespace and a name, so a permission code has the same id on
// every run and one known id can be pinned. The seed names no roles; the ones read here come with
// the workspace.
TEST_F(StandinControlsTest, PermissionIdsAreVersion5UuidsOfTheCodeInTheOidNamespace) {
  seed({{"tenant", {{"slug", "acme"}}}});
  const json state = get("/__standin/state").body;
  std::map<std::string, std::string> ids;
  for (const auto& role : state["tenants"][0]["roles"]) {
    // The two lists run side by side: permissionIds[i] is the id of permissions[i]. A code held by
    // several roles ends up as one entry in the map.
    for (std::size_t i = 0; i < role["permissions"].size(); ++i) {
      ids[role["permissions"][i].get<std::string>()] = role["permissionIds"][i].get<std::string>();
    }
  }
  EXPECT_EQ(ids.at("tenant:read"), "9f723feb-f2eb-5993-a611-17fdf9359649");
  // Every id has version 5 and the RFC 4122 variant, and no two codes share one.
  std::set<std::string> distinct;
  for (const auto& [code, id] : ids) {
    // Counting from 0, character 14 is the version digit and 19 the variant digit. In
    // 9f723feb-f2eb-5993-a611-17fdf9359649 these are the 5 of 5993 and the a of a611.
    EXPECT_EQ(id[14], '5') << code;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << code;
    distinct.insert(id);
  }
  // The set drops repeated ids, so equal sizes mean that each code has its own.
  EXPECT_EQ(distinct.size(), ids.size());
  // No role of the workspace carries system:admin.
  EXPECT_EQ(ids.count("system:admin"), 0u);
}

// A fault stays queued until its count is used up, and then the real answer comes back.
TEST_F(StandinControlsTest, InjectedStatusAnswersTheNextCallsOnly) {
  const Answer set =
      post("/__standin/faults", {{"path", "/v1/health"}, {"count", 2}, {"status", 503}});
  ASSERT_EQ(set.status, 200) << set.text;
  // The 404 is the real answer for a slug nobody has. This call also leaves the count at 2 for the
  // loop below.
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
  // The path was given without its leading slash and still matches. With no count, the fault
  // serves one call.
  EXPECT_EQ(post("/v1/auth/login", json::object()).body, json({{"error", "invalid_credentials"}}));
  post("/__standin/faults", {{"method", "GET"},
                             {"status", 502},
                             {"rawBody", "<html>bad gateway</html>"},
                             {"contentType", "text/html"}});
  // The fault above names a method but no path, so it catches this GET. rawBody is sent as it
  // stands, where body is sent as JSON.
  const Answer raw = get("/v1/health");
  EXPECT_EQ(raw.status, 502);
  EXPECT_EQ(raw.text, "<html>bad gateway</html>");
  // All three faults have been used up, so none is left waiting to hit a later call.
  EXPECT_EQ(get("/__standin/faults").body["faults"].size(), 0u);
}

TEST_F(StandinControlsTest, DroppedConnectionGivesNoAnswer) {
  ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/health"}, {"drop", true}}).status, 200);
  // A client of its own keeps the broken connection away from the helpers. A request that got no
  // answer gives a result that tests false.
  httplib::Client fresh(standin_.host(), standin_.port());
  const auto result = fresh.Get("/v1/health");
  EXPECT_FALSE(result);
  EXPECT_EQ(get("/v1/health").status, 200);
}

TEST_F(StandinControlsTest, DelayHoldsTheAnswerBack) {
  // With a delay and no status, the real answer is sent, just later.
  ASSERT_EQ(post("/__standin/faults", {{"path", "/v1/health"}, {"delayMs", 300}}).status, 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/v1/health").status, 200);
  // Only the lower bound is checked, so a slow machine cannot fail the test. steady_clock is not
  // moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(StandinControlsTest, MalformedFaultsAreRefused) {
  // In turn: no effect named, a status out of range, a count of zero, two negative delays, a
  // status given as text, and a list where an object is expected.
  for (const json& fault :
       {json{{"count", 1}}, json{{"status", 42}}, json{{"status", 500}, {"count", 0}},
        json{{"delayMs", -1}}, json{{"delayAfterApplyMs", -1}}, json{{"status", "500"}},
        json::array()}) {
    EXPECT_EQ(post("/__standin/faults", fault).status, 400) << fault.dump();
  }
  // A lone brace does not parse, so it has to be sent as raw text.
  EXPECT_EQ(post_text("/__standin/faults", "{").status, 400);
}

TEST_F(StandinControlsTest, RequestCountsAndReset) {
  get("/v1/health");
  get("/v1/health");
  // The token is unknown and the call is refused, but it is counted all the same.
  post("/v1/auth/refresh", {{"refreshToken", "x"}});
  const json counts = get("/__standin/requests").body["requests"];
  // Counts are keyed by method and path with a space between them.
  EXPECT_EQ(counts.at("GET /v1/health"), 2);
  EXPECT_EQ(counts.at("POST /v1/auth/refresh"), 1);

  seed({{"tenant", {{"slug", "acme"}}},
        {"users", {{{"email", "a@acme.test"}, {"password", "pw-123456"}}}}});
  post("/__standin/faults", {{"status", 500}, {"count", 5}});
  // The fault just queued names neither path nor method and would serve five calls, yet the reset
  // answers 200: control calls are not hit by faults.
  ASSERT_EQ(post("/__standin/reset", json::object()).status, 200);
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
  EXPECT_EQ(get("/__standin/faults").body["faults"].size(), 0u);
  EXPECT_EQ(get("/v1/health").status, 200);
  // The one entry is the health call made just after the reset. The control calls in between, this
  // one included, are not counted.
  EXPECT_EQ(get("/__standin/requests").body["requests"].size(), 1u);
}

TEST_F(StandinControlsTest, SeedRefusalsChangeNothing) {
  // The slug holds a space and capitals.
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
  // Two of the refused seeds named a valid workspace and failed on a permission or a role. No
  // workspace remains, so a seed is applied as a whole or not at all.
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
  EXPECT_EQ(post("/__standin/settings", {{"accessTokenTtlSeconds", "soon"}}).status, 400);
  EXPECT_EQ(post("/__standin/settings", {{"colour", "red"}}).status, 400);
  // Neither the text value nor the unknown name touched the settings.
  EXPECT_EQ(get("/__standin/settings").body["accessTokenTtlSeconds"], 900);
}

// A web page in the user's browser can reach loopback: a cross-site POST, a
// rebinding host name, or a control call without the run's control token
// changes and reveals nothing.
TEST_F(StandinControlsTest, RefusesForeignHostOriginAndControlsWithoutTheToken) {
  const std::string own = "127.0.0.1:" + std::to_string(standin_.port());
  const std::string token = standin_.control_token();
  // This local hides the fixture's seed() for the rest of the test.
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
  // The refused rows differ from the accepted ones in the token, the Host or the Origin. The wrong
  // token has the right length, so its length alone cannot give it away. The cross-site seed
  // carries the right token and is still refused for its Origin. /v1/health needs no token but has
  // its Host and Origin checked too.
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
  // A plain client, because the fixture's helpers pass the control check by themselves and would
  // hide a missing token.
  httplib::Client raw(standin_.host(), standin_.port());
  for (const auto& c : cases) {
    // text/plain is a type a web page may post to another site without the browser asking that
    // site first. The seed goes out as the body of the reset row as well.
    const auto result = std::string(c.method) == "POST"
                            ? raw.Post(c.path, c.headers, seed.dump(), "text/plain")
                            : raw.Get(c.path, c.headers);
    // Stops the test when there is no answer, since the next line dereferences the result.
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
  }
  // The refused seeds left no workspace behind.
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
}

// Reads a whole file.
std::string slurp(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string, not an error.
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
    // The idempotency key is sent both here and in the header, with the same value.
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
  // The mask drops the file type bits. 0600 lets the owner read and write and gives nobody else
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CloudStandin again({"--state", file.string()});
  httplib::Client http(again.host(), again.port());
  EXPECT_EQ(http.Get("/v1/tenant/lookup?slug=acme")->status, 200);
  // The token was issued before the restart, so the session has survived along with the workspace.
  EXPECT_EQ(
      http.Post("/v1/auth/refresh", json{{"refreshToken", refresh}}.dump(), "application/json")
          ->status,
      200);
  // The password still works even though its text is not in the file.
  EXPECT_EQ(http.Post("/v1/auth/login",
                      json{{"email", "ann@acme.test"}, {"password", "plain-secret-77"}}.dump(),
                      "application/json")
                ->status,
            200);
}

// The state file writes each synchronised row's stored text as it is: the rows
// and applied change ids of every workspace come back from it unchanged,
// whatever their texts hold (a workspace name that spells the rows' own key
// among them), and a change sent again after the restart is not applied twice.
TEST(StandinStateFileTest, SynchronisedRowsOfEveryWorkspaceSurviveARestart) {
  TempDir dir;
  const auto file = dir / "standin-state.json";
  constexpr int kPushed = 1000;
  json before;
  json pushed = json::array();
  std::string token;
  {
    CloudStandin standin({"--state", file.string()});
    httplib::Client http(standin.host(), standin.port());
    httplib::Headers control;
    for (const auto& [k, v] : standin.control_headers()) control.emplace(k, v);
    // Expects 200 and hands back the parsed body, or null when no answer came. EXPECT is used
    // because a gtest ASSERT cannot stand in a function that returns a value.
    const auto post = [&](const std::string& path, const json& body,
                          const httplib::Headers& headers) {
      const auto answer = http.Post(path, headers, body.dump(), "application/json");
      EXPECT_TRUE(answer && answer->status == 200) << path << " " << body.dump();
      return answer ? json::parse(answer->body) : json();
    };
    int n = 0;
    // The second name holds quotes and text that looks like a key of the state file. The third
    // workspace gets no rows, so an empty one is saved and read back too.
    for (const char* name : {"Acme", "x\"syncRows\": []", "Empty"}) {
      const std::string slug = "shop-" + std::to_string(++n);
      const std::string tenant = post("/__standin/seed",
                                      {{"tenant", {{"slug", slug}, {"name", name}}},
                                       {"users",
                                        {{{"email", "owner@" + slug + ".test"},
                                          {"password", "pass-owner"},
                                          {"roles", {"Owner"}}}}}},
                                      control)["tenantId"];
      if (std::string(name) == "Empty") continue;
      for (int i = 0; i < 3; ++i) {
        char id[40];
        // Two six-digit numbers fill the last group: workspace 1, row 2 gives
        // 0190a3c2-0000-7000-8000-000001000002. That is 36 characters, which fit in 40 with the
        // closing zero.
        std::snprintf(id, sizeof id, "0190a3c2-0000-7000-8000-%06d%06d", n, i);
        // Rows 0 and 1 are products and row 2 is a price level. The name mixes non-Latin letters,
        // quotes, a backslash and a line break, all of which must come back unchanged.
        post("/__standin/sync/rows",
             {{"tenantId", tenant},
              {"table", i == 2 ? "price_levels" : "products"},
              {"id", id},
              {"data",
               {{"name", "ٹائل \"quoted\" \\ back\nline"},
                {"sku", "SKU-" + std::to_string(i)},
                {"sell_price", "15.5000"},
                {"attributes", {{"nested", {1, 2.5, nullptr, true}}}}}}},
             control);
      }
    }
    // The first workspace's owner sends price levels from a device of theirs.
    const json login = post("/v1/auth/login",
                            {{"email", "owner@shop-1.test"},
                             {"password", "pass-owner"},
                             {"deviceId", "device-1"},
                             {"deviceFingerprint", "device-1"},
                             {"platform", "windows"}},
                            {});
    token = login["data"]["accessToken"].get<std::string>();
    for (int i = 0; i < kPushed; ++i) {
      char id[40];
      // The fourth group is 8001 here and 8000 above, so pushed ids cannot meet the seeded ones.
      std::snprintf(id, sizeof id, "0190a3c2-0000-7000-8001-%012d", i);
      // change_id is what makes a repeated change recognisable, so the array is kept and sent
      // again unaltered after the restart.
      pushed.push_back({{"change_id", "change-" + std::to_string(i)},
                        {"table", "price_levels"},
                        {"id", id},
                        {"base_version", 0},
                        {"action", "create"},
                        {"data",
                         {{"name", "Level " + std::to_string(i)},
                          {"slug", "level-" + std::to_string(i)},
                          {"description", nullptr},
                          {"priority", 1},
                          {"is_default", 0},
                          {"deleted_at", nullptr},
                          {"created_at", "2026-03-01T10:00:00.000Z"}}}});
    }
    const json results = post("/v1/sync/push", {{"changes", pushed}},
                              {{"Authorization", "Bearer " + token}})["data"]["results"];
    // All the changes go in one request, and each gets a result.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kPushed));
    EXPECT_EQ(results[0]["status"], "accepted") << results[0].dump();
    // Taken after the push, so the snapshot covers both the seeded and the pushed rows.
    const auto rows = http.Get("/__standin/sync/rows", control);
    ASSERT_TRUE(rows && rows->status == 200);
    before = json::parse(rows->body);
  }
  ASSERT_EQ(before["tenants"].size(), 3u);
  // accept() reports whether the text parses without throwing, which shows that the stored texts
  // did not break the file's JSON.
  EXPECT_TRUE(json::accept(slurp(file)));

  CloudStandin again({"--state", file.string()});
  httplib::Client http(again.host(), again.port());
  httplib::Headers control;
  for (const auto& [k, v] : again.control_headers()) control.emplace(k, v);
  const auto rows_now = [&] {
    const auto rows = http.Get("/__standin/sync/rows", control);
    EXPECT_TRUE(rows && rows->status == 200);
    return rows ? json::parse(rows->body) : json();
  };
  // Compares the whole answer, so a lost, added or altered row in one of the workspaces fails
  // here.
  EXPECT_EQ(rows_now(), before);
  // The same changes again: known by their ids, so nothing new is written.
  const auto again_pushed = http.Post("/v1/sync/push", {{"Authorization", "Bearer " + token}},
                                      json{{"changes", pushed}}.dump(), "application/json");
  ASSERT_TRUE(again_pushed && again_pushed->status == 200);
  EXPECT_EQ(rows_now(), before);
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
    // The constructor itself throws, so a refused start leaves no object behind.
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
