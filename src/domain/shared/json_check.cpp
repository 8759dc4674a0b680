#include "domain/shared/json_check.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace ferrovane::domain::shared {

namespace {

class JsonChecker {
 public:
  JsonChecker(std::string_view text, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool check() {
    // A byte order mark is taken only as the text's very first bytes.
    if (p_ != end_ && byte() == 0xEF) {
      if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB ||
          static_cast<unsigned char>(p_[2]) != 0xBF)
        return false;
      p_ += 3;
    }
    // Containers open: '[' or '{' each, the innermost last.
    std::string open;
    for (;;) {
      // A value.
      skip_space();
      if (at_end()) return false;
      if ((*p_ == '{' || *p_ == '[') && open.size() >= max_depth_) return false;
      switch (*p_) {
        case '{':
          ++p_;
          skip_space();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            break;
          }
          open.push_back('{');
          if (!member_key()) return false;
          continue;
        case '[':
          ++p_;
          skip_space();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            break;
          }
          open.push_back('[');
          continue;
        case '"':
          ++p_;
          if (!string_rest()) return false;
          break;
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (!number()) return false;
      }
      // After a value: close containers, or go on to the next element.
      for (;;) {
        skip_space();
        if (open.empty()) return at_end();
        if (p_ == end_) return false;
        const char c = *p_;
        if (c == ',') {
          ++p_;
          if (open.back() == '{') {
            if (!member_key()) return false;
            break;
          }
          // A number in an array (a long run of them is common) is read here, without going
          // round the value switch.
          skip_space();
          if (p_ != end_ && (digit(*p_) || *p_ == '-')) {
            if (!number()) return false;
            continue;
          }
          break;
        }
        if (c != (open.back() == '{' ? '}' : ']')) return false;
        ++p_;
        open.pop_back();
      }
    }
  }

 private:
  unsigned char byte() const { return static_cast<unsigned char>(*p_); }
  // The reader stops at a NUL byte where a token may begin.
  bool at_end() const { return p_ == end_ || *p_ == '\0'; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A member's key and its colon; the value follows.
  bool member_key() {
    skip_space();
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    if (!string_rest()) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* const start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    // The value is 0.d1d2... x 10^magnitude with d1 the first digit that is
    // not zero (none: the value is zero).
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
    if (zero) return true;
    // A number the reader's double cannot hold is refused (a number too
    // small for it reads as zero and is taken). Below 10^308 it always fits,
    // from 10^309 on it never does; in between the digits decide.
    const long long decimal_exponent = magnitude + exponent;
    if (decimal_exponent <= 308) return true;
    if (decimal_exponent >= 310) return false;
    double value = 0;
    return std::from_chars(start, p_, value).ec != std::errc::result_out_of_range;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four digits of a \u escape (after the "u"); -1 when they are not.
  int code_unit() {
    if (end_ - p_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    p_ += 4;
    return unit;
  }

  bool continuation(unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (p_ == end_) return false;
    const unsigned char c = byte();
    if (c < low || c > high) return false;
    ++p_;
    return true;
  }

  // The rest of a string after its opening quote.
  bool string_rest() {
    for (;;) {
      if (p_ == end_) return false;
      const unsigned char c = byte();
      ++p_;
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c < 0x80) {
        if (c != '\\') continue;
        if (p_ == end_) return false;
        const char e = *p_++;
        switch (e) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            continue;
          case 'u': {
            const int unit = code_unit();
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
              p_ += 2;
              const int low = code_unit();
              if (low < 0xDC00 || low > 0xDFFF) return false;
            }
            continue;
          }
          default:
            return false;
        }
      }
      // Well-formed UTF-8 sequences only.
      bool ok = false;
      if (c >= 0xC2 && c <= 0xDF)
        ok = continuation();
      else if (c == 0xE0)
        ok = continuation(0xA0) && continuation();
      else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        ok = continuation() && continuation();
      else if (c == 0xED)
        ok = continuation(0x80, 0x9F) && continuation();
      else if (c == 0xF0)
        ok = continuation(0x90) && continuation() && continuation();
      else if (c >= 0xF1 && c <= 0xF3)
        ok = continuation() && continuation() && continuation();
      else if (c == 0xF4)
        ok = continuation(0x80, 0x8F) && continuation() && continuation();
      if (!ok) return false;
    }
  }

  const char* p_;
  const char* const end_;
  const std::size_t max_depth_;
};

}  // namespace

bool is_json_text(std::string_view text, std::size_t max_depth) {
  return JsonChecker(text, max_depth).check();
}

}  // namespace ferrovane::domain::shared
