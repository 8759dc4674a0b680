#pragma once
// The spine of the program: logging, the generated configuration on its own
// thread, the single-instance guard, the shell (a window when a display is
// available, else the loopback bridge) and its event loop.
//
// Start-up failures before the event loop runs end the process with a
// message on standard error and exit status 101.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/startup.hpp"
#include "platform/assets/asset_table.hpp"
#include "platform/shell/app_context.hpp"

namespace ferrovane::desktop::shell {

inline constexpr int kStartupFailureStatus = 101;

enum class ShellKind { automatic, gtk, headless };

// Forced failures of the start-up steps that end the process.
struct StartupFaults {
  bool log_worker_spawn = false;
  bool config_thread = false;
  bool config_build = false;
  bool shell_build = false;
};

struct RunOptions {
  std::vector<std::string> args;
  ShellKind shell = ShellKind::automatic;
  const platform::assets::AssetTable* assets = nullptr;
  StartupServices services;
  StartupFaults faults;
  // The single-instance socket; empty: the per-user default.
  std::string instance_socket;
  bool log_to_stdout = true;
  // Called once the shell exists, before its event loop (tests and tools).
  std::function<void(platform::shell::Shell&)> on_shell;
  // Receives the headless bridge's address with its token; default: printed
  // on standard output.
  std::function<void(const std::string&)> on_headless_address;
};

// Runs the application; returns the exit status.
int run(RunOptions options);

// Builds the generated configuration on a thread with an 8 MiB stack and
// waits for it; throws logging::StartupFailure with the message to print.
platform::shell::AppContext build_context_on_thread(const platform::assets::AssetTable& assets,
                                                    const StartupFaults& faults);

// The state set-up: the environment configuration, the encrypted database
// with its migrations and the device id, under the per-user folders, with the
// database key from the credential store chosen by FERROVANE_CREDENTIAL_STORE.
std::shared_ptr<AppState> initialize_state(platform::shell::Shell& shell);

}  // namespace ferrovane::desktop::shell
