// Tells the front end that its session has ended.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::commands::auth {

// Sends an event with a payload to every window; a refusal is the emitter's to drop.
using EmitToAll = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// "session-revoked" for an Unauthorized error whose text begins
// "session revoked: ", "session-expired" for everything else.
std::string_view session_event_name(const domain::errors::ErrorKind& error);

// Emits the session event with a null payload; never fails the caller.
void emit_session_event(const EmitToAll& emit, const domain::errors::ErrorKind& error) noexcept;

}  // namespace ferrovane::desktop::commands::auth
