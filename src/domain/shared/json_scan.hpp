// One walk of JSON text's grammar without building values, for the quick
// readers: the check of a whole text (is_json_text) and the readers that take
// a text's events straight from it (the table export's payload). Both read as
// the JSON library's strict reader reads: UTF-8 well formed (no overlong
// forms, no encoded surrogates, nothing past U+10FFFF), the escapes of JSON (a
// \u surrogate only in its pair), no control character in a text, white space
// (space, tab, line feed, carriage return) only between tokens, nothing after
// the value. No recursion: nesting is bounded only by `max_depth`.
//
// What differs between readers is the handler's to say, as constants:
//   kEvents         the values are handed over as they are read (below);
//                   false: the text is only checked.
//   kNumbers        numbers are taken (as the strict reader takes them: no
//                   leading zeros, no bare sign or point, none too large for
//                   a double); false: a number ends the walk with false.
//   kByteOrderMark  a UTF-8 byte order mark is taken before everything.
//   kNulEnds        a NUL byte where a token may begin ends the text (the
//                   strict reader stops there, as at a C string's end).
// The events, in text order: start_object(), key(std::string& name),
// end_object(), start_array(), end_array(), text(std::string_view value),
// boolean(bool), null(), number(std::string_view spelling). A text or a key
// is a view into the text where it holds no escape, else into a buffer the
// walk reuses: a handler that keeps one copies it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "domain/shared/unicode_text.hpp"

namespace ferrovane::domain::shared {

template <class Handler>
class JsonScan {
 public:
  explicit JsonScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // True when the whole text is one value as the handler's constants take it, no deeper than
  // `max_depth` (every object and array counts a level, empty ones too). On false the events
  // stop part way through.
  bool run(Handler& handler, std::size_t max_depth = std::numeric_limits<std::size_t>::max()) {
    if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) {
      if (!Handler::kByteOrderMark) return false;
      if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB ||
          static_cast<unsigned char>(p_[2]) != 0xBF)
        return false;
      p_ += 3;
    }
    std::string open;  // '{' or '[' of each container being read, the innermost last
    for (;;) {
      // A value.
      blanks();
      if (at_end()) return false;
      switch (*p_) {
        case '{':
          if (open.size() >= max_depth) return false;
          ++p_;
          if constexpr (Handler::kEvents) handler.start_object();
          blanks();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            if constexpr (Handler::kEvents) handler.end_object();
            break;
          }
          open.push_back('{');
          if (!key(handler)) return false;
          continue;
        case '[':
          if (open.size() >= max_depth) return false;
          ++p_;
          if constexpr (Handler::kEvents) handler.start_array();
          blanks();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            if constexpr (Handler::kEvents) handler.end_array();
            break;
          }
          open.push_back('[');
          continue;
        case '"': {
          ++p_;
          std::string_view v;
          if (!text(v)) return false;
          if constexpr (Handler::kEvents) handler.text(v);
          break;
        }
        case 't':
          if (!literal("true")) return false;
          if constexpr (Handler::kEvents) handler.boolean(true);
          break;
        case 'f':
          if (!literal("false")) return false;
          if constexpr (Handler::kEvents) handler.boolean(false);
          break;
        case 'n':
          if (!literal("null")) return false;
          if constexpr (Handler::kEvents) handler.null();
          break;
        default:
          if (!number(handler)) return false;
      }
      // What follows a value: the next member or element, or the ends of containers.
      for (;;) {
        blanks();
        if (open.empty()) return at_end();
        if (p_ == end_) return false;
        const char c = *p_;
        if (c == ',') {
          ++p_;
          if (open.back() == '{') {
            if (!key(handler)) return false;
            break;
          }
          if constexpr (Handler::kNumbers) {
            // A number in an array (a long run of them is common) is read here, without going
            // round the value switch.
            blanks();
            if (p_ != end_ && (digit(*p_) || *p_ == '-')) {
              if (!number(handler)) return false;
              continue;
            }
          }
          break;
        }
        if (c != (open.back() == '{' ? '}' : ']')) return false;
        ++p_;
        if constexpr (Handler::kEvents) {
          if (open.back() == '{') {
            handler.end_object();
          } else {
            handler.end_array();
          }
        }
        open.pop_back();
      }
    }
  }

 private:
  bool at_end() const { return p_ == end_ || (Handler::kNulEnds && *p_ == '\0'); }

  void blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // A member's name and its colon; the value follows.
  bool key(Handler& handler) {
    blanks();
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    std::string_view k;
    if (!text(k)) return false;
    blanks();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    if constexpr (Handler::kEvents) {
      key_.assign(k);
      handler.key(key_);
    }
    return true;
  }

  bool number(Handler& handler) {
    if constexpr (!Handler::kNumbers) {
      return false;
    } else {
      const char* const start = p_;
      if (*p_ == '-') ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      // The value is 0.d1d2... x 10^magnitude with d1 the first digit that is not zero (none:
      // the value is zero).
      long long magnitude = 0;
      bool zero = true;
      if (*p_ == '0') {
        ++p_;
      } else {
        zero = false;
        while (p_ != end_ && digit(*p_)) {
          ++magnitude;
          ++p_;
        }
      }
      if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        while (p_ != end_ && digit(*p_)) {
          if (zero) {
            if (*p_ == '0')
              --magnitude;
            else
              zero = false;
          }
          ++p_;
        }
      }
      long long exponent = 0;
      if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        bool negative = false;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
        if (p_ == end_ || !digit(*p_)) return false;
        while (p_ != end_ && digit(*p_)) {
          if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p_ - '0');
          ++p_;
        }
        if (negative) exponent = -exponent;
      }
      if (!zero) {
        // A number the reader's double cannot hold is refused (a number too small for it reads
        // as zero and is taken). Below 10^308 it always fits, from 10^309 on it never does; in
        // between the digits decide.
        const long long decimal_exponent = magnitude + exponent;
        if (decimal_exponent >= 310) return false;
        if (decimal_exponent > 308) {
          double value = 0;
          if (std::from_chars(start, p_, value).ec == std::errc::result_out_of_range) return false;
        }
      }
      if constexpr (Handler::kEvents)
        handler.number(std::string_view(start, static_cast<std::size_t>(p_ - start)));
      return true;
    }
  }

  // The bytes a text takes as they are: printable ASCII but the quote and the backslash.
  static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

  // The text after its opening quote, up to and past its closing one; with events, its value
  // (escapes decoded) in `out`.
  bool text(std::string_view& out) {
    const char* start = p_;
    bool copying = false;
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && plain(static_cast<unsigned char>(*p_))) ++p_;
      if (copying) buffer_.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = copying ? std::string_view(buffer_)
                      : std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (Handler::kEvents && !copying) {
          buffer_.assign(start, p_);
          copying = true;
        }
        ++p_;
        if (!escape(copying)) return false;
        continue;
      }
      if (c < 0x80) return false;  // a control character
      const std::size_t length = utf8_sequence(p_, end_);
      if (length == 0) return false;
      if (copying) buffer_.append(p_, length);
      p_ += length;
    }
  }

  bool hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      value = (value << 4) | d;
    }
    return true;
  }

  // The escape after its backslash, its character added to the buffer when `copying`.
  bool escape(bool copying) {
    if (p_ == end_) return false;
    const char c = *p_++;
    char plain_char = 0;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        plain_char = c;
        break;
      case 'b':
        plain_char = '\b';
        break;
      case 'f':
        plain_char = '\f';
        break;
      case 'n':
        plain_char = '\n';
        break;
      case 'r':
        plain_char = '\r';
        break;
      case 't':
        plain_char = '\t';
        break;
      case 'u':
        break;
      default:
        return false;
    }
    if (c != 'u') {
      if (copying) buffer_ += plain_char;
      return true;
    }
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (copying) buffer_ += encode_utf8(static_cast<char32_t>(code));
    return true;
  }

  const char* p_;
  const char* const end_;
  std::string buffer_;
  std::string key_;
};

}  // namespace ferrovane::domain::shared
