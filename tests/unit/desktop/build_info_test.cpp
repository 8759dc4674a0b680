/*
 * Checks how the build setting is turned into a channel, and that build_info takes its API base
 * URL from the same reading of the environment as DesktopConfig. The last test covers
 * text::underscores_to_spaces, which swaps characters one for one.
 */
#include "desktop/build_info.hpp"

#include <gtest/gtest.h>

#include "desktop/auth/client/api_base_url.hpp"
#include "desktop/config/desktop_config.hpp"
#include "desktop/text.hpp"

namespace ferrovane::desktop {
namespace {

TEST(BuildInfo, ChannelFromTheBuildSetting) {
  // Outer whitespace is trimmed, but case and inner spaces count: "\tdev\n" gives dev, while
  // "DEV", "de v" and the empty setting fall to prod.
  const std::pair<const char*, const char*> cases[] = {
      {"dev", "dev"},      {" dev ", "dev"}, {"\tdev\n", "dev"}, {"DEV", "prod"},
      {"staging", "prod"}, {"", "prod"},     {"prod", "prod"},   {"de v", "prod"},
  };
  for (const auto& [setting, channel] : cases)
    EXPECT_EQ(channel_from_setting(setting), channel) << setting;
}

TEST(BuildInfo, SameBaseUrlAsTheEnvironmentConfiguration) {
  const auto env =
      config::fixed_environment({{"FERROVANE_API_BASE_URL", "http://127.0.0.1:9000/"}});
  const auto info = build_info(env);
  EXPECT_EQ(info.api_base_url, config::DesktopConfig::from_env(env).api_base_url);
  EXPECT_EQ(info.channel, channel_from_setting(build_channel_setting()));
  // Which of the two it is depends on how this test was built.
  EXPECT_TRUE(info.channel == "dev" || info.channel == "prod");
}

TEST(Text, UnderscoresToSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"sales_order", "sales order"}, {"__a", "  a"}, {"", ""}, {"plain", "plain"}, {"a_", "a "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::underscores_to_spaces(in), out) << in;
}

}  // namespace
}  // namespace ferrovane::desktop
