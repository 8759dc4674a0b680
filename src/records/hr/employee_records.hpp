// The employee register's records: the employee, its create request and its
// update patch, and the option of the active-employee pickers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::hr {

using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// Active comes first, so it is also what a zero-initialised status holds.
enum class EmployeeStatus : std::uint8_t { Active, Inactive };
// Monthly is zero and doubles as the fallback when a text is not recognised, so a new pay type
// needs its own case in both conversion functions or it will read and print as monthly.
enum class PayType : std::uint8_t { Monthly, Daily, Hourly };

// The returned view points at a string literal, so callers may keep it without copying.
std::string_view text_of(EmployeeStatus status);
// Overloaded on the enum type, so the argument alone picks which set of texts applies.
std::string_view text_of(PayType pay_type);
// Stored texts: exactly "inactive" (else active); exactly "hourly" or "daily" (else monthly).
EmployeeStatus employee_status_from_text(std::string_view text);
// The comparison is case-sensitive: "Daily" does not match "daily" and reads as monthly. No error
// is reported, so a caller that must reject bad text has to check it first.
PayType pay_type_from_text(std::string_view text);

// The stored employee. Code and full name are plain strings and so always present, while contact,
// pay and personal details may each be missing.
struct EmployeeRecord {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string full_name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> department;
  // Link to a user account; an employee can exist without one, and the update patch is able to
  // remove it again.
  std::optional<Uuid> user_id;
  std::optional<Uuid> location_id;
  EmployeeStatus status = EmployeeStatus::Active;
  PayType pay_type = PayType::Monthly;
  // Empty means no rate is recorded, which is not the same as a rate of zero. The figure has to be
  // read together with pay_type, which is held separately.
  std::optional<Decimal> base_rate;
  std::optional<std::string> join_date;
  std::optional<std::string> designation;
  std::optional<std::string> cnic;
  // A Decimal rather than an integer, so a fractional number of days can be held.
  std::optional<Decimal> standard_working_days;
  std::optional<std::string> notes;
  Timestamp created_at;
  Timestamp updated_at;
  // Also required in UpdateEmployeeRequest, so a client has to hand back a version number with its
  // changes.
  std::int64_t version = 0;
};

// Only the full name is required. There is no code, status or version here, so a new employee's
// values for these do not come from the client.
struct CreateEmployeeRequest {
  std::string full_name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> department;
  std::optional<Uuid> user_id;
  std::optional<Uuid> location_id;
  // Optional although the record's pay type is not, which keeps "not given" distinguishable from
  // an explicit monthly.
  std::optional<PayType> pay_type;
  std::optional<Decimal> base_rate;
  std::optional<std::string> join_date;
  std::optional<std::string> designation;
  std::optional<std::string> cnic;
  std::optional<Decimal> standard_working_days;
  std::optional<std::string> notes;
};

// A patch: an absent or null field keeps the stored value, except userId,
// where null removes the user link.
struct UpdateEmployeeRequest {
  // Can be changed by a patch even though the create request offers no way to choose it.
  std::optional<std::string> code;
  std::optional<std::string> full_name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> department;
  // Clearable instead of optional because three cases must stay apart: absent keeps the link, null
  // removes it and an id replaces it. A plain optional would merge the first two.
  Clearable<Uuid> user_id;
  std::optional<Uuid> location_id;
  // Status can be changed here but not set at creation.
  std::optional<EmployeeStatus> status;
  std::optional<PayType> pay_type;
  std::optional<Decimal> base_rate;
  std::optional<std::string> join_date;
  std::optional<std::string> designation;
  std::optional<std::string> cnic;
  std::optional<Decimal> standard_working_days;
  std::optional<std::string> notes;
  // The one required field of the patch; a body that carries nothing else changes no employee
  // detail.
  std::int64_t version = 0;
};

// A reduced view for choosing an employee, without pay, contact or personal data. It has no status
// field, so a receiver cannot tell active from inactive by looking at it.
struct ActiveEmployeeOption {
  Uuid id;
  // Named and keyed employeeCode here, while EmployeeRecord calls its field code; the two keys are
  // not interchangeable.
  std::string employee_code;
  std::string full_name;
};

}  // namespace ferrovane::records::hr

namespace ferrovane::records {

namespace hr_ = hr;

// These texts repeat the literals in text_of and employee_status_from_text. No compile-time check
// links them, so change all three together.
template <>
inline constexpr auto describe_enum<hr_::EmployeeStatus> =
    enumeration<hr_::EmployeeStatus>({{"active", "Active"}, {"inactive", "Inactive"}});

// Listed in enum order, monthly, daily, hourly. The texts must also stay equal to those used by
// text_of and pay_type_from_text.
template <>
inline constexpr auto describe_enum<hr_::PayType> =
    enumeration<hr_::PayType>({{"monthly", "Monthly"}, {"daily", "Daily"}, {"hourly", "Hourly"}});

// Shared by every optional field of EmployeeRecord; the two requests do not use it.
inline constexpr FieldOpts kEmployeeOmitted{.absence = Absence::omitted};

// Maps snake_case members to camelCase keys, for example standard_working_days to
// "standardWorkingDays". A new member stays outside this description until it gets a line here.
template <>
inline constexpr auto describe<hr_::EmployeeRecord> = record<hr_::EmployeeRecord>(
    "EmployeeRecord", req<&hr_::EmployeeRecord::id>("id"),
    req<&hr_::EmployeeRecord::tenant_id>("tenantId"), req<&hr_::EmployeeRecord::code>("code"),
    req<&hr_::EmployeeRecord::full_name>("fullName"),
    opt<&hr_::EmployeeRecord::phone>("phone", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::email>("email", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::department>("department", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::user_id>("userId", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::location_id>("locationId", kEmployeeOmitted),
    req<&hr_::EmployeeRecord::status>("status"), req<&hr_::EmployeeRecord::pay_type>("payType"),
    opt<&hr_::EmployeeRecord::base_rate>("baseRate", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::join_date>("joinDate", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::designation>("designation", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::cnic>("cnic", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::standard_working_days>("standardWorkingDays", kEmployeeOmitted),
    opt<&hr_::EmployeeRecord::notes>("notes", kEmployeeOmitted),
    req<&hr_::EmployeeRecord::created_at>("createdAt"),
    req<&hr_::EmployeeRecord::updated_at>("updatedAt"),
    req<&hr_::EmployeeRecord::version>("version"));

// The location carries the places("employees") marking, as it does in the update request, so keep
// the two alike. userId has no such marking.
template <>
inline constexpr auto describe<hr_::CreateEmployeeRequest> = record<hr_::CreateEmployeeRequest>(
    "CreateEmployeeRequest", req<&hr_::CreateEmployeeRequest::full_name>("fullName"),
    opt<&hr_::CreateEmployeeRequest::phone>("phone"),
    opt<&hr_::CreateEmployeeRequest::email>("email"),
    opt<&hr_::CreateEmployeeRequest::department>("department"),
    opt<&hr_::CreateEmployeeRequest::user_id>("userId"),
    opt<&hr_::CreateEmployeeRequest::location_id>("locationId", {.meaning = places("employees")}),
    opt<&hr_::CreateEmployeeRequest::pay_type>("payType"),
    opt<&hr_::CreateEmployeeRequest::base_rate>("baseRate"),
    opt<&hr_::CreateEmployeeRequest::join_date>("joinDate"),
    opt<&hr_::CreateEmployeeRequest::designation>("designation"),
    opt<&hr_::CreateEmployeeRequest::cnic>("cnic"),
    opt<&hr_::CreateEmployeeRequest::standard_working_days>("standardWorkingDays"),
    opt<&hr_::CreateEmployeeRequest::notes>("notes"));

// Every field but version is optional, which is what lets a patch name just the fields it changes.
// user_id goes through the same opt as the rest; its different null handling comes from the
// Clearable member type.
template <>
inline constexpr auto describe<hr_::UpdateEmployeeRequest> = record<hr_::UpdateEmployeeRequest>(
    "UpdateEmployeeRequest", opt<&hr_::UpdateEmployeeRequest::code>("code"),
    opt<&hr_::UpdateEmployeeRequest::full_name>("fullName"),
    opt<&hr_::UpdateEmployeeRequest::phone>("phone"),
    opt<&hr_::UpdateEmployeeRequest::email>("email"),
    opt<&hr_::UpdateEmployeeRequest::department>("department"),
    opt<&hr_::UpdateEmployeeRequest::user_id>("userId"),
    opt<&hr_::UpdateEmployeeRequest::location_id>("locationId", {.meaning = places("employees")}),
    opt<&hr_::UpdateEmployeeRequest::status>("status"),
    opt<&hr_::UpdateEmployeeRequest::pay_type>("payType"),
    opt<&hr_::UpdateEmployeeRequest::base_rate>("baseRate"),
    opt<&hr_::UpdateEmployeeRequest::join_date>("joinDate"),
    opt<&hr_::UpdateEmployeeRequest::designation>("designation"),
    opt<&hr_::UpdateEmployeeRequest::cnic>("cnic"),
    opt<&hr_::UpdateEmployeeRequest::standard_working_days>("standardWorkingDays"),
    opt<&hr_::UpdateEmployeeRequest::notes>("notes"),
    req<&hr_::UpdateEmployeeRequest::version>("version"));

// All three fields are required, so an option without a code or name has no valid form.
template <>
inline constexpr auto describe<hr_::ActiveEmployeeOption> = record<hr_::ActiveEmployeeOption>(
    "ActiveEmployeeOption", req<&hr_::ActiveEmployeeOption::id>("id"),
    req<&hr_::ActiveEmployeeOption::employee_code>("employeeCode"),
    req<&hr_::ActiveEmployeeOption::full_name>("fullName"));

}  // namespace ferrovane::records
