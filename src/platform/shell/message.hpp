#pragma once
// Reading one call message of a window, {"id", "cmd", "args"}, before anything
// else touches it. Both shells read their messages here, so the rules are one:
//   - a message longer than kMaxMessageBytes, or nested deeper than
//     kMaxMessageDepth, is refused before a document is built (the check runs
//     as a streaming pass, with no recursion on the message's own depth);
//   - text that is not JSON (invalid UTF-8, a lone surrogate escape, ...) is
//     refused with the parser's reason;
//   - the message must be an object with an "id" (a number or a text), a text
//     "cmd" and, when present, an object "args" (null counts as absent).
// A refusal keeps the id when one could be read (for a text that is not JSON,
// a top-level "id" seen before the fault), so the caller can answer it.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ferrovane::platform::shell {

// The front end's calls are small (forms and filters); eight megabytes leave
// room for long lists of ids and bound the memory one call can take.
inline constexpr std::size_t kMaxMessageBytes = 8u << 20;
// The deepest real message (a product with its unit profile and attributes)
// is under ten levels.
inline constexpr std::size_t kMaxMessageDepth = 64;

struct CallMessage {
  nlohmann::json id;  // a number or a text
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

struct RefusedMessage {
  std::optional<nlohmann::json> id;  // the id to answer, when one was read
  std::string reason;                // "Invalid message: ..."
};

std::variant<CallMessage, RefusedMessage> read_call_message(std::string_view text);

// The id as the reply writes it back (a number or a JSON text).
std::string id_text(const nlohmann::json& id);

}  // namespace ferrovane::platform::shell
