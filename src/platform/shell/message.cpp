#include "platform/shell/message.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "domain/shared/json_check.hpp"

namespace ferrovane::platform::shell {

namespace {

using json = nlohmann::json;

// Whether a number that ends the text may be the front of a longer one: a
// message cut short inside its id ("id":57 of "id":57123) shows another id
// than the one it was sent with, and the refusal would answer that other
// call. Only a number something follows in the text is certain.
bool number_runs_to_the_end(std::string_view text) {
  std::size_t i = text.size();
  while (i > 0 && std::string_view("0123456789.eE+-").find(text[i - 1]) != std::string_view::npos)
    --i;
  if (i == text.size()) return false;
  while (i > 0 &&
         (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' || text[i - 1] == '\r'))
    --i;
  return i > 0 && text[i - 1] == ':';
}

// A streaming pass over the text: stops at the first level past the limit,
// and notes a top-level "id" seen on the way (for the answer to a refusal),
// unless it is a number the text ends in (above).
class Precheck {
 public:
  bool too_deep = false;
  std::optional<std::string> error;
  std::optional<json> id;

  bool null() { return scalar(json()); }
  bool boolean(bool) { return scalar(std::nullopt); }
  bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return scalar(json(v)); }
  bool string(json::string_t& v) { return scalar(json(v)); }
  bool binary(json::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    id_next_ = depth_ == 1 && k == "id";
    id_last_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    // The id was the last thing read and its number ends the text.
    if (id_last_ && number_runs_to_the_end(text_)) id.reset();
    return false;
  }
  explicit Precheck(std::string_view text) : text_(text) {}

 private:
  bool scalar(std::optional<json> value) {
    id_last_ = false;
    if (id_next_ && value && (value->is_number() || value->is_string())) {
      id_last_ = value->is_number();
      id = std::move(*value);
    }
    id_next_ = false;
    return true;
  }
  bool open() {
    id_next_ = false;
    id_last_ = false;
    if (++depth_ > kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    id_last_ = false;
    return true;
  }

  std::string_view text_;
  std::size_t depth_ = 0;
  bool id_next_ = false;
  bool id_last_ = false;  // the id, a number, was the last value read
};

// The parser's text after its "[json.exception...] " tag, at most 200 bytes
// (it quotes the offending token, which can be the whole message).
std::string parser_reason(const std::string& what) {
  auto close = what.find("] ");
  std::string reason = close == std::string::npos ? what : what.substr(close + 2);
  if (reason.size() > 200) reason = reason.substr(0, 200) + "...";
  return reason;
}

RefusedMessage refused(std::optional<json> id, std::string reason) {
  return RefusedMessage{std::move(id), "Invalid message: " + std::move(reason)};
}

// Where the top-level members of a message lie in its text, found without
// building a document: a message whose arguments go on as text is read this
// way. On a text that is not JSON it stops at the first thing out of place
// (every step is bounded by the text), so it can look for "cmd" before the
// streaming check has run; the spans count only after that check passed.
class Members {
 public:
  explicit Members(std::string_view text) : t_(text) { scan(); }

  // The member's value text (the last of a repeated key wins, as in a
  // document); empty when absent.
  std::string_view value(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
      if (it->first == key) return it->second;
    }
    return {};
  }
  bool object() const { return object_; }

 private:
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  std::size_t skip_space(std::size_t i) const {
    while (i < t_.size() && space(t_[i])) ++i;
    return i;
  }
  // From an opening quote to just past its closing one.
  std::size_t skip_string(std::size_t i) const {
    ++i;
    while (i < t_.size()) {
      i = t_.find_first_of("\"\\", i);
      if (i == std::string_view::npos) return t_.size();
      if (t_[i] == '"') return i + 1;
      i += 2;
    }
    return t_.size();
  }
  std::size_t skip_value(std::size_t i) const {
    if (i >= t_.size()) return i;
    if (t_[i] == '"') return skip_string(i);
    if (t_[i] == '{' || t_[i] == '[') {
      std::size_t depth = 0;
      while (i < t_.size()) {
        const char c = t_[i];
        if (c == '"') {
          i = skip_string(i);
          continue;
        }
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) return i + 1;
        }
        ++i;
      }
      return i;
    }
    while (i < t_.size() && t_[i] != ',' && t_[i] != '}' && t_[i] != ']' && !space(t_[i])) ++i;
    return i;
  }
  void scan() {
    std::size_t i = skip_space(0);
    if (i >= t_.size() || t_[i] != '{') return;
    object_ = true;
    i = skip_space(i + 1);
    while (i < t_.size() && t_[i] == '"') {
      const std::size_t key_end = skip_string(i);
      std::string key(t_.substr(i + 1, key_end >= i + 2 ? key_end - i - 2 : 0));
      if (key.find('\\') != std::string::npos) {
        // An escaped name reads as a document would read it.
        json decoded = json::parse(t_.substr(i, key_end - i), nullptr, false);
        key = decoded.is_string() ? decoded.get<std::string>() : std::string();
      }
      i = skip_space(key_end);
      if (i >= t_.size() || t_[i] != ':') return;
      i = skip_space(i + 1);
      const std::size_t end = skip_value(i);
      members_.emplace_back(std::move(key), t_.substr(i, end - i));
      i = skip_space(end);
      if (i >= t_.size() || t_[i] != ',') return;
      i = skip_space(i + 1);
    }
  }

  std::string_view t_;
  bool object_ = false;
  std::vector<std::pair<std::string, std::string_view>> members_;
};

// The command named by a message's text, when it can be read there.
std::optional<std::string> command_of(const Members& members) {
  const std::string_view cmd = members.value("cmd");
  if (cmd.empty() || cmd.front() != '"') return std::nullopt;
  json value = json::parse(cmd, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A checked message whose arguments stay text.
std::variant<CallMessage, RefusedMessage> text_args_call(const Members& members) {
  if (!members.object()) return refused(std::nullopt, "not a JSON object");
  const std::string_view id_text = members.value("id");
  if (id_text.empty()) return refused(std::nullopt, "no id");
  json id = json::parse(id_text, nullptr, false);
  if (!id.is_number() && !id.is_string())
    return refused(std::nullopt, "id must be a number or a text");
  auto cmd = command_of(members);
  if (!cmd) return refused(id, "cmd must be a text");
  CallMessage call{id, std::move(*cmd), json::object(), std::string("{}")};
  const std::string_view args = members.value("args");
  if (!args.empty() && args != "null") {
    if (args.front() != '{') return refused(id, "args must be an object");
    call.args_text = std::string(args);
  }
  return call;
}

}  // namespace

std::variant<CallMessage, RefusedMessage> read_call_message(std::string_view text,
                                                            const ReadsTextArgs& reads_text,
                                                            const MessageLimitOf& limit_of) {
  // Past the ordinary length only a command that reads its arguments as
  // text, or one with a limit of its own, is worth a look: the envelope's
  // own "cmd" says which.
  std::optional<Members> members;
  if (text.size() > kMaxMessageBytes) {
    // The refusal names the id when the envelope shows one, so the page's
    // call is answered rather than left waiting.
    const auto too_long = [&members, text](std::size_t limit, std::string answer = {}) {
      std::optional<json> id;
      if (members) {
        const std::string_view id_text = members->value("id");
        json value = json::parse(id_text, nullptr, false);
        const bool ends_text = id_text.data() + id_text.size() == text.data() + text.size();
        if (value.is_string() || (value.is_number() && !ends_text)) id = std::move(value);
      }
      RefusedMessage out =
          refused(std::move(id), "longer than " + std::to_string(limit >> 20) + " MiB");
      out.answer = std::move(answer);
      return out;
    };
    if (!reads_text && !limit_of) return too_long(kMaxMessageBytes);
    members.emplace(text);
    auto cmd = command_of(*members);
    if (!cmd) return too_long(kMaxMessageBytes);
    if (auto limit = limit_of ? limit_of(*cmd) : std::nullopt) {
      if (text.size() > limit->max_bytes)
        return too_long(limit->max_bytes, std::move(limit->over_limit_answer));
      // Within its own limit: read as any other message.
      members.reset();
    } else {
      if (!reads_text || !reads_text(*cmd)) return too_long(kMaxMessageBytes);
      if (text.size() > kMaxTextArgsMessageBytes) return too_long(kMaxTextArgsMessageBytes);
    }
  }
  // The quick check takes exactly the texts the streaming one lets through; only a text it
  // refuses goes through the streaming check, for the reason and the id to answer.
  if (!domain::shared::is_json_text(text, kMaxMessageDepth)) {
    Precheck check(text);
    json::sax_parse(text, &check);
    if (check.too_deep) {
      return refused(std::move(check.id),
                     "nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
    }
    if (check.error) return refused(std::move(check.id), parser_reason(*check.error));
  }
  if (members) return text_args_call(*members);
  // A command that reads its arguments as text needs no document of the message: its envelope
  // is read in place (the same checks, in the same order, as below).
  if (reads_text) {
    Members envelope(text);
    if (auto cmd = command_of(envelope); cmd && reads_text(*cmd)) return text_args_call(envelope);
  }

  json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return refused(std::nullopt, "not a JSON object");
  auto id = message.find("id");
  if (id == message.end()) return refused(std::nullopt, "no id");
  if (!id->is_number() && !id->is_string())
    return refused(std::nullopt, "id must be a number or a text");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return refused(*id, "cmd must be a text");
  CallMessage call{*id, cmd->get<std::string>(), json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return refused(*id, "args must be an object");
    call.args = std::move(*args);
  }
  return call;
}

std::string id_text(const nlohmann::json& id) {
  return id.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string refusal_answer(const RefusedMessage& refused) {
  if (!refused.answer.empty()) return refused.answer;
  return json(refused.reason).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ferrovane::platform::shell
