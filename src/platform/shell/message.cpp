#include "platform/shell/message.hpp"

namespace ferrovane::platform::shell {

namespace {

using json = nlohmann::json;

// A streaming pass over the text: stops at the first level past the limit,
// and notes a top-level "id" seen on the way (for the answer to a refusal).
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
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

 private:
  bool scalar(std::optional<json> value) {
    if (id_next_ && value && (value->is_number() || value->is_string())) id = std::move(*value);
    id_next_ = false;
    return true;
  }
  bool open() {
    id_next_ = false;
    if (++depth_ > kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool id_next_ = false;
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

}  // namespace

std::variant<CallMessage, RefusedMessage> read_call_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) {
    return refused(std::nullopt, "longer than " + std::to_string(kMaxMessageBytes >> 20) + " MiB");
  }
  Precheck check;
  json::sax_parse(text, &check);
  if (check.too_deep) {
    return refused(std::move(check.id),
                   "nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  }
  if (check.error) return refused(std::move(check.id), parser_reason(*check.error));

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

}  // namespace ferrovane::platform::shell
