#pragma once
// The application context the shell is started with: identity, windows,
// content security policies, plug-in settings, package information, the
// resolved access table of the shell's own commands and the embedded files.
// Built once before any window exists and read-only afterwards.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_table.hpp"

namespace ferrovane::platform::shell {

struct WindowConfig {
  std::string label;
  std::string page;  // key of the embedded page, without the leading "/"
  std::string title;
  int width = 800;
  int height = 600;
  bool visible = true;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool shadow = true;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
  // Throws std::invalid_argument when the text is not a semantic version.
  static SemVer parse(std::string_view text);
  std::string to_string() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string dev_csp;
  bool global_api = true;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  nlohmann::ordered_json plugins;
};

// One grant of a shell command: the window labels (glob patterns) it covers.
struct Grant {
  std::vector<std::string> windows;
};

enum class Access { allowed, not_allowed };

// The resolved access table of the shell's plug-in commands ("plugin:x|y").
class CommandAccess {
 public:
  void grant(std::string command, Grant grant);
  // Throws std::invalid_argument for a window pattern that does not compile.
  void validate() const;
  Access check(std::string_view command, std::string_view window_label) const;
  std::size_t size() const { return table_.size(); }
  std::size_t grant_count(std::string_view command) const;

  static bool is_plugin_command(std::string_view command) {
    return command.substr(0, 7) == "plugin:";
  }

 private:
  std::vector<std::pair<std::string, std::vector<Grant>>> table_;
};

struct AppContext {
  AppConfig config;
  const assets::AssetTable* assets = nullptr;
  PackageInfo package;
  CommandAccess access;

  const WindowConfig* window(std::string_view label) const;
};

}  // namespace ferrovane::platform::shell
