/*
 * Both folders come from one helper, which reads the environment anew on each call and creates
 * nothing on disk.
 */
#include "desktop/state/paths.hpp"

#include <cstdlib>

namespace ferrovane::desktop::state {
namespace {

std::filesystem::path xdg_folder(const char* variable, const char* home_relative) {
  // An empty or relative value falls through to HOME: XDG_DATA_HOME=data with HOME=/home/u gives
  // /home/u/.local/share/ferrovane.
  if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/')
    return std::filesystem::path(v) / kAppFolderName;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
    throw PathError(std::string("neither ") + variable + " nor HOME is set");
  return std::filesystem::path(home) / home_relative / kAppFolderName;
}

}  // namespace

std::filesystem::path XdgAppPaths::app_data_dir() const {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path XdgAppPaths::app_config_dir() const {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

}  // namespace ferrovane::desktop::state
