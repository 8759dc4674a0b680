// The investor register's records: the investor as the commands answer it
// (also its audit state), and the create and update requests. Type and
// status travel as texts in the requests: the use cases read them with
// their own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/governance/investor.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::governance {

// Type and status are enums here but plain strings in the requests below, so a request's texts
// have to be turned into enum values before they can be stored in this record.
struct InvestorRecord {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
  domain::governance::InvestorType investor_type = domain::governance::InvestorType::Individual;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  domain::governance::InvestorStatus status = domain::governance::InvestorStatus::Active;
  std::optional<std::string> notes;
  // The update request has a field of the same type and key, so a caller can send back the version
  // it was answered.
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// Has no code, status or version member, so a caller cannot supply them when creating an investor;
// the update request carries all three.
struct CreateInvestorRequest {
  std::string name;
  std::string investor_type;
  // An optional keeps an absent text apart from an empty one: std::nullopt and "" are different
  // values here.
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> notes;
};

// Every editable field is replaced: an optional text left out is cleared.
struct UpdateInvestorRequest {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
  std::string investor_type;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  // A plain string without a default: a request built in code starts with an empty status, not as
  // active like InvestorRecord.
  std::string status;
  std::optional<std::string> notes;
  std::int64_t version = 0;
};

InvestorRecord to_record(const domain::governance::Investor& investor);

}  // namespace ferrovane::records::governance

namespace ferrovane::records {

namespace gov_ = governance;

// The pairs are listed by hand, the second text spelled like the enumerator, so an enumerator
// added to InvestorType does not appear here by itself.
template <>
inline constexpr auto describe_enum<domain::governance::InvestorType> =
    enumeration<domain::governance::InvestorType>({{"individual", "Individual"},
                                                   {"company", "Company"}});

template <>
inline constexpr auto describe_enum<domain::governance::InvestorStatus> =
    enumeration<domain::governance::InvestorStatus>({{"active", "Active"},
                                                     {"inactive", "Inactive"}});

// Given to the four optional texts of InvestorRecord, so an investor without a phone is answered
// without the phone key.
inline constexpr FieldOpts kInvestorOmitted{.absence = Absence::omitted};
// Set only on optional fields that have no required field after them, as in the create request,
// where phone to notes close the list.
inline constexpr FieldOpts kInvestorTail{.array_default = true};

// The compiler checks the member pointers but not the quoted keys: renaming investor_type breaks
// the build here, while a changed "investorType" alters the answered key without any error.
template <>
inline constexpr auto describe<gov_::InvestorRecord> = record<gov_::InvestorRecord>(
    "InvestorRecord", req<&gov_::InvestorRecord::id>("id"),
    req<&gov_::InvestorRecord::code>("code"), req<&gov_::InvestorRecord::name>("name"),
    req<&gov_::InvestorRecord::investor_type>("investorType"),
    opt<&gov_::InvestorRecord::phone>("phone", kInvestorOmitted),
    opt<&gov_::InvestorRecord::email>("email", kInvestorOmitted),
    opt<&gov_::InvestorRecord::address>("address", kInvestorOmitted),
    req<&gov_::InvestorRecord::status>("status"),
    opt<&gov_::InvestorRecord::notes>("notes", kInvestorOmitted),
    req<&gov_::InvestorRecord::version>("version"),
    req<&gov_::InvestorRecord::created_at>("createdAt"),
    req<&gov_::InvestorRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<gov_::CreateInvestorRequest> = record<gov_::CreateInvestorRequest>(
    "CreateInvestorRequest", req<&gov_::CreateInvestorRequest::name>("name"),
    req<&gov_::CreateInvestorRequest::investor_type>("investorType"),
    opt<&gov_::CreateInvestorRequest::phone>("phone", kInvestorTail),
    opt<&gov_::CreateInvestorRequest::email>("email", kInvestorTail),
    opt<&gov_::CreateInvestorRequest::address>("address", kInvestorTail),
    opt<&gov_::CreateInvestorRequest::notes>("notes", kInvestorTail));

// The required version comes after all the optional texts here, so none of them takes
// kInvestorTail.
template <>
inline constexpr auto describe<gov_::UpdateInvestorRequest> = record<gov_::UpdateInvestorRequest>(
    "UpdateInvestorRequest", req<&gov_::UpdateInvestorRequest::id>("id"),
    req<&gov_::UpdateInvestorRequest::code>("code"),
    req<&gov_::UpdateInvestorRequest::name>("name"),
    req<&gov_::UpdateInvestorRequest::investor_type>("investorType"),
    opt<&gov_::UpdateInvestorRequest::phone>("phone"),
    opt<&gov_::UpdateInvestorRequest::email>("email"),
    opt<&gov_::UpdateInvestorRequest::address>("address"),
    req<&gov_::UpdateInvestorRequest::status>("status"),
    opt<&gov_::UpdateInvestorRequest::notes>("notes"),
    req<&gov_::UpdateInvestorRequest::version>("version"));

}  // namespace ferrovane::records
