#pragma once
// The desktop shell: windows by label, events to the front end, calls from the
// front end, the main thread, managed state, and the dialogs, opener and
// restart facilities. Two back ends implement it: GtkShell (a real window with
// a web view) and HeadlessShell (no display; a loopback HTTP + WebSocket
// bridge that a browser can open).
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/shell/message.hpp"

namespace ferrovane::platform::shell {

// The one answer to a call from the front end. The first resolve or reject
// wins; later ones are ignored, and copies share that rule.
//
// Values travel as JSON text, so that a writer that fixes the order of keys
// (result records) keeps it all the way to the front end.
//
// A reply made with a piece taker also takes a long success text in pieces:
// the text is the pieces, in the order sent, and then the answer's text. A
// call that fails after pieces went out still ends with its rejection, and
// the taker calls off what it sent.
class Reply {
 public:
  using Fn = std::function<void(bool ok, std::string json_text)>;
  using PieceFn = std::function<void(std::string piece)>;
  explicit Reply(Fn fn);
  Reply(Fn fn, PieceFn pieces);
  bool takes_pieces() const;
  // False (and `piece` left as it was) when the reply takes no pieces or was answered.
  bool send_piece(std::string&& piece) const;
  void resolve(const nlohmann::json& value) const;
  void resolve(const nlohmann::ordered_json& value) const;
  void resolve_text(std::string json_text) const;
  // `value` is what the front end's promise fails with: a {code, message}
  // record or a plain text.
  void reject(const nlohmann::json& value) const;
  void reject_text(std::string json_text) const;
  bool answered() const;
  // The answer itself: false when the call had already been answered.
  bool answer(bool ok, std::string json_text) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string window;   // label of the calling window
  std::string command;  // "name" or "plugin:<plug-in>|<command>"
  nlohmann::json args = nlohmann::json::object();
  // For a command that reads its arguments as text: their JSON text, in
  // place of `args`.
  std::optional<std::string> args_text;
};

// Handles the application's own named commands.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual void dispatch(Invocation call, Reply reply) = 0;
  // Whether `command` takes its arguments as their text (a table to
  // export): its message may be longer and is not built into a document.
  virtual bool reads_text_args(std::string_view /*command*/) const { return false; }
  // The longest message `command` takes when it carries a whole document,
  // past the ordinary length; none: the ordinary length.
  virtual std::optional<MessageLimit> message_limit(std::string_view /*command*/) const {
    return std::nullopt;
  }
};

// One object per type, registered once: registering a type already held
// keeps the held object and discards the new one.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    return objects_.emplace(std::type_index(typeid(T)), std::move(object)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

struct MessageDialogOptions {
  std::string title;
  std::string message;
  std::string kind = "info";  // info, warning, error
};

struct FileDialogOptions {
  std::string title;
  bool save = false;
  bool directory = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name -> extensions
  std::optional<std::filesystem::path> default_path;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void message(const MessageDialogOptions& options, std::function<void()> done) = 0;
  // A question with OK and Cancel; `done` receives true for OK.
  virtual void confirm(const MessageDialogOptions& options, std::function<void(bool)> done) = 0;
  virtual void pick_file(const FileDialogOptions& options,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // Dialogs that act on no screen take the answer of their next file dialog
  // from the caller (the plug-in command "dialog|script_next_pick", so that a
  // browser test can answer a dialog the back end opens); dialogs on a screen
  // refuse and return false.
  virtual bool script_next_pick(std::optional<std::filesystem::path> /*path*/) { return false; }
};

class Opener {
 public:
  virtual ~Opener() = default;
  virtual bool open_url(const std::string& url) = 0;
  virtual bool open_path(const std::filesystem::path& path) = 0;
  // Shows the file selected in the file manager; where none offers that, its
  // folder is opened instead.
  virtual bool show_item(const std::filesystem::path& path) {
    return open_path(path.parent_path());
  }
  // Whether some program handles links of `scheme` ("whatsapp") here.
  virtual bool has_handler(const std::string& /*scheme*/) { return false; }
  // Starts a program (looked up on PATH) with its arguments and does not wait
  // for it; false when it cannot be started.
  virtual bool launch(const std::vector<std::string>& argv);
};

// The desktop's clipboard. Each call replaces what it held.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool set_text(const std::string& text) = 0;
  // A file as file managers copy one: "text/uri-list" and
  // "x-special/gnome-copied-files" ("copy" and the file's URI), with the URI
  // as text besides.
  virtual bool set_file(const std::filesystem::path& path) = 0;
};

// A hidden window that renders one of our pages for printing: never shown,
// without decorations, focus or taskbar entry, and without the bridge script
// (its page reaches no command). `init_script` runs in the main frame before
// any script of the page; `on_title` gets every document title the page
// sets, on the main thread.
struct RenderWindowOptions {
  std::string label;  // "pdf-render-" + 32 lowercase hexadecimal digits
  std::string page;   // path of an embedded page, "pdf-render.html"
  std::string title;
  double width = 0;  // inner size in logical pixels
  double height = 0;
  std::string init_script;
  std::function<void(const std::string& title)> on_title;
  // In a web process of its own, which no earlier page has used (a part of a long document:
  // what the earlier parts left in a web process does not add up).
  bool fresh_process = false;
};

// The paper of a PDF print: the page's own size, margins 0, backgrounds
// printed, no header or footer.
struct PdfPageOptions {
  double width_mm = 210;
  double height_mm = 297;
};

// The outcome of a print to PDF: the file's bytes, or the failure's text.
struct PdfOutcome {
  std::optional<std::string> error;
  std::string bytes;
};

// The outcome of a script evaluated in a render window's page: the value's text (a string as it
// is, any other value as its JSON, "" for undefined and null), or the failure's text.
struct ScriptOutcome {
  std::optional<std::string> error;
  std::string value;
};

inline constexpr const char* kNeedsDisplayText = "PDF rendering needs a display";

class Restarter {
 public:
  virtual ~Restarter() = default;
  virtual void restart() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Window requests, carried out on the main thread. Each returns false when
  // the window is absent or the request failed.
  virtual bool has_window(std::string_view label) const = 0;
  virtual bool close_window(std::string_view label) = 0;
  virtual bool show_window(std::string_view label) = 0;
  virtual bool unminimize_window(std::string_view label) = 0;
  virtual bool focus_window(std::string_view label) = 0;
  virtual bool is_fullscreen(std::string_view label) const = 0;
  virtual bool set_fullscreen(std::string_view label, bool on) = 0;

  // Sends an event to every window of the application.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  virtual void run_on_main_thread(std::function<void()> task) = 0;

  // Creates the configured windows, calls `setup` once on the main thread and
  // runs the event loop until quit(); returns the exit status.
  virtual int run(std::function<void(Shell&)> setup) = 0;
  virtual void quit(int status) = 0;

  StateRegistry& state() { return state_; }
  virtual Dialogs& dialogs() = 0;
  virtual Opener& opener() = 0;
  virtual Restarter& restarter() = 0;
  virtual Clipboard& clipboard() = 0;

  // Builds a render window and waits until it exists; the error text when it
  // cannot be built (kNeedsDisplayText without a display). Called from any
  // thread but the main one. The window lives until close_window().
  virtual std::optional<std::string> open_render_window(RenderWindowOptions options) = 0;
  // Prints the render window's page into PDF bytes. `done` is called once, on
  // the main thread, with the bytes or the failure's text (also when the
  // event loop ends first). The error text when the print cannot be started
  // at all (no such window, no display); `done` is not called then.
  virtual std::optional<std::string> print_to_pdf(std::string_view label,
                                                  const PdfPageOptions& page,
                                                  std::function<void(PdfOutcome)> done) = 0;
  // Evaluates `script` in the render window's page and hands its value to `done`, once, on the
  // main thread when the evaluation ends (never when the event loop ends first: a caller waits
  // for it with a limit): how the page gives back what a title cannot carry (a title is cut
  // short). The error text when it cannot be started; `done` is not called then.
  virtual std::optional<std::string> evaluate_in_render_window(
      std::string_view label, std::string script, std::function<void(ScriptOutcome)> done) = 0;

 private:
  StateRegistry state_;
};

}  // namespace ferrovane::platform::shell
