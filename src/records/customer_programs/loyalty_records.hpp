// The loyalty programme at the command boundary: the tenant's settings as
// every settings command answers them (also the audit row's before and after
// state), the request that replaces them (its expected version inside), one
// points ledger entry and the request that records one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/customer_programs/loyalty.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::customer_programs {

using domain::customer_programs::ConversionMode;
using domain::customer_programs::EarnBasis;
using domain::customer_programs::PointsEntryType;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// What a settings command answers. The initial values below serve a record built in code; when one
// is read from JSON, every field except the two optional ones must be present, so a missing key
// fails and does not fall back to them.
struct LoyaltyProgramSettingRecord {
  Uuid id;
  Uuid tenant_id;
  bool enabled = false;
  ConversionMode conversion_mode = ConversionMode::FixedValue;
  Decimal conversion_value;
  EarnBasis earn_basis = EarnBasis::PostDiscountPreTax;
  // No value means that no ceiling is set, which differs from a ceiling of zero. The same holds
  // for the expiry days below. Both keys are left out of the written JSON when there is no value.
  std::optional<Decimal> redeem_max_percent;
  std::optional<std::int64_t> points_expire_days;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// Replaces every editable value; an absent ceiling or expiry clears it. The
// mode and basis stay texts here: the use case parses them after the version.
struct UpdateLoyaltyProgramSettingRequest {
  bool enabled = false;
  // Held as plain text, so an unknown mode passes the reader and fails only when the use case
  // parses it. With the enumeration type here the read itself would fail, before the version could
  // be looked at.
  std::string conversion_mode;
  Decimal conversion_value;
  std::string earn_basis;
  // Null and an absent key both read as no value, so the request cannot tell "leave it as it is"
  // from "clear it". A caller that wants to keep the stored ceiling or expiry has to send it
  // again.
  std::optional<Decimal> redeem_max_percent;
  std::optional<std::int64_t> points_expire_days;
  // Required despite the initial 0: a request without "version" fails the read, so the use case
  // does not get 0 for a version that the caller forgot.
  std::int64_t version = 0;
};

// One ledger entry as it is answered. The five values that make it up, the customer, date, points,
// type and author, are required with its id, tenant, version and times; the reference, expiry and
// notes are each optional on their own, so a reference type can be read without a reference id.
struct PointsLedgerEntryRecord {
  Uuid id;
  Uuid tenant_id;
  Uuid customer_id;
  BusinessDate entry_date;
  Decimal points;
  PointsEntryType entry_type = PointsEntryType::Earn;
  std::optional<std::string> reference_type;
  std::optional<Uuid> reference_id;
  std::optional<BusinessDate> expires_at;
  std::optional<std::string> notes;
  Uuid created_by;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

// The entry type stays text here: the use case trims and parses it.
struct CreatePointsLedgerEntryRequest {
  // The request carries no id, tenant, author, version or times. These appear in
  // PointsLedgerEntryRecord only, so they have to be supplied by the code that records the entry.
  Uuid customer_id;
  BusinessDate entry_date;
  Decimal points;
  std::string entry_type;
  std::optional<std::string> reference_type;
  std::optional<Uuid> reference_id;
  std::optional<BusinessDate> expires_at;
  std::optional<std::string> notes;
};

}  // namespace ferrovane::records::customer_programs

namespace ferrovane::records {

namespace rcp_ = customer_programs;

// Each pair holds the JSON text first and the variant name for debug texts second. No pair names
// its enumerator, so its position is what ties it to one: keep the pairs in the order in which the
// enum declares its values. The same goes for the two tables below.
template <>
inline constexpr auto describe_enum<domain::customer_programs::ConversionMode> =
    enumeration<domain::customer_programs::ConversionMode>(
        {{"fixed_value", "FixedValue"}, {"percent_discount", "PercentDiscount"}});

template <>
inline constexpr auto describe_enum<domain::customer_programs::EarnBasis> =
    enumeration<domain::customer_programs::EarnBasis>(
        {{"pre_discount_pre_tax", "PreDiscountPreTax"},
         {"pre_discount_post_tax", "PreDiscountPostTax"},
         {"post_discount_pre_tax", "PostDiscountPreTax"},
         {"post_discount_post_tax", "PostDiscountPostTax"}});

template <>
inline constexpr auto describe_enum<domain::customer_programs::PointsEntryType> =
    enumeration<domain::customer_programs::PointsEntryType>(
        {{"earn", "Earn"}, {"redeem", "Redeem"}, {"expire", "Expire"}, {"adjust", "Adjust"}});

// For the two answered records: an optional field without value is left out of the JSON, where the
// default rule would write null.
inline constexpr FieldOpts kLoyaltyOmitted{.absence = Absence::omitted};
// For the create request: these fields may be left off the end of the array form. The absence rule
// stays at its default, so a missing value is written as null.
inline constexpr FieldOpts kLoyaltyTail{.array_default = true};

using LoyaltyOptionalPlainDate = std::optional<plain_date>;

template <>
inline constexpr auto describe<rcp_::LoyaltyProgramSettingRecord> =
    record<rcp_::LoyaltyProgramSettingRecord>(
        "LoyaltyProgramSettingRecord", req<&rcp_::LoyaltyProgramSettingRecord::id>("id"),
        req<&rcp_::LoyaltyProgramSettingRecord::tenant_id>("tenantId"),
        req<&rcp_::LoyaltyProgramSettingRecord::enabled>("enabled"),
        req<&rcp_::LoyaltyProgramSettingRecord::conversion_mode>("conversionMode"),
        req<&rcp_::LoyaltyProgramSettingRecord::conversion_value>("conversionValue"),
        req<&rcp_::LoyaltyProgramSettingRecord::earn_basis>("earnBasis"),
        opt<&rcp_::LoyaltyProgramSettingRecord::redeem_max_percent>("redeemMaxPercent",
                                                                    kLoyaltyOmitted),
        opt<&rcp_::LoyaltyProgramSettingRecord::points_expire_days>("pointsExpireDays",
                                                                    kLoyaltyOmitted),
        req<&rcp_::LoyaltyProgramSettingRecord::version>("version"),
        req<&rcp_::LoyaltyProgramSettingRecord::created_at>("createdAt"),
        req<&rcp_::LoyaltyProgramSettingRecord::updated_at>("updatedAt"));

// The optional fields take no array_default because the required version comes after them. In the
// array form they are elements 4 and 5, counted from 0, and version is element 6, so a caller
// without a ceiling or expiry must still put null in their places.
template <>
inline constexpr auto describe<rcp_::UpdateLoyaltyProgramSettingRequest> =
    record<rcp_::UpdateLoyaltyProgramSettingRequest>(
        "UpdateLoyaltyProgramSettingRequest",
        req<&rcp_::UpdateLoyaltyProgramSettingRequest::enabled>("enabled"),
        req<&rcp_::UpdateLoyaltyProgramSettingRequest::conversion_mode>("conversionMode"),
        req<&rcp_::UpdateLoyaltyProgramSettingRequest::conversion_value>("conversionValue"),
        req<&rcp_::UpdateLoyaltyProgramSettingRequest::earn_basis>("earnBasis"),
        opt<&rcp_::UpdateLoyaltyProgramSettingRequest::redeem_max_percent>("redeemMaxPercent"),
        opt<&rcp_::UpdateLoyaltyProgramSettingRequest::points_expire_days>("pointsExpireDays"),
        req<&rcp_::UpdateLoyaltyProgramSettingRequest::version>("version"));

// The dates name the plain_date form explicitly instead of taking the form of the member's own
// type. The optional expiry needs the optional of that form, and check_form stops the build if a
// form does not hold exactly the member's type.
template <>
inline constexpr auto describe<rcp_::PointsLedgerEntryRecord> =
    record<rcp_::PointsLedgerEntryRecord>(
        "PointsLedgerEntryRecord", req<&rcp_::PointsLedgerEntryRecord::id>("id"),
        req<&rcp_::PointsLedgerEntryRecord::tenant_id>("tenantId"),
        req<&rcp_::PointsLedgerEntryRecord::customer_id>("customerId"),
        req<&rcp_::PointsLedgerEntryRecord::entry_date, plain_date>("entryDate"),
        req<&rcp_::PointsLedgerEntryRecord::points>("points"),
        req<&rcp_::PointsLedgerEntryRecord::entry_type>("entryType"),
        opt<&rcp_::PointsLedgerEntryRecord::reference_type>("referenceType", kLoyaltyOmitted),
        opt<&rcp_::PointsLedgerEntryRecord::reference_id>("referenceId", kLoyaltyOmitted),
        opt<&rcp_::PointsLedgerEntryRecord::expires_at, LoyaltyOptionalPlainDate>("expiresAt",
                                                                                  kLoyaltyOmitted),
        opt<&rcp_::PointsLedgerEntryRecord::notes>("notes", kLoyaltyOmitted),
        req<&rcp_::PointsLedgerEntryRecord::created_by>("createdBy"),
        req<&rcp_::PointsLedgerEntryRecord::version>("version"),
        req<&rcp_::PointsLedgerEntryRecord::created_at>("createdAt"),
        req<&rcp_::PointsLedgerEntryRecord::updated_at>("updatedAt"));

// The required fields come first and the optional ones last, which is what lets the array form end
// early: four elements are enough, and a fifth sets only referenceType. A new required field
// belongs before the optional ones.
template <>
inline constexpr auto describe<rcp_::CreatePointsLedgerEntryRequest> =
    record<rcp_::CreatePointsLedgerEntryRequest>(
        "CreatePointsLedgerEntryRequest",
        req<&rcp_::CreatePointsLedgerEntryRequest::customer_id>("customerId"),
        req<&rcp_::CreatePointsLedgerEntryRequest::entry_date, plain_date>("entryDate"),
        req<&rcp_::CreatePointsLedgerEntryRequest::points>("points"),
        req<&rcp_::CreatePointsLedgerEntryRequest::entry_type>("entryType"),
        opt<&rcp_::CreatePointsLedgerEntryRequest::reference_type>("referenceType", kLoyaltyTail),
        opt<&rcp_::CreatePointsLedgerEntryRequest::reference_id>("referenceId", kLoyaltyTail),
        opt<&rcp_::CreatePointsLedgerEntryRequest::expires_at, LoyaltyOptionalPlainDate>(
            "expiresAt", kLoyaltyTail),
        opt<&rcp_::CreatePointsLedgerEntryRequest::notes>("notes", kLoyaltyTail));

}  // namespace ferrovane::records
