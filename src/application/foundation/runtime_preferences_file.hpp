// runtime_preferences.json: the device's set-up preferences, kept in the
// application configuration folder. Read whole and written whole; a write
// goes to a temporary file first and is renamed over the old one, so a
// reader never sees half a file, and one process-wide lock keeps the
// read-change-write steps of the commands from interleaving.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "domain/shared/result.hpp"
#include "records/foundation/runtime_preferences.hpp"

namespace ferrovane::application::foundation {

using records::foundation::ProvisionReceiptSummary;
using records::foundation::RuntimePreferences;

inline constexpr std::string_view kRuntimePreferencesFile = "runtime_preferences.json";

// The defaults when the file does not exist; errors "read runtime preferences
// {path}: {reason}" and "parse runtime preferences {path}: {reason}".
domain::shared::Result<RuntimePreferences> load_runtime_preferences(
    const std::filesystem::path& config_dir);

// Errors "create preferences dir {dir}: {reason}", "write runtime preferences {path}: {reason}".
domain::shared::Result<bool> write_runtime_preferences(const std::filesystem::path& config_dir,
                                                       const RuntimePreferences& prefs);

// Holds the file's lock for a whole read-change-write.
std::unique_lock<std::mutex> lock_runtime_preferences();

}  // namespace ferrovane::application::foundation
