// Workspace set-up: the provisioning request's argument, sent on as its body.
#pragma once

#include <string>

#include "records/foundation/workspace_replies.hpp"
#include "records/record.hpp"

namespace ferrovane::records::cloud {

// The answers of the provisioning and the lookup are the reply records of
// records/foundation/workspace_replies.hpp.
using foundation::ProvisionTenantReceiptWire;
using foundation::TenantLookupResult;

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
inline constexpr auto describe<cloud::FoundationProvisionTenantPayload> =
    record<cloud::FoundationProvisionTenantPayload>(
        "FoundationProvisionTenantPayload",
        req<&cloud::FoundationProvisionTenantPayload::provision_code>("provisionCode",
                                                                      {.masked = true}),
        req<&cloud::FoundationProvisionTenantPayload::idempotency_key>("idempotencyKey",
                                                                       {.masked = true}),
        req<&cloud::FoundationProvisionTenantPayload::company_name>("companyName"),
        req<&cloud::FoundationProvisionTenantPayload::slug>("slug"),
        req<&cloud::FoundationProvisionTenantPayload::currency_code>("currencyCode"),
        req<&cloud::FoundationProvisionTenantPayload::timezone>("timezone"),
        req<&cloud::FoundationProvisionTenantPayload::locale>("locale"),
        req<&cloud::FoundationProvisionTenantPayload::owner_full_name>("ownerFullName"),
        req<&cloud::FoundationProvisionTenantPayload::owner_email>("ownerEmail"),
        req<&cloud::FoundationProvisionTenantPayload::owner_password_plaintext>(
            "ownerPasswordPlaintext", {.masked = true}));

}  // namespace ferrovane::records
