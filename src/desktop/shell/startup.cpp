#include "desktop/shell/startup.hpp"

#include "desktop/build_info.hpp"
#include "platform/logging/logger.hpp"
#include "platform/shell/router.hpp"


namespace ferrovane::desktop::shell {

namespace lg = platform::logging;
using platform::shell::Shell;

namespace {

}  // namespace

void setup(Shell& shell, Runtime& runtime, StartupServices services) {
  auto [writer, reader] = make_ready_signal();
  shell.state().manage<AppReady>(reader);
  shell.state().manage<WhatsappState>(std::make_shared<WhatsappState>());
  shell.state().manage<PreparedDocumentState>(std::make_shared<PreparedDocumentState>());
  style_splash_window(shell);
  auto shared_writer = std::make_shared<ReadyWriter>(std::move(writer));
  runtime.spawn([&shell, shared_writer, services = std::move(services)]() mutable {
    bootstrap(shell, std::move(*shared_writer), services);
  });
}

void bootstrap(Shell& shell, ReadyWriter ready, const StartupServices& services) {
  std::shared_ptr<AppState> state;
  std::string failure;
  try {
    if (!services.initialize) throw std::runtime_error("no state initializer configured");
    state = services.initialize(shell);
    if (!state) throw std::runtime_error("state initializer returned no state");
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!state) {
    lg::error(kLogTarget, "desktop bootstrap failed", {{"error", failure}});
    try {
      shell.emit("app-init-error", failure);
    } catch (...) {
      // A failed emit leaves the log line as the only trace.
    }
    ready.release();
    return;
  }
  shell.state().manage<AppState>(state);
  if (services.start_sync_loop) services.start_sync_loop(shell, state);
  lg::info(kLogTarget, "desktop sqlite bootstrap and sync shell initialized");
  ready.set();
  ready.release();
}

void focus_running_instance(Shell& shell, const std::vector<std::string>&, const std::string&) {
  if (shell.has_window(kSplashLabel)) {
    shell.focus_window(kSplashLabel);
    return;
  }
  if (shell.has_window(kMainLabel)) {
    shell.show_window(kMainLabel);
    shell.unminimize_window(kMainLabel);
    shell.focus_window(kMainLabel);
  }
}

void style_splash_window(Shell& shell) {
  if (!shell.has_window(kSplashLabel)) return;
  lg::debug(kPlatformLogTarget, "DwmSetWindowAttribute(WINDOW_CORNER_PREFERENCE) skipped or unsupported",
            {{"error", "Unsupported { reason: \"no window corner preference on this platform\" }"}});
}

void close_splashscreen(Shell& shell) {
  if (shell.has_window(kSplashLabel)) shell.close_window(kSplashLabel);
  if (shell.has_window(kMainLabel)) {
    shell.show_window(kMainLabel);
    shell.unminimize_window(kMainLabel);
    shell.focus_window(kMainLabel);
  } else {
    lg::warn(kLogTarget, "Main window NOT found");
  }
}

nlohmann::ordered_json build_info_json() {
  auto info = desktop::build_info();
  nlohmann::ordered_json out;
  out["channel"] = info.channel;
  out["apiBaseUrl"] = info.api_base_url;
  return out;
}

void ShellCommands::dispatch(platform::shell::Invocation call, platform::shell::Reply reply) {
  const auto& name = call.command;
  if (name == "await_app_ready") {
    auto ready = shell_.state().get<AppReady>();
    if (!ready) {
      reply.reject(nlohmann::json("state not managed for field `ready` on command `await_app_ready`"));
      return;
    }
    runtime_.spawn([ready, reply] { ready->wait([reply] { reply.resolve(nlohmann::json()); }); });
    return;
  }
  if (name == "close_splashscreen") {
    runtime_.spawn([this, reply] {
      close_splashscreen(shell_);
      reply.resolve(nlohmann::json());
    });
    return;
  }
  if (name == "app_get_build_info") {
    runtime_.spawn([reply] {
      lg::info("desktop_app_lib::commands::foundation::build_info", "app_get_build_info");
      reply.resolve(build_info_json());
    });
    return;
  }
  reply.reject(nlohmann::json(platform::shell::not_found_text(name)));
}

}  // namespace ferrovane::desktop::shell
