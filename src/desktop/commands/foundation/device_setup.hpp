// The device's set-up preferences (runtime_preferences.json) as commands:
// read them, replace them whole, and reset the device to its first-run state
// (which also forgets this device's signed-in session). Failures are thrown
// as CommandFailure "INTERNAL" with the failing operation's text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/commands/auth/auth_commands.hpp"
#include "records/foundation/runtime_preferences.hpp"

namespace ferrovane::desktop::commands::foundation {

std::string foundation_get_runtime_preferences(const std::filesystem::path& config_dir);
std::string foundation_save_runtime_preferences(
    const std::filesystem::path& config_dir, const records::foundation::RuntimePreferences& prefs);
std::string foundation_reset_device_setup(const auth::AuthCommandState& state);

}  // namespace ferrovane::desktop::commands::foundation
