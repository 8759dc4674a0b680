/*
 * Chooses the name of the session-ended event from an error and sends it, dropping whatever the
 * emitter throws.
 */
#include "desktop/commands/auth/session_event.hpp"

namespace ferrovane::desktop::commands::auth {

std::string_view session_event_name(const domain::errors::ErrorKind& error) {
  constexpr std::string_view kRevoked = "session revoked: ";
  const std::string& text = error.text();
  if (error.kind() == domain::errors::ErrorKind::Kind::Unauthorized &&
      text.compare(0, kRevoked.size(), kRevoked) == 0) {
    return "session-revoked";
  }
  return "session-expired";
}

void emit_session_event(const EmitToAll& emit, const domain::errors::ErrorKind& error) noexcept {
  // Calling an empty std::function would throw.
  if (!emit) return;
  try {
    emit(session_event_name(error), nlohmann::json());
  } catch (...) {  // NOLINT(bugprone-empty-catch): a refused event changes nothing for the caller
  }
}

}  // namespace ferrovane::desktop::commands::auth
