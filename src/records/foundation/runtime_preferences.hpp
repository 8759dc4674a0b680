// The installation's set-up preferences, kept in the preferences file and
// saved and answered through the runtime-preference commands.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::foundation {

// The receipt of the last workspace provisioning. The tenant id is a plain
// text here, not checked to be a UUID.
struct ProvisionReceiptSummary {
  std::string tenant_id;
  std::string slug;
  std::optional<std::string> name;
  std::string status;

  friend bool operator==(const ProvisionReceiptSummary&, const ProvisionReceiptSummary&) = default;
};

struct RuntimePreferences {
  bool setup_completed = false;
  std::optional<ProvisionReceiptSummary> last_provision_receipt;
  bool remember_device = false;

  friend bool operator==(const RuntimePreferences&, const RuntimePreferences&) = default;
};

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

// `name` may be left off the array form (it then has no value), but `status`
// after it may not, so a two-element array fails naming position 3.
template <>
inline constexpr auto describe<foundation::ProvisionReceiptSummary> =
    record<foundation::ProvisionReceiptSummary>(
        "ProvisionReceiptSummary", req<&foundation::ProvisionReceiptSummary::tenant_id>("tenantId"),
        req<&foundation::ProvisionReceiptSummary::slug>("slug"),
        opt<&foundation::ProvisionReceiptSummary::name>("name", {.array_default = true}),
        req<&foundation::ProvisionReceiptSummary::status>("status"));

template <>
inline constexpr auto describe<foundation::RuntimePreferences> =
    record<foundation::RuntimePreferences>(
        "RuntimePreferences",
        def<&foundation::RuntimePreferences::setup_completed>("setupCompleted"),
        def<&foundation::RuntimePreferences::last_provision_receipt>("lastProvisionReceipt"),
        def<&foundation::RuntimePreferences::remember_device>("rememberDevice"));

}  // namespace ferrovane::records
