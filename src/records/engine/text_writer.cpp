#include "records/engine/text_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include <nlohmann/json.hpp>

#include "records/engine/messages.hpp"

namespace ferrovane::records {

namespace {

// From this size on a reply's buffer is worth large pages (each of 2 MiB
// is mapped by one fault instead of 512).
constexpr std::size_t kLargePagesFrom = std::size_t{4} << 20;

void advise_large_pages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  // Advice only: where it is refused the buffer keeps small pages.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

void TextWriter::reserve(std::size_t bytes) {
  const std::size_t before = out_.capacity();
  out_.reserve(out_.size() + bytes);
  if (out_.capacity() != before && out_.capacity() >= kLargePagesFrom)
    advise_large_pages(out_.data(), out_.capacity());
}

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

namespace {

// The length of the JSON string of `text`, quotes included.
std::size_t escaped_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (std::size_t i = plain_prefix(text); i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    const bool short_escape =
        c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    size += short_escape ? 1 : 5;
  }
  return size;
}

}  // namespace

void TextWriter::string(std::string_view text) {
  // A long text gets the room it takes, not six times its length.
  constexpr std::size_t kBoundedUpTo = 4096;
  TextCursor cursor(*this, text.size() <= kBoundedUpTo ? TextCursor::escaped_room(text.size())
                                                       : escaped_size(text));
  cursor.escaped(text);
  cursor.close();
}

void TextCursor::escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p_++ = '"';
  std::size_t run = 0;
  for (std::size_t i = plain_prefix(text); i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    raw(text.substr(run, i - run));
    run = i + 1;
    *p_++ = '\\';
    switch (c) {
      case '"':
        *p_++ = '"';
        break;
      case '\\':
        *p_++ = '\\';
        break;
      case '\b':
        *p_++ = 'b';
        break;
      case '\t':
        *p_++ = 't';
        break;
      case '\n':
        *p_++ = 'n';
        break;
      case '\f':
        *p_++ = 'f';
        break;
      case '\r':
        *p_++ = 'r';
        break;
      default:
        lit("u00");
        *p_++ = kHex[c >> 4];
        *p_++ = kHex[c & 0xF];
    }
  }
  raw(text.substr(run));
  *p_++ = '"';
}

void TextCursor::integer(std::int64_t value) {
  p_ = std::to_chars(p_, p_ + kIntegerRoom, value).ptr;
}

void TextCursor::close() {
  // Writing past the room made would have overrun the buffer: a fault in
  // the caller's bound, never to be carried on from.
  if (p_ > end_) std::abort();
  out_.resize(static_cast<std::size_t>(p_ - out_.data()));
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
