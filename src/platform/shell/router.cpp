/*
 * Takes a call from a window to whatever answers it and delivers at most one final answer.
 * Commands under the plug-in prefix pass an access check and are carried out here against the
 * shell; the rest go to the current dispatcher. Copies of a Reply share one locked state, so a
 * dialog callback or another thread can answer after routing has returned, and a late second
 * answer is dropped. The dispatcher and updater can be replaced while calls run: each use copies
 * the shared pointer under the router's mutex, then works on the copy unlocked. An exception that
 * escapes routing is turned into a rejection by the guarded entry.
 */
#include "platform/shell/router.hpp"

#include <atomic>

#include "platform/logging/logger.hpp"

namespace ferrovane::platform::shell {

// Shared by the copies of one Reply. The mutex guards the other members; `answered` goes from
// false to true once and is not set back.
struct Reply::State {
  std::mutex mutex;
  bool answered = false;
  Fn fn;
  PieceFn pieces;
};

Reply::Reply(Fn fn) : state_(std::make_shared<State>()) {
  state_->fn = std::move(fn);
}

Reply::Reply(Fn fn, PieceFn pieces) : Reply(std::move(fn)) {
  state_->pieces = std::move(pieces);
}

// False again once the call is answered, since the answer clears the taker.
bool Reply::takes_pieces() const {
  std::lock_guard lock(state_->mutex);
  return state_->pieces != nullptr;
}

// On false the piece has not been moved from, so the caller still holds its text and can send it
// another way.
bool Reply::send_piece(std::string&& piece) const {
  PieceFn taker;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered || !state_->pieces) return false;
    // Copied rather than moved, as more pieces may follow; calling the copy after the lock is
    // released lets the taker use this Reply without deadlocking on its mutex.
    taker = state_->pieces;
  }
  // Pieces and the answer come from the one task that writes the reply, so
  // they reach the taker in order.
  taker(std::move(piece));
  return true;
}

// The first caller wins: the flag is tested and set under one lock, so of two threads answering at
// once one gets true and the other false, with its text discarded.
bool Reply::answer(bool ok, std::string json_text) const {
  Fn fn;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return false;
    state_->answered = true;
    // Moving the callback out means that what it captured is released when this call ends, not
    // when the last copy of the Reply goes.
    fn = std::move(state_->fn);
    state_->pieces = nullptr;
  }
  // Runs outside the lock, so the callback may ask answered() or even answer again; the flag is
  // already set by then.
  if (fn) fn(ok, std::move(json_text));
  return true;
}

namespace {
// Serves both the sorted and the ordered JSON type. The output is compact, and invalid UTF-8
// becomes the replacement character; the default handler would throw and leave the call without
// its answer.
template <class J>
std::string to_text(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}
}  // namespace

void Reply::resolve(const nlohmann::json& value) const {
  answer(true, to_text(value));
}
void Reply::resolve(const nlohmann::ordered_json& value) const {
  answer(true, to_text(value));
}
// The text goes out unparsed, so the caller must pass complete JSON: a plain string needs its
// quotes already.
void Reply::resolve_text(std::string json_text) const {
  answer(true, std::move(json_text));
}
void Reply::reject(const nlohmann::json& value) const {
  answer(false, to_text(value));
}
void Reply::reject_text(std::string json_text) const {
  answer(false, std::move(json_text));
}

bool Reply::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

// Plain text, not JSON; the callers here wrap it in a json value to get it quoted and escaped.
std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// Plug-in commands are excluded because plugin() reads their arguments from the built document,
// which stays empty for a text-args call.
bool Router::reads_text_args(std::string_view command) {
  if (command.rfind("plugin:", 0) == 0) return false;
  std::shared_ptr<Dispatcher> dispatcher;
  {
    std::lock_guard lock(mutex_);
    dispatcher = dispatcher_;
  }
  return dispatcher && dispatcher->reads_text_args(command);
}

// No value means the ordinary message length applies; that is also the result while no dispatcher
// is set.
std::optional<MessageLimit> Router::message_limit(std::string_view command) {
  if (command.rfind("plugin:", 0) == 0) return std::nullopt;
  std::shared_ptr<Dispatcher> dispatcher;
  {
    std::lock_guard lock(mutex_);
    dispatcher = dispatcher_;
  }
  return dispatcher ? dispatcher->message_limit(command) : std::nullopt;
}

// A call already under way keeps its own pointer to the previous dispatcher, which therefore lives
// until that call lets go of it.
void Router::set_dispatcher(std::shared_ptr<Dispatcher> dispatcher) {
  std::lock_guard lock(mutex_);
  dispatcher_ = std::move(dispatcher);
}

void Router::set_updater(std::shared_ptr<UpdaterService> updater) {
  std::lock_guard lock(mutex_);
  updater_ = std::move(updater);
}

void Router::route(Invocation call, Reply reply) {
  if (CommandAccess::is_plugin_command(call.command)) {
    if (context_.access.check(call.command, call.window) != Access::allowed) {
      reply.reject(nlohmann::json("Command " + call.command + " not allowed by ACL"));
      return;
    }
    plugin(call, reply);
    return;
  }
  std::shared_ptr<Dispatcher> dispatcher;
  {
    std::lock_guard lock(mutex_);
    dispatcher = dispatcher_;
  }
  if (!dispatcher) {
    reply.reject(nlohmann::json(not_found_text(call.command)));
    return;
  }
  try {
    // `call` is given away here, so the handler below must not read its command. If the dispatcher
    // answered before throwing, the handler's reject has no effect.
    dispatcher->dispatch(std::move(call), reply);
  } catch (const std::exception& e) {
    logging::error("platform::shell", "command dispatch failed", {{"error", e.what()}});
    reply.reject(nlohmann::json(e.what()));
  }
}

void Router::route_guarded(Invocation call, Reply reply) noexcept {
  std::string command;
  try {
    // Copied before the call is moved into route(), for the failure report; inside the try because
    // the copy can itself throw and this function is noexcept.
    command = call.command;
    route(std::move(call), reply);
    return;
  } catch (const std::exception& e) {
    internal_failure(command, reply, e.what());
  } catch (...) {
    internal_failure(command, reply, "unknown error");
  }
}

// The real cause goes to the log, while the page gets a fixed record that reveals none of it.
void internal_failure(std::string_view command, const Reply& reply,
                      std::string_view what) noexcept {
  try {
    logging::error("platform::shell", "call failed",
                   {{"command", std::string(command)}, {"error", std::string(what)}});
    reply.reject(
        nlohmann::json{{"code", "INTERNAL"}, {"message", "An unexpected error occurred."}});
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing is left to tell
  }
}

namespace {

// Reads a plug-in command's arguments with their types checked: an absent or
// null member gives the default, a member of another type is noted (the first
// one) and the command is answered with it instead of being run.
class PluginArgs {
 public:
  // Keeps references to the command and the object, so both must outlive this reader. The getters
  // hand back a usable default even after a type fault: callers have to look at failure() before
  // acting on what they read.
  PluginArgs(const Invocation& call, const nlohmann::json& object)
      : command_(call.command), object_(object) {}

  std::string text(const char* key, std::string fallback = {}) {
    const auto* v = member(key);
    if (v == nullptr) return fallback;
    if (!v->is_string()) return wrong(key, "a string", fallback);
    return v->get<std::string>();
  }
  bool flag(const char* key, bool fallback = false) {
    const auto* v = member(key);
    if (v == nullptr) return fallback;
    if (!v->is_boolean()) return wrong(key, "a boolean", fallback);
    return v->get<bool>();
  }
  // Takes a value of whatever type, so it notes no fault; absent comes back as JSON null.
  nlohmann::json any(const char* key) {
    const auto* v = member(key);
    return v == nullptr ? nlohmann::json() : *v;
  }
  // An object member read with the same rules (absent: an empty object).
  const nlohmann::json& object(const char* key) {
    // Static, so the reference returned for an absent or mistyped member stays valid after the
    // call.
    static const nlohmann::json kEmpty = nlohmann::json::object();
    const auto* v = member(key);
    if (v == nullptr) return kEmpty;
    if (!v->is_object()) {
      // The 0 is a throwaway fallback: this call is made for the note it leaves.
      wrong(key, "an object", 0);
      return kEmpty;
    }
    return *v;
  }
  // A list of texts (absent: empty).
  std::vector<std::string> texts(const char* key) {
    const auto* v = member(key);
    if (v == nullptr) return {};
    std::vector<std::string> out;
    if (!v->is_array()) return wrong(key, "a list of strings", out);
    for (const auto& item : *v) {
      // One bad item discards the items read before it: ["a", 1] gives an empty list and a noted
      // fault, not ["a"].
      if (!item.is_string()) return wrong(key, "a list of strings", std::vector<std::string>{});
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  const nlohmann::json& list(const char* key) {
    static const nlohmann::json kEmpty = nlohmann::json::array();
    const auto* v = member(key);
    if (v == nullptr) return kEmpty;
    if (!v->is_array()) {
      wrong(key, "a list", 0);
      return kEmpty;
    }
    return *v;
  }

  // The first type fault, as the command's answer.
  const std::optional<std::string>& failure() const { return failure_; }
  void note(std::string failure) {
    if (!failure_) failure_ = std::move(failure);
  }

 private:
  // Absent, null and "the arguments are not an object" all come out as nullptr, which is why the
  // getters treat them alike.
  const nlohmann::json* member(const char* key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
  }
  template <class T>
  T wrong(const char* key, const char* expected, T fallback) {
    note("invalid args `" + std::string(key) + "` for command `" + command_ + "`: expected " +
         expected);
    return fallback;
  }

  const std::string& command_;
  const nlohmann::json& object_;
  std::optional<std::string> failure_;
};

}  // namespace

// Relies on route() having checked access first. Each branch answers the reply, or passes it to a
// dialog or the updater to be answered from there.
void Router::plugin(const Invocation& call, const Reply& reply) {
  const std::string& c = call.command;
  const auto& pkg = context_.package;
  PluginArgs args(call, call.args);
  if (c == "plugin:app|version") return reply.resolve(nlohmann::json(pkg.version.to_string()));
  if (c == "plugin:app|name") return reply.resolve(nlohmann::json(pkg.name));
  if (c == "plugin:app|identifier")
    return reply.resolve(nlohmann::json(context_.config.identifier));
  if (c == "plugin:app|shell_version")
    return reply.resolve(nlohmann::json(pkg.version.to_string()));
  if (c == "plugin:event|listen") {
    // Listening happens in the page's bridge; the call only hands out an id.
    static std::atomic<int> next{1};
    // The counter is shared by the whole process and atomic, so calls on different threads get
    // different ids, starting at 1.
    return reply.resolve(nlohmann::json(next++));
  }
  if (c == "plugin:event|unlisten") return reply.resolve(nlohmann::json());
  if (c == "plugin:event|emit") {
    auto event = args.text("event");
    auto payload = args.any("payload");
    if (args.failure()) return reply.reject(nlohmann::json(*args.failure()));
    shell_.emit(event, payload);
    return reply.resolve(nlohmann::json());
  }
  if (c == "plugin:window|is_fullscreen")
    return reply.resolve(nlohmann::json(shell_.is_fullscreen(call.window)));
  if (c == "plugin:window|set_fullscreen") {
    bool on = args.flag("value");
    if (args.failure()) return reply.reject(nlohmann::json(*args.failure()));
    shell_.set_fullscreen(call.window, on);
    return reply.resolve(nlohmann::json());
  }
  if (c == "plugin:process|restart") {
    shell_.restarter().restart();
    return reply.resolve(nlohmann::json());
  }
  if (c == "plugin:dialog|message") {
    MessageDialogOptions options;
    options.title = args.text("title");
    options.message = args.text("message");
    options.kind = args.text("kind", "info");
    if (args.failure()) return reply.reject(nlohmann::json(*args.failure()));
    // The lambda holds its own copy of the reply, so the answer still arrives if the dialog closes
    // after this function has returned.
    shell_.dialogs().message(options, [reply] { reply.resolve(nlohmann::json()); });
    return;
  }
  if (c == "plugin:dialog|open" || c == "plugin:dialog|save") {
    FileDialogOptions options;
    // The fields may sit under "options" or directly in the arguments. An "options" of null counts
    // as nested and leaves every field at its default.
    const bool nested = call.args.contains("options");
    const nlohmann::json& o = nested ? args.object("options") : call.args;
    // A second reader with its own fault record: `args` can note only a mistyped "options",
    // `fields` notes the rest, hence the two checks before the dialog opens.
    PluginArgs fields(call, o);
    options.title = fields.text("title");
    options.save = c == "plugin:dialog|save";
    options.directory = fields.flag("directory");
    for (const auto& f : fields.list("filters")) {
      if (!f.is_object()) {
        fields.note("invalid args `filters` for command `" + c + "`: expected a list of objects");
        break;
      }
      PluginArgs filter(call, f);
      auto name = filter.text("name");
      auto extensions = filter.texts("extensions");
      if (filter.failure()) {
        // Each filter has its own reader, so its fault must be passed up here or the dialog would
        // open without that filter.
        fields.note(*filter.failure());
        break;
      }
      options.filters.emplace_back(std::move(name), std::move(extensions));
    }
    if (args.failure()) return reply.reject(nlohmann::json(*args.failure()));
    if (fields.failure()) return reply.reject(nlohmann::json(*fields.failure()));
    shell_.dialogs().pick_file(options, [reply](std::optional<std::filesystem::path> chosen) {
      // Null tells the page that no file was chosen.
      reply.resolve(chosen ? nlohmann::json(chosen->string()) : nlohmann::json());
    });
    return;
  }
  if (c == "plugin:dialog|script_next_pick") {
    std::optional<std::filesystem::path> path;
    // Unlike the other commands, a "path" that is not a string is no fault here; it counts as
    // absent.
    if (auto it = call.args.find("path"); it != call.args.end() && it->is_string())
      path = std::filesystem::path(it->get<std::string>());
    if (!shell_.dialogs().script_next_pick(std::move(path)))
      return reply.reject(nlohmann::json("Dialogs of this shell cannot be scripted"));
    return reply.resolve(nlohmann::json());
  }
  if (c.rfind("plugin:updater|", 0) == 0) {
    std::shared_ptr<UpdaterService> updater;
    {
      std::lock_guard lock(mutex_);
      updater = updater_;
    }
    if (!updater) return reply.reject(nlohmann::json("The updater is not available"));
    if (c == "plugin:updater|check") return updater->check(reply);
    if (c == "plugin:updater|download_and_install") return updater->download_and_install(reply);
    // "download" and "install" apart: the prompt always does both in one call.
    return reply.reject(nlohmann::json("Use download_and_install to update"));
  }
  // Reached by a plug-in command that access allows but no branch above handles.
  reply.reject(nlohmann::json(not_found_text(c)));
}

}  // namespace ferrovane::platform::shell
