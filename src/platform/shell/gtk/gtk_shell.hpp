#pragma once
// The shell on a display: GTK 3 windows with WebKitGTK web views.
//
// Pages come from the embedded files on the "ferrovane://localhost/" scheme,
// served with the content security policy. The bridge script is injected at
// document start into top-level pages of that origin only; calls arrive as
// script messages, run through the router, and are answered on the main
// thread. Messages from any page that is not ours are ignored, and windows
// outside the access table (render windows) reach no shell command.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/assets/asset_server.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/router.hpp"
#include "platform/shell/shell.hpp"

namespace ferrovane::platform::shell {

inline constexpr const char* kAppScheme = "ferrovane";
inline constexpr const char* kAppOrigin = "ferrovane://localhost";

class GtkShell : public Shell {
 public:
  // Opens the display; false when there is none.
  static bool init_display();

  GtkShell(const AppContext& context, std::shared_ptr<Dispatcher> dispatcher);
  ~GtkShell() override;

  void set_dispatcher(std::shared_ptr<Dispatcher> dispatcher) {
    router_.set_dispatcher(std::move(dispatcher));
  }
  void set_updater(std::shared_ptr<UpdaterService> updater) {
    router_.set_updater(std::move(updater));
  }

  bool has_window(std::string_view label) const override;
  bool close_window(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool is_fullscreen(std::string_view label) const override;
  bool set_fullscreen(std::string_view label, bool on) override;
  bool is_visible(std::string_view label) const;

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void run_on_main_thread(std::function<void()> task) override;
  int run(std::function<void(Shell&)> setup) override;
  void quit(int status) override;

  Dialogs& dialogs() override;
  Opener& opener() override;
  Restarter& restarter() override;
  Clipboard& clipboard() override;
  std::optional<std::string> open_render_window(RenderWindowOptions options) override;
  std::optional<std::string> print_to_pdf(std::string_view label, const PdfPageOptions& page,
                                          std::function<void(PdfOutcome)> done) override;
  std::optional<std::string> evaluate_in_render_window(
      std::string_view label, std::string script, std::function<void(ScriptOutcome)> done) override;
  bool restart_requested() const { return restart_requested_.load(); }
  // Puts other dialogs in place of the native ones (tests); `dialogs` must
  // outlive the shell.
  void use_dialogs(Dialogs& dialogs);

  // Window life events ("shown", "loaded", "closed") with the window's label,
  // reported on the main thread.
  void set_observer(
      std::function<void(const std::string& event, const std::string& label)> observer);
  // Writes a PNG of the window's page; `done` gets whether it worked.
  void snapshot(const std::string& label, const std::string& png_path,
                std::function<void(bool)> done);
  // Runs a script in the window's page; `done` gets its value as JSON text,
  // or nothing when the window is missing or the script failed.
  void evaluate(const std::string& label, const std::string& script,
                std::function<void(std::optional<std::string>)> done);

  struct Window;
  struct Impl;

  // Used by the web-view callbacks.
  void route(Invocation call, Reply reply);
  bool reads_text_args(std::string_view command) { return router_.reads_text_args(command); }
  std::optional<MessageLimit> message_limit(std::string_view command) {
    return router_.message_limit(command);
  }
  void deliver_script(const std::string& label, const std::string& script);
  // Runs `script` in the window's page and calls `done` on the main thread
  // once the page has run it, or at once when the window is gone.
  void deliver_script_then(const std::string& label, std::string script,
                           std::function<void()> done);
  bool on_main_thread() const;
  bool event_loop_ended() const;

 private:
  // Runs `fn` on the main thread and waits for its result (false, or the
  // `ended` text, once the event loop has ended).
  bool on_main(std::function<bool()> fn);
  std::optional<std::string> on_main_text(std::function<std::optional<std::string>()> fn);

  const AppContext& context_;
  Router router_;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> restart_requested_{false};
};

}  // namespace ferrovane::platform::shell
