// The settings the application takes from environment variables, once per
// run, before the database opens. Read-only once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/config/environment.hpp"
#include "domain/shared/result.hpp"

namespace ferrovane::desktop::config {

struct DesktopConfig {
  static constexpr std::string_view kDefaultDeviceName = "Ferrovane Desktop";
  static constexpr std::uint64_t kDefaultSyncIntervalSecs = 840;
  static constexpr std::uint64_t kDefaultSyncIdleMaxSecs = 3600;

  std::string api_base_url;  // never ends in "/"
  std::string device_name{kDefaultDeviceName};
  std::optional<std::string> tenant_id;
  std::uint64_t sync_interval_secs = kDefaultSyncIntervalSecs;
  std::uint64_t sync_idle_max_secs = kDefaultSyncIdleMaxSecs;

  // Reads FERROVANE_API_BASE_URL (through the cloud client's base URL rule),
  // FERROVANE_DEVICE_NAME, FERROVANE_SYNC_INTERVAL_SECS,
  // FERROVANE_SYNC_IDLE_MAX_SECS and FERROVANE_TENANT_ID, in this order.
  // Throws domain::errors::ErrorKind (Validation) with
  // "invalid FERROVANE_SYNC_INTERVAL_SECS value: {}" or
  // "invalid FERROVANE_SYNC_IDLE_MAX_SECS value: {}"; the first failure stops
  // the reading.
  static DesktopConfig from_env();
  static DesktopConfig from_env(const Environment& env);
  // As above with the build's base URL given explicitly.
  static DesktopConfig from_env(const Environment& env, std::string_view build_base_url);

  // The tenant id of the last provisioning receipt applies unless
  // FERROVANE_TENANT_ID is set (also when empty); an empty receipt id is ignored.
  void apply_tenant_override(const std::optional<std::string>& receipt_tenant_id);
  void apply_tenant_override(const std::optional<std::string>& receipt_tenant_id,
                             const Environment& env);

  friend bool operator==(const DesktopConfig&, const DesktopConfig&) = default;
};

// An unsigned 64-bit decimal: an optional single "+" and one or more ASCII
// digits. Errors: "cannot parse integer from empty string", "invalid digit
// found in string", "number too large to fit in target type".
domain::shared::Result<std::uint64_t> parse_u64(std::string_view text);

}  // namespace ferrovane::desktop::config
