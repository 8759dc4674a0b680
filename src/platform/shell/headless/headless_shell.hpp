#pragma once
// The shell without a display. Windows are kept as state only (so the window
// routines behave as with real windows), and the front end runs in a browser
// through a loopback bridge:
//   - HTTP on 127.0.0.1 serves the embedded files (each page gets the bridge
//     script), and a WebSocket on "/remote_ui_ws" carries calls and events.
//     Its messages are JSON texts: a call {"id", "cmd", "args"}; its answer
//     {"type": "reply", "id", "ok", "value"} (the result, or the error as
//     the command gave it); an event {"type": "event", "event", "payload"},
//     sent to every attached page. The bridge script and a tab that attaches
//     without it (the front end's socket carrier) both speak this. Messages
//     are read by read_call_message (platform/shell/message.hpp): a refused
//     one is answered with its reason when its id could be read, and logged;
//     a frame the socket refuses (longer than the limit, not UTF-8, binary)
//     closes the connection, which fails the page's pending calls;
//   - every request must carry the per-run token: the address printed at
//     start has it as "?token=", which the bridge trades for a cookie
//     (HttpOnly, SameSite=Strict) and a redirect to the clean address;
//   - the Host header must name the bridge's own address, and an Origin
//     header, when present (always for WebSocket upgrades), must be the
//     bridge's own origin.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/assets/asset_server.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/display.hpp"
#include "platform/shell/router.hpp"
#include "platform/shell/shell.hpp"

namespace ferrovane::platform::shell {

struct WindowState {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool fullscreen = false;
};

// Dialogs, opener and restart that act on no screen: scripted answers for
// tests, and a record of what was asked.
class ScriptedDialogs : public Dialogs {
 public:
  void message(const MessageDialogOptions& options, std::function<void()> done) override;
  // Answers with the next scripted answer, else Cancel.
  void confirm(const MessageDialogOptions& options, std::function<void(bool)> done) override;
  void pick_file(const FileDialogOptions& options,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void answer_next_pick(std::optional<std::filesystem::path> path);
  bool script_next_pick(std::optional<std::filesystem::path> path) override {
    answer_next_pick(std::move(path));
    return true;
  }
  void answer_next_confirm(bool ok);
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> picks_;
  std::deque<bool> confirms_;
  std::vector<std::string> messages_;
};

class RecordingOpener : public Opener {
 public:
  bool open_url(const std::string& url) override;
  bool open_path(const std::filesystem::path& path) override;
  // Recorded as "show " followed by the path.
  bool show_item(const std::filesystem::path& path) override;
  // Scripted: the schemes told with handle_scheme.
  bool has_handler(const std::string& scheme) override;
  // Recorded as "launch " and the words; programs told with refuse_program
  // are not started and answer false, every other one counts as started.
  bool launch(const std::vector<std::string>& argv) override;
  // Links that answer false (their text as given) instead of being recorded
  // as opened.
  void refuse_link_prefix(std::string prefix);
  void handle_scheme(std::string scheme);
  void refuse_program(std::string program);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::string> refused_links_;
  std::vector<std::string> schemes_;
  std::vector<std::string> refused_programs_;
};

// Keeps what it was given, in the forms a desktop clipboard offers.
class RecordingClipboard : public Clipboard {
 public:
  struct Held {
    std::optional<std::string> text;
    std::optional<std::string> uri_list;            // "text/uri-list"
    std::optional<std::string> gnome_copied_files;  // "x-special/gnome-copied-files"
  };
  bool set_text(const std::string& text) override;
  bool set_file(const std::filesystem::path& path) override;
  Held held() const;

 private:
  mutable std::mutex mutex_;
  Held held_;
};

// Counts restart requests; with a handler set (a real run), also hands each
// request to it.
class CountingRestarter : public Restarter {
 public:
  void restart() override {
    ++count_;
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler();
  }
  int count() const { return count_.load(); }
  void set_handler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

 private:
  std::atomic<int> count_{0};
  std::mutex mutex_;
  std::function<void()> handler_;
};

// What one bridge lets anyone on the machine hold. Connections that have
// not presented the token are few and short-lived: past `max_unproven`, the
// oldest is closed for the new one, and each is closed `unproven_deadline`
// after it was accepted. Past `max_connections` new ones are closed at once.
// When accepting fails (no descriptors left), the listener waits
// `accept_pause` before it tries again.
struct BridgeLimits {
  std::size_t max_connections = 512;
  std::size_t max_unproven = 64;
  std::chrono::milliseconds unproven_deadline{5000};
  std::chrono::milliseconds accept_pause{100};
};

class HeadlessShell : public Shell {
 public:
  struct Options {
    std::string token;       // empty: a random one
    std::uint16_t port = 0;  // 0: any free port
    BridgeLimits limits;
    // The display this process opened, if any: its loop becomes the main
    // thread's, and it renders and prints the render windows.
    std::shared_ptr<Display> display;
  };

  HeadlessShell(const AppContext& context, std::shared_ptr<Dispatcher> dispatcher, Options options);
  HeadlessShell(const AppContext& context, std::shared_ptr<Dispatcher> dispatcher)
      : HeadlessShell(context, std::move(dispatcher), Options{}) {}
  ~HeadlessShell() override;

  // Binds the listener and starts serving; called by run(), or earlier by
  // whoever needs the address first. Throws when it cannot bind.
  void start();
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:<port>/?token=<token>"
  std::string address() const;

  void set_dispatcher(std::shared_ptr<Dispatcher> dispatcher) {
    router_.set_dispatcher(std::move(dispatcher));
  }
  void set_updater(std::shared_ptr<UpdaterService> updater) {
    router_.set_updater(std::move(updater));
  }
  // Delivers one call as if a window had sent it (tests and the bridge).
  bool reads_text_args(std::string_view command) { return router_.reads_text_args(command); }
  std::optional<MessageLimit> message_limit(std::string_view command) {
    return router_.message_limit(command);
  }
  void invoke(Invocation call, Reply reply) {
    router_.route_guarded(std::move(call), std::move(reply));
  }

  bool has_window(std::string_view label) const override;
  bool close_window(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool is_fullscreen(std::string_view label) const override;
  bool set_fullscreen(std::string_view label, bool on) override;
  std::optional<WindowState> window_state(std::string_view label) const;
  void minimize_window(std::string_view label);

  // Sent to the pages attached now; a page that attaches later (or again)
  // reads the state it shows afresh, so nothing is replayed to it.
  void emit(std::string_view event, const nlohmann::json& payload) override;
  // The last kKeptEvents events emitted, in order (tests): the history is
  // bounded, whatever the process's lifetime.
  static constexpr std::size_t kKeptEvents = 256;
  std::vector<std::pair<std::string, nlohmann::json>> emitted() const;

  void run_on_main_thread(std::function<void()> task) override;
  int run(std::function<void(Shell&)> setup) override;
  void quit(int status) override;

  Dialogs& dialogs() override { return dialogs_; }
  Opener& opener() override { return opener_; }
  Restarter& restarter() override { return restarter_; }
  Clipboard& clipboard() override { return clipboard_; }
  const RecordingClipboard& recording_clipboard() const { return clipboard_; }
  std::optional<std::string> open_render_window(RenderWindowOptions options) override;
  std::optional<std::string> print_to_pdf(std::string_view label, const PdfPageOptions& page,
                                          std::function<void(PdfOutcome)> done) override;
  std::optional<std::string> evaluate_in_render_window(
      std::string_view label, std::string script, std::function<void(ScriptOutcome)> done) override;
  ScriptedDialogs& scripted_dialogs() { return dialogs_; }
  const RecordingOpener& recording_opener() const { return opener_; }
  RecordingOpener& recording_opener() { return opener_; }
  int restart_count() const { return restarter_.count(); }
  // What a restart request does besides being counted (a real run: end the
  // event loop and start the program again).
  void on_restart(std::function<void()> handler) { restarter_.set_handler(std::move(handler)); }

  struct Server;

 private:
  // Lets every command waiting to send a reply's piece go on (the pieces
  // are dropped): the program is ending and its commands must end too.
  void release_piece_makers();
  // Runs `fn` on the display's main thread and waits for it; the text when
  // the loop has ended.
  std::optional<std::string> on_display(std::function<std::optional<std::string>()> fn);

  const AppContext& context_;
  Router router_;
  std::string token_;
  std::uint16_t requested_port_;
  BridgeLimits limits_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Server> server_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, WindowState, std::less<>> windows_;

  mutable std::mutex events_mutex_;
  std::deque<std::pair<std::string, nlohmann::json>> emitted_;

  std::mutex main_mutex_;
  std::condition_variable main_wake_;
  std::deque<std::function<void()>> main_tasks_;
  bool quitting_ = false;
  int exit_status_ = 0;

  ScriptedDialogs dialogs_;
  RecordingOpener opener_;
  CountingRestarter restarter_;
  RecordingClipboard clipboard_;
  std::shared_ptr<Display> display_;
  std::atomic<std::thread::id> main_thread_{};
};

// A random token of 32 lowercase hexadecimal digits.
std::string random_token();

}  // namespace ferrovane::platform::shell
