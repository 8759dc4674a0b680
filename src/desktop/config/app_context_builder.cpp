#include "desktop/config/app_context_builder.hpp"

#include <regex>
#include <stdexcept>

#ifndef FV_UPDATER_ENDPOINT
#define FV_UPDATER_ENDPOINT "https://releases.ferrovane.app/desktop/latest.json"
#endif
#ifndef FV_UPDATER_PUBKEY
#define FV_UPDATER_PUBKEY                                                                          \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkFEQzA1QzIxRjE0MDFEMQpSV1RSQVJRZndnWGN1cS" \
  "tMbjFkcmlhYTRq"                                                                                 \
  "QVVmaDFzN1dsUDZOWFZtRmlYd3haekJleGI0SWNNSQo="
#endif

namespace ferrovane::desktop::config {
namespace {

using platform::shell::AppContext;
using platform::shell::Grant;
using platform::shell::WindowConfig;

void check_url(const std::string& url) {
  static const std::regex kUrl(R"(^(https?|wss?)://[A-Za-z0-9.\-]+(:[0-9]{1,5})?(/[^\s]*)?$)");
  if (!std::regex_match(url, kUrl))
    throw std::invalid_argument("invalid development server URL: " + url);
}

}  // namespace

const std::vector<std::pair<std::string, std::vector<std::string>>>& allowed_plugin_commands() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kAllowed = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
        "print"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title",
        "set_fullscreen"}},
      {"dialog", {"message", "open", "save", "script_next_pick"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return kAllowed;
}

AppContext app_context_builder(const platform::assets::AssetTable& assets,
                               const ContextValues& values) {
  AppContext ctx;
  auto& c = ctx.config;
  c.product_name = "Ferrovane";
  c.version = values.version;
  c.identifier = "com.quillmoor.ferrovane";

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Ferrovane";
  main.width = 1200;
  main.height = 800;
  main.visible = false;
  main.center = false;
  main.resizable = true;
  main.decorations = true;
  main.transparent = false;
  main.always_on_top = false;
  main.shadow = true;
  WindowConfig splash;
  splash.label = "splashscreen";
  splash.page = "splash.html";
  splash.title = "Ferrovane";
  splash.width = 440;
  splash.height = 300;
  splash.visible = true;
  splash.center = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.transparent = true;
  splash.always_on_top = true;
  splash.shadow = false;
  c.windows = {main, splash};

  c.csp = kProductionCsp;
  c.dev_csp = kDevelopmentCsp;
  c.global_api = true;
  check_url(values.dev_url);
  c.dev_url = values.dev_url;
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};

  nlohmann::ordered_json updater;
  updater["endpoints"] = nlohmann::ordered_json::array({FV_UPDATER_ENDPOINT});
  updater["pubkey"] = FV_UPDATER_PUBKEY;
  updater["windows"] = {{"installMode", "passive"}};
  c.plugins = nlohmann::ordered_json::object();
  c.plugins["updater"] = std::move(updater);

  ctx.package.name = "Ferrovane";
  ctx.package.version = platform::shell::SemVer::parse(values.version);
  ctx.package.crate_name = "ferrovane-app";

  for (const auto& [plugin, commands] : allowed_plugin_commands()) {
    for (const auto& command : commands) {
      std::string name = "plugin:" + plugin + "|" + command;
      ctx.access.grant(name, Grant{values.window_patterns});
      // The event commands are granted a second time besides the core defaults.
      if (plugin == "event") ctx.access.grant(name, Grant{values.window_patterns});
    }
  }
  ctx.access.validate();
  ctx.assets = &assets;
  return ctx;
}

}  // namespace ferrovane::desktop::config
