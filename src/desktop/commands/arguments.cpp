#include "desktop/commands/arguments.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace ferrovane::desktop::commands {

using domain::shared::fail;
using domain::shared::Result;

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string not_registered_text(std::string_view command, std::string_view key) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                     key, command);
}

namespace {

std::string float_text(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string s(buf.data(), end);
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string found_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + quoted(value.get<std::string>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_text(value), expected);
}

Result<std::string> ArgumentReader<std::string>::read(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> ArgumentReader<bool>::read(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {
template <class I>
Result<I> read_integer(const nlohmann::json& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return fail(fmt::format("invalid value: {}, expected {}", found_text(value), expected));
    }
    return static_cast<I>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max()) {
      return fail(fmt::format("invalid value: {}, expected {}", found_text(value), expected));
    }
    return static_cast<I>(v);
  }
  return fail(invalid_type(value, expected));
}
}  // namespace

Result<std::int64_t> ArgumentReader<std::int64_t>::read(const nlohmann::json& value) {
  return read_integer<std::int64_t>(value, "i64");
}

Result<std::int32_t> ArgumentReader<std::int32_t>::read(const nlohmann::json& value) {
  return read_integer<std::int32_t>(value, "i32");
}

Result<domain::shared::Uuid> ArgumentReader<domain::shared::Uuid>::read(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a formatted UUID string"));
  auto parsed = domain::shared::Uuid::parse(value.get<std::string>());
  if (!parsed) return fail("UUID parsing failed: " + parsed.error());
  return parsed.value();
}

Result<std::size_t> read_enum_text(const nlohmann::json& value, const std::string_view* texts, std::size_t count) {
  auto find = [&](const std::string& given) -> Result<std::size_t> {
    for (std::size_t i = 0; i < count; ++i) {
      if (texts[i] == given) return i;
    }
    std::string expected;
    if (count == 1) {
      expected = fmt::format("`{}`", texts[0]);
    } else if (count == 2) {
      expected = fmt::format("`{}` or `{}`", texts[0], texts[1]);
    } else {
      expected = "one of ";
      for (std::size_t i = 0; i < count; ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", texts[i]);
    }
    return fail(fmt::format("unknown variant `{}`, expected {}", given, expected));
  };
  if (value.is_string()) return find(value.get<std::string>());
  if (value.is_object()) {
    if (value.size() != 1) return fail(std::string("invalid value: map, expected map with a single key"));
    auto it = value.begin();
    auto index = find(it.key());
    if (!index) return index;
    if (!it.value().is_null()) return fail(invalid_type(it.value(), "unit"));
    return index;
  }
  return fail(invalid_type(value, "string or map"));
}

}  // namespace ferrovane::desktop::commands
