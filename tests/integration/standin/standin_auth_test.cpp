// Sign-in, token rotation, replay detection, revocation, sign-out and the
// session list of the cloud stand-in, over real HTTP.
#include <string>

#include "standin_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

class StandinAuthTest : public StandinTest {
 protected:
  void SetUp() override {
    // The four users differ in what they may do: an Owner, a Staff clerk who may list sessions, an
    // inactive user, and one whose role Plain holds just product:read and so lacks the session
    // right. Plain is defined in this seed, Owner and Staff are not. In these brace lists a list
    // of string-led pairs becomes a JSON object and anything else an array, so the extra braces
    // around users and roles matter.
    ids_ = seed(
        {{"tenant", {{"slug", "acme"}, {"name", "Acme Traders"}}},
         {"users",
          {{{"email", "owner@acme.test"},
            {"password", "pass-owner"},
            {"fullName", "Olga Owner"},
            {"roles", {"Owner"}}},
           {{"email", "clerk@acme.test"}, {"password", "pass-clerk"}, {"roles", {"Staff"}}},
           {{"email", "gone@acme.test"}, {"password", "pass-gone"}, {"status", "inactive"}},
           {{"email", "nosess@acme.test"}, {"password", "pass-nosess"}, {"roles", {"Plain"}}}}},
         {"roles", {{{"name", "Plain"}, {"permissions", {"product:read"}}}}}});
  }

  // Throws if the seed's answer carried no tenantId, so a failed seed shows up here and not as a
  // puzzling refusal later.
  std::string tenant_id() const { return ids_.at("tenantId").get<std::string>(); }

  // The seed's answer, kept because the tenant id is known only after seeding.
  json ids_;
};

TEST_F(StandinAuthTest, SignInAnswersTheEnvelopeWithUserRolesAndPermissions) {
  const Answer a = login("owner@acme.test", "pass-owner");
  ASSERT_EQ(a.status, 200) << a.text;
  // The keys are first read with at(), which throws when one is missing. On a const json,
  // operator[] does not check, so use it only for keys already proven present, as with the two
  // tokens below.
  const json& data = a.body.at("data");
  EXPECT_FALSE(data.at("accessToken").get<std::string>().empty());
  EXPECT_FALSE(data.at("refreshToken").get<std::string>().empty());
  EXPECT_NE(data["accessToken"], data["refreshToken"]);
  EXPECT_EQ(data.at("expiresIn"), 900);
  const json& user = data.at("user");
  EXPECT_EQ(user.at("email"), "owner@acme.test");
  EXPECT_EQ(user.at("fullName"), "Olga Owner");
  EXPECT_EQ(user.at("tenantId"), tenant_id());
  EXPECT_EQ(user.at("tenantSlug"), "acme");
  EXPECT_EQ(user.at("tenantName"), "Acme Traders");
  EXPECT_EQ(user.at("roles"), json({"Owner"}));
  const auto perms = user.at("permissions").get<std::vector<std::string>>();
  // Owner brings system:owner but must not bring system:admin, so both the presence and the
  // absence are checked.
  EXPECT_NE(std::find(perms.begin(), perms.end(), "system:owner"), perms.end());
  EXPECT_EQ(std::find(perms.begin(), perms.end(), "system:admin"), perms.end());
  EXPECT_TRUE(user.at("allLocations").get<bool>());
  // The key has to be there with a null value; leaving it out would make at() throw.
  EXPECT_TRUE(user.at("defaultLocationId").is_null());
  // The e-mail is matched without regard to letter case.
  EXPECT_EQ(login("OWNER@acme.test", "pass-owner", "device-2").status, 200);
}

// Each row is one sign-in body with the answer it must get. A malformed body gives 400 and a
// malformed tenant id 422. A well-formed id of another tenant gives the same 401 and code as a
// wrong password or an unknown e-mail.
TEST_F(StandinAuthTest, SignInFailuresGiveTheStatusAndCodeTheClientBranchesOn) {
  struct Case {
    const char* what;
    json body;
    int status;
    const char* code;
  };
  // The order matters: the check after the loop takes cases[5], the tenant id that is not a UUID,
  // so a row added above it shifts that index. An empty tenantId is a case of its own, because it
  // is refused with 422 while a body without the key is accepted.
  const std::vector<Case> cases = {
      {"wrong password",
       {{"email", "owner@acme.test"}, {"password", "nope"}},
       401,
       "INVALID_CREDENTIALS"},
      {"unknown e-mail",
       {{"email", "who@acme.test"}, {"password", "pass-owner"}},
       401,
       "INVALID_CREDENTIALS"},
      {"inactive user",
       {{"email", "gone@acme.test"}, {"password", "pass-gone"}},
       403,
       "USER_INACTIVE"},
      {"missing password", {{"email", "owner@acme.test"}}, 400, "INVALID_REQUEST"},
      {"password not text",
       {{"email", "owner@acme.test"}, {"password", 5}},
       400,
       "INVALID_REQUEST"},
      {"tenant id not a UUID",
       {{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"tenantId", "acme"}},
       422,
       "VALIDATION_ERROR"},
      {"tenant id empty",
       {{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"tenantId", ""}},
       422,
       "VALIDATION_ERROR"},
      {"another tenant",
       {{"email", "owner@acme.test"},
        {"password", "pass-owner"},
        {"tenantId", "00000000-0000-4000-8000-000000000000"}},
       401,
       "INVALID_CREDENTIALS"},
  };
  for (const auto& c : cases) {
    const Answer a = post("/v1/auth/login", c.body);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.text;
    EXPECT_EQ(a.code(), c.code) << c.what;
    EXPECT_TRUE(a.body.at("message").is_string()) << c.what;
  }
  // A refused tenant id is named in the body: the client turns that 422 into
  // "select a tenant".
  EXPECT_NE(post("/v1/auth/login", cases[5].body).text.find("tenantId"), std::string::npos);
  // Text that does not parse is sent raw, since a json value could not express it.
  EXPECT_EQ(post_text("/v1/auth/login", "not json").status, 400);
}

TEST_F(StandinAuthTest, AnEmailInTwoWorkspacesNeedsTheTenant) {
  // The second workspace reuses the owner's e-mail with a different password, so the password
  // alone could tell the two accounts apart.
  const json other =
      seed({{"tenant", {{"slug", "other-co"}}},
            {"users",
             {{{"email", "owner@acme.test"}, {"password", "pass-other"}, {"roles", {"Owner"}}}}}});
  // pass-owner fits only the acme account, yet the answer is still 422: the choice of workspace is
  // settled before the password is looked at.
  const Answer ambiguous = login("owner@acme.test", "pass-owner");
  EXPECT_EQ(ambiguous.status, 422);
  EXPECT_NE(ambiguous.text.find("tenantId"), std::string::npos);

  // Both sign-ins use device d1 and differ in tenant id and password, so the slug in the answer
  // shows which account was opened.
  const Answer first = login("owner@acme.test", "pass-owner", "d1", tenant_id());
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.body["data"]["user"]["tenantSlug"], "acme");
  const Answer second =
      login("owner@acme.test", "pass-other", "d1", other.at("tenantId").get<std::string>());
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_EQ(second.body["data"]["user"]["tenantSlug"], "other-co");
}

// With a threshold of 3, wrong passwords one and two give a plain 401 and the third already
// answers ACCOUNT_LOCKED.
TEST_F(StandinAuthTest, RepeatedWrongPasswordsLockTheAccountForAWhile) {
  ASSERT_EQ(post("/__standin/settings", {{"lockoutThreshold", 3}, {"lockoutSeconds", 600}}).status,
            200);
  EXPECT_EQ(login("clerk@acme.test", "bad").status, 401);
  EXPECT_EQ(login("clerk@acme.test", "bad").status, 401);
  EXPECT_EQ(login("clerk@acme.test", "bad").code(), "ACCOUNT_LOCKED");
  // The right password is refused too while the lock lasts, with 423 and not 401.
  const Answer locked = login("clerk@acme.test", "pass-clerk");
  EXPECT_EQ(locked.status, 423);
  EXPECT_EQ(locked.code(), "ACCOUNT_LOCKED");

  // 601 seconds is one past the 600 of the lock, so the same password works again.
  ASSERT_EQ(post("/__standin/clock", {{"advanceSeconds", 601}}).status, 200);
  EXPECT_EQ(login("clerk@acme.test", "pass-clerk").status, 200);
}

TEST_F(StandinAuthTest, AWorkspaceNotActiveRefusesLookUpSignInAndRefreshWithItsCode) {
  // The refresh token has to be fetched while the workspace is still active, because sign-in is
  // refused in the loop below.
  const Answer a = login("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(a.status, 200);
  std::string refresh = a.body["data"]["refreshToken"];
  // std::pair{...} deduces a pair of const char* for all three entries, whatever their text
  // lengths, which gives the list the single element type the loop needs.
  for (const auto& [status, code] : {std::pair{"pending_activation", "TENANT_PENDING_ACTIVATION"},
                                     std::pair{"suspended", "TENANT_SUSPENDED"},
                                     std::pair{"deactivated", "TENANT_DEACTIVATED"}}) {
    // Seeding a slug that exists changes that workspace and keeps its users and sessions, which is
    // why the early refresh token can be tried again afterwards.
    seed({{"tenant", {{"slug", "acme"}, {"status", status}}}});
    // All three requests are sent, in this order, before the first answer is checked.
    for (const Answer& refused :
         {get("/v1/tenant/lookup?slug=acme"), login("clerk@acme.test", "pass-clerk"),
          post("/v1/auth/refresh", {{"refreshToken", refresh}})}) {
      EXPECT_EQ(refused.status, 403) << status << ": " << refused.text;
      EXPECT_EQ(refused.code(), code) << status;
      EXPECT_EQ(refused.body["message"], "Contact your platform operator") << status;
    }
    // The workspace is refused before the account: even a suspended user hears of the workspace.
    seed({{"tenant", {{"slug", "acme"}}},
          {"users", {{{"email", "gone@acme.test"}, {"status", "suspended"}}}}});
    // The status is set once more because the seed just above names none. The sign-in that follows
    // then does not depend on what that seed left.
    seed({{"tenant", {{"slug", "acme"}, {"status", status}}}});
    EXPECT_EQ(login("gone@acme.test", "pass-gone").code(), code) << status;
  }
  // Active again, the same refresh token still works.
  seed({{"tenant", {{"slug", "acme"}, {"status", "active"}}}});
  // The token was refused three times in the loop. Had a refusal used it up, this call would
  // answer TOKEN_REPLAY.
  EXPECT_EQ(post("/v1/auth/refresh", {{"refreshToken", refresh}}).status, 200);
  // The account's own state shows again once the workspace is active; a suspended user gets the
  // same code as an inactive one.
  EXPECT_EQ(login("gone@acme.test", "pass-gone").code(), "USER_INACTIVE");
  // Statuses outside the vocabulary are refused by the control and change nothing.
  EXPECT_EQ(post("/__standin/seed", {{"tenant", {{"slug", "acme"}, {"status", "frozen"}}}}).status,
            400);
  EXPECT_EQ(
      post("/__standin/seed", {{"tenant", {{"slug", "acme"}}},
                               {"users", {{{"email", "gone@acme.test"}, {"status", "banned"}}}}})
          .status,
      400);
  // A lookup that still answers 200 shows that the refused status did not reach the workspace.
  EXPECT_EQ(get("/v1/tenant/lookup?slug=acme").status, 200);
}

TEST_F(StandinAuthTest, RefreshRotatesBothTokens) {
  const Answer a = login("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(a.status, 200);
  const std::string access1 = a.body["data"]["accessToken"];
  const std::string refresh1 = a.body["data"]["refreshToken"];

  // This refresh names the tenant and the next one leaves it out; both are accepted.
  const Answer r1 =
      post("/v1/auth/refresh", {{"refreshToken", refresh1}, {"tenantId", tenant_id()}});
  ASSERT_EQ(r1.status, 200) << r1.text;
  const std::string access2 = r1.body["data"]["accessToken"];
  const std::string refresh2 = r1.body["data"]["refreshToken"];
  EXPECT_EQ(r1.body["data"]["expiresIn"], 900);
  EXPECT_NE(access2, access1);
  EXPECT_NE(refresh2, refresh1);

  // Only the newest access token opens the session.
  EXPECT_EQ(get("/v1/auth/sessions", bearer(access1)).status, 401);
  EXPECT_EQ(get("/v1/auth/sessions", bearer(access2)).status, 200);

  // The token from the first exchange is itself good for an exchange, so a client can go on
  // refreshing along the chain.
  const Answer r2 = post("/v1/auth/refresh", {{"refreshToken", refresh2}});
  ASSERT_EQ(r2.status, 200) << r2.text;
  EXPECT_NE(r2.body["data"]["refreshToken"], refresh2);
}

TEST_F(StandinAuthTest, RefreshRefusals) {
  const Answer a = login("clerk@acme.test", "pass-clerk");
  ASSERT_EQ(a.status, 200);
  const std::string refresh = a.body["data"]["refreshToken"];

  // An empty object lacks refreshToken, which is a malformed request and not a bad token.
  EXPECT_EQ(post("/v1/auth/refresh", json::object()).code(), "INVALID_REQUEST");
  EXPECT_EQ(post("/v1/auth/refresh", {{"refreshToken", "made-up"}}).status, 401);
  EXPECT_EQ(post("/v1/auth/refresh", {{"refreshToken", "made-up"}}).code(),
            "INVALID_REFRESH_TOKEN");
  // The token is genuine but the tenant id is not its own, so the answer is 403, unlike the 401
  // for an unknown token.
  const Answer mismatch =
      post("/v1/auth/refresh",
           {{"refreshToken", refresh}, {"tenantId", "00000000-0000-4000-8000-000000000000"}});
  EXPECT_EQ(mismatch.status, 403);

  // A refresh token past its lifetime.
  ASSERT_EQ(post("/__standin/settings", {{"refreshTokenTtlSeconds", 60}}).status, 200);
  // Signed in after the setting changed, so that this token gets the 60-second lifetime; 61
  // seconds later it is one second past it.
  const Answer short_lived = login("owner@acme.test", "pass-owner");
  ASSERT_EQ(post("/__standin/clock", {{"advanceSeconds", 61}}).status, 200);
  const Answer expired =
      post("/v1/auth/refresh", {{"refreshToken", short_lived.body["data"]["refreshToken"]}});
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.code(), "TOKEN_EXPIRED");
}

TEST_F(StandinAuthTest, ReplayingAnExchangedRefreshTokenRevokesTheSession) {
  const Answer a = login("clerk@acme.test", "pass-clerk");
  const std::string refresh1 = a.body["data"]["refreshToken"];
  // This exchange spends refresh1. Sending it once more is what counts as a replay.
  const Answer r1 = post("/v1/auth/refresh", {{"refreshToken", refresh1}});
  ASSERT_EQ(r1.status, 200);
  const std::string access2 = r1.body["data"]["accessToken"];
  const std::string refresh2 = r1.body["data"]["refreshToken"];

  const Answer replay = post("/v1/auth/refresh", {{"refreshToken", refresh1}});
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(replay.code(), "TOKEN_REPLAY");
  EXPECT_TRUE(replay.body.at("message").is_string());

  // The whole session is gone: the current pair is refused as revoked.
  const Answer after = post("/v1/auth/refresh", {{"refreshToken", refresh2}});
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.code(), "TOKEN_REVOKED");
  // The access token has not run out, but it fails with its session, and with the same code as the
  // refresh token.
  EXPECT_EQ(get("/v1/auth/sessions", bearer(access2)).code(), "TOKEN_REVOKED");
  // Replaying again still says replay.
  EXPECT_EQ(post("/v1/auth/refresh", {{"refreshToken", refresh1}}).code(), "TOKEN_REPLAY");
}

// Signs the owner in on two devices and the clerk on one. The clerk reuses the name device-pc,
// which must not disturb the owner's session there, because a device's session is replaced per
// account.
TEST_F(StandinAuthTest, SessionListMarksTheCallerAndRevocationEndsAnotherSession) {
  const Answer pc = login("owner@acme.test", "pass-owner", "device-pc");
  const Answer laptop = login("owner@acme.test", "pass-owner", "device-laptop");
  login("clerk@acme.test", "pass-clerk", "device-pc");
  const std::string pc_access = pc.body["data"]["accessToken"];

  const Answer list = get("/v1/auth/sessions",
                          {{"Authorization", "Bearer " + pc_access}, {"x-device-id", "device-pc"}});
  ASSERT_EQ(list.status, 200) << list.text;
  const json& sessions = list.body.at("data");
  // An assertion that stops the test, since the loop relies on exactly two entries: one current,
  // and the other taken as the laptop.
  ASSERT_EQ(sessions.size(), 2u);  // the clerk's session is not the owner's
  std::string laptop_session;
  int current = 0;
  for (const auto& s : sessions) {
    for (const char* key : {"id", "deviceName", "platform", "ipAddress", "lastActiveAt"}) {
      EXPECT_TRUE(s.at(key).is_string()) << key;
    }
    EXPECT_EQ(s["platform"], "windows");
    EXPECT_EQ(s["ipAddress"], "127.0.0.1");
    // A trailing Z marks the time as UTC.
    EXPECT_EQ(s["lastActiveAt"].get<std::string>().back(), 'Z');
    if (s.at("isCurrent").get<bool>())
      ++current;
    else
      laptop_session = s["id"];
  }
  // With two sessions and one current, laptop_session is sure to hold the other one, which is
  // revoked next.
  EXPECT_EQ(current, 1);

  EXPECT_EQ(del("/v1/auth/sessions/" + laptop_session, bearer(pc_access)).status, 204);
  const Answer revoked =
      post("/v1/auth/refresh", {{"refreshToken", laptop.body["data"]["refreshToken"]}});
  EXPECT_EQ(revoked.status, 401);
  EXPECT_EQ(revoked.code(), "TOKEN_REVOKED");
  // The revoked session leaves the list, so two become one, and the caller's own stays open.
  EXPECT_EQ(get("/v1/auth/sessions", bearer(pc_access)).body["data"].size(), 1u);

  // Ids that name no session of the caller: unknown, malformed, someone else's.
  const Answer clerk_list =
      get("/v1/auth/sessions",
          bearer(login("clerk@acme.test", "pass-clerk", "d9").body["data"]["accessToken"]));
  // The clerk now has sessions on device-pc and d9. Either will do, as neither belongs to the
  // owner.
  const std::string clerk_session = clerk_list.body["data"][0]["id"];
  // The explicit std::string gives all four elements one type, which the list needs. %2F is an
  // encoded slash, so the third id reaches the server as a single path segment.
  for (const std::string& id :
       {std::string("00000000-0000-4000-8000-000000000000"), std::string("not-a-uuid"),
        std::string("..%2F..%2Fx"), clerk_session}) {
    // Someone else's session gives the same 404 as an unknown id, so the status does not reveal
    // that it exists.
    const Answer a = del("/v1/auth/sessions/" + id, bearer(pc_access));
    EXPECT_EQ(a.status, 404) << id;
  }
}

TEST_F(StandinAuthTest, SessionCallsNeedAValidTokenAndTheRight) {
  EXPECT_EQ(get("/v1/auth/sessions").status, 401);
  EXPECT_EQ(get("/v1/auth/sessions", bearer("made-up")).status, 401);
  // The id names no session, yet the answer is 401 and not 404: the token is checked first.
  EXPECT_EQ(del("/v1/auth/sessions/00000000-0000-4000-8000-000000000000").status, 401);

  const Answer plain = login("nosess@acme.test", "pass-nosess");
  ASSERT_EQ(plain.status, 200);
  // A valid token without the right gives 403, while a missing or unknown one gives 401.
  const Answer forbidden = get("/v1/auth/sessions", bearer(plain.body["data"]["accessToken"]));
  EXPECT_EQ(forbidden.status, 403);

  // An expired access token is refused until it is refreshed.
  ASSERT_EQ(post("/__standin/settings", {{"accessTokenTtlSeconds", 60}}).status, 200);
  // Signed in after the setting, so expiresIn reports 60 and the token lapses at 61 seconds.
  const Answer a = login("clerk@acme.test", "pass-clerk");
  EXPECT_EQ(a.body["data"]["expiresIn"], 60);
  ASSERT_EQ(post("/__standin/clock", {{"advanceSeconds", 61}}).status, 200);
  const Answer expired = get("/v1/auth/sessions", bearer(a.body["data"]["accessToken"]));
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.code(), "TOKEN_EXPIRED");
  // The refresh token outlives the access token, so the session can still be renewed.
  const Answer renewed =
      post("/v1/auth/refresh", {{"refreshToken", a.body["data"]["refreshToken"]}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(get("/v1/auth/sessions", bearer(renewed.body["data"]["accessToken"])).status, 200);
}

TEST_F(StandinAuthTest, SignOutEndsTheSessionEvenWithAnExpiredAccessToken) {
  ASSERT_EQ(post("/__standin/settings", {{"accessTokenTtlSeconds", 60}}).status, 200);
  const Answer a = login("clerk@acme.test", "pass-clerk");
  const std::string access = a.body["data"]["accessToken"];
  const std::string refresh = a.body["data"]["refreshToken"];
  // 120 seconds is well past the 60-second lifetime, so the sign-out below carries an expired
  // access token.
  ASSERT_EQ(post("/__standin/clock", {{"advanceSeconds", 120}}).status, 200);

  const Answer out = post("/v1/auth/logout", {{"refreshToken", refresh}, {"tenantId", tenant_id()}},
                          bearer(access));
  EXPECT_EQ(out.status, 204) << out.text;
  EXPECT_EQ(post("/v1/auth/refresh", {{"refreshToken", refresh}}).code(), "TOKEN_REVOKED");
  // Signing out twice is harmless; tokens that name no session are refused.
  EXPECT_EQ(post("/v1/auth/logout", {{"refreshToken", refresh}}, bearer(access)).status, 204);
  EXPECT_EQ(post("/v1/auth/logout", {{"refreshToken", "made-up"}}, bearer("made-up")).status, 401);
}

// The first session ends as revoked, not as replayed, and trying its token leaves the second
// session open. Sign-ins on different devices would have given two sessions.
TEST_F(StandinAuthTest, SigningInAgainOnADeviceReplacesItsSession) {
  const Answer first = login("clerk@acme.test", "pass-clerk", "device-1");
  const Answer second = login("clerk@acme.test", "pass-clerk", "device-1");
  EXPECT_EQ(post("/v1/auth/refresh", {{"refreshToken", first.body["data"]["refreshToken"]}}).code(),
            "TOKEN_REVOKED");
  EXPECT_EQ(
      get("/v1/auth/sessions", bearer(second.body["data"]["accessToken"])).body["data"].size(), 1u);
}

}  // namespace
}  // namespace ferrovane::testing
