// The salary advance: the stored record every advance command answers with
// (also its audit state) and the request that pays one out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::hr {

//   outstanding --(payroll recovers part)--> partially_recovered --> recovered
//   outstanding --hr_cancel_advance, while nothing is recovered--> cancelled
// Payroll writes the recovery states; the advance commands only cancel.
enum class SalaryAdvanceStatus : std::uint8_t {
  // Declaration order is part of the contract: each position pairs with the text at the same
  // position in kSalaryAdvanceStatusTexts, so PartiallyRecovered, value 1, goes with
  // "partially_recovered". Insert or reorder in both places together.
  Outstanding,
  PartiallyRecovered,
  Recovered,
  Cancelled
};

// The size is written out, so a fifth text does not compile until the 4 is raised, while dropping
// one would leave an empty text at the end.
inline constexpr std::array<std::string_view, 4> kSalaryAdvanceStatusTexts = {
    "outstanding", "partially_recovered", "recovered", "cancelled"};

std::string_view text_of(SalaryAdvanceStatus status);
// Exact texts; anything else (a different case included) reads as outstanding.
SalaryAdvanceStatus advance_status_from_text(std::string_view text);

// One stored advance. Three facts may be absent without making the record incomplete: the recovery
// rate, the expense link and the free texts; the rest is described as required.
struct SalaryAdvanceRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid employee_id;
  std::string advance_number;
  std::string advance_date;
  domain::shared::Decimal amount;
  // Held beside amount, and nothing in this struct ties the two together, so code that fills or
  // changes the record has to set both consistently.
  domain::shared::Decimal outstanding_amount;
  // Empty means no per-period figure was given, which is different from a stored zero.
  std::optional<domain::shared::Decimal> recovery_per_period;
  SalaryAdvanceStatus status = SalaryAdvanceStatus::Outstanding;
  std::string payment_method;
  std::optional<domain::shared::Uuid> expense_id;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::int64_t version = 0;
};

// Carries no id, number, status, outstanding amount or version, so those parts of the resulting
// record have to be supplied by whoever handles the request.
struct CreateAdvanceRequest {
  domain::shared::Uuid employee_id;
  std::optional<std::string> employee_name;
  std::string advance_date;
  domain::shared::Decimal amount;
  std::optional<domain::shared::Decimal> recovery_per_period;
  // Optional here but a plain string in SalaryAdvanceRecord, so a value must be settled before the
  // record can be built.
  std::optional<std::string> payment_method;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
};

}  // namespace ferrovane::records::hr

namespace ferrovane::records {

namespace hra_ = hr;

// The first text of each pair is the external one, the second repeats the enumerator's name.
template <>
inline constexpr auto describe_enum<hra_::SalaryAdvanceStatus> =
    enumeration<hra_::SalaryAdvanceStatus>({{"outstanding", "Outstanding"},
                                            {"partially_recovered", "PartiallyRecovered"},
                                            {"recovered", "Recovered"},
                                            {"cancelled", "Cancelled"}});
// Compares text and order at compile time: swapping "recovered" and "cancelled" in only one of the
// two lists stops the build. The enumerator names are not part of this comparison.
static_assert(describe_enum<hra_::SalaryAdvanceStatus>.texts == hra_::kSalaryAdvanceStatusTexts);

// Used for the optional fields of the stored record only; the request's optional fields keep the
// default options.
inline constexpr FieldOpts kAdvanceOmitted{.absence = Absence::omitted};

// Members are bound by pointer, so renaming one breaks the build here, but the key beside it is
// free text: changing it silently changes the external format.
template <>
inline constexpr auto describe<hra_::SalaryAdvanceRecord> = record<hra_::SalaryAdvanceRecord>(
    "SalaryAdvanceRecord", req<&hra_::SalaryAdvanceRecord::id>("id"),
    req<&hra_::SalaryAdvanceRecord::tenant_id>("tenantId"),
    req<&hra_::SalaryAdvanceRecord::employee_id>("employeeId"),
    req<&hra_::SalaryAdvanceRecord::advance_number>("advanceNumber"),
    req<&hra_::SalaryAdvanceRecord::advance_date>("advanceDate"),
    req<&hra_::SalaryAdvanceRecord::amount>("amount"),
    req<&hra_::SalaryAdvanceRecord::outstanding_amount>("outstandingAmount"),
    opt<&hra_::SalaryAdvanceRecord::recovery_per_period>("recoveryPerPeriod", kAdvanceOmitted),
    req<&hra_::SalaryAdvanceRecord::status>("status"),
    req<&hra_::SalaryAdvanceRecord::payment_method>("paymentMethod"),
    opt<&hra_::SalaryAdvanceRecord::expense_id>("expenseId", kAdvanceOmitted),
    opt<&hra_::SalaryAdvanceRecord::reason>("reason", kAdvanceOmitted),
    opt<&hra_::SalaryAdvanceRecord::notes>("notes", kAdvanceOmitted),
    req<&hra_::SalaryAdvanceRecord::created_at>("createdAt"),
    req<&hra_::SalaryAdvanceRecord::updated_at>("updatedAt"),
    req<&hra_::SalaryAdvanceRecord::version>("version"));

// Only employeeId is marked as naming an employees record; employeeName is plain optional text.
template <>
inline constexpr auto describe<hra_::CreateAdvanceRequest> = record<hra_::CreateAdvanceRequest>(
    "CreateAdvanceRequest",
    req<&hra_::CreateAdvanceRequest::employee_id>("employeeId",
                                                  {.meaning = names_record("employees")}),
    opt<&hra_::CreateAdvanceRequest::employee_name>("employeeName"),
    req<&hra_::CreateAdvanceRequest::advance_date>("advanceDate"),
    req<&hra_::CreateAdvanceRequest::amount>("amount"),
    opt<&hra_::CreateAdvanceRequest::recovery_per_period>("recoveryPerPeriod"),
    opt<&hra_::CreateAdvanceRequest::payment_method>("paymentMethod"),
    opt<&hra_::CreateAdvanceRequest::reason>("reason"),
    opt<&hra_::CreateAdvanceRequest::notes>("notes"));

}  // namespace ferrovane::records
