// The generated application configuration and the access table built from it.
#include <gtest/gtest.h>

#include "desktop/config/app_context_builder.hpp"

namespace {

using ferrovane::desktop::config::app_context_builder;
using ferrovane::desktop::config::ContextValues;
// Builds the application context from its built-in values and an empty asset table, then checks
// windows, policies, plugin settings and command grants against literals. The last builder test
// swaps in one bad value at a time to show that building stops with an exception.
const ferrovane::platform::assets::AssetTable kNoAssets{nullptr, nullptr, 0, nullptr,
                                                        0,       nullptr, 0};

TEST(AppContext, WindowsAsConfigured) {
  auto ctx = app_context_builder(kNoAssets);
  // The count is asserted first because the lines below index both entries.
  ASSERT_EQ(ctx.config.windows.size(), 2u);
  const auto& main = ctx.config.windows[0];
  const auto& splash = ctx.config.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 800);
  // The main window starts hidden while the splash window is the one shown at launch.
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_EQ(splash.label, "splashscreen");
  EXPECT_EQ(splash.page, "splash.html");
  EXPECT_EQ(splash.width, 440);
  EXPECT_EQ(splash.height, 300);
  EXPECT_TRUE(splash.visible);
  EXPECT_TRUE(splash.center);
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorations);
  EXPECT_TRUE(splash.transparent);
  EXPECT_TRUE(splash.always_on_top);
  EXPECT_FALSE(splash.shadow);
  EXPECT_EQ(main.title, "Ferrovane");
}

TEST(AppContext, PoliciesIdentityAndUpdater) {
  auto ctx = app_context_builder(kNoAssets);
  // The exact lengths act as a tripwire: rewording either policy normally means changing these
  // numbers as well.
  EXPECT_EQ(ctx.config.csp.size(), 248u);
  EXPECT_EQ(ctx.config.dev_csp.size(), 258u);
  EXPECT_NE(ctx.config.csp.find("frame-ancestors 'none'"), std::string::npos);
  // The frame-ancestors rule belongs to the regular policy only; the development one must not
  // carry it.
  EXPECT_EQ(ctx.config.dev_csp.find("frame-ancestors"), std::string::npos);
  EXPECT_EQ(ctx.config.identifier, "com.quillmoor.ferrovane");
  EXPECT_EQ(ctx.package.name, "Ferrovane");
  EXPECT_EQ(ctx.package.version.to_string(), "0.6.7");
  EXPECT_EQ(ctx.package.crate_name, "ferrovane-app");
  const auto& updater = ctx.config.plugins["updater"];
  // Indexing a missing plugin would insert a null of size 0, so this assertion also guards the
  // iterator steps below, which rely on the library's sorted keys.
  ASSERT_EQ(updater.size(), 3u);
  auto it = updater.begin();
  EXPECT_EQ((it++).key(), "endpoints");
  EXPECT_EQ((it++).key(), "pubkey");
  EXPECT_EQ(it.key(), "windows");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  auto endpoint = updater["endpoints"][0].get<std::string>();
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // The ending "/latest.json" is 12 characters long.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["windows"], nlohmann::json({{"installMode", "passive"}}));
  EXPECT_EQ(ctx.config.plugins.size(), 1u);
}

TEST(AppContext, AccessTableHasTheGrantedCommands) {
  auto ctx = app_context_builder(kNoAssets);
  EXPECT_EQ(ctx.access.size(), 103u);
  EXPECT_EQ(ctx.access.grant_count("plugin:event|listen"), 2u);
  EXPECT_EQ(ctx.access.grant_count("plugin:window|title"), 1u);
  // A command without a grant counts as 0 and raises no error.
  EXPECT_EQ(ctx.access.grant_count("plugin:window|close"), 0u);
  // A shell without a screen takes its next file-dialog answer from the page.
  EXPECT_EQ(ctx.access.grant_count("plugin:dialog|script_next_pick"),
            ctx.access.grant_count("plugin:dialog|open"));
}

TEST(AppContext, FatalValuesStopTheBuilder) {
  // Each block starts from the default values and spoils a single one, so the exception can only
  // come from that value: a version of two parts, a text that is no URL, an unclosed bracket in a
  // pattern.
  ContextValues bad_version;
  bad_version.version = "0.6";
  EXPECT_THROW(app_context_builder(kNoAssets, bad_version), std::invalid_argument);
  ContextValues bad_url;
  bad_url.dev_url = "not a url";
  EXPECT_THROW(app_context_builder(kNoAssets, bad_url), std::invalid_argument);
  ContextValues bad_pattern;
  bad_pattern.window_patterns = {"main["};
  EXPECT_THROW(app_context_builder(kNoAssets, bad_pattern), std::invalid_argument);
}

TEST(SemVer, ParsesAndRejects) {
  using ferrovane::platform::shell::SemVer;
  auto v = SemVer::parse("1.2.3-rc.1+b5");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.pre, "rc.1");
  EXPECT_EQ(v.build, "b5");
  // Besides missing parts, a leading zero and an empty pre-release after the dash are refused.
  for (const char* bad : {"", "1", "1.2", "01.2.3", "1.2.x", "1.2.3-", "a.b.c"}) {
    EXPECT_THROW(SemVer::parse(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
