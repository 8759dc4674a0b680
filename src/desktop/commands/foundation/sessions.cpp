/*
 * Answers session requests by reading the device id and passing it to the cloud client, which does
 * the actual work. An unreadable id ends either command before the cloud is called.
 */
#include "desktop/commands/foundation/sessions.hpp"

#include "desktop/logging/events.hpp"

#include "desktop/auth/device_id.hpp"

namespace ferrovane::desktop::commands::foundation {

using auth::CommandFailure;

namespace {
constexpr std::string_view kSessionsTarget = "desktop_app_lib::commands::foundation::sessions";
}  // namespace

std::string read_device_id(const auth::AuthCommandState& state) {
  auto id = desktop::auth::read_device_id_file(state.device_id_file);
  if (!id) throw CommandFailure("INTERNAL", "Failed to read device id: " + id.error());
  return std::move(id).value();
}

std::string foundation_list_sessions(const auth::AuthCommandState& state) {
  const std::string device_id = read_device_id(state);
  return records::write_text(state.cloud->list_sessions(device_id));
}

// Logs the request first, so an attempt refused by the guard or by a missing device id still
// leaves a trace. Success answers the JSON text "null", as there is nothing to return.
std::string foundation_revoke_session(
    const auth::AuthCommandState& state, const std::string& session_id,
    const std::function<std::optional<auth::CodedError>()>& ensure_online) {
  desktop::logging::write(desktop::logging::Level::info, kSessionsTarget,
                          "foundation_revoke_session", {{"session_id", session_id}});
  // An empty function means no online check; otherwise its failure is thrown unchanged, before the
  // device id is read.
  if (ensure_online) {
    if (auto offline = ensure_online()) throw CommandFailure(std::move(*offline));
  }
  const std::string device_id = read_device_id(state);
  state.cloud->revoke_session(device_id, session_id);
  return "null";
}

}  // namespace ferrovane::desktop::commands::foundation
