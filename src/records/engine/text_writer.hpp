// Compact JSON text output shared by every record writer: one growable
// buffer, keys and texts escaped once, numbers in their fixed spellings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ferrovane::records {

class TextWriter {
 public:
  TextWriter() { out_.reserve(128); }

  std::string& buffer() { return out_; }
  std::string take() { return std::move(out_); }

  void raw(std::string_view text) { out_.append(text); }
  void raw(char c) { out_.push_back(c); }
  void null() { out_.append("null"); }
  void boolean(bool value) { out_.append(value ? "true" : "false"); }
  void integer(std::int64_t value);
  void integer(std::uint64_t value);
  // Shortest round-trip digits; not-a-number and infinities are written null.
  void floating(double value);
  // A JSON string: quotes, backslash escapes for quote, backslash and control
  // characters, everything else (solidus, U+007F, non-ASCII) as plain UTF-8.
  void string(std::string_view text);
  // A JSON string whose text has nothing to escape (digits, signs, letters
  // and punctuation of the value types' own texts): written as it is.
  void plain_string(std::string_view text) {
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
  }
  // A free JSON value, written as held with object keys in ascending byte order.
  void value(const nlohmann::json& value);

  // The first failure of a value that refuses to be written (a flattened JSON
  // value that is not an object); the text is then not to be used.
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  const std::optional<std::string>& error() const { return error_; }

  // Object frame: `begin_object`, then `key` before each written field.
  void begin_object() {
    out_.push_back('{');
    first_.push_back(true);
  }
  void key(std::string_view name) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
    string(name);
    out_.push_back(':');
  }
  // `key` for a name known to need no escape (plain_text in descriptor.hpp).
  void plain_key(std::string_view name) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
    plain_string(name);
    out_.push_back(':');
  }
  void end_object() {
    out_.push_back('}');
    first_.pop_back();
  }

 private:
  std::string out_;
  std::basic_string<bool> first_;
  std::optional<std::string> error_;
};

}  // namespace ferrovane::records
