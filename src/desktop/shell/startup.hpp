#pragma once
// Start-up of the desktop application once the shell runs: the setup hook,
// the bootstrap task with its readiness signal, the window routines and the
// shell's commands.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/engine.hpp"
#include "desktop/shell/app_ready.hpp"
#include "desktop/shell/app_state.hpp"
#include "desktop/shell/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace ferrovane::desktop::shell {

inline constexpr const char* kLogTarget = "desktop_app_lib";
inline constexpr const char* kStateLogTarget = "desktop_app_lib::state";
inline constexpr const char* kPlatformLogTarget = "desktop_app_lib::platform";
inline constexpr const char* kSplashLabel = "splashscreen";
inline constexpr const char* kMainLabel = "main";

// Builds the application state; throws an exception whose text is reported to
// the front end when it cannot.
using InitializeFn = std::function<std::shared_ptr<AppState>(platform::shell::Shell&)>;
// Starts the background sync loop once the state exists.
using SyncLoopFn = std::function<void(platform::shell::Shell&, std::shared_ptr<AppState>)>;

struct StartupServices {
  InitializeFn initialize;
  SyncLoopFn start_sync_loop;  // may be empty until sync exists
};

// How the start-up stands, for the commands that come before the state
// exists: still starting, or the failure's text once the bootstrap failed.
class StartupOutcome {
 public:
  void fail(std::string text);
  std::optional<std::string> failure() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
};

// What a command that needs the application state answers before it exists.
inline constexpr const char* kStillStartingText =
    "Ferrovane is still starting: try again once the start-up has finished";
std::string state_missing_text(const std::optional<std::string>& failure);

// The setup hook: registers AppReady, WhatsappState and PreparedPdfStore
// in this order, styles the splash window, then starts the bootstrap task on
// the runtime (detached).
void setup(platform::shell::Shell& shell, Runtime& runtime, StartupServices services);

// The bootstrap task's body.
void bootstrap(platform::shell::Shell& shell, ReadyWriter ready, const StartupServices& services);

// Called in the running instance when the program is started again.
void focus_running_instance(platform::shell::Shell& shell, const std::vector<std::string>& args,
                            const std::string& cwd);

// Rounded corners for the splash window. Linux has no window-manager corner
// attribute to ask for; the request is logged and skipped.
void style_splash_window(platform::shell::Shell& shell);

// The command `close_splashscreen`.
void close_splashscreen(platform::shell::Shell& shell);

// The application's dispatcher: the command engine with the table of every
// command name, wired to this shell (registered state and readiness, the
// splash window) and running its tasks on `runtime`. A name outside the
// table is rejected with "Command {name} not found".
class ShellCommands : public platform::shell::Dispatcher {
 public:
  ShellCommands(platform::shell::Shell& shell, Runtime& runtime);
  ~ShellCommands() override;
  void dispatch(platform::shell::Invocation call, platform::shell::Reply reply) override;
  bool reads_text_args(std::string_view command) const override;
  std::optional<platform::shell::MessageLimit> message_limit(
      std::string_view command) const override;

 private:
  platform::shell::Shell& shell_;
  std::unique_ptr<commands::Engine> engine_;
};

// The result of `app_get_build_info`: {"channel", "apiBaseUrl"}, in this order.
nlohmann::ordered_json build_info_json();

}  // namespace ferrovane::desktop::shell
