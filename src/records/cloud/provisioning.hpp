// Workspace set-up: the provisioning request's argument and body, and the
// answers of the provisioning and the workspace lookup. Tenant ids here are
// plain texts.
#pragma once

#include <string>

#include "records/record.hpp"

namespace ferrovane::records::cloud {

struct ProvisionTenantReceiptWire {
  std::string tenant_id;
  std::string slug;
  std::string status;
  friend bool operator==(const ProvisionTenantReceiptWire&, const ProvisionTenantReceiptWire&) = default;
};

struct TenantLookupResult {
  std::string tenant_id;
  std::string name;
  std::string slug;
  friend bool operator==(const TenantLookupResult&, const TenantLookupResult&) = default;
};

// The argument "payload" of the provisioning command, sent on unchanged as
// the request body. The code, the idempotency key and the owner's password
// never appear in a debug text.
struct FoundationProvisionTenantPayload {
  std::string provision_code;
  std::string idempotency_key;
  std::string company_name;
  std::string slug;
  std::string currency_code;
  std::string timezone;
  std::string locale;
  std::string owner_full_name;
  std::string owner_email;
  std::string owner_password_plaintext;
};

}  // namespace ferrovane::records::cloud

namespace ferrovane::records {

template <>
inline constexpr auto describe<cloud::ProvisionTenantReceiptWire> = record<cloud::ProvisionTenantReceiptWire>(
    "ProvisionTenantReceiptWire", req<&cloud::ProvisionTenantReceiptWire::tenant_id>("tenantId"),
    req<&cloud::ProvisionTenantReceiptWire::slug>("slug"), req<&cloud::ProvisionTenantReceiptWire::status>("status"));

template <>
inline constexpr auto describe<cloud::TenantLookupResult> = record<cloud::TenantLookupResult>(
    "TenantLookupResult", req<&cloud::TenantLookupResult::tenant_id>("tenantId"),
    req<&cloud::TenantLookupResult::name>("name"), req<&cloud::TenantLookupResult::slug>("slug"));

template <>
inline constexpr auto describe<cloud::FoundationProvisionTenantPayload> =
    record<cloud::FoundationProvisionTenantPayload>(
        "FoundationProvisionTenantPayload",
        req<&cloud::FoundationProvisionTenantPayload::provision_code>("provisionCode", {.masked = true}),
        req<&cloud::FoundationProvisionTenantPayload::idempotency_key>("idempotencyKey", {.masked = true}),
        req<&cloud::FoundationProvisionTenantPayload::company_name>("companyName"),
        req<&cloud::FoundationProvisionTenantPayload::slug>("slug"),
        req<&cloud::FoundationProvisionTenantPayload::currency_code>("currencyCode"),
        req<&cloud::FoundationProvisionTenantPayload::timezone>("timezone"),
        req<&cloud::FoundationProvisionTenantPayload::locale>("locale"),
        req<&cloud::FoundationProvisionTenantPayload::owner_full_name>("ownerFullName"),
        req<&cloud::FoundationProvisionTenantPayload::owner_email>("ownerEmail"),
        req<&cloud::FoundationProvisionTenantPayload::owner_password_plaintext>("ownerPasswordPlaintext",
                                                                                {.masked = true}));

}  // namespace ferrovane::records
