// The setup hook, the bootstrap task and readiness, the window routines and
// the shell's own commands, on the headless shell.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/build_info.hpp"
#include "desktop/commands/not_built.hpp"
#include "desktop/config/app_context_builder.hpp"
#include "desktop/shell/startup.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace ferrovane::desktop::shell;
using ferrovane::desktop::config::app_context_builder;
using ferrovane::platform::shell::HeadlessShell;
using ferrovane::platform::shell::Invocation;
using ferrovane::platform::shell::Reply;
using ferrovane::testing::LogCapture;
using namespace std::chrono_literals;

// A table of no files: the window routines and commands need none.
const ferrovane::platform::assets::AssetTable kNoAssetsStartup{nullptr, nullptr, 0, nullptr,
                                                               0,       nullptr, 0};

// One settled reply. The ok flag is what the shell handed to Reply, and value is the reply text
// after parsing. The ordered JSON type keeps keys in the order they were written, which the
// build-info test depends on.
struct Answer {
  bool ok;
  nlohmann::ordered_json value;
};

// Each test gets a fresh headless shell with the shell's own commands installed as its dispatcher.
// Members are destroyed in reverse order of declaration, so the log capture goes last and still
// listens while the shell and the runtime are torn down.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : context(app_context_builder(kNoAssetsStartup)) {
    shell = std::make_unique<HeadlessShell>(context, nullptr);
    commands = std::make_shared<ShellCommands>(*shell, runtime);
    shell->set_dispatcher(commands);
  }

  // Sends a command and returns at once, so a test can hold several unanswered calls. The promise
  // sits behind a shared pointer because std::promise is move-only and must outlive this function
  // until the reply comes.
  std::future<Answer> call(const std::string& command, const std::string& window = "main",
                           nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell->invoke(Invocation{window, command, std::move(args)},
                  Reply([promise](bool ok, std::string v) {
                    // The reply must be JSON text, since parse throws on anything else. A second
                    // reply to the same call would make set_value throw, so each call can be
                    // answered only once.
                    promise->set_value({ok, nlohmann::ordered_json::parse(v)});
                  }));
    return future;
  }

  // For commands expected to answer without further help from the test. EXPECT is used because
  // gtest's ASSERT macros return without a value and so do not compile in a function that returns
  // one.
  Answer call_now(const std::string& command, const std::string& window = "main") {
    auto f = call(command, window);
    EXPECT_EQ(f.wait_for(5s), std::future_status::ready) << command;
    return f.get();
  }

  LogCapture logs;
  ferrovane::platform::shell::AppContext context;
  Runtime runtime;
  std::unique_ptr<HeadlessShell> shell;
  std::shared_ptr<ShellCommands> commands;
};

TEST_F(StartupTest, AwaitResolvesOnlyWhenTheBootstrapSucceeds) {
  // The gate holds the bootstrap inside initialize until the test opens it. setup() therefore has
  // to return while initialize is still waiting; if it ran initialize on the calling thread, the
  // test would never reach set_value.
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  StartupServices services;
  std::vector<std::string> order;
  std::mutex order_mutex;
  services.initialize = [&](auto&) {
    opened.wait();
    return std::make_shared<AppState>();
  };
  // Records whether the state could already be looked up when the loop was started, so one string
  // captures the order of the two steps.
  services.start_sync_loop = [&](auto& s, auto) {
    std::lock_guard lock(order_mutex);
    // The state is registered before the loop starts.
    order.push_back(s.state().template get<AppState>() ? "sync with state" : "sync without state");
  };
  setup(*shell, runtime, services);

  // Two calls wait at the same time, because readiness has to release every waiter and not just
  // the first.
  auto first = call("await_app_ready");
  auto second = call("await_app_ready");
  // With the gate closed no correct answer can arrive, so this wait costs 100 ms but cannot fail
  // because of a slow machine.
  EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout);
  gate.set_value();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  auto a = first.get();
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_TRUE(second.get().value.is_null());
  // One element means the loop was started once. Reading the vector without the mutex relies on
  // the loop having been started before the waiters were released.
  EXPECT_EQ(order, std::vector<std::string>{"sync with state"});
  EXPECT_TRUE(shell->state().get<AppState>());
  EXPECT_EQ(logs.with_message("desktop sqlite bootstrap and sync shell initialized").size(), 1u);
  // Called afterwards: resolves at once.
  EXPECT_TRUE(call_now("await_app_ready").value.is_null());
  // A successful start emits no event; the failure test below expects exactly one.
  EXPECT_TRUE(shell->emitted().empty());
}

// A client that calls as soon as the bridge listens, before the setup hook
// has registered the readiness signal, waits for readiness instead of being
// told that the state is not managed.
TEST_F(StartupTest, AwaitBeforeTheSetupHookWaitsForReadiness) {
  StartupServices services;
  services.initialize = [](auto&) { return std::make_shared<AppState>(); };
  // The call is made while neither setup() nor run() has happened, so the shell has to keep it
  // instead of answering with an error.
  auto early = call("await_app_ready");
  // Nothing answers it before the shell runs its setup hook.
  EXPECT_EQ(early.wait_for(100ms), std::future_status::timeout);
  // run() keeps its thread until quit() is called, so it gets a thread of its own and the test can
  // go on watching the early call.
  std::thread loop([&] {
    shell->run([&](ferrovane::platform::shell::Shell& s) { setup(s, runtime, services); });
  });
  // The outcome is stored and asserted only after the join. An ASSERT that returned here would
  // destroy a joinable std::thread, which ends the whole test program.
  const bool answered = early.wait_for(5s) == std::future_status::ready;
  shell->quit(0);
  loop.join();
  ASSERT_TRUE(answered);
  const auto a = early.get();
  EXPECT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(a.value.is_null());
  EXPECT_TRUE(shell->state().get<AppState>());
}

TEST_F(StartupTest, FailedBootstrapIsReportedOnceAndReleasesWaiters) {
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  StartupServices services;
  services.initialize = [&](auto&) -> std::shared_ptr<AppState> {
    opened.wait();
    // Logged from inside initialize so that the test can compare the span on this line with the
    // span on the later failure line.
    ferrovane::platform::logging::info("desktop_app_lib::state::db", "opening the local database");
    // This text is followed through the test: it must turn up unchanged in the log's error field
    // and as the payload of the event.
    throw std::runtime_error("database locked");
  };
  setup(*shell, runtime, services);
  auto pending = call("await_app_ready");
  gate.set_value();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  // Waiters are released with null after a failure as well, so null alone does not tell a page
  // that the state exists. The failure itself travels in the app-init-error event.
  EXPECT_TRUE(pending.get().value.is_null());

  auto failures = logs.with_message("desktop bootstrap failed");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, ferrovane::platform::logging::Level::error);
  EXPECT_EQ(failures[0].target, "desktop_app_lib");
  EXPECT_EQ(failures[0].field("error"), "database locked");
  // The state set-up's own lines carry its span; the outcome line does not.
  auto opening = logs.with_message("opening the local database");
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(opening[0].field("span"), "initialize");
  EXPECT_EQ(failures[0].field("span"), "");
  // The event is emitted once, and its payload is a bare JSON string rather than an object.
  auto events = shell->emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "app-init-error");
  EXPECT_EQ(events[0].second, nlohmann::json("database locked"));
  // The state never arrives; the holders registered by the hook do.
  EXPECT_FALSE(shell->state().get<AppState>());
  EXPECT_TRUE(shell->state().get<WhatsappState>());
  EXPECT_TRUE(shell->state().get<PreparedPdfStore>());
  // A call made after the failure also resolves instead of waiting for a state that will not come.
  EXPECT_TRUE(call_now("await_app_ready").value.is_null());
  EXPECT_TRUE(logs.with_message("desktop sqlite bootstrap and sync shell initialized").empty());
}

// A command that needs the state, sent before await_app_ready resolved,
// answers the start-up's own text: still starting, then the failure.
TEST_F(StartupTest, ACommandBeforeReadinessAnswersTheStartUpsOwnText) {
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  StartupServices services;
  services.initialize = [&](auto&) -> std::shared_ptr<AppState> {
    opened.wait();
    throw std::runtime_error("database locked");
  };
  setup(*shell, runtime, services);
  // The gate is still closed here, so the command has to answer with an error immediately. If it
  // waited for the state, call_now would run into its timeout.
  const auto early = call_now("list_sync_queue");
  EXPECT_FALSE(early.ok);
  // The checks search the dumped JSON, so they fix the wording but not the shape of the error
  // value.
  EXPECT_EQ(early.value.dump().find("state not managed"), std::string::npos) << early.value.dump();
  EXPECT_NE(early.value.dump().find(kStillStartingText), std::string::npos) << early.value.dump();
  auto pending = call("await_app_ready");
  gate.set_value();
  // Waiting for readiness makes sure the failure has been recorded before the same command is sent
  // again; without it the second answer could still be the starting text.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  const auto late = call_now("list_sync_queue");
  EXPECT_FALSE(late.ok);
  EXPECT_NE(late.value.dump().find("Ferrovane could not start: database locked"), std::string::npos)
      << late.value.dump();
}

TEST_F(StartupTest, SetupHookRegistersHoldersOnceAndLogsTheSkippedCorners) {
  auto before = std::make_shared<WhatsappState>();
  // Registered before the hook runs, so that the pointer comparison below can tell a kept object
  // from a replaced one.
  shell->state().manage<WhatsappState>(before);
  StartupServices services;
  services.initialize = [](auto&) { return std::make_shared<AppState>(); };
  setup(*shell, runtime, services);
  EXPECT_EQ(shell->state().get<WhatsappState>(), before);  // a held type keeps its object
  auto corners =
      logs.with_message("DwmSetWindowAttribute(WINDOW_CORNER_PREFERENCE) skipped or unsupported");
  ASSERT_EQ(corners.size(), 1u);
  EXPECT_EQ(corners[0].level, ferrovane::platform::logging::Level::debug);
  EXPECT_EQ(corners[0].target, "desktop_app_lib::platform");
  // Lets the bootstrap finish before the test's locals and the fixture go away.
  call_now("await_app_ready");
}

TEST_F(StartupTest, CloseSplashscreenShowsAndFocusesMain) {
  // The starting point the command depends on: the splash is showing and main exists but is
  // hidden. Without these checks the later expectations could hold without the command doing
  // anything.
  ASSERT_TRUE(shell->window_state("splashscreen")->visible);
  ASSERT_FALSE(shell->window_state("main")->visible);
  auto first = call_now("close_splashscreen");
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(first.value.is_null());
  EXPECT_FALSE(shell->has_window("splashscreen"));
  auto main = *shell->window_state("main");
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  // Again after the splash is gone: main comes back, no warning.
  shell->minimize_window("main");
  // There is no splash left to close, yet the command must still restore main from its minimized
  // state.
  EXPECT_TRUE(call_now("close_splashscreen").value.is_null());
  EXPECT_FALSE(shell->window_state("main")->minimized);
  EXPECT_TRUE(logs.with_message("Main window NOT found").empty());
}

TEST_F(StartupTest, CloseSplashscreenWithoutMainWarnsAndResolves) {
  // With main gone the command still closes the splash and answers ok, so the only trace of the
  // problem is one warning in the log.
  shell->close_window("main");
  auto answer = call_now("close_splashscreen");
  EXPECT_TRUE(answer.ok);
  EXPECT_FALSE(shell->has_window("splashscreen"));
  auto warnings = logs.with_message("Main window NOT found");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, ferrovane::platform::logging::Level::warn);
}

TEST_F(StartupTest, SecondStartFocusesSplashWhileItIsUpElseRestoresMain) {
  // While the splash is up it takes the focus, and main must not be shown early, before start-up
  // has finished with it.
  focus_running_instance(*shell, {"ferrovane", "--x"}, "/tmp");
  EXPECT_TRUE(shell->window_state("splashscreen")->focused);
  EXPECT_FALSE(shell->window_state("main")->visible);  // main untouched

  shell->close_window("splashscreen");
  // Main has not been shown yet and is now minimized too, so the call has to undo both before
  // giving it focus.
  shell->minimize_window("main");
  focus_running_instance(*shell, {}, "");
  auto main = *shell->window_state("main");
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
}

TEST_F(StartupTest, UnknownCommandsAreNotFound) {
  // Near misses of a name: a trailing underscore, a capital letter and an empty string. Matching
  // is exact, and the empty name gives "Command  not found" with two spaces.
  for (const char* name : {"x", "trigger_sync_", "Trigger_sync", ""}) {
    auto answer = call_now(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, std::string("Command ") + name + " not found");
  }
  // A name of the table whose area is not built says so.
  if (ferrovane::desktop::commands::kNotBuilt.empty()) return;
  // front() needs a non-empty table, which the early return above guarantees. The answer here is
  // an object with code and message, whereas an unknown name is answered with a plain string.
  const std::string not_built(ferrovane::desktop::commands::kNotBuilt.front());
  auto known = call_now(not_built);
  EXPECT_FALSE(known.ok);
  EXPECT_EQ(known.value["code"], "INTERNAL");
  EXPECT_EQ(known.value["message"], "Command " + not_built + " is not available in this build");
}

TEST_F(StartupTest, BuildInfoHasChannelThenBaseUrl) {
  auto answer = call_now("app_get_build_info");
  ASSERT_TRUE(answer.ok);
  ASSERT_TRUE(answer.value.is_object());
  // This holds only because Answer keeps insertion order. The default nlohmann::json sorts its
  // keys, and apiBaseUrl would then come first.
  EXPECT_EQ(answer.value.begin().key(), "channel");  // channel first, as written
  EXPECT_EQ(answer.value["channel"], ferrovane::desktop::build_info().channel);
  EXPECT_EQ(answer.value["apiBaseUrl"], ferrovane::desktop::build_info().api_base_url);
}

// One row of the access table: who asks, what is asked, and the exact error text expected.
struct AclCase {
  const char* window;
  const char* command;
  const char* expected_error;  // nullptr: allowed
};

TEST_F(StartupTest, PluginCommandsFollowTheAccessTable) {
  // The rows also fix the order of the checks. For plugin:updater|check, main passes the access
  // check and gets the updater's error, while a render window is stopped earlier with the ACL
  // text.
  const AclCase cases[] = {
      {"main", "plugin:window|close", "Command plugin:window|close not allowed by ACL"},
      {"splashscreen", "plugin:window|show", "Command plugin:window|show not allowed by ACL"},
      {"main", "plugin:window|hide", "Command plugin:window|hide not allowed by ACL"},
      {"main", "plugin:process|exit", "Command plugin:process|exit not allowed by ACL"},
      {"main", "plugin:process|restart", nullptr},
      {"main", "plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL"},
      {"splashscreen", "plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
      {"main", "plugin:app|version", nullptr},
      {"splashscreen", "plugin:event|listen", nullptr},
      {"main", "plugin:window|set_fullscreen", nullptr},
      {"main", "plugin:window|is_fullscreen", nullptr},
      {"pdf-render-0123456789abcdef0123456789abcdef", "plugin:app|version",
       "Command plugin:app|version not allowed by ACL"},
      {"pdf-render-0123456789abcdef0123456789abcdef", "app_get_build_info", nullptr},
      {"main", "plugin:tray|new",
       "Command plugin:tray|new not found"},  // allowed, but no such facility here
      // Allowed, and refused by a shell given no updater.
      {"main", "plugin:updater|check", "The updater is not available"},
      {"main", "plugin:updater|download_and_install", "The updater is not available"},
      {"pdf-render-0123456789abcdef0123456789abcdef", "plugin:updater|check",
       "Command plugin:updater|check not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto answer = call_now(c.command, c.window);
    if (c.expected_error == nullptr) {
      EXPECT_TRUE(answer.ok) << c.window << " " << c.command << " " << answer.value;
    } else {
      EXPECT_FALSE(answer.ok) << c.window << " " << c.command;
      EXPECT_EQ(answer.value, c.expected_error);
    }
  }
  // Literal values, so this line has to change together with the application's version.
  EXPECT_EQ(call_now("plugin:app|version").value, "0.6.7");
  EXPECT_EQ(call_now("plugin:app|name").value, "Ferrovane");
}

}  // namespace

namespace {

// The dialog and process facilities reached through plug-in commands: the
// headless shell's scripted dialogs answer, and what was asked is recorded.
TEST_F(StartupTest, PluginDialogsAndRestartReachTheShellFacilities) {
  // A reference into the shell, so picks set here are the ones the plug-in commands consume. A
  // pick has to be queued before the command that will use it.
  auto& dialogs = shell->scripted_dialogs();
  dialogs.answer_next_pick(std::filesystem::path("/home/user/logo.png"));

  auto picked =
      call("plugin:dialog|open", "main",
           {{"options",
             {{"title", "Logo"}, {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}}}}});
  ASSERT_EQ(picked.wait_for(5s), std::future_status::ready);
  auto answer = picked.get();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, "/home/user/logo.png");

  // The page answers the next dialog itself (the shell has no screen).
  ASSERT_TRUE(
      call("plugin:dialog|script_next_pick", "main", {{"path", "/home/user/nightly.db"}}).get().ok);
  // The pick queued through the page's command serves a save dialog, just as the one queued from
  // C++ served an open dialog.
  EXPECT_EQ(call("plugin:dialog|save", "main").get().value, "/home/user/nightly.db");

  // Nothing chosen (the person cancelled): null, not an error.
  auto cancelled = call("plugin:dialog|save", "splashscreen").get();
  // Both earlier picks have been used up, so this dialog has no answer waiting and reports a
  // cancel.
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());

  auto message =
      call("plugin:dialog|message", "main", {{"message", "Saved"}, {"kind", "info"}}).get();
  ASSERT_TRUE(message.ok);
  EXPECT_TRUE(message.value.is_null());
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Saved"});

  // A render window reaches none of them, and nothing is asked of the shell.
  dialogs.answer_next_pick(std::filesystem::path("/etc/passwd"));
  // A pick is waiting, so a dialog that opened would return a path. Getting the ACL error instead
  // shows that the refusal comes before the dialog.
  auto refused = call("plugin:dialog|open", "pdf-render-0123456789abcdef0123456789abcdef").get();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Command plugin:dialog|open not allowed by ACL");
  auto refused_restart =
      call("plugin:process|restart", "pdf-render-0123456789abcdef0123456789abcdef").get();
  EXPECT_FALSE(refused_restart.ok);
  // The count, not only the error, proves that the refused restart never reached the shell.
  EXPECT_EQ(shell->restart_count(), 0);

  auto restart = call("plugin:process|restart").get();
  ASSERT_TRUE(restart.ok);
  EXPECT_TRUE(restart.value.is_null());
  EXPECT_EQ(shell->restart_count(), 1);

  // The opener is open to no page.
  EXPECT_FALSE(call("plugin:opener|open_url", "main", {{"url", "https://example.com"}}).get().ok);
  // The recording opener would list the address if the command had reached it.
  EXPECT_TRUE(shell->recording_opener().opened().empty());
}

}  // namespace
