// The records of the payroll commands: the hand-entry requests (a run with
// its lines, a replacement of a draft, one item's edit) and the run record
// every payroll command answers with.
//
// The run record carries the run's figures (item count, gross and net
// totals of its live items) so that a list can show and allocate against a
// run without its items; the list leaves the items out, a read of one run
// holds them all. The item record carries its commission, so that the page
// can form a valid net for any item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/finance/payroll.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/finance_vocabularies.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::finance {

// One employee's line of a hand-entered run; it has no commission (zero).
struct PayrollItemInput {
  // The line is tied to an employee by user id alone. It has no item id, so neither a new run nor
  // a replacement can point at an existing item.
  domain::shared::Uuid user_id;
  domain::shared::Decimal gross_amount;
  domain::shared::Decimal allowances_amount;
  domain::shared::Decimal overtime_amount;
  domain::shared::Decimal deductions_amount;
  domain::shared::Decimal advance_deduction_amount;
  // The sender works out the net and has to send it; nothing in this header derives it from the
  // other amounts.
  domain::shared::Decimal net_amount;
  std::optional<std::string> notes;
};

// A new run entered by hand, with no id or version of its own. Its lines may be left out: items is
// a plain vector, so a missing list and an empty one look the same to the handler.
struct CreatePayrollRunRequest {
  std::string period_start;
  std::string period_end;
  std::string pay_date;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> notes;
  std::vector<PayrollItemInput> items;
};

// A full replacement of a draft: an absent location or notes clears them.
struct UpdatePayrollRunRequest {
  domain::shared::Uuid id;
  std::string period_start;
  std::string period_end;
  std::string pay_date;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> notes;
  // The zero is only the value of a freshly built request; the description marks version with req,
  // so the sender has to supply it.
  std::int64_t version = 0;
  // A request without items arrives with an empty list, just like one that sends an empty list on
  // purpose. As the request is a full replacement, a sender that changes only the dates must
  // repeat the lines it wants to keep.
  std::vector<PayrollItemInput> items;
};

// A run generated from the staff data of a period (of one branch, or of all).
struct GeneratePayrollRunRequest {
  // The period and pay dates are text in the requests and in the run record alike, so the types
  // promise neither a format nor that the start comes before the end.
  std::string period_start;
  std::string period_end;
  std::string pay_date;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> notes;
};

// An edit of one item, named by its run and by its own id. It restates the amounts but has no
// commission member, so an edit cannot carry a new commission.
struct UpdatePayrollItemRequest {
  domain::shared::Uuid payroll_run_id;
  domain::shared::Uuid item_id;
  domain::shared::Decimal gross_amount;
  domain::shared::Decimal allowances_amount;
  domain::shared::Decimal overtime_amount;
  domain::shared::Decimal deductions_amount;
  domain::shared::Decimal advance_deduction_amount;
  domain::shared::Decimal net_amount;
  std::optional<std::string> notes;
  // The version of the item, not of the run. Its key is itemVersion, while the records and the run
  // replacement use plain version.
  std::int64_t item_version = 0;
};

// An item as the commands answer with it. The amounts are copies of the domain's figures, so
// net_amount is not formed anew from the others on the way out.
struct PayrollItemRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid user_id;
  domain::shared::Decimal gross_amount;
  domain::shared::Decimal allowances_amount;
  domain::shared::Decimal overtime_amount;
  domain::shared::Decimal deductions_amount;
  domain::shared::Decimal commission_amount;
  domain::shared::Decimal advance_deduction_amount;
  domain::shared::Decimal net_amount;
  // Separate from paid_at, so the types allow one to be set without the other; each is left out of
  // the answer when it has no value.
  std::optional<domain::shared::PayrollPaymentMethod> payment_method;
  std::optional<domain::shared::Timestamp> paid_at;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

struct PayrollRunRecord {
  domain::shared::Uuid id;
  std::optional<std::string> run_number;
  std::string period_start;
  std::string period_end;
  std::string pay_date;
  std::optional<domain::shared::Uuid> location_id;
  domain::shared::Decimal paid_amount;
  // The initial values of status, version and item_count matter: a record declared without braces,
  // as in to_dto, would otherwise hold indeterminate values in them until each is assigned.
  domain::finance::PayrollRunStatus status = domain::finance::PayrollRunStatus::Draft;
  std::optional<std::string> notes;
  domain::shared::Uuid created_by;
  std::optional<domain::shared::Uuid> approved_by;
  std::optional<domain::shared::Timestamp> approved_at;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::int64_t item_count = 0;
  domain::shared::Decimal total_gross;
  domain::shared::Decimal total_net;
  std::vector<PayrollItemRecord> items;
};

// Copies each member by name. A member added to the record but not to this function still compiles
// and goes out with its initial value.
PayrollItemRecord to_dto(const domain::finance::PayrollItem& item);
// The run with the items it holds, in their order.
PayrollRunRecord to_dto(const domain::finance::PayrollRun& run);

}  // namespace ferrovane::records::finance

namespace ferrovane::records {

namespace fpay_ = finance;

// The pairs hold strings only, with no enumerator beside them, so keep them in the order of the
// enum when a status is added.
template <>
inline constexpr auto describe_enum<domain::finance::PayrollRunStatus> =
    enumeration<domain::finance::PayrollRunStatus>({{"draft", "Draft"},
                                                    {"approved", "Approved"},
                                                    {"paid", "Paid"},
                                                    {"cancelled", "Cancelled"}});

// The enum is a shared one but is described here; a second specialisation in another header would
// be a redefinition wherever both are included.
template <>
inline constexpr auto describe_enum<domain::shared::PayrollPaymentMethod> =
    enumeration<domain::shared::PayrollPaymentMethod>({{"cash", "Cash"},
                                                       {"bank", "Bank"},
                                                       {"other", "Other"}});
// Ties the texts above to the domain's own list at build time: changing "bank" on one side only,
// for example, stops the build.
static_assert(describe_enum<domain::shared::PayrollPaymentMethod>.texts ==
              domain::shared::kPayrollPaymentMethodTexts);

// For answer fields that may have no value: the key is then left out. The optional members of both
// payroll records use it, the requests do not.
inline constexpr FieldOpts kPayrollOmitted{.absence = Absence::omitted};
// For request fields that the sender may leave out. Each opt and def field of the payroll requests
// gets it, and no req field does.
inline constexpr FieldOpts kPayrollTrailing{.array_default = true};

// The wrappers follow the kind of member: opt for std::optional, def for a plain member that may
// be left out, req for the rest. An overtimeAmount left out thus leaves a plain Decimal with no
// sign that it was missing. Keep this specialisation above those of the requests that hold such
// lines, since the language forbids specialising a template for a type after it has been
// instantiated for it.
template <>
inline constexpr auto describe<fpay_::PayrollItemInput> = record<fpay_::PayrollItemInput>(
    "PayrollItemInput", req<&fpay_::PayrollItemInput::user_id>("userId"),
    req<&fpay_::PayrollItemInput::gross_amount>("grossAmount"),
    req<&fpay_::PayrollItemInput::allowances_amount>("allowancesAmount"),
    def<&fpay_::PayrollItemInput::overtime_amount>("overtimeAmount", kPayrollTrailing),
    req<&fpay_::PayrollItemInput::deductions_amount>("deductionsAmount"),
    def<&fpay_::PayrollItemInput::advance_deduction_amount>("advanceDeductionAmount",
                                                            kPayrollTrailing),
    req<&fpay_::PayrollItemInput::net_amount>("netAmount"),
    opt<&fpay_::PayrollItemInput::notes>("notes", kPayrollTrailing));

// with_meaning adds the location's meaning to the shared options. Passing {.meaning = ...} alone
// would leave array_default at its own default and set this field apart from the other optional
// ones.
template <>
inline constexpr auto describe<fpay_::CreatePayrollRunRequest> =
    record<fpay_::CreatePayrollRunRequest>(
        "CreatePayrollRunRequest",
        req<&fpay_::CreatePayrollRunRequest::period_start>("periodStart"),
        req<&fpay_::CreatePayrollRunRequest::period_end>("periodEnd"),
        req<&fpay_::CreatePayrollRunRequest::pay_date>("payDate"),
        opt<&fpay_::CreatePayrollRunRequest::location_id>("locationId",
                                                          with_meaning(kPayrollTrailing,
                                                                       places("payroll_runs"))),
        opt<&fpay_::CreatePayrollRunRequest::notes>("notes", kPayrollTrailing),
        def<&fpay_::CreatePayrollRunRequest::items>("items", kPayrollTrailing));

// Apart from id and version, the keys are those of CreatePayrollRunRequest; keep the two lists in
// step when a field is added.
template <>
inline constexpr auto describe<fpay_::UpdatePayrollRunRequest> =
    record<fpay_::UpdatePayrollRunRequest>(
        "UpdatePayrollRunRequest",
        req<&fpay_::UpdatePayrollRunRequest::id>("id", {.meaning = names_record("payroll_runs")}),
        req<&fpay_::UpdatePayrollRunRequest::period_start>("periodStart"),
        req<&fpay_::UpdatePayrollRunRequest::period_end>("periodEnd"),
        req<&fpay_::UpdatePayrollRunRequest::pay_date>("payDate"),
        opt<&fpay_::UpdatePayrollRunRequest::location_id>("locationId",
                                                          with_meaning(kPayrollTrailing,
                                                                       places("payroll_runs"))),
        opt<&fpay_::UpdatePayrollRunRequest::notes>("notes", kPayrollTrailing),
        req<&fpay_::UpdatePayrollRunRequest::version>("version"),
        def<&fpay_::UpdatePayrollRunRequest::items>("items", kPayrollTrailing));

template <>
inline constexpr auto describe<fpay_::GeneratePayrollRunRequest> =
    record<fpay_::GeneratePayrollRunRequest>(
        "GeneratePayrollRunRequest",
        req<&fpay_::GeneratePayrollRunRequest::period_start>("periodStart"),
        req<&fpay_::GeneratePayrollRunRequest::period_end>("periodEnd"),
        req<&fpay_::GeneratePayrollRunRequest::pay_date>("payDate"),
        opt<&fpay_::GeneratePayrollRunRequest::location_id>("locationId",
                                                            with_meaning(kPayrollTrailing,
                                                                         places("payroll_runs"))),
        opt<&fpay_::GeneratePayrollRunRequest::notes>("notes", kPayrollTrailing));

// The two ids name rows of different tables. The description states each link by itself and does
// not say that the item belongs to the run.
template <>
inline constexpr auto describe<fpay_::UpdatePayrollItemRequest> =
    record<fpay_::UpdatePayrollItemRequest>(
        "UpdatePayrollItemRequest",
        req<&fpay_::UpdatePayrollItemRequest::payroll_run_id>(
            "payrollRunId", {.meaning = names_record("payroll_runs")}),
        req<&fpay_::UpdatePayrollItemRequest::item_id>("itemId",
                                                       {.meaning = names_record("payroll_items")}),
        req<&fpay_::UpdatePayrollItemRequest::gross_amount>("grossAmount"),
        req<&fpay_::UpdatePayrollItemRequest::allowances_amount>("allowancesAmount"),
        def<&fpay_::UpdatePayrollItemRequest::overtime_amount>("overtimeAmount", kPayrollTrailing),
        req<&fpay_::UpdatePayrollItemRequest::deductions_amount>("deductionsAmount"),
        def<&fpay_::UpdatePayrollItemRequest::advance_deduction_amount>("advanceDeductionAmount",
                                                                        kPayrollTrailing),
        req<&fpay_::UpdatePayrollItemRequest::net_amount>("netAmount"),
        opt<&fpay_::UpdatePayrollItemRequest::notes>("notes", kPayrollTrailing),
        req<&fpay_::UpdatePayrollItemRequest::item_version>("itemVersion"));

// overtimeAmount and advanceDeductionAmount are req here, though def in the requests: an answer
// shows every amount, so its reader needs no fallback for a missing one.
template <>
inline constexpr auto describe<fpay_::PayrollItemRecord> = record<fpay_::PayrollItemRecord>(
    "PayrollItemRecord", req<&fpay_::PayrollItemRecord::id>("id"),
    req<&fpay_::PayrollItemRecord::user_id>("userId"),
    req<&fpay_::PayrollItemRecord::gross_amount>("grossAmount"),
    req<&fpay_::PayrollItemRecord::allowances_amount>("allowancesAmount"),
    req<&fpay_::PayrollItemRecord::overtime_amount>("overtimeAmount"),
    req<&fpay_::PayrollItemRecord::deductions_amount>("deductionsAmount"),
    req<&fpay_::PayrollItemRecord::commission_amount>("commissionAmount"),
    req<&fpay_::PayrollItemRecord::advance_deduction_amount>("advanceDeductionAmount"),
    req<&fpay_::PayrollItemRecord::net_amount>("netAmount"),
    opt<&fpay_::PayrollItemRecord::payment_method>("paymentMethod", kPayrollOmitted),
    opt<&fpay_::PayrollItemRecord::paid_at>("paidAt", kPayrollOmitted),
    opt<&fpay_::PayrollItemRecord::notes>("notes", kPayrollOmitted),
    req<&fpay_::PayrollItemRecord::version>("version"),
    req<&fpay_::PayrollItemRecord::created_at>("createdAt"),
    req<&fpay_::PayrollItemRecord::updated_at>("updatedAt"));

// The items key is left out whenever the vector is empty, and itemCount tells the cases apart: 12
// without an items key means the items were not loaded, while 0 means the run has none.
template <>
inline constexpr auto describe<fpay_::PayrollRunRecord> = record<fpay_::PayrollRunRecord>(
    "PayrollRunRecord", req<&fpay_::PayrollRunRecord::id>("id"),
    opt<&fpay_::PayrollRunRecord::run_number>("runNumber", kPayrollOmitted),
    req<&fpay_::PayrollRunRecord::period_start>("periodStart"),
    req<&fpay_::PayrollRunRecord::period_end>("periodEnd"),
    req<&fpay_::PayrollRunRecord::pay_date>("payDate"),
    opt<&fpay_::PayrollRunRecord::location_id>("locationId", kPayrollOmitted),
    req<&fpay_::PayrollRunRecord::paid_amount>("paidAmount"),
    req<&fpay_::PayrollRunRecord::status>("status"),
    opt<&fpay_::PayrollRunRecord::notes>("notes", kPayrollOmitted),
    req<&fpay_::PayrollRunRecord::created_by>("createdBy"),
    opt<&fpay_::PayrollRunRecord::approved_by>("approvedBy", kPayrollOmitted),
    opt<&fpay_::PayrollRunRecord::approved_at>("approvedAt", kPayrollOmitted),
    req<&fpay_::PayrollRunRecord::version>("version"),
    req<&fpay_::PayrollRunRecord::created_at>("createdAt"),
    req<&fpay_::PayrollRunRecord::updated_at>("updatedAt"),
    req<&fpay_::PayrollRunRecord::item_count>("itemCount"),
    req<&fpay_::PayrollRunRecord::total_gross>("totalGross"),
    req<&fpay_::PayrollRunRecord::total_net>("totalNet"),
    def<&fpay_::PayrollRunRecord::items>("items", {.absence = Absence::omitted_when_empty}));

}  // namespace ferrovane::records
