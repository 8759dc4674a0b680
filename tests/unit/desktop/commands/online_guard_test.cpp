// The online guard and the post-administration sync, with the cloud client
// and the sync cycle stood in by small test implementations of their seams.
#include <gtest/gtest.h>

#include "desktop/commands/context/context.hpp"
#include "domain/errors/error_kind.hpp"
#include "support.hpp"

namespace cmd = ferrovane::desktop::commands;
using ferrovane::desktop::logging::Level;
using ferrovane::domain::errors::ErrorKind;
using ferrovane::testing::CapturedEvents;

namespace {

// Stands in for the cloud client. The device id is noted before any throw, so a test can read it
// after a refused call too, and returning without a throw counts as a usable token.
struct Tokens : cmd::TokenSource {
  std::optional<ErrorKind> failure;
  std::string asked_for;
  void refresh_token(std::string_view device_id) override {
    asked_for = device_id;
    if (failure) throw *failure;
  }
};

// Counts a run before it may throw, so a failed cycle counts as well. That is how the last test
// reaches 2 from one good and one failed run.
struct Cycle : cmd::SyncCycle {
  std::optional<ErrorKind> failure;
  int runs = 0;
  void run_sync_cycle() override {
    ++runs;
    if (failure) throw *failure;
  }
};

}  // namespace

TEST(OnlineGuard, UsableTokenPassesWithTheDeviceIdInMemory) {
  auto tokens = std::make_shared<Tokens>();
  cmd::CommandState state;
  state.device_id = "device-9";
  state.cloud = tokens;
  CapturedEvents events;
  EXPECT_FALSE(cmd::ensure_online(state));
  EXPECT_EQ(tokens->asked_for, "device-9");
  EXPECT_TRUE(events.at(Level::warn).empty());
}

// Each case builds its own token source, state and capture, so the count of one warning holds per
// case. The logged form is quoted and escaped: a quote mark in the text becomes backslash and
// quote, and the line break becomes backslash and n.
TEST(OnlineGuard, AnyFailureIsOfflineAndOnlyTheLogNamesTheCause) {
  const std::pair<ErrorKind, std::string> cases[] = {
      {ErrorKind::unauthorized("no stored refresh token"),
       R"(Unauthorized("no stored refresh token"))"},
      {ErrorKind::transient("server said \"down\"\n"), R"(Transient("server said \"down\"\n"))"},
  };
  for (const auto& [failure, debug] : cases) {
    auto tokens = std::make_shared<Tokens>();
    tokens->failure = failure;
    cmd::CommandState state;
    state.cloud = tokens;
    CapturedEvents events;
    auto refused = cmd::ensure_online(state);
    ASSERT_TRUE(refused);
    EXPECT_EQ(
        *refused,
        (ferrovane::desktop::error::CommandError{
            "OFFLINE", "This action requires an active internet connection and valid session."}));
    auto warnings = events.at(Level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "desktop_app_lib::commands::context");
    EXPECT_EQ(warnings[0].message, "ensure_online failed: " + debug);
  }
}

TEST(PostAdminSync, AFailedCycleIsLoggedAndSwallowed) {
  auto cycle = std::make_shared<Cycle>();
  cmd::CommandState state;
  state.sync = cycle;
  {
    // This capture ends with the block and puts the earlier sink back before the second capture is
    // installed, so the two never nest and the later count covers the failing run only.
    CapturedEvents events;
    cmd::run_post_admin_sync(state);
    EXPECT_TRUE(events.at(Level::warn).empty());
  }
  cycle->failure = ErrorKind::transient("sync rate limited: slow down");
  CapturedEvents events;
  // The cycle throws here. Reaching the checks below shows that the error stayed inside, since an
  // exception that got out would fail the test.
  cmd::run_post_admin_sync(state);
  EXPECT_EQ(cycle->runs, 2);
  auto warnings = events.at(Level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "post-admin sync cycle failed");
  // The error field carries the plain text, without the kind and quotes that the ensure_online
  // warning puts around it.
  EXPECT_EQ(warnings[0].field("error"), "sync rate limited: slow down");
}
