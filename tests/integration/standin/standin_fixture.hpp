#pragma once
// Shared set-up of the stand-in tests: a running stand-in and a small HTTP
// client that answers with the status and the parsed JSON body.
#include <httplib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/cloud_standin.hpp"

namespace ferrovane::testing {

struct Answer {
  int status = 0;  // 0: no answer (connection failed or dropped)
  nlohmann::json body;
  std::string text;

  // Reads a code at the top level of the body; one nested under "error" gives "" here. The
  // is_object test comes first because value() throws on anything but an object.
  std::string code() const { return body.is_object() ? body.value("code", "") : ""; }
};

class StandinTest : public ::testing::Test {
 protected:
  explicit StandinTest(std::vector<std::string> args = {})
      : standin_(std::move(args)), http_(standin_.host(), standin_.port()) {
    http_.set_read_timeout(30, 0);
  }

  static Answer answer(const httplib::Result& result) {
    Answer a;
    if (!result) return a;
    a.status = result->status;
    a.text = result->body;
    // The false turns off parse exceptions: an empty or non-JSON body gives a discarded value,
    // which is no object, so code() returns "".
    a.body = nlohmann::json::parse(result->body, nullptr, false);
    return a;
  }

  // Calls to the test controls carry the run's control token.
  httplib::Headers with_control(const std::string& path, httplib::Headers headers) const {
    // Headers is a multimap, so emplace would add a second token beside one a test has set itself;
    // the contains check keeps the test's own.
    if (path.rfind("/__standin/", 0) == 0 && !headers.contains("X-Standin-Control")) {
      for (const auto& [k, v] : standin_.control_headers()) headers.emplace(k, v);
    }
    return headers;
  }

  Answer get(const std::string& path, const httplib::Headers& headers = {}) {
    return answer(http_.Get(path, with_control(path, headers)));
  }
  Answer del(const std::string& path, const httplib::Headers& headers = {}) {
    return answer(http_.Delete(path, with_control(path, headers)));
  }
  Answer post(const std::string& path, const nlohmann::json& body,
              const httplib::Headers& headers = {}) {
    return answer(http_.Post(path, with_control(path, headers), body.dump(), "application/json"));
  }
  Answer post_text(const std::string& path, const std::string& body,
                   const httplib::Headers& headers = {}) {
    return answer(http_.Post(path, with_control(path, headers), body, "application/json"));
  }

  static httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }

  nlohmann::json provision_body(const std::string& slug, const std::string& key,
                                const std::string& email,
                                const std::string& password = "owner-pass-1") const {
    return {{"provisionCode", standin_.provision_code()},
            {"idempotencyKey", key},
            {"companyName", "Company " + slug},
            {"slug", slug},
            {"currencyCode", "PKR"},
            {"timezone", "Asia/Karachi"},
            {"locale", "en"},
            {"ownerFullName", "Owner of " + slug},
            {"ownerEmail", email},
            {"ownerPasswordPlaintext", password}};
  }

  // The key goes into the header here and into the body through provision_body, so a test can send
  // two that differ.
  Answer provision(const nlohmann::json& body, const std::string& key) {
    return post("/v1/provision", body,
                {{"X-Operator-ID", "program-onboard-start"}, {"Idempotency-Key", key}});
  }

  Answer login(const std::string& email, const std::string& password,
               const std::string& device_id = "device-1",
               const std::optional<std::string>& tenant_id = std::nullopt) {
    nlohmann::json body = {
        {"email", email},        {"password", password},           {"deviceName", "Test PC"},
        {"deviceId", device_id}, {"deviceFingerprint", device_id}, {"platform", "windows"}};
    if (tenant_id) body["tenantId"] = *tenant_id;
    return post("/v1/auth/login", body);
  }

  // Seeds one workspace with the given users ({email, password, roles, ...}).
  nlohmann::json seed(const nlohmann::json& body) {
    const Answer a = post("/__standin/seed", body);
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body;
  }

  CloudStandin standin_;
  httplib::Client http_;
};

}  // namespace ferrovane::testing
