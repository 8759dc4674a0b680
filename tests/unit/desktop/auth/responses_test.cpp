// Failed cloud answers turned into codes and messages, and the URL join.
#include <gtest/gtest.h>

#include "desktop/auth/client/http.hpp"
#include "desktop/auth/client/responses.hpp"
#include "records/cloud/admin_records.hpp"

namespace {

using namespace ferrovane::desktop::auth::client;

// Feeds fixed statuses and bodies to the functions that interpret cloud answers, so no connection
// is needed. Administration calls, sign-in and token refresh each have their own mapping, and one
// status can give different results in each. In general a usable body decides the message and the
// status fills in what the body lacks. Successful answers are read in two shapes, flat or wrapped
// in "data".
TEST(CloudResponses, UrlJoinAndPathSegments) {
  // Leading slashes of the path are dropped and one is put back, so the join has a single slash
  // however the path was written, even when it is empty.
  EXPECT_EQ(api_url("https://api.example", "///v1/auth/refresh"),
            "https://api.example/v1/auth/refresh");
  EXPECT_EQ(api_url("https://api.example", "v1/auth/refresh"),
            "https://api.example/v1/auth/refresh");
  EXPECT_EQ(api_url("https://api.example", ""), "https://api.example/");
  EXPECT_EQ(encode_path_segment("../a b/c"), "..%2Fa%20b%2Fc");
  // A segment of nothing but two dots would mean the parent folder in a URL, so here the dots are
  // escaped as well. In the longer text they stay, because the escaped slash already makes it an
  // ordinary name.
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(CloudResponses, AdministrationFailures) {
  EXPECT_EQ(error_from_status(404, R"({"code":"ROLE_GONE","message":"Gone"})"),
            (CodedError{"ROLE_GONE", "Gone"}));
  struct Case {
    int status;
    const char* code;
  };
  // With a body that cannot be read, the code comes from the status alone. Statuses without a code
  // of their own, here 400 and 503, share SERVER_ERROR.
  for (const Case c : {Case{401, "UNAUTHORIZED"}, Case{403, "FORBIDDEN"}, Case{404, "NOT_FOUND"},
                       Case{409, "CONFLICT"}, Case{422, "VALIDATION_ERROR"},
                       Case{400, "SERVER_ERROR"}, Case{503, "SERVER_ERROR"}}) {
    EXPECT_EQ(error_from_status(c.status, "<html/>"),
              (CodedError{c.code, "The server rejected this request."}));
  }
  // A body needs both code and message to be used; with the code alone, the status decides.
  EXPECT_EQ(error_from_status(404, R"({"code":"X"})").code, "NOT_FOUND");
  // A record that does not parse is returned as an error value, not thrown, and the text shown
  // stays general.
  const auto role = parse_json_response<ferrovane::records::cloud::RoleRecord>(R"({"id":"nope"})");
  ASSERT_FALSE(role.ok());
  EXPECT_EQ(role.error(), (CodedError{"INVALID_RESPONSE", "Server returned an invalid response."}));
  // The code is found at the top level or inside "error"; a body that is no JSON gives no value.
  EXPECT_EQ(sync_error_code(R"({"code":"TENANT_SUSPENDED"})"), "TENANT_SUSPENDED");
  EXPECT_EQ(sync_error_code(R"({"error":{"code":"PASSWORD_CHANGED"}})"), "PASSWORD_CHANGED");
  EXPECT_FALSE(sync_error_code("oops"));
}

TEST(CloudResponses, SignInFailures) {
  struct Case {
    int status;
    std::string body;
    CodedError expected;
  };
  // The order of choice shows in the pairs. A 422 that names tenantId is reworded into advice for
  // the user, while an empty one gets the plain text. A bare "error" word supplies the message
  // with its underscores turned into spaces: at 500 it is also the code, but at 401 the status
  // keeps its own. Text that is not JSON is hidden behind the general message, whereas valid JSON
  // of another form, such as [1], is shown as it came, trimmed.
  const std::vector<Case> cases = {
      {422,
       R"({"code":"VALIDATION_ERROR","message":"tenantId is required"})",
       {"TENANT_NOT_SELECTED",
        "Select a tenant before signing in. Please complete tenant setup again."}},
      {422, "", {"AUTH_ERROR", "Login request is incomplete"}},
      {401, R"({"error":"invalid_credentials"})", {"INVALID_CREDENTIALS", "invalid credentials"}},
      {401, "", {"INVALID_CREDENTIALS", "Invalid email or password"}},
      {400, "", {"INVALID_REQUEST", "Invalid login request"}},
      {403,
       R"({"error":{"code":"ACCOUNT_INACTIVE","message":"Disabled"}})",
       {"ACCOUNT_INACTIVE", "Disabled"}},
      {423, "", {"ACCOUNT_LOCKED", "Account is locked"}},
      {500, "not json", {"AUTH_ERROR", "Authentication failed"}},
      {500, " \"busy\" ", {"AUTH_ERROR", "\"busy\""}},
      {500, R"({"data":{"message":"deep"}})", {"AUTH_ERROR", "deep"}},
      {500, R"({"error":"some_thing"})", {"some_thing", "some thing"}},
      {500, "[1]", {"AUTH_ERROR", "[1]"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(login_error_from_response(c.status, c.body), c.expected) << c.body;
}

TEST(CloudResponses, RefreshFailures) {
  struct Case {
    int status;
    std::string body;
    AppError::Kind kind;
    std::string message;
  };
  // The kind follows the status and the message follows the body. Only TOKEN_REVOKED and
  // TOKEN_REPLAY add the "session revoked: " prefix, which sets an ended session apart from a
  // token that is merely old; TOKEN_EXPIRED has the same kind but no prefix.
  const std::vector<Case> cases = {
      {401, R"({"error":{"code":"TOKEN_REVOKED","message":"Session ended"}})",
       AppError::Kind::Unauthorized, "session revoked: Session ended"},
      {401, R"({"code":"TOKEN_REPLAY","message":"Replay"})", AppError::Kind::Unauthorized,
       "session revoked: Replay"},
      {401, R"({"code":"TOKEN_EXPIRED","message":"Old"})", AppError::Kind::Unauthorized, "Old"},
      {401, "", AppError::Kind::Unauthorized, "refresh token rejected"},
      {400, R"({"message":"bad"})", AppError::Kind::Validation, "bad"},
      {403, "", AppError::Kind::Forbidden, "refresh token rejected"},
      {503, "", AppError::Kind::Transient, "refresh token rejected"},
  };
  for (const auto& c : cases) {
    const AppError e = refresh_error_from_response(c.status, c.body);
    EXPECT_EQ(e.kind(), c.kind) << c.body;
    EXPECT_EQ(e.text(), c.message);
  }
}

TEST(CloudResponses, AnswersInEitherShape) {
  const auto legacy = parse_login_response(
      "typed@x.test",
      R"({"accessToken":"a","refreshToken":"r","expiresIn":5,"userId":"u","tenantId":"t","fullName":"F","tenantName":""})");
  // The flat answer carries no email, so the address typed at sign-in is used. An empty tenant
  // name is treated as absent.
  EXPECT_EQ(legacy.user.email, "typed@x.test");
  EXPECT_EQ(legacy.user.id, "u");
  EXPECT_FALSE(legacy.user.tenant_name);
  try {
    parse_login_response("e", R"({"accessToken":"secret-token"})");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_TRUE(e.text().starts_with("unable to parse login response: "));
    // The parse error must not quote the body, since tokens from it could then reach logs or the
    // screen.
    EXPECT_EQ(e.text().find("secret-token"), std::string::npos);
  }
  EXPECT_EQ(
      parse_refresh_response(R"({"accessToken":"a","refreshToken":"r","expiresIn":9})").expires_in,
      9u);
  EXPECT_EQ(
      parse_refresh_response(R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":8}})")
          .expires_in,
      8u);
  const auto failed = network_failure_result("down");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error->code, "NETWORK_ERROR");
}

// The workspace's zone beside the user of a sign-in answer: read where a
// server names it, none where it names none or no zone the PC knows (the
// stub's placeholder then stands), and the answer's records read as before.
TEST(CloudResponses, TheWorkspacesZoneOfASignInAnswer) {
  // The fields are left without their braces so that a case can add a zone after them before
  // closing the object.
  const std::string user =
      R"("id":"u","email":"e@x.test","fullName":"F","tenantId":"t","tenantSlug":"s")";
  const struct {
    std::string body;
    std::optional<std::string> zone;
  } cases[] = {
      {R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":5,"user":{)" + user +
           R"(,"tenantTimezone":"Pacific/Auckland"}}})",
       "Pacific/Auckland"},
      {R"({"accessToken":"a","refreshToken":"r","expiresIn":5,"userId":"u","tenantId":"t",)"
       R"("fullName":"F","tenantTimezone":"Asia/Karachi"})",
       "Asia/Karachi"},
      {R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":5,"user":{)" + user + "}}}",
       std::nullopt},
      {R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":5,"user":{)" + user +
           R"(,"tenantTimezone":"Mars/Olympus"}}})",
       std::nullopt},
      {R"({"data":{"accessToken":"a","refreshToken":"r","expiresIn":5,"user":{)" + user +
           R"(,"tenantTimezone":5}}})",
       std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(login_response_zone(c.body), c.zone) << c.body;
    // An unknown or mistyped zone only leaves the zone empty and must not spoil the sign-in
    // itself. The text that is no JSON is skipped, as it has no user to read.
    if (c.body != "not json") {
      EXPECT_EQ(parse_login_response("e@x.test", c.body).user.id, "u");
    }
  }
}

}  // namespace
