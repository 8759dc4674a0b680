#include "records/engine/text_writer.hpp"

#include <charconv>
#include <cmath>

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

void TextWriter::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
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
