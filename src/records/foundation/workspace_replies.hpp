// Records that exist only to be written as command replies: the workspace
// found by its slug, the provisioning receipt and the diagnostics export count.
// Their texts are passed through as the cloud sent them.
#pragma once

#include <cstdint>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::foundation {

struct TenantLookupResult {
  std::string tenant_id;
  std::string name;
  std::string slug;
};

struct ProvisionTenantReceiptWire {
  std::string tenant_id;
  std::string slug;
  std::string status;
};

struct DiagnosticsExportResult {
  std::uint64_t event_count = 0;
};

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

template <>
inline constexpr auto describe<foundation::TenantLookupResult> =
    record<foundation::TenantLookupResult>(
        "TenantLookupResult", req<&foundation::TenantLookupResult::tenant_id>("tenantId"),
        req<&foundation::TenantLookupResult::name>("name"),
        req<&foundation::TenantLookupResult::slug>("slug"));

template <>
inline constexpr auto describe<foundation::ProvisionTenantReceiptWire> =
    record<foundation::ProvisionTenantReceiptWire>(
        "ProvisionTenantReceiptWire",
        req<&foundation::ProvisionTenantReceiptWire::tenant_id>("tenantId"),
        req<&foundation::ProvisionTenantReceiptWire::slug>("slug"),
        req<&foundation::ProvisionTenantReceiptWire::status>("status"));

template <>
inline constexpr auto describe<foundation::DiagnosticsExportResult> =
    record<foundation::DiagnosticsExportResult>(
        "DiagnosticsExportResult",
        req<&foundation::DiagnosticsExportResult::event_count>("eventCount"));

}  // namespace ferrovane::records
