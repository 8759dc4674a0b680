// The records of the share classes and the equity holders: the records the
// commands answer (also their audit states) and their requests. A holder's
// holding keys are filled by the holder list only and left out otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/governance/equity.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::governance {

// Filled by position in to_record, so the member order matters to that code: swapping code and
// name, or the two timestamps, would still compile and put each value under the other's key.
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

// Carries no code, status or version. A ShareClassRecord has all three, so the creating side has
// to supply them.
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
  // Plain text rather than ShareClassStatus, so the type admits any word; it has to be turned into
  // the enum before it fits a ShareClassRecord.
  std::string status;
  std::int64_t version = 0;
};

// The two links, user_id and investor_id, are separate optionals, so the type allows a holder with
// either, both or none. The enum, bool and version members need their initialisers because
// to_record starts from a default-constructed record, where a scalar without one would be
// indeterminate.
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
  // The four holding values are optionals so that "not filled" stays distinct from a holding of
  // zero: an empty one drops its key, while a zero Decimal is still written.
  std::optional<std::string> share_class;
  std::optional<domain::shared::Decimal> shares_held;
  std::optional<domain::shared::Decimal> equity_percent;
  std::optional<domain::shared::Decimal> value;
};

// The holder type is text here and a HolderType in the record. Code and status can't be chosen at
// creation, though UpdateEquityHolderRequest carries both.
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

// Also filled by position in to_record. from_holder_id and to_holder_id have the same type and sit
// side by side, so exchanging them in the struct alone would reverse the direction of a transfer
// without a compile error.
struct EquityTransactionRecord {
  domain::shared::Uuid id;
  std::optional<std::string> tx_number;
  domain::governance::EquityTransactionType tx_type =
      domain::governance::EquityTransactionType::Issue;
  // A date held as text: the type doesn't check its form, and comparing two of them compares
  // characters.
  std::string tx_date;
  domain::shared::Uuid share_class_id;
  std::optional<domain::shared::Uuid> from_holder_id;
  std::optional<domain::shared::Uuid> to_holder_id;
  domain::shared::Decimal shares;
  std::optional<std::string> notes;
  domain::governance::EquityTransactionStatus status =
      domain::governance::EquityTransactionStatus::Draft;
  domain::shared::Uuid created_by;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// The type doesn't tie tx_type to the holders: an issue, transfer or buyback can arrive with
// either side filled, both or none. Any rule on which sides a type needs has to be kept by the
// code that handles the request.
struct CreateEquityTransactionRequest {
  std::string tx_type;
  std::string tx_date;
  domain::shared::Uuid share_class_id;
  std::optional<domain::shared::Uuid> from_holder_id;
  std::optional<domain::shared::Uuid> to_holder_id;
  domain::shared::Decimal shares;
  std::optional<std::string> notes;
};

// Every editable field is replaced: an optional field left out is cleared.
struct UpdateEquityTransactionRequest {
  // Status is not among the fields, so this request can't ask for posting or cancelling; approval
  // and cancellation have requests of their own.
  domain::shared::Uuid id;
  std::string tx_type;
  std::string tx_date;
  domain::shared::Uuid share_class_id;
  std::optional<domain::shared::Uuid> from_holder_id;
  std::optional<domain::shared::Uuid> to_holder_id;
  domain::shared::Decimal shares;
  std::optional<std::string> notes;
  std::int64_t version = 0;
};

// Holds identity and version but no shares or holders, so an approval can't alter the contents of
// the transaction through this request.
struct ApproveEquityTransactionRequest {
  domain::shared::Uuid id;
  std::int64_t version = 0;
};

// The same shape as the approval but a type of its own, so the compiler won't accept one in place
// of the other.
struct CancelEquityTransactionRequest {
  domain::shared::Uuid id;
  std::int64_t version = 0;
};

// One row of the cap table. The holding values that are optional in EquityHolderRecord are plain
// members here, so a row has a value for each: a holder without shares shows as zero, not as a
// missing key. There is no version, so a row alone can't supply what UpdateEquityHolderRequest
// asks for.
struct CapTableHolder {
  domain::shared::Uuid id;
  std::optional<domain::shared::Uuid> investor_id;
  std::string code;
  std::string name;
  domain::governance::HolderType holder_type = domain::governance::HolderType::Person;
  bool is_cofounder = false;
  domain::governance::EquityHolderStatus status = domain::governance::EquityHolderStatus::Active;
  std::string share_class;
  domain::shared::Decimal shares_held;
  domain::shared::Decimal equity_percent;
  domain::shared::Decimal value;
};

struct CapTableShareClass {
  domain::shared::Uuid id;
  std::string name;
  domain::shared::Decimal issued_shares;
  // Unsigned, so subtracting below zero would wrap to a huge number instead of going negative.
  std::uint64_t holder_count = 0;
};

// The overload is picked by the domain type alone. The record comes back by value and doesn't
// follow later changes to the domain object, which is what lets it serve as an audit state.
ShareClassRecord to_record(const domain::governance::ShareClass& share_class);
EquityTransactionRecord to_record(const domain::governance::EquityTransaction& transaction);
// Without the holding keys.
EquityHolderRecord to_record(const domain::governance::EquityHolder& holder);

}  // namespace ferrovane::records::governance

namespace ferrovane::records {

namespace geq_ = governance;

// An entry pairs a lower-case text with the enumerator's own spelling and holds no enumerator
// value. Each specialisation has to be declared before anything that would instantiate the
// template for the same enum; a later one makes the program ill-formed.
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

// An empty optional bound with these options leaves its key out. Bound without options, as in
// InvestmentRecord, the key is written as null, so the choice is visible to whoever reads the
// output.
inline constexpr FieldOpts kEquityOmitted{.absence = Absence::omitted};
// Goes on optional request fields that come after the last required one. In
// CreateEquityTransactionRequest notes follows shares and gets it; in
// UpdateEquityTransactionRequest notes stands before the required version and doesn't.
inline constexpr FieldOpts kEquityTail{.array_default = true};

// Keys are tied to members by pointer, so reordering the members leaves the keys as they are:
// par_value stays parValue. Nothing links a new member to this list, so it needs an entry here as
// well as a place in the struct and in to_record.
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

// All six fields are required, in line with a full replacement: a caller that wants to change just
// the name has to send the current code, par value and status too.
template <>
inline constexpr auto describe<geq_::UpdateShareClassRequest> =
    record<geq_::UpdateShareClassRequest>(
        "UpdateShareClassRequest", req<&geq_::UpdateShareClassRequest::id>("id"),
        req<&geq_::UpdateShareClassRequest::code>("code"),
        req<&geq_::UpdateShareClassRequest::name>("name"),
        req<&geq_::UpdateShareClassRequest::par_value>("parValue"),
        req<&geq_::UpdateShareClassRequest::status>("status"),
        req<&geq_::UpdateShareClassRequest::version>("version"));

// Seven keys can be missing: the two links, notes and the four holding values. A holder from
// to_record without links or notes therefore has nine keys, and one with both links and notes has
// twelve; the full sixteen need the holding values as well.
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
inline constexpr auto describe_enum<domain::governance::EquityTransactionType> =
    enumeration<domain::governance::EquityTransactionType>({{"issue", "Issue"},
                                                            {"transfer", "Transfer"},
                                                            {"buyback", "Buyback"}});
template <>
inline constexpr auto describe_enum<domain::governance::EquityTransactionStatus> =
    enumeration<domain::governance::EquityTransactionStatus>({{"draft", "Draft"},
                                                              {"posted", "Posted"},
                                                              {"cancelled", "Cancelled"}});

// Ten keys are fixed and four can be missing: txNumber, fromHolderId, toHolderId and notes. A
// reader has to take a missing holder key as no holder on that side.
template <>
inline constexpr auto describe<geq_::EquityTransactionRecord> =
    record<geq_::EquityTransactionRecord>(
        "EquityTransactionRecord", req<&geq_::EquityTransactionRecord::id>("id"),
        opt<&geq_::EquityTransactionRecord::tx_number>("txNumber", kEquityOmitted),
        req<&geq_::EquityTransactionRecord::tx_type>("txType"),
        req<&geq_::EquityTransactionRecord::tx_date>("txDate"),
        req<&geq_::EquityTransactionRecord::share_class_id>("shareClassId"),
        opt<&geq_::EquityTransactionRecord::from_holder_id>("fromHolderId", kEquityOmitted),
        opt<&geq_::EquityTransactionRecord::to_holder_id>("toHolderId", kEquityOmitted),
        req<&geq_::EquityTransactionRecord::shares>("shares"),
        opt<&geq_::EquityTransactionRecord::notes>("notes", kEquityOmitted),
        req<&geq_::EquityTransactionRecord::status>("status"),
        req<&geq_::EquityTransactionRecord::created_by>("createdBy"),
        req<&geq_::EquityTransactionRecord::version>("version"),
        req<&geq_::EquityTransactionRecord::created_at>("createdAt"),
        req<&geq_::EquityTransactionRecord::updated_at>("updatedAt"));

// The two holder keys are optional but stand before the required shares, so they go without
// kEquityTail.
template <>
inline constexpr auto describe<geq_::CreateEquityTransactionRequest> =
    record<geq_::CreateEquityTransactionRequest>(
        "CreateEquityTransactionRequest",
        req<&geq_::CreateEquityTransactionRequest::tx_type>("txType"),
        req<&geq_::CreateEquityTransactionRequest::tx_date>("txDate"),
        req<&geq_::CreateEquityTransactionRequest::share_class_id>("shareClassId"),
        opt<&geq_::CreateEquityTransactionRequest::from_holder_id>("fromHolderId"),
        opt<&geq_::CreateEquityTransactionRequest::to_holder_id>("toHolderId"),
        req<&geq_::CreateEquityTransactionRequest::shares>("shares"),
        opt<&geq_::CreateEquityTransactionRequest::notes>("notes", kEquityTail));

template <>
inline constexpr auto describe<geq_::UpdateEquityTransactionRequest> =
    record<geq_::UpdateEquityTransactionRequest>(
        "UpdateEquityTransactionRequest", req<&geq_::UpdateEquityTransactionRequest::id>("id"),
        req<&geq_::UpdateEquityTransactionRequest::tx_type>("txType"),
        req<&geq_::UpdateEquityTransactionRequest::tx_date>("txDate"),
        req<&geq_::UpdateEquityTransactionRequest::share_class_id>("shareClassId"),
        opt<&geq_::UpdateEquityTransactionRequest::from_holder_id>("fromHolderId"),
        opt<&geq_::UpdateEquityTransactionRequest::to_holder_id>("toHolderId"),
        req<&geq_::UpdateEquityTransactionRequest::shares>("shares"),
        opt<&geq_::UpdateEquityTransactionRequest::notes>("notes"),
        req<&geq_::UpdateEquityTransactionRequest::version>("version"));

template <>
inline constexpr auto describe<geq_::ApproveEquityTransactionRequest> =
    record<geq_::ApproveEquityTransactionRequest>(
        "ApproveEquityTransactionRequest", req<&geq_::ApproveEquityTransactionRequest::id>("id"),
        req<&geq_::ApproveEquityTransactionRequest::version>("version"));

template <>
inline constexpr auto describe<geq_::CancelEquityTransactionRequest> =
    record<geq_::CancelEquityTransactionRequest>(
        "CancelEquityTransactionRequest", req<&geq_::CancelEquityTransactionRequest::id>("id"),
        req<&geq_::CancelEquityTransactionRequest::version>("version"));

// Of the eleven keys investorId is the one that can be missing, so a reader can rely on the
// holding values being there, unlike in EquityHolderRecord.
template <>
inline constexpr auto describe<geq_::CapTableHolder> = record<geq_::CapTableHolder>(
    "CapTableHolder", req<&geq_::CapTableHolder::id>("id"),
    opt<&geq_::CapTableHolder::investor_id>("investorId", kEquityOmitted),
    req<&geq_::CapTableHolder::code>("code"), req<&geq_::CapTableHolder::name>("name"),
    req<&geq_::CapTableHolder::holder_type>("holderType"),
    req<&geq_::CapTableHolder::is_cofounder>("isCofounder"),
    req<&geq_::CapTableHolder::status>("status"),
    req<&geq_::CapTableHolder::share_class>("shareClass"),
    req<&geq_::CapTableHolder::shares_held>("sharesHeld"),
    req<&geq_::CapTableHolder::equity_percent>("equityPercent"),
    req<&geq_::CapTableHolder::value>("value"));

template <>
inline constexpr auto describe<geq_::CapTableShareClass> =
    record<geq_::CapTableShareClass>("CapTableShareClass", req<&geq_::CapTableShareClass::id>("id"),
                                     req<&geq_::CapTableShareClass::name>("name"),
                                     req<&geq_::CapTableShareClass::issued_shares>("issuedShares"),
                                     req<&geq_::CapTableShareClass::holder_count>("holderCount"));

// The isCofounder key is required although the member defaults to false: that initialiser covers
// requests built in code and doesn't make the key optional for a caller.
template <>
inline constexpr auto describe<geq_::CreateEquityHolderRequest> =
    record<geq_::CreateEquityHolderRequest>(
        "CreateEquityHolderRequest", opt<&geq_::CreateEquityHolderRequest::user_id>("userId"),
        opt<&geq_::CreateEquityHolderRequest::investor_id>("investorId"),
        req<&geq_::CreateEquityHolderRequest::name>("name"),
        req<&geq_::CreateEquityHolderRequest::holder_type>("holderType"),
        req<&geq_::CreateEquityHolderRequest::is_cofounder>("isCofounder"),
        opt<&geq_::CreateEquityHolderRequest::notes>("notes", kEquityTail));

// Leaving out userId, investorId or notes is not the same as leaving it alone: a caller that
// changes just the name must repeat userId to keep the link.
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
