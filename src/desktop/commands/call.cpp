/*
 * Carries a command's answer, and the pieces of a long one, to a shell reply kept in a state that
 * copies of the channel share. Resolving and rejecting meet in one private method and differ only
 * in its ok flag, so the shell's reply alone decides whether an answer still counts.
 */
#include "desktop/commands/call.hpp"

#include <algorithm>

#include "platform/shell/shell.hpp"

namespace ferrovane::desktop::commands {

// The once-only answer and the piece hand-off are the shell's reply; a
// command's channel adds the piece size its writers aim at.
struct Reply::State {
  State(platform::shell::Reply reply, std::size_t bytes)
      : core(std::move(reply)), piece_bytes(bytes) {}
  platform::shell::Reply core;
  std::size_t piece_bytes;
};

Reply::Reply(Fn fn)
    : state_(std::make_shared<State>(platform::shell::Reply(std::move(fn)), kPieceBytes)) {}

// A requested size of 0 becomes 1, so a writer never gets a threshold that even an empty buffer
// reaches.
Reply::Reply(Fn fn, PieceFn pieces, std::size_t piece_bytes)
    : state_(std::make_shared<State>(platform::shell::Reply(std::move(fn), std::move(pieces)),
                                     std::max<std::size_t>(piece_bytes, 1))) {}

std::size_t Reply::piece_bytes() const {
  // Set when the channel is made and never changed.
  return state_->piece_bytes;
}

bool Reply::takes_pieces() const {
  return state_->core.takes_pieces();
}

bool Reply::send_piece(std::string&& piece) const {
  return state_->core.send_piece(std::move(piece));
}

bool Reply::answer(bool ok, std::string json_text) const {
  return state_->core.answer(ok, std::move(json_text));
}

bool Reply::resolve_text(std::string json_text) const {
  return answer(true, std::move(json_text));
}
bool Reply::reject_text(std::string json_text) const {
  return answer(false, std::move(json_text));
}
// Dumping adds the quotes and escapes. The replace handler substitutes U+FFFD for broken UTF-8,
// where the default handler would throw and leave the call unanswered.
bool Reply::reject_message(const std::string& text) const {
  return reject_text(
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool Reply::answered() const {
  return state_->core.answered();
}

Answer Answer::failure_text(const std::string& text) {
  return Answer{
      false, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace ferrovane::desktop::commands
