// The account's sessions as commands: list them and end one. Both read this
// device's id from its file (never creating it) and go through the cloud
// client, which finds a usable access token for the device.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "desktop/commands/auth/auth_commands.hpp"

namespace ferrovane::desktop::commands::foundation {

// The device id, or CommandFailure "INTERNAL" "Failed to read device id: ...".
std::string read_device_id(const auth::AuthCommandState& state);

std::string foundation_list_sessions(const auth::AuthCommandState& state);
// `ensure_online` is the command context's online guard: it returns the
// failure to answer with when no usable session or connection is at hand.
std::string foundation_revoke_session(
    const auth::AuthCommandState& state, const std::string& session_id,
    const std::function<std::optional<auth::CodedError>()>& ensure_online);

}  // namespace ferrovane::desktop::commands::foundation
