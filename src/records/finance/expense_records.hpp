// The records of the expense and expense-category commands: the create, edit
// and pay requests, the expense record every expense command answers with,
// the summary figures, and the category requests and record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/finance/expense.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "records/record.hpp"
#include "records/shared/vocabularies.hpp"

namespace ferrovane::records::finance {

// Carries neither a status, a number nor a version: those appear in ExpenseRecord, so a client
// cannot set them through this request.
struct CreateExpenseRequest {
  // Held as text rather than a date type, so the struct itself puts no format on it.
  std::string expense_date;
  std::optional<domain::shared::Uuid> location_id;
  domain::shared::Uuid category_id;
  std::optional<std::string> payee_name;
  std::optional<std::string> payer_name;
  std::optional<std::string> description;
  // The three amounts are independent inputs. Nothing in this struct derives the total from the
  // other two.
  domain::shared::Decimal subtotal_amount;
  domain::shared::Decimal tax_amount;
  domain::shared::Decimal total_amount;
  std::optional<std::string> notes;
};

// A full replacement of the editable fields: an absent optional clears the stored value.
struct UpdateExpenseRequest {
  domain::shared::Uuid id;
  std::string expense_date;
  std::optional<domain::shared::Uuid> location_id;
  domain::shared::Uuid category_id;
  std::optional<std::string> payee_name;
  std::optional<std::string> payer_name;
  std::optional<std::string> description;
  domain::shared::Decimal subtotal_amount;
  domain::shared::Decimal tax_amount;
  domain::shared::Decimal total_amount;
  std::optional<std::string> notes;
  // Listed with req in the descriptor, so the zero is only the starting value of an object built
  // in code.
  std::int64_t version = 0;
};

// No amount is carried, so this request cannot express a part payment; it names the expense, the
// method and a version.
struct PayExpenseRequest {
  domain::shared::Uuid id;
  // Plain text here, while ExpenseRecord holds the enum TxPaymentMethod. The struct can therefore
  // hold a method the enum does not have, and the text has to be converted before it can be used
  // as one.
  std::string payment_method;
  std::int64_t version = 0;
};

// A new field touches three places: this struct, to_dto in the .cpp file and the descriptor below.
// Without the copy the field keeps its default, and without the descriptor entry it has no JSON
// key.
struct ExpenseRecord {
  domain::shared::Uuid id;
  std::optional<std::string> expense_number;
  std::string expense_date;
  std::optional<domain::shared::Uuid> location_id;
  domain::shared::Uuid category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> payee_name;
  std::optional<std::string> payer_name;
  std::optional<std::string> description;
  domain::shared::Decimal subtotal_amount;
  domain::shared::Decimal tax_amount;
  domain::shared::Decimal total_amount;
  domain::shared::Decimal paid_amount;
  // The default only gives a fresh record a defined value; to_dto overwrites it with the expense's
  // own status.
  domain::finance::ExpenseStatus status = domain::finance::ExpenseStatus::Draft;
  std::optional<domain::shared::TxPaymentMethod> payment_method;
  // Empty and set are the only signals here: the struct does not tie paid_at, approved_by or
  // approved_at to the status, so test each optional before reading it.
  std::optional<domain::shared::Timestamp> paid_at;
  std::optional<std::string> notes;
  domain::shared::Uuid created_by;
  std::optional<domain::shared::Uuid> approved_by;
  std::optional<domain::shared::Timestamp> approved_at;
  // The type and the id of the source document are two separate optionals, and the struct does not
  // force them to be set together.
  std::optional<std::string> source_document_type;
  std::optional<domain::shared::Uuid> source_document_id;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// Unlike the two records filled by to_dto, this one has no conversion here, so the code that
// answers with it sets the figures itself. The counts are whole numbers and the total is a
// Decimal.
struct ExpenseSummary {
  std::int64_t pending_approval_count = 0;
  std::int64_t awaiting_payment_count = 0;
  domain::shared::Decimal paid_total_amount;
};

// Only the name is taken. The code and status that ExpenseCategoryRecord shows are not part of the
// request.
struct CreateExpenseCategoryRequest {
  std::string name;
};

// The code is absent, so a category's code cannot be changed through this request.
struct UpdateExpenseCategoryRequest {
  domain::shared::Uuid id;
  std::string name;
  // Text rather than ExpenseCategoryStatus, so the struct also accepts words outside the two
  // listed for that enum.
  std::string status;
  std::int64_t version = 0;
};

// to_dto fills this struct by position, so the order of the members matters. Exchanging code and
// name, both strings, would still compile and put each value under the other's key.
struct ExpenseCategoryRecord {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
  domain::finance::ExpenseCategoryStatus status = domain::finance::ExpenseCategoryStatus::Active;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// The overload is chosen by the domain type. Both return a new record and leave the argument
// unchanged.
ExpenseRecord to_dto(const domain::finance::Expense& expense);
ExpenseCategoryRecord to_dto(const domain::finance::ExpenseCategory& category);

}  // namespace ferrovane::records::finance

namespace ferrovane::records {

namespace fex_ = finance;

// The descriptors stand in this namespace because a template has to be specialized in a namespace
// that encloses it, which finance does not. In each pair the first text is the JSON spelling and
// the second the name. No pair carries an enumerator value, so keep the pairs in the order of the
// enumerators and change both together.
template <>
inline constexpr auto describe_enum<domain::finance::ExpenseStatus> =
    enumeration<domain::finance::ExpenseStatus>({{"draft", "Draft"},
                                                 {"approved", "Approved"},
                                                 {"paid", "Paid"},
                                                 {"cancelled", "Cancelled"}});

// These lowercase spellings are what clients see: a category with status Active is written as
// "active".
template <>
inline constexpr auto describe_enum<domain::finance::ExpenseCategoryStatus> =
    enumeration<domain::finance::ExpenseCategoryStatus>({{"active", "Active"},
                                                         {"inactive", "Inactive"}});

// Shared by the optional fields of ExpenseRecord: an empty one leaves its key out. An expense
// without a payment time, for example, has no paidAt key at all, so clients must treat a missing
// key as no value. The request descriptors do not use it.
inline constexpr FieldOpts kExpenseOmitted{.absence = Absence::omitted};

// The JSON keys are spelled out here and are independent of the member names, so renaming a member
// leaves the format alone while changing a string breaks clients. Members that are std::optional
// use opt and the others req.
template <>
inline constexpr auto describe<fex_::CreateExpenseRequest> = record<fex_::CreateExpenseRequest>(
    "CreateExpenseRequest", req<&fex_::CreateExpenseRequest::expense_date>("expenseDate"),
    opt<&fex_::CreateExpenseRequest::location_id>("locationId", {.meaning = places("expenses")}),
    req<&fex_::CreateExpenseRequest::category_id>("categoryId"),
    opt<&fex_::CreateExpenseRequest::payee_name>("payeeName"),
    opt<&fex_::CreateExpenseRequest::payer_name>("payerName"),
    opt<&fex_::CreateExpenseRequest::description>("description"),
    req<&fex_::CreateExpenseRequest::subtotal_amount>("subtotalAmount"),
    req<&fex_::CreateExpenseRequest::tax_amount>("taxAmount"),
    req<&fex_::CreateExpenseRequest::total_amount>("totalAmount"),
    opt<&fex_::CreateExpenseRequest::notes>("notes"));

// Repeats the keys of the create request and adds id and version. A field that becomes editable
// needs an entry in both descriptors, or one of the two requests will not carry it.
template <>
inline constexpr auto describe<fex_::UpdateExpenseRequest> = record<fex_::UpdateExpenseRequest>(
    "UpdateExpenseRequest",
    req<&fex_::UpdateExpenseRequest::id>("id", {.meaning = names_record("expenses")}),
    req<&fex_::UpdateExpenseRequest::expense_date>("expenseDate"),
    opt<&fex_::UpdateExpenseRequest::location_id>("locationId", {.meaning = places("expenses")}),
    req<&fex_::UpdateExpenseRequest::category_id>("categoryId"),
    opt<&fex_::UpdateExpenseRequest::payee_name>("payeeName"),
    opt<&fex_::UpdateExpenseRequest::payer_name>("payerName"),
    opt<&fex_::UpdateExpenseRequest::description>("description"),
    req<&fex_::UpdateExpenseRequest::subtotal_amount>("subtotalAmount"),
    req<&fex_::UpdateExpenseRequest::tax_amount>("taxAmount"),
    req<&fex_::UpdateExpenseRequest::total_amount>("totalAmount"),
    opt<&fex_::UpdateExpenseRequest::notes>("notes"),
    req<&fex_::UpdateExpenseRequest::version>("version"));

// The id carries the same names_record mark as in UpdateExpenseRequest, since both requests point
// at an existing expense.
template <>
inline constexpr auto describe<fex_::PayExpenseRequest> = record<fex_::PayExpenseRequest>(
    "PayExpenseRequest",
    req<&fex_::PayExpenseRequest::id>("id", {.meaning = names_record("expenses")}),
    req<&fex_::PayExpenseRequest::payment_method>("paymentMethod"),
    req<&fex_::PayExpenseRequest::version>("version"));

// Each opt entry has to name kExpenseOmitted itself; an added one without it falls back to the
// default handling of absent values and would differ from its neighbours.
template <>
inline constexpr auto describe<fex_::ExpenseRecord> = record<fex_::ExpenseRecord>(
    "ExpenseRecord", req<&fex_::ExpenseRecord::id>("id"),
    opt<&fex_::ExpenseRecord::expense_number>("expenseNumber", kExpenseOmitted),
    req<&fex_::ExpenseRecord::expense_date>("expenseDate"),
    opt<&fex_::ExpenseRecord::location_id>("locationId", kExpenseOmitted),
    req<&fex_::ExpenseRecord::category_id>("categoryId"),
    opt<&fex_::ExpenseRecord::category_name>("categoryName", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::payee_name>("payeeName", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::payer_name>("payerName", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::description>("description", kExpenseOmitted),
    req<&fex_::ExpenseRecord::subtotal_amount>("subtotalAmount"),
    req<&fex_::ExpenseRecord::tax_amount>("taxAmount"),
    req<&fex_::ExpenseRecord::total_amount>("totalAmount"),
    req<&fex_::ExpenseRecord::paid_amount>("paidAmount"),
    req<&fex_::ExpenseRecord::status>("status"),
    opt<&fex_::ExpenseRecord::payment_method>("paymentMethod", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::paid_at>("paidAt", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::notes>("notes", kExpenseOmitted),
    req<&fex_::ExpenseRecord::created_by>("createdBy"),
    opt<&fex_::ExpenseRecord::approved_by>("approvedBy", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::approved_at>("approvedAt", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::source_document_type>("sourceDocumentType", kExpenseOmitted),
    opt<&fex_::ExpenseRecord::source_document_id>("sourceDocumentId", kExpenseOmitted),
    req<&fex_::ExpenseRecord::version>("version"),
    req<&fex_::ExpenseRecord::created_at>("createdAt"),
    req<&fex_::ExpenseRecord::updated_at>("updatedAt"));

// The three figures use req, so a zero count is still written as 0 and its key stays present.
template <>
inline constexpr auto describe<fex_::ExpenseSummary> = record<fex_::ExpenseSummary>(
    "ExpenseSummary", req<&fex_::ExpenseSummary::pending_approval_count>("pendingApprovalCount"),
    req<&fex_::ExpenseSummary::awaiting_payment_count>("awaitingPaymentCount"),
    req<&fex_::ExpenseSummary::paid_total_amount>("paidTotalAmount"));

template <>
inline constexpr auto describe<fex_::CreateExpenseCategoryRequest> =
    record<fex_::CreateExpenseCategoryRequest>(
        "CreateExpenseCategoryRequest", req<&fex_::CreateExpenseCategoryRequest::name>("name"));

// Unlike the id of the expense requests, this id has no names_record mark, and no field here
// carries a meaning.
template <>
inline constexpr auto describe<fex_::UpdateExpenseCategoryRequest> =
    record<fex_::UpdateExpenseCategoryRequest>(
        "UpdateExpenseCategoryRequest", req<&fex_::UpdateExpenseCategoryRequest::id>("id"),
        req<&fex_::UpdateExpenseCategoryRequest::name>("name"),
        req<&fex_::UpdateExpenseCategoryRequest::status>("status"),
        req<&fex_::UpdateExpenseCategoryRequest::version>("version"));

// There are no optional fields, so the set of keys is the same for every category.
template <>
inline constexpr auto describe<fex_::ExpenseCategoryRecord> = record<fex_::ExpenseCategoryRecord>(
    "ExpenseCategoryRecord", req<&fex_::ExpenseCategoryRecord::id>("id"),
    req<&fex_::ExpenseCategoryRecord::code>("code"),
    req<&fex_::ExpenseCategoryRecord::name>("name"),
    req<&fex_::ExpenseCategoryRecord::status>("status"),
    req<&fex_::ExpenseCategoryRecord::version>("version"),
    req<&fex_::ExpenseCategoryRecord::created_at>("createdAt"),
    req<&fex_::ExpenseCategoryRecord::updated_at>("updatedAt"));

}  // namespace ferrovane::records
