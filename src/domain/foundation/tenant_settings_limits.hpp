// What a save of the workspace's settings may hold, declared once: the
// settings command refuses it before anything is sent, and the cloud
// refuses the same when a patch reaches it (an older build, another
// client), so no device stores and syncs what another could not.
//
//   - the settings are an object (or null: nothing to write);
//   - "timezone" is a text (whether the zone database knows it is checked
//     by each side against its own zone database), "currencyCode" three
//     capital letters (the command checks the ISO 4217 list as well);
//   - "tenantName" and "locale" at most as long as the tenant's name and
//     locale columns (kTenantNameLimit, kLocaleLimit), the logo's data URL at most
//     kLogoDataUrlLimit characters (a 512 KiB image), every other text at most kSettingsTextLimit
//     characters;
//   - no object holds more than kSettingsKeyLimit keys, and the whole
//     settings, written compactly, at most kSettingsByteLimit bytes.
//
// A failure names the field by its path in the settings ("timezone",
// "documentBranding.footerNote").
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ferrovane::domain::foundation {

inline constexpr std::size_t kTenantNameLimit = 255;
inline constexpr std::size_t kLocaleLimit = 10;  // the tenant's locale column
inline constexpr std::size_t kSettingsTextLimit = 2'000;
// "data:image/png;base64," and 512 KiB in base64 (4 characters for every 3
// bytes), with room for the longest media type.
inline constexpr std::size_t kLogoDataUrlLimit = 64 + (524'288 + 2) / 3 * 4;
inline constexpr std::size_t kSettingsKeyLimit = 200;
inline constexpr std::size_t kSettingsByteLimit = 1'048'576;

struct SettingsFault {
  std::string field;    // the path of the member, "settings" for the whole
  std::string message;  // the refusal's text, naming the field
};

// The first rule `settings` breaks, or none.
std::optional<SettingsFault> tenant_settings_fault(const nlohmann::json& settings);

}  // namespace ferrovane::domain::foundation
