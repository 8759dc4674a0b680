// Taking one argument of a command call out of its JSON argument object. Every
// failure is the single text "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace ferrovane::records {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
// The reason for an argument key the argument object lacks.
std::string missing_argument_reason(std::string_view command, std::string_view key);
// The reason for a call that carried raw bytes instead of a JSON payload.
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// A required argument: absent (or the payload not an object) fails with the
// missing-key reason; a present value goes to its reader.
template <class T>
ReadResult<form_value_t<T>> read_command_argument(std::string_view command, std::string_view key,
                                                  const nlohmann::json& args) {
  const nlohmann::json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }
  if (value == nullptr)
    return domain::shared::fail(
        argument_error(command, key, missing_argument_reason(command, key)));
  auto result = read<T>(*value);
  if (!result) return domain::shared::fail(argument_error(command, key, result.error()));
  return result;
}

// An optional argument: absent or null gives no value.
template <class T>
ReadResult<std::optional<form_value_t<T>>> read_optional_argument(std::string_view command,
                                                                  std::string_view key,
                                                                  const nlohmann::json& args) {
  using R = ReadResult<std::optional<form_value_t<T>>>;
  if (!args.is_object()) return R(std::nullopt);
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return R(std::nullopt);
  auto result = read<T>(*it);
  if (!result) return domain::shared::fail(argument_error(command, key, result.error()));
  return R(std::move(result).value());
}

}  // namespace ferrovane::records
