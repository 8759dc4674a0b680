/*
 * Checks a settings value against the limits and returns the first broken rule as a path and a
 * message. The outer shape comes first, then the two keys with a format of their own, the
 * top-level key count, a recursive walk over the members, and last the size of the serialised
 * whole. The value is only read.
 */
#include "domain/foundation/tenant_settings_limits.hpp"

#include <string_view>

namespace ferrovane::domain::foundation {

namespace {

using nlohmann::json;

// The characters of a UTF-8 text (its bytes other than continuation bytes).
std::size_t characters(std::string_view text) {
  // "é" is the bytes C3 A9; A9 matches the continuation pattern, so the pair counts once.
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Worded with its article to end a sentence such as "must be an object, not a list".
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::array:
      return "a list";
    case json::value_t::string:
      return "a text";
    case json::value_t::boolean:
      return "true or false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::null:
      return "null";
    default:
      return "an object";
  }
}

// Matches the whole path, so a "locale" nested in another object gets the general limit.
std::size_t text_limit(const std::string& path) {
  if (path == "tenantName") return kTenantNameLimit;
  if (path == "locale") return kLocaleLimit;
  if (path == "documentBranding.logoDataUrl") return kLogoDataUrlLimit;
  return kSettingsTextLimit;
}

// Goes depth first and stops at the first fault, building paths such as "a.b[0]". Numbers,
// booleans and null pass.
std::optional<SettingsFault> walk(const json& value, const std::string& path) {
  if (value.is_string()) {
    const std::size_t limit = text_limit(path);
    // The limit itself is allowed: 2,000 characters pass where 2,001 fail.
    if (characters(value.get_ref<const std::string&>()) > limit)
      return SettingsFault{path, path + " is longer than " + std::to_string(limit) + " characters"};
    return std::nullopt;
  }
  if (value.is_object()) {
    if (value.size() > kSettingsKeyLimit)
      return SettingsFault{
          path, path + " holds more than " + std::to_string(kSettingsKeyLimit) + " keys"};
    for (const auto& [key, member] : value.items())
      if (auto fault = walk(member, path + "." + key)) return fault;
  } else if (value.is_array()) {
    if (value.size() > kSettingsKeyLimit)
      return SettingsFault{
          path, path + " holds more than " + std::to_string(kSettingsKeyLimit) + " entries"};
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto fault = walk(value[i], path + "[" + std::to_string(i) + "]")) return fault;
  }
  return std::nullopt;
}

// The size test comes first, so "PK" and "PKRS" fail before any letter is read.
bool three_capitals(std::string_view code) {
  if (code.size() != 3) return false;
  for (const char c : code)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

std::optional<SettingsFault> tenant_settings_fault(const json& settings) {
  if (settings.is_null()) return std::nullopt;
  if (!settings.is_object())
    return SettingsFault{"settings", "settings must be an object, not " + kind_of(settings)};
  if (const auto zone = settings.find("timezone"); zone != settings.end()) {
    // The type test must precede get_ref, which throws on a value that is not a string. An absent
    // key passes, a null one does not.
    if (!zone->is_string() || zone->get_ref<const std::string&>().empty())
      return SettingsFault{"timezone",
                           "timezone must be the name of a time zone, such as Asia/Karachi, not " +
                               (zone->is_string() ? std::string("an empty text") : kind_of(*zone))};
  }
  if (const auto code = settings.find("currencyCode"); code != settings.end()) {
    if (!code->is_string() || !three_capitals(code->get_ref<const std::string&>()))
      return SettingsFault{"currencyCode",
                           "currencyCode must be a code of three capital letters, such as PKR"};
  }
  if (settings.size() > kSettingsKeyLimit)
    return SettingsFault{"settings",
                         "settings hold more than " + std::to_string(kSettingsKeyLimit) + " keys"};
  // Starts from the bare key, so paths carry no "settings." prefix and match those in text_limit.
  for (const auto& [key, member] : settings.items())
    if (auto fault = walk(member, key)) return fault;
  // Needed besides the walk: 200 texts of 2,000 four-byte characters pass it, yet take 1,600,000
  // bytes. The replace handler keeps invalid UTF-8 from throwing.
  const std::size_t bytes = settings.dump(-1, ' ', false, json::error_handler_t::replace).size();
  if (bytes > kSettingsByteLimit)
    return SettingsFault{"settings", "settings are larger than " +
                                         std::to_string(kSettingsByteLimit) + " bytes (" +
                                         std::to_string(bytes) + ")"};
  return std::nullopt;
}

}  // namespace ferrovane::domain::foundation
