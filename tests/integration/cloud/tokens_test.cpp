// Token renewal, the usable access token, and the session list and
// revocation, against the real stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "cloud_fixture.hpp"
#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/commands/foundation/sessions.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace auth_cmd = desktop::commands::auth;
namespace fcmd = desktop::commands::foundation;
using desktop::auth::client::AppError;

class TokenTest : public CloudClientTest {
 protected:
  void SetUp() override {
    seed_acme();
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference the
    // cached row and the stored tokens unchecked.
    ASSERT_TRUE(sign_in().at("success").get<bool>());
  }
  // The token counts as expired from the very second of its expiry, so this works without moving
  // the clock.
  void expire_cached_token() {
    desktop::auth::cache::update_token_expiry(*pool_, kDevice, 0, *clock_);
  }
};

TEST_F(TokenTest, ConcurrentRenewalsOfOneDeviceSendOneRequest) {
  expire_cached_token();
  const std::string old_refresh = *stored("refresh_token");
  std::vector<std::thread> threads;
  // Sized before the threads start: each one writes its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<std::string> access(6);
  for (std::size_t i = 0; i < access.size(); ++i) {
    // i is captured by value because the loop goes on changing it. An exception leaving a thread
    // would end the whole process, not just fail the test.
    threads.emplace_back([&, i] { access[i] = cloud_->refresh_token(kDevice).access_token; });
  }
  for (auto& t : threads) t.join();
  // Six calls share one exchange. Separate requests with the same refresh token would be replays,
  // and a replay revokes the session.
  EXPECT_EQ(request_count("POST /v1/auth/refresh"), 1);
  for (const auto& a : access) EXPECT_EQ(a, access.front());
  EXPECT_EQ(*stored("last_access_token"), access.front());
  EXPECT_NE(*stored("refresh_token"), old_refresh);
  // The cached expiry moved forward by the new lifetime.
  EXPECT_EQ(desktop::auth::cache::read_profile(*pool_, kDevice)->access_token_expires_at,
            "2026-03-01T09:15:00.000Z");
}

TEST_F(TokenTest, UsableTokenRenewsOnlyOnceExpired) {
  const std::string first = *stored("last_access_token");
  // The lifetime is 900 seconds: at 899 the stored token is returned without a request, and one
  // second later it is renewed.
  clock_->advance(std::chrono::seconds(899));
  EXPECT_EQ(cloud_->ensure_access_token(kDevice).access_token, first);
  EXPECT_EQ(request_count("POST /v1/auth/refresh"), 0);
  clock_->advance(std::chrono::seconds(1));  // exactly at the expiry: renewed
  const auto usable = cloud_->ensure_access_token(kDevice);
  EXPECT_NE(usable.access_token, first);
  EXPECT_EQ(request_count("POST /v1/auth/refresh"), 1);
  EXPECT_EQ(usable.profile.email, "clerk@acme.test");
}

TEST_F(TokenTest, RefreshCommandAnswersTheNewExpiry) {
  expire_cached_token();
  const json r = json::parse(auth_cmd::auth_refresh_token(state_, std::nullopt));
  const std::int64_t now = clock_->now().unix_seconds();
  // The grace period runs from the new expiry, not from now: 900 + 604800 puts its end 605700
  // seconds ahead, which is seven days after the token runs out.
  EXPECT_EQ(r, json({{"tokenExpiresAt", now + 900}, {"graceExpiresAt", now + 900 + 604800}}));
  // Another call inside the lifetime repeats it without a request.
  EXPECT_EQ(json::parse(auth_cmd::auth_refresh_token(state_, std::nullopt)), r);
  // One request for both calls, as the first left an expiry 900 seconds ahead.
  EXPECT_EQ(request_count("POST /v1/auth/refresh"), 1);
}

TEST_F(TokenTest, ReplayedRefreshTokenRevokesTheSession) {
  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  // The key under which the memory store keeps this device's credentials, complete once the
  // credential's name is added. It is built from the row as it was before any renewal.
  const std::string account = row->tenant_id + ":" + row->user_id + ":" + kDevice + ":";
  const std::string old_refresh = *stored("refresh_token");
  expire_cached_token();
  (void)cloud_->refresh_token(kDevice);
  // Read after the renewal, so it differs from old_refresh and both can be presented in turn.
  const std::string new_refresh = *stored("refresh_token");
  // The exchanged refresh token presented again: a replay, which revokes the
  // session; then its successor, now of a revoked session.
  for (const std::string& presented : {old_refresh, new_refresh}) {
    credentials_->write_credential({row->tenant_id, row->user_id, kDevice, "refresh_token"},
                                   presented);
    // Each round must expire the cached token, or the command could answer from the cache and
    // never present the planted one.
    expire_cached_token();
    try {
      auth_cmd::auth_refresh_token(state_, std::nullopt);
      // Reached only if the renewal did not throw. FAIL() records the failure and returns from the
      // test.
      FAIL();
    } catch (const auth_cmd::CommandFailure& f) {
      EXPECT_EQ(f.error(),
                (auth_cmd::CodedError{"SESSION_REVOKED",
                                      "This session was signed out. Please sign in again."}));
    }
  }
  // A token the server never issued is a plain refusal, not a revocation.
  credentials_->write_credential({row->tenant_id, row->user_id, kDevice, "refresh_token"},
                                 "unknown-token");
  // The cached token is still expired, since the refused renewals above did not move its expiry,
  // so this call goes to the server as well.
  try {
    auth_cmd::auth_refresh_token(state_, std::nullopt);
    FAIL();
  } catch (const AppError& e) {
    // A plain refusal arrives as an AppError, while the revocations above came as a CommandFailure
    // with a code.
    EXPECT_EQ(e.kind(), AppError::Kind::Unauthorized);
    EXPECT_FALSE(desktop::auth::client::is_session_revoked(e));
  }
  // A failed renewal signs nothing out locally.
  EXPECT_TRUE(desktop::auth::cache::read_profile(*pool_, kDevice));
  EXPECT_TRUE(memory_->read("ferrovane", account + "last_access_token"));
}

TEST_F(TokenTest, RevokedSessionRefusesRenewal) {
  // A second device of the same user ends this device's session.
  const Answer other =
      login("clerk@acme.test", "pass-clerk", "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c002", tenant_id());
  ASSERT_EQ(other.status, 200);
  const std::string other_token = other.body["data"]["accessToken"];
  const Answer list = get("/v1/auth/sessions", bearer(other_token));
  std::string mine;
  for (const auto& s : list.body["data"]) {
    // The list is asked for with the other device's token, so the entry that is not current
    // belongs to this device.
    if (!s["isCurrent"].get<bool>()) mine = s["id"];
  }
  // An empty id would turn the delete below into a request for the bare collection path.
  ASSERT_FALSE(mine.empty()) << list.text;
  ASSERT_EQ(del("/v1/auth/sessions/" + mine, bearer(other_token)).status, 204);
  // Nothing has told this device of the revocation; it learns of it from the server's answer to
  // the renewal.
  expire_cached_token();
  try {
    cloud_->refresh_token(kDevice);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_TRUE(desktop::auth::client::is_session_revoked(e)) << e.text();
  }
}

TEST_F(TokenTest, RenewalFailuresKeepTheirKinds) {
  struct Case {
    json fault;
    AppError::Kind kind;
    // Compared as a prefix. The entries ending in a colon and a space are followed by details that
    // the test leaves open.
    std::string message;
  };
  // The kind follows the status even where the text does not: 401 and 503 with empty bodies share
  // one message, but the first is Unauthorized and the second Transient.
  const std::vector<Case> cases = {
      {{{"drop", true}}, AppError::Kind::Transient, "failed to send refresh request: "},
      {{{"status", 401}, {"rawBody", ""}}, AppError::Kind::Unauthorized, "refresh token rejected"},
      {{{"status", 400}, {"body", {{"message", "bad body"}}}},
       AppError::Kind::Validation,
       "bad body"},
      {{{"status", 403}, {"body", {{"error", "tenant_mismatch"}}}},
       AppError::Kind::Forbidden,
       "tenant mismatch"},
      {{{"status", 503}, {"rawBody", ""}}, AppError::Kind::Transient, "refresh token rejected"},
      {{{"status", 200}, {"body", {{"data", nullptr}}}},
       AppError::Kind::Internal,
       "unable to parse refresh response: "},
  };
  for (const auto& c : cases) {
    json spec = c.fault;
    spec["path"] = "/v1/auth/refresh";
    // One fault for one request, so nothing carries over into the next case. It also shows that
    // the client does not retry by itself, as a second request would meet no fault.
    spec["count"] = 1;
    ASSERT_EQ(post("/__standin/faults", spec).status, 200);
    expire_cached_token();
    try {
      cloud_->refresh_token(kDevice);
      FAIL() << spec.dump();
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), c.kind) << spec.dump() << " " << e.text();
      EXPECT_TRUE(e.text().starts_with(c.message)) << e.text();
    }
  }
  // No refresh token stored: no request.
  const auto row = desktop::auth::cache::read_profile(*pool_, kDevice);
  memory_->remove("ferrovane",
                  row->tenant_id + ":" + row->user_id + ":" + kDevice + ":refresh_token");
  // New credentials over the same memory store and a new client, so that no object used before the
  // removal takes part.
  credentials_ = std::make_shared<platform::credentials::Credentials>(memory_);
  auto fresh = make_client();
  // The cases above have already sent requests, so only the difference from this count means
  // anything.
  const int before = request_count("POST /v1/auth/refresh");
  try {
    fresh->refresh_token(kDevice);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "refresh token not found in keychain");
  }
  EXPECT_EQ(request_count("POST /v1/auth/refresh"), before);
  try {
    // A device without a cached profile fails on the missing login, before the missing token is
    // mentioned.
    fresh->refresh_token("0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0ff");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "no cached login found for device");
  }
}

// ---- sessions -----------------------------------------------------------------

TEST_F(TokenTest, ListAndRevokeSessions) {
  const Answer other =
      login("clerk@acme.test", "pass-clerk", "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c002", tenant_id());
  ASSERT_EQ(other.status, 200);
  json list = json::parse(fcmd::foundation_list_sessions(state_));
  ASSERT_EQ(list.size(), 2u) << list.dump();
  std::string other_id;
  for (const auto& s : list) {
    // Pins the number of fields, so a field added to the answer or dropped from it fails here.
    EXPECT_EQ(s.size(), 6u);
    if (!s["isCurrent"].get<bool>()) other_id = s["id"];
  }
  ASSERT_FALSE(other_id.empty());
  // The null guard means no online check comes before the request. Success answers the JSON text
  // null.
  EXPECT_EQ(fcmd::foundation_revoke_session(state_, other_id, nullptr), "null");
  list = json::parse(fcmd::foundation_list_sessions(state_));
  EXPECT_EQ(list.size(), 1u);

  // A session id that is no UUID stays one path segment and is refused by the cloud.
  try {
    // Joined unescaped, this id would climb out of the sessions path. The SESSION_NOT_FOUND answer
    // shows that the request still reached the revoke route.
    fcmd::foundation_revoke_session(state_, "../../health", nullptr);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Internal);
    EXPECT_EQ(e.text(), "session revoke failed with 404 Not Found: SESSION_NOT_FOUND");
  }
  // The online guard answers first.
  try {
    // This session is already revoked, so asking the cloud would not give OFFLINE; the code shows
    // that the guard's error ended the call.
    fcmd::foundation_revoke_session(state_, other_id, [] {
      return auth_cmd::CodedError{"OFFLINE",
                                  "This action requires an active internet "
                                  "connection and valid session."};
    });
    FAIL();
  } catch (const auth_cmd::CommandFailure& f) {
    EXPECT_EQ(f.error().code, "OFFLINE");
  }
}

TEST_F(TokenTest, SessionListRefusals) {
  struct Case {
    json fault;
    AppError::Kind kind;
    // A prefix of the expected error text; empty marks the one case that must succeed.
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"status", 401}, {"rawBody", ""}},
       AppError::Kind::Unauthorized,
       "Your session has expired. Please log in again."},
      {{{"status", 403}, {"rawBody", ""}},
       AppError::Kind::Forbidden,
       "You don't have permission to view sessions."},
      {{{"status", 404}, {"rawBody", "secret body"}},
       AppError::Kind::Internal,
       "Failed to load sessions. Please try again."},
      {{{"drop", true}}, AppError::Kind::Transient, "failed to send sessions request: "},
      {{{"status", 200}, {"body", {{"data", {{{"id", "nope"}}}}}}},
       AppError::Kind::Internal,
       "unable to parse sessions response: "},
      {{{"status", 200}, {"body", json::array()}}, AppError::Kind::Internal, ""},
  };
  for (const auto& c : cases) {
    json spec = c.fault;
    spec["path"] = "/v1/auth/sessions";
    // The fault applies to GET only, the method that lists sessions.
    spec["method"] = "GET";
    spec["count"] = 1;
    ASSERT_EQ(post("/__standin/faults", spec).status, 200);
    if (c.message.empty()) {
      // The body has no data envelope around the array, yet it is accepted as an empty list.
      EXPECT_EQ(fcmd::foundation_list_sessions(state_), "[]");  // a bare empty array
      continue;
    }
    try {
      fcmd::foundation_list_sessions(state_);
      FAIL() << spec.dump();
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.text();
      EXPECT_TRUE(e.text().starts_with(c.message)) << e.text();
      // Checked in every failing case, though only the 404 carries this text: a server's body must
      // not leak into the message.
      EXPECT_EQ(e.text().find("secret body"), std::string::npos);
    }
  }
  // Without the file the command cannot tell which device it speaks for, and it fails with a coded
  // error.
  std::filesystem::remove(state_.device_id_file);
  try {
    fcmd::foundation_list_sessions(state_);
    FAIL();
  } catch (const auth_cmd::CommandFailure& f) {
    EXPECT_EQ(f.error().code, "INTERNAL");
    EXPECT_TRUE(f.error().message.starts_with("Failed to read device id: "));
  }
  // Listing must not create the file as a side effect, which would give the device a new identity.
  EXPECT_FALSE(std::filesystem::exists(state_.device_id_file));
}

}  // namespace
}  // namespace ferrovane::testing
