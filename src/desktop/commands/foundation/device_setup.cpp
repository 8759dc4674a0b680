/*
 * Runs each command body inside `logged`, so a CommandFailure is written to the log and still
 * reaches the caller. The three commands share the preferences file, and each takes the runtime
 * preferences lock before loading or writing it. The reset works in a fixed order: session tokens,
 * then the cached profile, then the preferences, and a failure at one step leaves the later ones
 * undone.
 */
#include "desktop/commands/foundation/device_setup.hpp"

#include "desktop/logging/events.hpp"

#include "application/foundation/runtime_preferences_file.hpp"
#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/auth/device_id.hpp"
#include "desktop/auth/keychain/tokens.hpp"

namespace ferrovane::desktop::commands::foundation {

namespace af = application::foundation;
using auth::CommandFailure;

namespace {

constexpr std::string_view kTarget = "desktop_app_lib::commands::foundation::runtime_preferences";

// Catches CommandFailure only; any other exception passes through without a log entry, so bodies
// turn expected errors into CommandFailure first.
template <class F>
std::string logged(std::string_view command, F&& body) {
  try {
    return body();
  } catch (const CommandFailure& f) {
    desktop::logging::write(desktop::logging::Level::error, kTarget, command,
                            {{"error", "[" + f.error().code + "]: " + f.error().message}});
    throw;
  }
}

}  // namespace

std::string foundation_get_runtime_preferences(const std::filesystem::path& config_dir) {
  return logged("foundation_get_runtime_preferences", [&] {
    auto lock = af::lock_runtime_preferences();
    auto prefs = af::load_runtime_preferences(config_dir);
    if (!prefs) throw CommandFailure("INTERNAL", prefs.error());
    return records::write_text(prefs.value());
  });
}

std::string foundation_save_runtime_preferences(
    const std::filesystem::path& config_dir, const records::foundation::RuntimePreferences& prefs) {
  return logged("foundation_save_runtime_preferences", [&] {
    auto lock = af::lock_runtime_preferences();
    if (auto written = af::write_runtime_preferences(config_dir, prefs); !written) {
      throw CommandFailure("INTERNAL", written.error());
    }
    return std::string("null");
  });
}

std::string foundation_reset_device_setup(const auth::AuthCommandState& state) {
  return logged("foundation_reset_device_setup", [&] {
    // A device id that is unreadable or empty skips the sign-out part, and the preferences are
    // still reset.
    const auto device_id = desktop::auth::read_device_id_file(state.device_id_file);
    if (device_id && !device_id.value().empty()) {
      const std::string& id = device_id.value();
      try {
        auto& cloud = *state.cloud;
        // The profile row supplies the tenant and user ids that the token deletion needs, so it
        // must be read, and the tokens deleted, before the row goes.
        if (const auto row = desktop::auth::cache::read_profile_or_throw(cloud.db(), id)) {
          desktop::auth::keychain::delete_session_tokens(cloud.credentials(), row->tenant_id,
                                                         row->user_id, id);
        }
        // Runs even when no row was found.
        desktop::auth::cache::delete_profile(cloud.db(), id);
      } catch (const domain::errors::ErrorKind& e) {
        throw CommandFailure("INTERNAL", e.text());
      }
    }
    // Taken only now, so the lock is not held during the database and keychain work above.
    auto lock = af::lock_runtime_preferences();
    if (auto written = af::write_runtime_preferences(state.config_dir, af::RuntimePreferences{});
        !written) {
      throw CommandFailure("INTERNAL", written.error());
    }
    return std::string("null");
  });
}

}  // namespace ferrovane::desktop::commands::foundation
