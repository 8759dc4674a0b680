// One call of a named command from the front end, as the shell delivers it:
// the name, the argument payload (a JSON value, its JSON text, or a raw byte body), the
// calling window and the reply channel through which it is answered.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "desktop/error/command_error.hpp"

namespace ferrovane::desktop::commands {

// The one answer of a call. The first resolve or reject wins; later ones are
// ignored, and copies share that rule. Values travel as JSON text so that a
// writer that fixes the order of keys keeps it up to the front end.
//
// A channel made with a piece taker also takes a long success text in
// pieces: each `send_piece` goes to the taker at once, and the answer that
// ends the call carries the rest, so the text is the pieces and then the
// answer's text, in order. A call that fails after pieces went out still
// ends with its rejection; the taker then drops (or calls off) what it has.
class Reply {
 public:
  using Fn = std::function<void(bool ok, std::string json_text)>;
  using PieceFn = std::function<void(std::string piece)>;
  // What a piece holds at least (but the last) unless the taker asks otherwise.
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  explicit Reply(Fn fn);
  Reply(Fn fn, PieceFn pieces, std::size_t piece_bytes = kPieceBytes);

  // Whether the channel takes pieces; a writer that asks nothing writes its
  // whole text into the answer, as it would without pieces.
  bool takes_pieces() const;
  // The size from which a writer sends what it holds as a piece.
  std::size_t piece_bytes() const;
  // One more piece of the success text ahead of the answer; false (and
  // `piece` left as it was) when the channel takes no pieces or was answered.
  bool send_piece(std::string&& piece) const;

  // Returns false when the call had already been answered.
  bool resolve_text(std::string json_text) const;
  bool reject_text(std::string json_text) const;
  bool reject(const error::CommandError& error) const {
    return reject_text(error::serialize_command_error(error));
  }
  // Rejects with a plain text, sent as a JSON string.
  bool reject_message(const std::string& text) const;
  bool answered() const;

 private:
  bool answer(bool ok, std::string json_text) const;
  struct State;
  std::shared_ptr<State> state_;
};

using RawBody = std::vector<std::uint8_t>;
// The payload as the JSON text it came in. A command whose entry reads its
// arguments from the text itself (a table too large to hold twice) takes it
// by move; for every other command the engine reads it into the value first.
struct PayloadText {
  std::string text;
};
using Payload = std::variant<nlohmann::json, RawBody, PayloadText>;

struct Call {
  std::string name;
  Payload payload = nlohmann::json::object();
  std::string window;
  Reply reply;
};

// What a command's body hands back: JSON text to resolve with, or the JSON
// value to reject with.
struct Answer {
  bool ok = true;
  std::string json_text = "null";

  static Answer success(std::string json_text) { return Answer{true, std::move(json_text)}; }
  static Answer failure(const error::CommandError& error) {
    return Answer{false, error::serialize_command_error(error)};
  }
  // A plain failure text, sent as a JSON string.
  static Answer failure_text(const std::string& text);
};

}  // namespace ferrovane::desktop::commands
