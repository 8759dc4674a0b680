// The updater plug-in of this program: the platform updater over the
// program's HTTP client, its calls run on the runtime's blocking pool (never
// on a command worker), the download's progress sent to the windows as the
// event "updater-download-progress" while download_and_install runs.
#pragma once

#include <atomic>
#include <memory>

#include "desktop/shell/runtime.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/router.hpp"
#include "platform/shell/shell.hpp"
#include "platform/updater/updater.hpp"

namespace ferrovane::desktop::shell {

inline constexpr const char* kUpdateProgressEvent = "updater-download-progress";

// The updater's network: the cloud client's libcurl transport (TLS verified,
// no redirects, https or loopback http only), with room for a program-sized
// download and a low-speed guard in place of a total time-out. A set `stop`
// ends its transfers (the program is stopping).
std::shared_ptr<platform::updater::Transport> curl_update_transport(
    std::shared_ptr<const std::atomic<bool>> stop = nullptr);

class ShellUpdater final : public platform::shell::UpdaterService {
 public:
  ShellUpdater(platform::shell::Shell& shell, Runtime& runtime,
               std::shared_ptr<platform::updater::Updater> updater);
  void check(platform::shell::Reply reply) override;
  void download_and_install(platform::shell::Reply reply) override;

 private:
  platform::shell::Shell& shell_;
  Runtime& runtime_;
  std::shared_ptr<platform::updater::Updater> updater_;
  std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
};

// The updater of the running program: the configured endpoint and key (with
// the loopback-only overrides of the environment), this build's version,
// and the executable /proc/self/exe names; `stop` as for curl_update_transport.
std::shared_ptr<ShellUpdater> make_shell_updater(
    platform::shell::Shell& shell, Runtime& runtime, const platform::shell::AppContext& context,
    std::shared_ptr<const std::atomic<bool>> stop = nullptr);

}  // namespace ferrovane::desktop::shell
