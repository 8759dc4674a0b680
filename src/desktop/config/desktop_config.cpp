/*
 * Builds the settings record through an Environment lookup. The shorter from_env overloads only
 * supply the process environment and the build's base URL; the longest one does the reading, with
 * parse_u64 checking the two durations. apply_tenant_override is a later step on a finished record
 * and looks the tenant variable up again, so it should be given the same environment.
 */
#include "desktop/config/desktop_config.hpp"

#include <fmt/format.h>

#include "desktop/auth/client/api_base_url.hpp"
#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::config {

using domain::shared::fail;
using domain::shared::Result;

Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  // Digit by digit, so the first fault in reading order is the one reported.
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. At value
    // 1844674407370955161 the digit 5 passes and gives exactly UINT64_MAX, while 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - d) / 10) return fail("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

namespace {
std::uint64_t read_seconds(const Environment& env, std::string_view name,
                           std::string_view fallback) {
  const auto value = unicode_variable(env, name);
  // Only an unset or non-UTF-8 variable takes the fallback. One set to an empty string reaches
  // parse_u64 and ends in the exception.
  auto parsed = parse_u64(value ? std::string_view(*value) : fallback);
  if (!parsed)
    throw domain::errors::ErrorKind::validation(
        fmt::format("invalid {} value: {}", name, parsed.error()));
  return parsed.value();
}
}  // namespace

DesktopConfig DesktopConfig::from_env(const Environment& env, std::string_view build_base_url) {
  DesktopConfig config;
  config.api_base_url = auth::client::choose_api_base_url(build_base_url, env);
  if (auto name = unicode_variable(env, "FERROVANE_DEVICE_NAME"))
    config.device_name = std::move(*name);
  // These text fallbacks repeat kDefaultSyncIntervalSecs and kDefaultSyncIdleMaxSecs and overwrite
  // the member defaults, so both places must change together.
  config.sync_interval_secs = read_seconds(env, "FERROVANE_SYNC_INTERVAL_SECS", "840");
  config.sync_idle_max_secs = read_seconds(env, "FERROVANE_SYNC_IDLE_MAX_SECS", "3600");
  config.tenant_id = unicode_variable(env, "FERROVANE_TENANT_ID");
  return config;
}

DesktopConfig DesktopConfig::from_env(const Environment& env) {
  return from_env(env, auth::client::build_api_base_url());
}

DesktopConfig DesktopConfig::from_env() {
  return from_env(process_environment());
}

void DesktopConfig::apply_tenant_override(const std::optional<std::string>& receipt_tenant_id,
                                          const Environment& env) {
  // A value that is not valid UTF-8 does not count as set, so the receipt id can still apply.
  if (unicode_variable(env, "FERROVANE_TENANT_ID")) return;  // the environment wins
  if (receipt_tenant_id && !receipt_tenant_id->empty()) tenant_id = *receipt_tenant_id;
}

void DesktopConfig::apply_tenant_override(const std::optional<std::string>& receipt_tenant_id) {
  apply_tenant_override(receipt_tenant_id, process_environment());
}

}  // namespace ferrovane::desktop::config
