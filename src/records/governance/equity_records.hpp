// The records of the share classes and the equity holders: the records the
// commands answer (also their audit states) and their requests. A holder's
// holding keys are filled by the holder list only and left out otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/governance/equity.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::governance {

struct ShareClassRecord {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
  domain::shared::Decimal par_value;
  domain::governance::ShareClassStatus status = domain::governance::ShareClassStatus::Active;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

struct CreateShareClassRequest {
  std::string name;
  domain::shared::Decimal par_value;
};

// Replaces code, name, par value and status as a whole.
struct UpdateShareClassRequest {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
  domain::shared::Decimal par_value;
  std::string status;
  std::int64_t version = 0;
};

struct EquityHolderRecord {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> user_id;
  std::optional<domain::shared::Uuid> investor_id;
  std::string code;
  std::string name;
  domain::governance::HolderType holder_type = domain::governance::HolderType::Person;
  bool is_cofounder = false;
  domain::governance::EquityHolderStatus status = domain::governance::EquityHolderStatus::Active;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::optional<std::string> share_class;
  std::optional<domain::shared::Decimal> shares_held;
  std::optional<domain::shared::Decimal> equity_percent;
  std::optional<domain::shared::Decimal> value;
};

struct CreateEquityHolderRequest {
  std::optional<domain::shared::Uuid> user_id;
  std::optional<domain::shared::Uuid> investor_id;
  std::string name;
  std::string holder_type;
  bool is_cofounder = false;
  std::optional<std::string> notes;
};

// Every editable field is replaced: an optional field left out is cleared.
struct UpdateEquityHolderRequest {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> user_id;
  std::optional<domain::shared::Uuid> investor_id;
  std::string code;
  std::string name;
  std::string holder_type;
  bool is_cofounder = false;
  std::string status;
  std::optional<std::string> notes;
  std::int64_t version = 0;
};

ShareClassRecord to_record(const domain::governance::ShareClass& share_class);
// Without the holding keys.
EquityHolderRecord to_record(const domain::governance::EquityHolder& holder);

}  // namespace ferrovane::records::governance

namespace ferrovane::records {

namespace geq_ = governance;

template <>
inline constexpr auto describe_enum<domain::governance::ShareClassStatus> =
    enumeration<domain::governance::ShareClassStatus>({{"active", "Active"},
                                                       {"inactive", "Inactive"}});
template <>
inline constexpr auto describe_enum<domain::governance::HolderType> =
    enumeration<domain::governance::HolderType>({{"person", "Person"}, {"entity", "Entity"}});
template <>
inline constexpr auto describe_enum<domain::governance::EquityHolderStatus> =
    enumeration<domain::governance::EquityHolderStatus>({{"active", "Active"},
                                                         {"inactive", "Inactive"}});

inline constexpr FieldOpts kEquityOmitted{.absence = Absence::omitted};
inline constexpr FieldOpts kEquityTail{.array_default = true};

template <>
inline constexpr auto describe<geq_::ShareClassRecord> = record<geq_::ShareClassRecord>(
    "ShareClassRecord", req<&geq_::ShareClassRecord::id>("id"),
    req<&geq_::ShareClassRecord::code>("code"), req<&geq_::ShareClassRecord::name>("name"),
    req<&geq_::ShareClassRecord::par_value>("parValue"),
    req<&geq_::ShareClassRecord::status>("status"),
    req<&geq_::ShareClassRecord::version>("version"),
    req<&geq_::ShareClassRecord::created_at>("createdAt"),
    req<&geq_::ShareClassRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<geq_::CreateShareClassRequest> =
    record<geq_::CreateShareClassRequest>(
        "CreateShareClassRequest", req<&geq_::CreateShareClassRequest::name>("name"),
        req<&geq_::CreateShareClassRequest::par_value>("parValue"));

template <>
inline constexpr auto describe<geq_::UpdateShareClassRequest> =
    record<geq_::UpdateShareClassRequest>(
        "UpdateShareClassRequest", req<&geq_::UpdateShareClassRequest::id>("id"),
        req<&geq_::UpdateShareClassRequest::code>("code"),
        req<&geq_::UpdateShareClassRequest::name>("name"),
        req<&geq_::UpdateShareClassRequest::par_value>("parValue"),
        req<&geq_::UpdateShareClassRequest::status>("status"),
        req<&geq_::UpdateShareClassRequest::version>("version"));

template <>
inline constexpr auto describe<geq_::EquityHolderRecord> = record<geq_::EquityHolderRecord>(
    "EquityHolderRecord", req<&geq_::EquityHolderRecord::id>("id"),
    opt<&geq_::EquityHolderRecord::user_id>("userId", kEquityOmitted),
    opt<&geq_::EquityHolderRecord::investor_id>("investorId", kEquityOmitted),
    req<&geq_::EquityHolderRecord::code>("code"), req<&geq_::EquityHolderRecord::name>("name"),
    req<&geq_::EquityHolderRecord::holder_type>("holderType"),
    req<&geq_::EquityHolderRecord::is_cofounder>("isCofounder"),
    req<&geq_::EquityHolderRecord::status>("status"),
    opt<&geq_::EquityHolderRecord::notes>("notes", kEquityOmitted),
    req<&geq_::EquityHolderRecord::version>("version"),
    req<&geq_::EquityHolderRecord::created_at>("createdAt"),
    req<&geq_::EquityHolderRecord::updated_at>("updatedAt"),
    opt<&geq_::EquityHolderRecord::share_class>("shareClass", kEquityOmitted),
    opt<&geq_::EquityHolderRecord::shares_held>("sharesHeld", kEquityOmitted),
    opt<&geq_::EquityHolderRecord::equity_percent>("equityPercent", kEquityOmitted),
    opt<&geq_::EquityHolderRecord::value>("value", kEquityOmitted));

template <>
inline constexpr auto describe<geq_::CreateEquityHolderRequest> =
    record<geq_::CreateEquityHolderRequest>(
        "CreateEquityHolderRequest", opt<&geq_::CreateEquityHolderRequest::user_id>("userId"),
        opt<&geq_::CreateEquityHolderRequest::investor_id>("investorId"),
        req<&geq_::CreateEquityHolderRequest::name>("name"),
        req<&geq_::CreateEquityHolderRequest::holder_type>("holderType"),
        req<&geq_::CreateEquityHolderRequest::is_cofounder>("isCofounder"),
        opt<&geq_::CreateEquityHolderRequest::notes>("notes", kEquityTail));

template <>
inline constexpr auto describe<geq_::UpdateEquityHolderRequest> =
    record<geq_::UpdateEquityHolderRequest>(
        "UpdateEquityHolderRequest", req<&geq_::UpdateEquityHolderRequest::id>("id"),
        opt<&geq_::UpdateEquityHolderRequest::user_id>("userId"),
        opt<&geq_::UpdateEquityHolderRequest::investor_id>("investorId"),
        req<&geq_::UpdateEquityHolderRequest::code>("code"),
        req<&geq_::UpdateEquityHolderRequest::name>("name"),
        req<&geq_::UpdateEquityHolderRequest::holder_type>("holderType"),
        req<&geq_::UpdateEquityHolderRequest::is_cofounder>("isCofounder"),
        req<&geq_::UpdateEquityHolderRequest::status>("status"),
        opt<&geq_::UpdateEquityHolderRequest::notes>("notes"),
        req<&geq_::UpdateEquityHolderRequest::version>("version"));

}  // namespace ferrovane::records
