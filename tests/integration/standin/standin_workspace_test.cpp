// Health, workspace lookup and provisioning of the cloud stand-in.
#include <set>
#include <string>

#include "standin_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

using StandinWorkspaceTest = StandinTest;

TEST_F(StandinWorkspaceTest, HealthAnswersJson) {
  const Answer a = get("/v1/health");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.at("status"), "ok");
}

// The tenantId from the provisioning answer is carried into the lookup and the sign-in, so the
// test fails if the endpoints disagree about which workspace the slug names.
TEST_F(StandinWorkspaceTest, ProvisionedWorkspaceCanBeFoundAndItsOwnerSignsIn) {
  const Answer p =
      provision(provision_body("my-shop-2", "key-1", "ann@shop.test", "ann-secret-1"), "key-1");
  ASSERT_EQ(p.status, 201) << p.text;
  EXPECT_EQ(p.body.at("slug"), "my-shop-2");
  EXPECT_EQ(p.body.at("status"), "active");
  const std::string tenant_id = p.body.at("tenantId");

  const Answer found = get("/v1/tenant/lookup?slug=my-shop-2");
  ASSERT_EQ(found.status, 200) << found.text;
  // The whole body is compared, so an extra field in the lookup answer fails here just as a
  // missing one does.
  EXPECT_EQ(found.body,
            json({{"tenantId", tenant_id}, {"name", "Company my-shop-2"}, {"slug", "my-shop-2"}}));

  const Answer in = login("ann@shop.test", "ann-secret-1", "device-1", tenant_id);
  ASSERT_EQ(in.status, 200) << in.text;
  const json& user = in.body["data"]["user"];
  EXPECT_EQ(user["fullName"], "Owner of my-shop-2");
  EXPECT_EQ(user["tenantName"], "Company my-shop-2");
  EXPECT_EQ(user["roles"], json({"Owner"}));

  // The new workspace carries the five built-in roles.
  const json state = get("/__standin/state").body;
  // A set makes the comparison independent of the order in which the state lists the roles.
  std::set<std::string> slugs;
  for (const auto& role : state["tenants"][0]["roles"])
    slugs.insert(role["slug"].get<std::string>());
  EXPECT_EQ(slugs, (std::set<std::string>{"owner", "admin", "manager", "staff", "viewer"}));
  EXPECT_GT(state["tenants"][0]["headVersion"].get<long>(), 0);
}

TEST_F(StandinWorkspaceTest, WithTheSettingNewWorkspacesWaitForActivation) {
  // A value the setting does not accept is refused with 400. The accepted value must be posted
  // before provisioning, because the new workspace gets its status from it.
  EXPECT_EQ(post("/__standin/settings", {{"provisionStatus", "suspended"}}).status, 400);
  const Answer set = post("/__standin/settings", {{"provisionStatus", "pending_activation"}});
  ASSERT_EQ(set.status, 200) << set.text;
  EXPECT_EQ(set.body["provisionStatus"], "pending_activation");

  const Answer p =
      provision(provision_body("new-shop", "key-p", "pat@shop.test", "pat-secret-1"), "key-p");
  ASSERT_EQ(p.status, 201) << p.text;
  EXPECT_EQ(p.body.at("status"), "pending_activation");
  // A waiting workspace is told apart from an unknown one: the lookup names its state instead of
  // answering TENANT_NOT_FOUND.
  EXPECT_EQ(get("/v1/tenant/lookup?slug=new-shop").code(), "TENANT_PENDING_ACTIVATION");
  const std::string tenant_id = p.body.at("tenantId");
  EXPECT_EQ(login("pat@shop.test", "pat-secret-1", "d", tenant_id).code(),
            "TENANT_PENDING_ACTIVATION");

  // The operator's activation (the seed control) lets the owner in.
  seed({{"tenant", {{"slug", "new-shop"}, {"status", "active"}}}});
  // E-mail, password and tenantId are the ones refused above, so only the workspace's status can
  // have made the difference. It also shows that seeding a known slug changes that workspace and
  // keeps its id.
  EXPECT_EQ(login("pat@shop.test", "pat-secret-1", "d", tenant_id).status, 200);
}

TEST_F(StandinWorkspaceTest, ProvisioningIsIdempotentPerKey) {
  const json body = provision_body("acme", "key-a", "ann@acme.test");
  const Answer first = provision(body, "key-a");
  ASSERT_EQ(first.status, 201) << first.text;
  const Answer again = provision(body, "key-a");
  EXPECT_EQ(again.status, 201);
  // Equal bodies mean the repeat returned the same tenantId, and the count below shows that no
  // second workspace was made.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 1u);

  // The same key with another request, or with another password, is refused.
  json changed = body;
  changed["companyName"] = "Other name";
  // By now the slug acme is taken as well, yet the answer names the key: a reused key is judged
  // before the slug.
  EXPECT_EQ(provision(changed, "key-a").code(), "IDEMPOTENCY_KEY_REUSED");
  EXPECT_EQ(
      provision(provision_body("acme", "key-a", "ann@acme.test", "other-password"), "key-a").status,
      409);

  // A new key for a taken workspace ID.
  const Answer taken = provision(provision_body("acme", "key-b", "bob@acme.test"), "key-b");
  EXPECT_EQ(taken.status, 409);
  // A reused key and a taken slug both answer 409, so only the code tells a caller which of the
  // two to change.
  EXPECT_EQ(taken.code(), "SLUG_TAKEN");
}

// Each case spoils one thing in a request that is otherwise valid, so its status and code can be
// traced to that one fault. The unspoiled request is sent last and must succeed.
TEST_F(StandinWorkspaceTest, ProvisioningRefusals) {
  const json good = provision_body("new-co", "k", "a@new.test");
  // Works on a copy, so no case sees another's change. It can only set a field, which is why the
  // missing locale is erased separately.
  auto with = [&](const char* key, const json& value) {
    json b = good;
    b[key] = value;
    return b;
  };
  json missing = good;
  missing.erase("locale");

  struct Case {
    const char* what;
    json body;
    httplib::Headers headers;
    int status;
    const char* code;
  };
  // The key here has to equal the one in the body: with "other" in the body and "k" in the header
  // the answer is 422.
  const httplib::Headers ok = {{"X-Operator-ID", "program-onboard-start"},
                               {"Idempotency-Key", "k"}};
  // A field that is absent or of the wrong type gives 400, while text that breaks a rule gives
  // 422: slug 5 is INVALID_REQUEST, slug "New-co" is INVALID_SLUG.
  const std::vector<Case> cases = {
      {"wrong provision code", with("provisionCode", "guess"), ok, 403, "INVALID_PROVISION_CODE"},
      {"empty provision code", with("provisionCode", ""), ok, 403, "INVALID_PROVISION_CODE"},
      {"no idempotency key",
       good,
       {{"X-Operator-ID", "program-onboard-start"}},
       400,
       "IDEMPOTENCY_KEY_REQUIRED"},
      {"no operator", good, {{"Idempotency-Key", "k"}}, 401, "OPERATOR_REQUIRED"},
      {"key differs from header", with("idempotencyKey", "other"), ok, 422, "VALIDATION_ERROR"},
      {"missing field", missing, ok, 400, "INVALID_REQUEST"},
      {"field not text", with("slug", 5), ok, 400, "INVALID_REQUEST"},
      {"slug with capital", with("slug", "New-co"), ok, 422, "INVALID_SLUG"},
      {"slug ends with hyphen", with("slug", "new-"), ok, 422, "INVALID_SLUG"},
      {"one-letter slug", with("slug", "n"), ok, 422, "INVALID_SLUG"},
      {"bad e-mail", with("ownerEmail", "nobody"), ok, 422, "VALIDATION_ERROR"},
      {"short password", with("ownerPasswordPlaintext", "short"), ok, 422, "VALIDATION_ERROR"},
      {"blank company", with("companyName", "  "), ok, 422, "VALIDATION_ERROR"},
      {"bad currency", with("currencyCode", "rupee"), ok, 422, "VALIDATION_ERROR"},
  };
  for (const auto& c : cases) {
    // Posted directly with the case's own headers, since two cases leave one header out.
    const Answer a = post("/v1/provision", c.body, c.headers);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.text;
    EXPECT_EQ(a.code(), c.code) << c.what;
    EXPECT_TRUE(a.body.at("message").is_string()) << c.what;
  }
  // Counted after all the refusals, so a case that stored a workspace before failing would show up
  // here.
  EXPECT_EQ(get("/__standin/state").body["tenants"].size(), 0u);
  // The refusals left the key unused.
  EXPECT_EQ(provision(good, "k").status, 201);
}

TEST_F(StandinWorkspaceTest, LookupOfMissingOrInactiveWorkspaces) {
  EXPECT_EQ(get("/v1/tenant/lookup?slug=nobody-here").status, 404);
  EXPECT_EQ(get("/v1/tenant/lookup?slug=nobody-here").code(), "TENANT_NOT_FOUND");
  // A lookup without a slug is a malformed request, not a search that found nothing, hence 400 and
  // not 404.
  EXPECT_EQ(get("/v1/tenant/lookup").status, 400);
  // The workspaces that are not active are covered with sign-in and refresh.
}

}  // namespace
}  // namespace ferrovane::testing
