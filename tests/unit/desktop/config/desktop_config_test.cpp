/*
 * Checks how the desktop settings are worked out from environment variables, a base URL given at
 * build time and a tenant id from provisioning. Most tests pass a fixed map as the environment, so
 * they neither read nor change the real one; the last test sets process variables and removes them
 * again. Each setting is tested for its default, for values that count as unset and for those that
 * are refused. The base URL choice is checked both directly and through from_env, which must
 * agree.
 */
#include "desktop/config/desktop_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/auth/client/api_base_url.hpp"
#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::config {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;
using domain::errors::ErrorKind;

// The message of a failed from_env, or "" when it succeeds.
std::string failure(const Vars& vars) {
  try {
    (void)DesktopConfig::from_env(fixed_environment(vars), "");
    return "";
  } catch (const ErrorKind& e) {
    // Bad settings must be reported as validation errors. An exception of another type is not
    // caught here and fails the calling test.
    EXPECT_EQ(e.kind(), ErrorKind::Kind::Validation);
    EXPECT_STREQ(e.what(), e.text().c_str());
    return e.text();
  }
}

TEST(DesktopConfig, DefaultsWithNoVariables) {
  const auto c = DesktopConfig::from_env(fixed_environment({}), "");
  EXPECT_EQ(c.device_name, "Ferrovane Desktop");
  EXPECT_EQ(c.sync_interval_secs, 840U);
  EXPECT_EQ(c.sync_idle_max_secs, 3600U);
  EXPECT_FALSE(c.tenant_id.has_value());
  EXPECT_EQ(c.api_base_url, auth::client::kDevelopmentApiBaseUrl);
}

TEST(DesktopConfig, DurationTexts) {
  struct Case {
    const char* value;
    std::uint64_t parsed;
    const char* error;  // nullptr: accepted
  };
  // The text is read from the left and the first problem decides the message.
  // 99999999999999999999x overflows before the x is reached, so it is too large, while
  // 1x99999999999999999999 stops at the x. One leading plus is accepted, spaces are not trimmed,
  // and 18446744073709551615 is the largest value that fits.
  const Case cases[] = {
      {"+15", 15, nullptr},
      {"0", 0, nullptr},
      {"007", 7, nullptr},
      {"18446744073709551615", UINT64_MAX, nullptr},
      {"18446744073709551616", 0, "number too large to fit in target type"},
      {"99999999999999999999x", 0, "number too large to fit in target type"},
      {"", 0, "cannot parse integer from empty string"},
      {" 15", 0, "invalid digit found in string"},
      {"15 ", 0, "invalid digit found in string"},
      {"+", 0, "invalid digit found in string"},
      {"-", 0, "invalid digit found in string"},
      {"-1", 0, "invalid digit found in string"},
      {"++1", 0, "invalid digit found in string"},
      {"1x99999999999999999999", 0, "invalid digit found in string"},
      {"1.5", 0, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    const auto interval = failure({{"FERROVANE_SYNC_INTERVAL_SECS", c.value}});
    const auto idle = failure({{"FERROVANE_SYNC_IDLE_MAX_SECS", c.value}});
    if (c.error == nullptr) {
      EXPECT_EQ(interval, "") << c.value;
      EXPECT_EQ(DesktopConfig::from_env(
                    fixed_environment({{"FERROVANE_SYNC_INTERVAL_SECS", c.value}}), "")
                    .sync_interval_secs,
                c.parsed);
    } else {
      // Both variables are parsed by the same rules, and the message differs only in the variable
      // it names.
      EXPECT_EQ(interval, std::string("invalid FERROVANE_SYNC_INTERVAL_SECS value: ") + c.error)
          << c.value;
      EXPECT_EQ(idle, std::string("invalid FERROVANE_SYNC_IDLE_MAX_SECS value: ") + c.error)
          << c.value;
    }
  }
  // With both values bad, only the interval is reported, because the first failure ends the
  // reading.
  EXPECT_EQ(failure({{"FERROVANE_SYNC_INTERVAL_SECS", "x"}, {"FERROVANE_SYNC_IDLE_MAX_SECS", "y"}}),
            "invalid FERROVANE_SYNC_INTERVAL_SECS value: invalid digit found in string");
}

TEST(DesktopConfig, TextVariables) {
  const auto c = DesktopConfig::from_env(
      fixed_environment({{"FERROVANE_DEVICE_NAME", ""}, {"FERROVANE_TENANT_ID", ""}}), "");
  // For text variables an empty value is still a set one: it replaces the default name and gives a
  // tenant id that is present but empty. An empty duration, by contrast, is an error.
  EXPECT_EQ(c.device_name, "");
  ASSERT_TRUE(c.tenant_id.has_value());
  EXPECT_EQ(*c.tenant_id, "");
  // A value that is not valid Unicode counts as unset.
  const auto d =
      DesktopConfig::from_env(fixed_environment({{"FERROVANE_DEVICE_NAME", "bad\xff"},
                                                 {"FERROVANE_SYNC_INTERVAL_SECS", "\xc3("},
                                                 {"FERROVANE_TENANT_ID", "\xed\xa0\x80"}}),
                              "");
  // The three values break UTF-8 in different ways: a byte that never occurs in it, a lead byte
  // without its continuation, and an encoded surrogate. The interval falls back to 840 and is not
  // refused as a bad number, so the encoding is checked before parsing.
  EXPECT_EQ(d.device_name, "Ferrovane Desktop");
  EXPECT_EQ(d.sync_interval_secs, 840U);
  EXPECT_FALSE(d.tenant_id.has_value());
  EXPECT_EQ(DesktopConfig::from_env(
                fixed_environment({{"FERROVANE_DEVICE_NAME", "Kasse \xe2\x80\x93 2"}}), "")
                .device_name,
            "Kasse \xe2\x80\x93 2");
}

TEST(DesktopConfig, TenantOverrideFromTheProvisioningReceipt) {
  const auto none = fixed_environment({});
  auto c = DesktopConfig::from_env(none, "");
  // The receipt's tenant is taken only when it is not empty and the environment names none. An
  // empty or absent one leaves the setting unset.
  c.apply_tenant_override(std::string("t1"), none);
  EXPECT_EQ(c.tenant_id, "t1");
  auto d = DesktopConfig::from_env(none, "");
  d.apply_tenant_override(std::string(""), none);
  EXPECT_FALSE(d.tenant_id.has_value());
  d.apply_tenant_override(std::nullopt, none);
  EXPECT_FALSE(d.tenant_id.has_value());

  const auto empty_tenant = fixed_environment({{"FERROVANE_TENANT_ID", ""}});
  auto e = DesktopConfig::from_env(empty_tenant, "");
  e.apply_tenant_override(std::string("t1"), empty_tenant);
  // A variable that is set but empty still wins over the receipt, so the id stays empty and does
  // not become t1.
  EXPECT_EQ(e.tenant_id, "");
}

TEST(ApiBaseUrl, BuildWinsThenEnvironmentThenDevelopmentEndpoint) {
  struct Case {
    const char* build;
    std::optional<std::string> env;
    std::string expected;
  };
  const std::string dev(auth::client::kDevelopmentApiBaseUrl);
  // The source is chosen first and its trailing slashes are cut afterwards. A blank value passes
  // the choice on to the next source, but three slashes are not blank: they are chosen, cut down
  // to nothing, and the development endpoint is not used.
  const std::vector<Case> cases = {
      {"https://api.example.com/", "http://127.0.0.1:9000", "https://api.example.com"},
      {"  ", "http://127.0.0.1:9000//", "http://127.0.0.1:9000"},
      {"", " https://x.example/ ",
       " https://x.example/ "},  // white space is kept, only a final "/" goes
      {"", " https://x.example/", " https://x.example"},
      {"", "   ", dev},
      {"", "", dev},
      {"", std::nullopt, dev},
      {"", std::string("https://x.example\xff"), dev},
      {"", "///", ""},
  };
  for (const auto& c : cases) {
    Vars vars;
    // A case without a value leaves the key out of the map, which keeps an unset variable apart
    // from an empty one.
    if (c.env) vars["FERROVANE_API_BASE_URL"] = *c.env;
    EXPECT_EQ(auth::client::choose_api_base_url(c.build, fixed_environment(vars)), c.expected)
        << '[' << c.build << "] [" << c.env.value_or("<unset>") << ']';
    EXPECT_EQ(DesktopConfig::from_env(fixed_environment(vars), c.build).api_base_url, c.expected);
  }
}

TEST(DesktopConfig, ReadsTheProcessEnvironment) {
  ::setenv("FERROVANE_SYNC_IDLE_MAX_SECS", "+42", 1);
  ::setenv("FERROVANE_DEVICE_NAME", "Front desk", 1);
  // The variables belong to the whole process, so they are removed right after this read to keep
  // them from other tests. The checks come after the removal, so the settings must hold values of
  // their own.
  const auto c = DesktopConfig::from_env();
  ::unsetenv("FERROVANE_SYNC_IDLE_MAX_SECS");
  ::unsetenv("FERROVANE_DEVICE_NAME");
  EXPECT_EQ(c.sync_idle_max_secs, 42U);
  EXPECT_EQ(c.device_name, "Front desk");
}

}  // namespace
}  // namespace ferrovane::desktop::config
