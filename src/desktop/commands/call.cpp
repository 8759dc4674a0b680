#include "desktop/commands/call.hpp"

#include <algorithm>
#include <mutex>

namespace ferrovane::desktop::commands {

struct Reply::State {
  std::mutex mutex;
  bool answered = false;
  Fn fn;
  PieceFn pieces;
  std::size_t piece_bytes = kPieceBytes;
};

Reply::Reply(Fn fn) : state_(std::make_shared<State>()) {
  state_->fn = std::move(fn);
}

Reply::Reply(Fn fn, PieceFn pieces, std::size_t piece_bytes) : Reply(std::move(fn)) {
  state_->pieces = std::move(pieces);
  state_->piece_bytes = std::max<std::size_t>(piece_bytes, 1);
}

std::size_t Reply::piece_bytes() const {
  // Set when the channel is made and never changed.
  return state_->piece_bytes;
}

bool Reply::takes_pieces() const {
  std::lock_guard lock(state_->mutex);
  return state_->pieces != nullptr;
}

bool Reply::send_piece(std::string&& piece) const {
  PieceFn taker;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered || !state_->pieces) return false;
    taker = state_->pieces;
  }
  // Pieces and the answer come from the one task that writes the reply, so
  // they reach the taker in order.
  taker(std::move(piece));
  return true;
}

bool Reply::answer(bool ok, std::string json_text) const {
  Fn fn;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return false;
    state_->answered = true;
    fn = std::move(state_->fn);
    state_->pieces = nullptr;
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
