#include "desktop/commands/call.hpp"

#include <mutex>

namespace ferrovane::desktop::commands {

struct Reply::State {
  std::mutex mutex;
  bool answered = false;
  Fn fn;
};

Reply::Reply(Fn fn) : state_(std::make_shared<State>()) {
  state_->fn = std::move(fn);
}

bool Reply::answer(bool ok, std::string json_text) const {
  Fn fn;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return false;
    state_->answered = true;
    fn = std::move(state_->fn);
  }
  if (fn) fn(ok, std::move(json_text));
  return true;
}

bool Reply::resolve_text(std::string json_text) const {
  return answer(true, std::move(json_text));
}
bool Reply::reject_text(std::string json_text) const {
  return answer(false, std::move(json_text));
}
bool Reply::reject_message(const std::string& text) const {
  return reject_text(
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool Reply::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

Answer Answer::failure_text(const std::string& text) {
  return Answer{
      false, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace ferrovane::desktop::commands
