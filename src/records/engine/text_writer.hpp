// Compact JSON text output shared by every record writer: one growable
// buffer, keys and texts escaped once, numbers in their fixed spellings.
#pragma once

#include <cstdint>
#include <cstring>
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

  // Room for `bytes` more bytes of text, taken at once. A reply of many
  // megabytes (a long list written row by row) is laid on large pages where
  // the system offers them: with small pages every 4 KiB written first
  // traps into the kernel to be mapped, which for a 40 MiB reply cost about
  // as much again as writing the text.
  void reserve(std::size_t bytes);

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

// A row's text written through a pointer into a writer's buffer, for lists
// of many rows: the room for the row is made once, each piece is then copied
// without a check of the buffer's size (a key of a known length is copied
// in place), and `close` cuts the buffer back to what was written. The room
// given must bound everything written: fixed texts by their length, a text
// written with `escaped` by `escaped_room` of its length, a whole number by
// kIntegerRoom. Escapes are those of TextWriter::string.
class TextCursor {
 public:
  static constexpr std::size_t kIntegerRoom = 20;
  static constexpr std::size_t escaped_room(std::size_t bytes) { return 6 * bytes + 2; }

  TextCursor(TextWriter& w, std::size_t room) : out_(w.buffer()), mark_(out_.size()) {
    out_.resize(mark_ + room);
    p_ = out_.data() + mark_;
    end_ = p_ + room;
  }
  TextCursor(const TextCursor&) = delete;
  TextCursor& operator=(const TextCursor&) = delete;

  template <std::size_t N>
  void lit(const char (&text)[N]) {
    std::memcpy(p_, text, N - 1);
    p_ += N - 1;
  }
  void raw(std::string_view text) {
    // An empty view may have no data at all, which memcpy must not be given.
    if (text.empty()) return;
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void raw(char c) { *p_++ = c; }
  // A JSON string of a text with nothing to escape.
  void quoted(std::string_view text) {
    *p_++ = '"';
    raw(text);
    *p_++ = '"';
  }
  // `quoted` for a text of exactly N bytes (an id, a date).
  template <std::size_t N>
  void quoted_fixed(std::string_view text) {
    *p_++ = '"';
    std::memcpy(p_, text.data(), N);
    p_ += N;
    *p_++ = '"';
  }
  void escaped(std::string_view text);
  void integer(std::int64_t value);

  // The buffer cut to what was written (the row is kept).
  void close();
  // The buffer as it was before the row.
  void cancel() { out_.resize(mark_); }

 private:
  std::string& out_;
  std::size_t mark_;
  char* p_;
  char* end_;
};

}  // namespace ferrovane::records
