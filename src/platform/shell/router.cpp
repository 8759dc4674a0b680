#include "platform/shell/router.hpp"

#include <atomic>

#include "platform/logging/logger.hpp"

namespace ferrovane::platform::shell {

struct Reply::State {
  std::mutex mutex;
  bool answered = false;
  Fn fn;
};

Reply::Reply(Fn fn) : state_(std::make_shared<State>()) {
  state_->fn = std::move(fn);
}

void Reply::answer(bool ok, std::string json_text) const {
  Fn fn;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    fn = std::move(state_->fn);
  }
  if (fn) fn(ok, std::move(json_text));
}

namespace {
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

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void Router::set_dispatcher(std::shared_ptr<Dispatcher> dispatcher) {
  std::lock_guard lock(mutex_);
  dispatcher_ = std::move(dispatcher);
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
    dispatcher->dispatch(std::move(call), reply);
  } catch (const std::exception& e) {
    logging::error("platform::shell", "command dispatch failed", {{"error", e.what()}});
    reply.reject(nlohmann::json(e.what()));
  }
}

void Router::plugin(const Invocation& call, const Reply& reply) {
  const std::string& c = call.command;
  const auto& pkg = context_.package;
  if (c == "plugin:app|version") return reply.resolve(nlohmann::json(pkg.version.to_string()));
  if (c == "plugin:app|name") return reply.resolve(nlohmann::json(pkg.name));
  if (c == "plugin:app|identifier")
    return reply.resolve(nlohmann::json(context_.config.identifier));
  if (c == "plugin:app|shell_version")
    return reply.resolve(nlohmann::json(pkg.version.to_string()));
  if (c == "plugin:event|listen") {
    // Listening happens in the page's bridge; the call only hands out an id.
    static std::atomic<int> next{1};
    return reply.resolve(nlohmann::json(next++));
  }
  if (c == "plugin:event|unlisten") return reply.resolve(nlohmann::json());
  if (c == "plugin:event|emit") {
    shell_.emit(call.args.value("event", std::string()),
                call.args.value("payload", nlohmann::json()));
    return reply.resolve(nlohmann::json());
  }
  if (c == "plugin:window|is_fullscreen")
    return reply.resolve(nlohmann::json(shell_.is_fullscreen(call.window)));
  if (c == "plugin:window|set_fullscreen") {
    shell_.set_fullscreen(call.window, call.args.value("value", false));
    return reply.resolve(nlohmann::json());
  }
  if (c == "plugin:process|restart") {
    shell_.restarter().restart();
    return reply.resolve(nlohmann::json());
  }
  if (c == "plugin:dialog|message") {
    MessageDialogOptions options;
    options.title = call.args.value("title", std::string());
    options.message = call.args.value("message", std::string());
    options.kind = call.args.value("kind", std::string("info"));
    shell_.dialogs().message(options, [reply] { reply.resolve(nlohmann::json()); });
    return;
  }
  if (c == "plugin:dialog|open" || c == "plugin:dialog|save") {
    FileDialogOptions options;
    const auto& o = call.args.contains("options") ? call.args["options"] : call.args;
    options.title = o.value("title", std::string());
    options.save = c == "plugin:dialog|save";
    options.directory = o.value("directory", false);
    if (o.contains("filters") && o["filters"].is_array()) {
      for (const auto& f : o["filters"]) {
        options.filters.emplace_back(f.value("name", std::string()),
                                     f.value("extensions", std::vector<std::string>{}));
      }
    }
    shell_.dialogs().pick_file(options, [reply](std::optional<std::filesystem::path> chosen) {
      reply.resolve(chosen ? nlohmann::json(chosen->string()) : nlohmann::json());
    });
    return;
  }
  if (c == "plugin:dialog|script_next_pick") {
    std::optional<std::filesystem::path> path;
    if (auto it = call.args.find("path"); it != call.args.end() && it->is_string())
      path = std::filesystem::path(it->get<std::string>());
    if (!shell_.dialogs().script_next_pick(std::move(path)))
      return reply.reject(nlohmann::json("Dialogs of this shell cannot be scripted"));
    return reply.resolve(nlohmann::json());
  }
  // Updates are packaged as installers for the other desktop platform; here
  // the check finds nothing to install, and says so in the log.
  if (c == "plugin:updater|check") {
    logging::info("platform::shell::updater",
                  "update check skipped: no update packages for this platform");
    return reply.resolve(nlohmann::json());
  }
  if (c.rfind("plugin:updater|", 0) == 0) {
    return reply.reject(nlohmann::json("Updates cannot be installed on this platform"));
  }
  reply.reject(nlohmann::json(not_found_text(c)));
}

}  // namespace ferrovane::platform::shell
