#include "records/engine/text_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "records/engine/messages.hpp"

namespace ferrovane::records {

void TextWriter::integer(std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void TextWriter::integer(std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void TextWriter::floating(double value) {
  if (!std::isfinite(value)) {
    null();
    return;
  }
  out_.append(format_float(value));
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes of `word` is a control character, a quote
// or a backslash: a byte is below 0x20, or equal to '"' or '\\' (then the
// word XOR that byte repeated has a zero byte). Exact for "any byte".
bool needs_escape(std::uint64_t word) {
  const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; };
  return (below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1)) !=
         0;
}

// The length of a prefix of `text` with nothing to escape, found eight
// bytes at a time (it stops before the first word holding such a byte, or
// before the last few bytes); the byte loop in TextWriter::string goes on
// from there.
std::size_t plain_prefix(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (needs_escape(word)) break;
  }
  return i;
}

}  // namespace

void TextWriter::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = plain_prefix(text); i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\b':
        out_.append("\\b");
        break;
      case '\t':
        out_.append("\\t");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\f':
        out_.append("\\f");
        break;
      case '\r':
        out_.append("\\r");
        break;
      default:
        out_.append("\\u00");
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0xF]);
    }
  }
  out_.append(text.substr(run));
  out_.push_back('"');
}

void TextWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
    case T::binary:
      null();
      return;
    case T::boolean:
      boolean(v.get<bool>());
      return;
    case T::number_integer:
      integer(v.get<std::int64_t>());
      return;
    case T::number_unsigned:
      integer(v.get<std::uint64_t>());
      return;
    case T::number_float:
      floating(v.get<double>());
      return;
    case T::string:
      string(v.get_ref<const std::string&>());
      return;
    case T::array: {
      raw('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) raw(',');
        first = false;
        value(e);
      }
      raw(']');
      return;
    }
    case T::object: {
      // The object holds its keys in ascending byte order already.
      raw('{');
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) raw(',');
        first = false;
        string(k);
        raw(':');
        value(e);
      }
      raw('}');
      return;
    }
  }
}

}  // namespace ferrovane::records
