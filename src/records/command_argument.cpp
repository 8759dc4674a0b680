/*
 * Builds the failure texts for command arguments: argument_error wraps a reason, and the other two
 * functions make reasons to pass to it, as in "invalid args `id` for command `x`: command x
 * missing required key id".
 */
#include "records/command_argument.hpp"

#include <fmt/format.h>

namespace ferrovane::records {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_argument_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

}  // namespace ferrovane::records
