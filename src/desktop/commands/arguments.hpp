// Taking a command's arguments out of the call, by key, in declared order.
//
//   Req<"id", Uuid>            a required member of the payload object
//   Opt<"ifUrgent", bool>      an optional member: absent, null or a payload
//                              that is no object leave it absent
//   State<"state">             the registered command state; fails while the
//                              bootstrap has not registered it
//
// A payload member is read by ArgumentReader<T>. Every failure of a payload
// member answers "invalid args `{key}` for command `{command}`: {reason}";
// the reasons are "command {command} missing required key {key}", "command
// {command} expected a value for key {key} but the IPC call used a bytes
// payload", or the reader's own text.
//
// The readers here cover the plain value forms; record arguments plug in by
// specialising ArgumentReader for the record type.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/result.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::commands {

template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string not_registered_text(std::string_view command, std::string_view key);

// The found text of a JSON value in reading failures ("integer `5`", "map", ...).
std::string found_text(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

template <class T>
struct ArgumentReader;

template <>
struct ArgumentReader<std::string> {
  static domain::shared::Result<std::string> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<bool> {
  static domain::shared::Result<bool> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<std::int64_t> {
  static domain::shared::Result<std::int64_t> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<std::int32_t> {
  static domain::shared::Result<std::int32_t> read(const nlohmann::json& value);
};
template <>
struct ArgumentReader<domain::shared::Uuid> {
  static domain::shared::Result<domain::shared::Uuid> read(const nlohmann::json& value);
};
// A free JSON value, taken as sent.
template <>
struct ArgumentReader<nlohmann::json> {
  static domain::shared::Result<nlohmann::json> read(const nlohmann::json& value) { return value; }
};

// An enumeration given as one of its texts, or as an object with exactly one
// member whose key is one of the texts and whose value is null.
domain::shared::Result<std::size_t> read_enum_text(const nlohmann::json& value,
                                                   const std::string_view* texts, std::size_t count);

template <Key K, class T>
struct Req {
  using value_type = T;
  static constexpr std::string_view key = K.view();
};

template <Key K, class T>
struct Opt {
  using value_type = std::optional<T>;
  static constexpr std::string_view key = K.view();
};

struct CommandState;

template <Key K = "state">
struct State {
  using value_type = std::shared_ptr<const CommandState>;
  static constexpr std::string_view key = K.view();
};

}  // namespace ferrovane::desktop::commands
