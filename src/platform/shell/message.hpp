#pragma once
// Reading one call message of a window, {"id", "cmd", "args"}, before anything
// else touches it. Both shells read their messages here, so the rules are one:
//   - a message longer than kMaxMessageBytes, or nested deeper than
//     kMaxMessageDepth, is refused before a document is built (the check
//     builds no values and takes no recursion on the message's own depth: a
//     quick check of the text, then, only for a text it refuses, the parser's
//     streaming pass, for the parser's reason);
//   - the exceptions to the length: a command that reads its arguments
//     from their text (a table to export, which can be hundreds of megabytes)
//     takes a message up to kMaxTextArgsMessageBytes, and its "args" are
//     handed on as their text, never built into a document (at any length);
//     a command whose arguments carry a whole document (a page to render, a
//     print job) takes a message up to the length its dispatcher gives
//     (MessageLimit), read as any other, and a longer one is answered with
//     the command's own error record when the dispatcher gives one;
//   - text that is not JSON (invalid UTF-8, a lone surrogate escape, ...) is
//     refused with the parser's reason;
//   - the message must be an object with an "id" (a number or a text), a text
//     "cmd" and, when present, an object "args" (null counts as absent).
// A refusal keeps the id when one could be read (for a text that is not JSON,
// a top-level "id" seen before the fault), so the caller can answer it; not a
// number that ends the text, which may be the front of the id sent (a
// message cut short inside "id":57123 shows 57: its refusal would answer
// another call).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ferrovane::platform::shell {

// The front end's calls are small (forms and filters); eight megabytes leave
// room for long lists of ids and bound the memory one call can take.
inline constexpr std::size_t kMaxMessageBytes = 8u << 20;
// A command that reads its arguments as text holds them once, as that text
// (the table export writes its file as it reads): 512 MiB is a table of about
// 400,000 rows of 100 cells, and bounds what one such call can take.
inline constexpr std::size_t kMaxTextArgsMessageBytes = 512u << 20;
// The deepest real message (a product with its unit profile and attributes)
// is under ten levels.
inline constexpr std::size_t kMaxMessageDepth = 64;

struct CallMessage {
  nlohmann::json id;  // a number or a text
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  // For a command that reads its arguments as text: the "args" object's own
  // text ("{}" when absent or null), and `args` stays empty.
  std::optional<std::string> args_text;
};

// Whether a command takes its arguments as text (asked of the dispatcher).
using ReadsTextArgs = std::function<bool(std::string_view cmd)>;

// The longest message a command carrying a document takes, past the ordinary
// one, and what a longer one is answered with: the JSON text of the
// command's error record, or empty for the refusal's own text.
struct MessageLimit {
  std::size_t max_bytes = kMaxMessageBytes;
  std::string over_limit_answer;
};
// A command's own limit (asked of the dispatcher); none: the ordinary one.
using MessageLimitOf = std::function<std::optional<MessageLimit>(std::string_view cmd)>;

struct RefusedMessage {
  std::optional<nlohmann::json> id;  // the id to answer, when one was read
  std::string reason;                // "Invalid message: ..."
  // The JSON text to answer with in place of the reason; empty: the reason.
  std::string answer;
};

std::variant<CallMessage, RefusedMessage> read_call_message(std::string_view text,
                                                            const ReadsTextArgs& reads_text = {},
                                                            const MessageLimitOf& limit_of = {});

// The JSON text a refusal is answered with.
std::string refusal_answer(const RefusedMessage& refused);

// The id as the reply writes it back (a number or a JSON text).
std::string id_text(const nlohmann::json& id);

}  // namespace ferrovane::platform::shell
