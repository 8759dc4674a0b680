// The records of the transaction commands: the create, edit, reallocate and
// reverse requests with their allocation inputs, the transaction record every
// command answers with, and the totals of the summary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/finance/transaction.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "records/record.hpp"
#include "records/shared/vocabularies.hpp"

namespace ferrovane::records::finance {

// One share of a transaction set against a document. Two members name the document together: the
// type text picks the table, the id picks the row. The allocation has no id of its own here, so a
// sent list cannot refer to allocations that already exist.
struct TransactionAllocationInput {
  std::string applies_to_type;
  domain::shared::Uuid applies_to_id;
  domain::shared::Decimal amount;
  std::optional<std::string> notes;
};

struct CreateTransactionRequest {
  // A create may carry an id. Unlike the id of an edit, it is not described as naming a stored
  // row.
  std::optional<domain::shared::Uuid> id;
  // Text here, while FinanceTransactionRecord holds a TxType; the member's type therefore does not
  // limit it to "in" and "out", and it has to be converted before it can serve as the enum.
  std::string tx_type;
  std::string tx_date;
  std::optional<std::string> party_type;
  std::optional<domain::shared::Uuid> party_id;
  std::optional<domain::shared::Uuid> location_id;
  domain::shared::Decimal amount;
  std::optional<std::string> method;
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::optional<std::string> notes;
  // The optional keeps three cases apart: no list, an empty list and a filled one. Check that
  // there is a value before reading its size.
  std::optional<std::vector<TransactionAllocationInput>> allocations;
  // This has three states as well. Testing the optional itself asks only whether post was given:
  // if (request.post) is true for a sent false, so read the value inside.
  std::optional<bool> post;
};

// An edit restates the transaction's fields and names the row by id and version. There is no
// tx_type, so this request cannot turn an incoming transaction into an outgoing one.
struct UpdateTransactionRequest {
  domain::shared::Uuid id;
  std::string tx_date;
  std::optional<std::string> party_type;
  std::optional<domain::shared::Uuid> party_id;
  std::optional<domain::shared::Uuid> location_id;
  domain::shared::Decimal amount;
  std::optional<std::string> method;
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::optional<std::string> notes;
  // Where a create has the optional post flag, an edit has to state the status itself, as text and
  // not as a TxStatus.
  std::string status;
  std::int64_t version = 0;
  std::optional<std::vector<TransactionAllocationInput>> allocations;
};

// Carries only allocations and notes beside the id and version. With no amount, date or party in
// it, it cannot ask for a change of those.
struct ReallocateTransactionRequest {
  domain::shared::Uuid id;
  std::int64_t version = 0;
  std::optional<std::vector<TransactionAllocationInput>> allocations;
  std::optional<std::string> notes;
};

// Takes no amount, so a reversal of part of a transaction cannot be expressed with it.
struct ReverseTransactionRequest {
  domain::shared::Uuid id;
  std::int64_t version = 0;
  std::optional<std::string> reason;
};

// An allocation as answered, with the id, version and timestamps that the input lacks. to_dto
// fills it by position, so a member inserted or moved here needs the same change there.
struct TransactionAllocationRecord {
  domain::shared::Uuid id;
  std::string applies_to_type;
  domain::shared::Uuid applies_to_id;
  std::optional<std::string> reference_number;
  domain::shared::Decimal amount;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

struct FinanceTransactionRecord {
  domain::shared::Uuid id;
  std::optional<std::string> tx_number;
  // The initial values of tx_type and status only keep a freshly declared record from holding
  // indeterminate enums; to_dto overwrites both.
  domain::finance::TxType tx_type = domain::finance::TxType::In;
  std::string tx_date;
  std::optional<domain::shared::PartyType> party_type;
  std::optional<domain::shared::Uuid> party_id;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> party_name;
  std::optional<std::string> party_code;
  domain::shared::Decimal amount;
  std::optional<domain::shared::TxPaymentMethod> method;
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::optional<std::string> notes;
  domain::finance::TxStatus status = domain::finance::TxStatus::Draft;
  domain::shared::Uuid created_by;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::vector<TransactionAllocationRecord> allocations;
};

// Bare sums: nothing in the record tells which dates, locations or statuses they cover, so its
// reader has to know that from what was asked.
struct TransactionSummary {
  domain::shared::Decimal received_total;
  domain::shared::Decimal paid_total;
  domain::shared::Decimal unallocated_total;
};

// The record of a transaction and its allocations, in their given order.
FinanceTransactionRecord to_dto(
    const domain::finance::FinanceTransaction& transaction,
    const std::vector<domain::finance::TransactionAllocation>& allocations);

}  // namespace ferrovane::records::finance

namespace ferrovane::records {

namespace fin_ = finance;

// As the pairs name no enumerator, their order has to follow that of the enum; the same holds for
// the statuses below.
template <>
inline constexpr auto describe_enum<domain::finance::TxType> =
    enumeration<domain::finance::TxType>({{"in", "In"}, {"out", "Out"}});

template <>
inline constexpr auto describe_enum<domain::finance::TxStatus> =
    enumeration<domain::finance::TxStatus>({{"draft", "Draft"},
                                            {"posted", "Posted"},
                                            {"reversed", "Reversed"}});

// Equal to kPayrollOmitted of the payroll records but named apart from it: both constants live in
// ferrovane::records, so one shared name would be a redefinition in a source that includes both
// headers.
inline constexpr FieldOpts kFinanceOmitted{.absence = Absence::omitted};

// The documents an allocation may pay, by the text of its type, exactly:
// the domain's allocation kinds, each with the table of its documents.
inline constexpr auto kAllocationTargets = [] {
  // Sized by the kind texts, so a new kind lengthens the list with no change here. The result is
  // constexpr, so a kAllocationRules with fewer entries than there are texts stops the build:
  // reading past its end is not a constant expression.
  std::array<Term, domain::shared::kAllocationKindTexts.size()> out{};
  // Entry i joins text i with the table of rule i, so the two domain lists must keep one order. If
  // rules 0 and 1 changed places and the texts did not, each of the two kinds would get the
  // other's table, and this loop would not notice.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {domain::shared::kAllocationKindTexts[i],
              domain::finance::transaction::kAllocationRules[i].table};
  return out;
}();

// The reference types that name a document, and the table of each.
inline constexpr auto kReferencedDocuments = [] {
  const auto& references = domain::finance::transaction::kDocumentReferences;
  // The size is a template argument, so kDocumentReferences has to stay a compile-time constant.
  std::array<Term, references.size()> out{};
  // Type and table come from the same entry, so reordering the domain's list cannot mismatch them,
  // unlike the two parallel lists of the allocation kinds.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {references[i].type, references[i].table};
  return out;
}();

// names_by takes the key of the sibling field as a string, so renaming "appliesToType" means
// changing it in both places. With a type equal to kAllocationKindTexts[0], for example,
// appliesToId is an id in kAllocationRules[0].table.
template <>
inline constexpr auto describe<fin_::TransactionAllocationInput> =
    record<fin_::TransactionAllocationInput>(
        "TransactionAllocationInput",
        req<&fin_::TransactionAllocationInput::applies_to_type>(
            "appliesToType", {.meaning = one_of(kAllocationTargets)}),
        req<&fin_::TransactionAllocationInput::applies_to_id>(
            "appliesToId", {.meaning = names_by("appliesToType")}),
        req<&fin_::TransactionAllocationInput::amount>("amount"),
        opt<&fin_::TransactionAllocationInput::notes>("notes"));

// referenceType goes through picks_by, not one_of as appliesToType does, because its list holds
// just those reference types that name a document. referenceId then finds its table by the key
// "referenceType".
template <>
inline constexpr auto describe<fin_::CreateTransactionRequest> =
    record<fin_::CreateTransactionRequest>(
        "CreateTransactionRequest", opt<&fin_::CreateTransactionRequest::id>("id"),
        req<&fin_::CreateTransactionRequest::tx_type>("txType"),
        req<&fin_::CreateTransactionRequest::tx_date>("txDate"),
        opt<&fin_::CreateTransactionRequest::party_type>("partyType"),
        opt<&fin_::CreateTransactionRequest::party_id>("partyId"),
        opt<&fin_::CreateTransactionRequest::location_id>("locationId",
                                                          {.meaning = places("transactions")}),
        req<&fin_::CreateTransactionRequest::amount>("amount"),
        opt<&fin_::CreateTransactionRequest::method>("method"),
        opt<&fin_::CreateTransactionRequest::reference_type>(
            "referenceType", {.meaning = picks_by(kReferencedDocuments)}),
        opt<&fin_::CreateTransactionRequest::reference_id>("referenceId",
                                                           {.meaning = names_by("referenceType")}),
        opt<&fin_::CreateTransactionRequest::notes>("notes"),
        opt<&fin_::CreateTransactionRequest::allocations>("allocations"),
        opt<&fin_::CreateTransactionRequest::post>("post"));

// The reference pair and the location are described as in the create request; a change to their
// meaning belongs in both.
template <>
inline constexpr auto describe<fin_::UpdateTransactionRequest> =
    record<fin_::UpdateTransactionRequest>(
        "UpdateTransactionRequest",
        req<&fin_::UpdateTransactionRequest::id>("id", {.meaning = names_record("transactions")}),
        req<&fin_::UpdateTransactionRequest::tx_date>("txDate"),
        opt<&fin_::UpdateTransactionRequest::party_type>("partyType"),
        opt<&fin_::UpdateTransactionRequest::party_id>("partyId"),
        opt<&fin_::UpdateTransactionRequest::location_id>("locationId",
                                                          {.meaning = places("transactions")}),
        req<&fin_::UpdateTransactionRequest::amount>("amount"),
        opt<&fin_::UpdateTransactionRequest::method>("method"),
        opt<&fin_::UpdateTransactionRequest::reference_type>(
            "referenceType", {.meaning = picks_by(kReferencedDocuments)}),
        opt<&fin_::UpdateTransactionRequest::reference_id>("referenceId",
                                                           {.meaning = names_by("referenceType")}),
        opt<&fin_::UpdateTransactionRequest::notes>("notes"),
        req<&fin_::UpdateTransactionRequest::status>("status"),
        req<&fin_::UpdateTransactionRequest::version>("version"),
        opt<&fin_::UpdateTransactionRequest::allocations>("allocations"));

// allocations is opt although it is the main content of this request, so a body with only id and
// version fits the description and reaches the handler with no list.
template <>
inline constexpr auto describe<fin_::ReallocateTransactionRequest> =
    record<fin_::ReallocateTransactionRequest>(
        "ReallocateTransactionRequest",
        req<&fin_::ReallocateTransactionRequest::id>("id",
                                                     {.meaning = names_record("transactions")}),
        req<&fin_::ReallocateTransactionRequest::version>("version"),
        opt<&fin_::ReallocateTransactionRequest::allocations>("allocations"),
        opt<&fin_::ReallocateTransactionRequest::notes>("notes"));

// Id and version are req, as in the other two requests on a stored transaction; a reversal without
// a reason still fits.
template <>
inline constexpr auto describe<fin_::ReverseTransactionRequest> =
    record<fin_::ReverseTransactionRequest>(
        "ReverseTransactionRequest",
        req<&fin_::ReverseTransactionRequest::id>("id", {.meaning = names_record("transactions")}),
        req<&fin_::ReverseTransactionRequest::version>("version"),
        opt<&fin_::ReverseTransactionRequest::reason>("reason"));

// Keep this above the description of FinanceTransactionRecord, which holds a vector of this type.
// The link between type and id is stated only on the input; here both are plain fields.
template <>
inline constexpr auto describe<fin_::TransactionAllocationRecord> =
    record<fin_::TransactionAllocationRecord>(
        "TransactionAllocationRecord", req<&fin_::TransactionAllocationRecord::id>("id"),
        req<&fin_::TransactionAllocationRecord::applies_to_type>("appliesToType"),
        req<&fin_::TransactionAllocationRecord::applies_to_id>("appliesToId"),
        opt<&fin_::TransactionAllocationRecord::reference_number>("referenceNumber",
                                                                  kFinanceOmitted),
        req<&fin_::TransactionAllocationRecord::amount>("amount"),
        opt<&fin_::TransactionAllocationRecord::notes>("notes", kFinanceOmitted),
        req<&fin_::TransactionAllocationRecord::version>("version"),
        req<&fin_::TransactionAllocationRecord::created_at>("createdAt"),
        req<&fin_::TransactionAllocationRecord::updated_at>("updatedAt"));

// Optional fields without a value are left out, so a reader must expect keys such as partyId to be
// missing. allocations is left out when empty too, and no count stands beside it: a missing key
// means that to_dto was given an empty list, whatever the reason.
template <>
inline constexpr auto describe<fin_::FinanceTransactionRecord> =
    record<fin_::FinanceTransactionRecord>(
        "FinanceTransactionRecord", req<&fin_::FinanceTransactionRecord::id>("id"),
        opt<&fin_::FinanceTransactionRecord::tx_number>("txNumber", kFinanceOmitted),
        req<&fin_::FinanceTransactionRecord::tx_type>("txType"),
        req<&fin_::FinanceTransactionRecord::tx_date>("txDate"),
        opt<&fin_::FinanceTransactionRecord::party_type>("partyType", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::party_id>("partyId", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::location_id>("locationId", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::party_name>("partyName", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::party_code>("partyCode", kFinanceOmitted),
        req<&fin_::FinanceTransactionRecord::amount>("amount"),
        opt<&fin_::FinanceTransactionRecord::method>("method", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::reference_type>("referenceType", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::reference_id>("referenceId", kFinanceOmitted),
        opt<&fin_::FinanceTransactionRecord::notes>("notes", kFinanceOmitted),
        req<&fin_::FinanceTransactionRecord::status>("status"),
        req<&fin_::FinanceTransactionRecord::created_by>("createdBy"),
        req<&fin_::FinanceTransactionRecord::version>("version"),
        req<&fin_::FinanceTransactionRecord::created_at>("createdAt"),
        req<&fin_::FinanceTransactionRecord::updated_at>("updatedAt"),
        def<&fin_::FinanceTransactionRecord::allocations>(
            "allocations", {.absence = Absence::omitted_when_empty}));

// All three sums are req, so a summary of no transactions still shows each key.
template <>
inline constexpr auto describe<fin_::TransactionSummary> = record<fin_::TransactionSummary>(
    "TransactionSummary", req<&fin_::TransactionSummary::received_total>("receivedTotal"),
    req<&fin_::TransactionSummary::paid_total>("paidTotal"),
    req<&fin_::TransactionSummary::unallocated_total>("unallocatedTotal"));

}  // namespace ferrovane::records
