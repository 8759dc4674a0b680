#include "desktop/shell/startup.hpp"

#include "desktop/build_info.hpp"
#include "desktop/commands/arguments.hpp"
#include "desktop/commands/command_table.hpp"
#include "platform/logging/logger.hpp"
#include "platform/shell/router.hpp"

namespace ferrovane::desktop::shell {

namespace lg = platform::logging;
using platform::shell::Shell;

namespace {}  // namespace

void StartupOutcome::fail(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::optional<std::string> StartupOutcome::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::string state_missing_text(const std::optional<std::string>& failure) {
  if (!failure) return kStillStartingText;
  return "Ferrovane could not start: " + *failure;
}

void setup(Shell& shell, Runtime& runtime, StartupServices services) {
  auto [writer, reader] = make_ready_signal();
  shell.state().manage<AppReady>(reader);
  shell.state().manage<StartupOutcome>(std::make_shared<StartupOutcome>());
  shell.state().manage<WhatsappState>(std::make_shared<WhatsappState>());
  shell.state().manage<PreparedPdfStore>(std::make_shared<PreparedPdfStore>());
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
    // The state set-up's lines carry its span; the outcome lines below do not.
    lg::SpanScope span(lg::Level::info, kStateLogTarget, "initialize");
    state = services.initialize(shell);
    if (!state) throw std::runtime_error("state initializer returned no state");
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!state) {
    lg::error(kLogTarget, "desktop bootstrap failed", {{"error", failure}});
    if (auto outcome = shell.state().get<StartupOutcome>()) outcome->fail(failure);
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
  lg::debug(
      kPlatformLogTarget, "DwmSetWindowAttribute(WINDOW_CORNER_PREFERENCE) skipped or unsupported",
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

ShellCommands::ShellCommands(Shell& shell, Runtime& runtime) : shell_(shell) {
  commands::EngineServices services;
  services.state = [&shell]() -> std::shared_ptr<const commands::CommandState> {
    auto state = shell.state().get<AppState>();
    return state ? state->commands : nullptr;
  };

  // The bridge answers as soon as it listens, which is before the setup hook
  // has registered the readiness signal (the hook runs on the main thread,
  // before anything queued there). A call that comes that early waits for
  // the hook on the main thread and then for readiness, never answering
  // before the signal exists.
  services.await_ready = [&shell](std::function<void()> done) {
    if (auto ready = shell.state().get<AppReady>()) {
      ready->wait(std::move(done));
      return true;
    }
    shell.run_on_main_thread([&shell, done = std::move(done)]() mutable {
      if (auto ready = shell.state().get<AppReady>()) {
        ready->wait(std::move(done));
      } else {
        // A shell run without the setup hook: nothing will ever be ready.
        done();
      }
    });
    return true;
  };
  services.close_splashscreen = [&shell] { shell::close_splashscreen(shell); };
  services.spawn = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); };
  services.spawn_blocking = [&runtime](std::function<void()> task) {
    runtime.blocking().spawn(std::move(task));
  };
  services.save_dialog = [&shell](const commands::SaveDialogRequest& request,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
    platform::shell::FileDialogOptions options;
    options.title = request.title;
    options.save = true;
    options.filters.emplace_back(request.filter_name, request.extensions);
    options.default_path = std::filesystem::path(request.default_name);
    // Native dialogs belong to the main thread; the command waits for `done`.
    shell.run_on_main_thread([&shell, options = std::move(options), done = std::move(done)] {
      shell.dialogs().pick_file(options, done);
    });
  };
  services.restart = [&shell] { shell.restarter().restart(); };
  services.shell = &shell;
  engine_ = std::make_unique<commands::Engine>(commands::command_table(), std::move(services), 1);
}

ShellCommands::~ShellCommands() = default;

bool ShellCommands::reads_text_args(std::string_view command) const {
  return engine_->reads_text(command);
}

std::optional<platform::shell::MessageLimit> ShellCommands::message_limit(
    std::string_view command) const {
  return engine_->message_limit(command);
}

void ShellCommands::dispatch(platform::shell::Invocation call, platform::shell::Reply reply) {
  // A command that needs the application state before the bootstrap has
  // registered it is answered with the start-up's own text (still starting,
  // or why it failed), not the engine's text of a state not registered.
  const std::string unregistered =
      nlohmann::json(commands::not_registered_text(call.command, "state")).dump();
  commands::Reply::Fn answer = [reply, unregistered, &shell = shell_](bool ok,
                                                                      std::string json_text) {
    if (ok) {
      reply.resolve_text(std::move(json_text));
    } else if (json_text == unregistered && !shell.state().get<AppState>()) {
      const auto outcome = shell.state().get<StartupOutcome>();
      reply.reject_text(
          nlohmann::json(state_missing_text(outcome ? outcome->failure() : std::nullopt)).dump());
    } else {
      reply.reject_text(std::move(json_text));
    }
  };
  // A shell reply that takes a long text in pieces gets them as they are written.
  commands::Reply engine_reply =
      reply.takes_pieces()
          ? commands::Reply(std::move(answer),
                            [reply](std::string piece) { reply.send_piece(std::move(piece)); })
          : commands::Reply(std::move(answer));
  commands::Payload payload =
      call.args_text ? commands::Payload(commands::PayloadText{std::move(*call.args_text)})
                     : commands::Payload(std::move(call.args));
  commands::Call engine_call{std::move(call.command), std::move(payload), std::move(call.window),
                             std::move(engine_reply)};
  const std::string name = engine_call.name;
  if (!engine_->invoke_dispatcher(std::move(engine_call))) {
    reply.reject(nlohmann::json(platform::shell::not_found_text(name)));
  }
}

}  // namespace ferrovane::desktop::shell
