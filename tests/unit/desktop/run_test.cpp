// Start-up failures before the event loop end the process with status 101
// and a message on standard error; a second start hands over to the first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "desktop/shell/run.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

namespace {

using namespace ferrovane::desktop::shell;
using ferrovane::testing::TempDir;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }

  RunOptions options() {
    RunOptions o;
    o.args = {"ferrovane"};
    o.shell = ShellKind::headless;
    o.assets = &ferrovane::platform::assets::test_fixture_assets();
    o.instance_socket = (home / "run" / "instance.sock").string();
    o.log_to_stdout = false;
    o.on_headless_address = [](const std::string&) {};
    o.services.initialize = [](auto&) { return std::make_shared<AppState>(); };
    return o;
  }

  TempDir home;
};

struct FaultCase {
  const char* name;
  StartupFaults faults;
  const char* message;
};

TEST_F(RunTest, EachEarlyFailureExitsWith101AndItsMessage) {
  const FaultCase cases[] = {
      {"log worker", {true, false, false, false}, "failed to spawn non-blocking worker thread"},
      {"config thread", {false, true, false, false}, "unable to create thread with 8MiB stack"},
      {"config build", {false, false, true, false}, "generated context panicked during creation"},
      {"shell", {false, false, false, true}, "error while running application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = options();
    o.faults = c.faults;
    // The death test's child builds the fixture again and ends in std::exit, which skips the
    // fixture's destructor: it removes its own home first.
    EXPECT_EXIT(
        {
          const int status = run(o);
          std::error_code ec;
          std::filesystem::remove_all(home.path(), ec);
          std::exit(status);
        },
        ::testing::ExitedWithCode(101), c.message);
  }
}

TEST_F(RunTest, ConfigurationIsBuiltOnItsOwnThreadWithALargeStack) {
  auto ctx = build_context_on_thread(ferrovane::platform::assets::test_fixture_assets(), {});
  EXPECT_EQ(ctx.config.windows.size(), 2u);
  EXPECT_NE(ctx.assets, nullptr);
}

TEST_F(RunTest, SecondStartFocusesTheRunningInstanceAndEnds) {
  auto first_options = options();
  std::promise<ferrovane::platform::shell::HeadlessShell*> shell_promise;
  first_options.on_shell = [&](ferrovane::platform::shell::Shell& s) {
    shell_promise.set_value(dynamic_cast<ferrovane::platform::shell::HeadlessShell*>(&s));
  };
  std::thread first([&] { EXPECT_EQ(run(first_options), 0); });
  auto* shell = shell_promise.get_future().get();
  ASSERT_NE(shell, nullptr);
  shell->close_window("splashscreen");
  shell->minimize_window("main");

  // The second start returns at once with status 0 ...
  EXPECT_EQ(run(options()), 0);
  // ... and the first brings its main window forward.
  bool restored = false;
  for (int i = 0; i < 200 && !restored; ++i) {
    auto main = shell->window_state("main");
    restored = main && main->visible && !main->minimized && main->focused;
    if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(restored);
  shell->quit(0);
  first.join();
}

}  // namespace
