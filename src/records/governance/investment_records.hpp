// The investment records: the investment as the commands answer it (also its
// audit state; absent optional values written as null), its create and
// update requests (complete records, not patches) and the status request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/governance/investment.hpp"
#include "domain/governance/ledger.hpp"
#include "records/finance/transaction_records.hpp"
#include "records/governance/equity_records.hpp"
#include "records/governance/plan_records.hpp"
#include "records/record.hpp"

namespace ferrovane::records::governance {

// The equity holder, share class and shares are separate optionals, so the type doesn't require
// them to come together or tie them to the Equity kind. The investor name is a plain string, and
// its key is written even when the name is empty.
struct InvestmentRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid investor_id;
  std::string investor_name;
  domain::governance::InvestmentKind investment_kind = domain::governance::InvestmentKind::Equity;
  std::optional<std::string> investment_number;
  domain::shared::Decimal principal_amount;
  std::string start_date;
  std::optional<std::string> end_date;
  domain::governance::InvestmentStatus status = domain::governance::InvestmentStatus::Draft;
  std::optional<std::string> notes;
  domain::shared::Uuid created_by;
  std::optional<domain::shared::Uuid> equity_holder_id;
  std::optional<domain::shared::Uuid> share_class_id;
  std::optional<domain::shared::Decimal> shares;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// An empty investment_kind reaches the handling code as empty, not as Equity: the default in
// InvestmentRecord applies to that record only.
struct CreateInvestmentRequest {
  domain::shared::Uuid investor_id;
  std::optional<std::string> investment_kind;
  domain::shared::Decimal principal_amount;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> notes;
  std::optional<domain::shared::Uuid> equity_holder_id;
  std::optional<domain::shared::Uuid> share_class_id;
  std::optional<domain::shared::Decimal> shares;
};

// Holds no status, so an update can't ask for a change of state; InvestmentStatusRequest is the
// request for that.
struct UpdateInvestmentRequest {
  domain::shared::Uuid id;
  domain::shared::Uuid investor_id;
  std::optional<std::string> investment_kind;
  domain::shared::Decimal principal_amount;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  std::optional<domain::shared::Uuid> equity_holder_id;
  std::optional<domain::shared::Uuid> share_class_id;
  std::optional<domain::shared::Decimal> shares;
};

// Doesn't name the wanted status, so the request looks the same whether an investment is to be
// closed or cancelled; the command that receives it has to settle which.
struct InvestmentStatusRequest {
  domain::shared::Uuid id;
  std::int64_t version = 0;
};

// Filled by position in to_record, fifteen values in this order. The two ids at the top, the two
// period ends and the two timestamps are neighbours of equal type, so swapping such a pair in the
// struct alone would compile and mix up the values.
struct InvestmentLedgerEntryRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid investment_id;
  domain::governance::LedgerEntryType entry_type = domain::governance::LedgerEntryType::PrincipalIn;
  std::string entry_date;
  std::optional<std::string> period_start;
  std::optional<std::string> period_end;
  domain::shared::Decimal amount;
  std::optional<domain::governance::SettlementMethod> settlement_method;
  // Type and id of the reference are two separate optionals, so nothing here keeps them filled
  // together; code that reads one has to check the other.
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::optional<std::string> notes;
  domain::shared::Uuid created_by;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// The method is text here, while the ledger entry holds an optional SettlementMethod. The type
// admits any word, so one outside the settlement list has to be caught during handling.
struct CreatePayoutRequest {
  domain::shared::Uuid investment_id;
  domain::shared::Decimal amount;
  std::string date;
  std::optional<std::string> method;
  std::optional<std::string> notes;
};

// Gives the whole ledger entry but just the id of the finance transaction, so a caller that needs
// more of the latter has to load it. ActivationOutcome carries the full finance record instead.
struct PayoutResult {
  InvestmentLedgerEntryRecord ledger_entry;
  domain::shared::Uuid finance_transaction_id;
};

// An investment created and activated in one call, with the earning plan
// made for it when "plan" holds one (its investmentId is the new
// investment's, whatever the request names).
struct RecordInvestmentRequest {
  CreateInvestmentRequest investment;
  std::optional<CreateInvestmentPlanRequest> plan;
};

// What an activation wrote.
struct ActivationOutcome {
  // The investment, ledger entry and finance transaction are plain members and so are part of each
  // outcome. The plan and equity transaction are optionals, and an empty one means the activation
  // wrote no such record.
  InvestmentRecord investment;
  std::optional<InvestmentPlanRecord> plan;
  InvestmentLedgerEntryRecord ledger_entry;
  records::finance::FinanceTransactionRecord finance_transaction;
  std::optional<EquityTransactionRecord> equity_transaction;
};

InvestmentLedgerEntryRecord to_record(const domain::governance::InvestmentLedgerEntry& entry);

// investorName the empty text when the investment carries none.
InvestmentRecord to_record(const domain::governance::Investment& investment);

}  // namespace ferrovane::records::governance

namespace ferrovane::records {

namespace gin_ = governance;

template <>
inline constexpr auto describe_enum<domain::governance::InvestmentKind> =
    enumeration<domain::governance::InvestmentKind>({{"equity", "Equity"},
                                                     {"loan", "Loan"},
                                                     {"grant", "Grant"}});
template <>
inline constexpr auto describe_enum<domain::governance::InvestmentStatus> =
    enumeration<domain::governance::InvestmentStatus>({{"draft", "Draft"},
                                                       {"active", "Active"},
                                                       {"closed", "Closed"},
                                                       {"cancelled", "Cancelled"}});

// The same setting as kEquityTail under another name: equity_records.hpp is included above and
// shares this namespace, so reusing a name from there would be a redefinition.
inline constexpr FieldOpts kInvestmentTail{.array_default = true};

// The optionals are bound without options, so the set of keys is fixed at seventeen: an investment
// with no end date writes endDate as null. Ledger entries and the equity records drop the key
// instead.
template <>
inline constexpr auto describe<gin_::InvestmentRecord> = record<gin_::InvestmentRecord>(
    "InvestmentRecord", req<&gin_::InvestmentRecord::id>("id"),
    req<&gin_::InvestmentRecord::investor_id>("investorId"),
    req<&gin_::InvestmentRecord::investor_name>("investorName"),
    req<&gin_::InvestmentRecord::investment_kind>("investmentKind"),
    opt<&gin_::InvestmentRecord::investment_number>("investmentNumber"),
    req<&gin_::InvestmentRecord::principal_amount>("principalAmount"),
    req<&gin_::InvestmentRecord::start_date>("startDate"),
    opt<&gin_::InvestmentRecord::end_date>("endDate"),
    req<&gin_::InvestmentRecord::status>("status"), opt<&gin_::InvestmentRecord::notes>("notes"),
    req<&gin_::InvestmentRecord::created_by>("createdBy"),
    opt<&gin_::InvestmentRecord::equity_holder_id>("equityHolderId"),
    opt<&gin_::InvestmentRecord::share_class_id>("shareClassId"),
    opt<&gin_::InvestmentRecord::shares>("shares"),
    req<&gin_::InvestmentRecord::version>("version"),
    req<&gin_::InvestmentRecord::created_at>("createdAt"),
    req<&gin_::InvestmentRecord::updated_at>("updatedAt"));

// The kind is optional but stands before the required principalAmount and startDate, so it goes
// without kInvestmentTail; the five optionals after startDate have it.
template <>
inline constexpr auto describe<gin_::CreateInvestmentRequest> =
    record<gin_::CreateInvestmentRequest>(
        "CreateInvestmentRequest", req<&gin_::CreateInvestmentRequest::investor_id>("investorId"),
        opt<&gin_::CreateInvestmentRequest::investment_kind>("investmentKind"),
        req<&gin_::CreateInvestmentRequest::principal_amount>("principalAmount"),
        req<&gin_::CreateInvestmentRequest::start_date>("startDate"),
        opt<&gin_::CreateInvestmentRequest::end_date>("endDate", kInvestmentTail),
        opt<&gin_::CreateInvestmentRequest::notes>("notes", kInvestmentTail),
        opt<&gin_::CreateInvestmentRequest::equity_holder_id>("equityHolderId", kInvestmentTail),
        opt<&gin_::CreateInvestmentRequest::share_class_id>("shareClassId", kInvestmentTail),
        opt<&gin_::CreateInvestmentRequest::shares>("shares", kInvestmentTail));

// endDate and notes have kInvestmentTail in the create request but not here, where the required
// version follows them. The three equity fields come after version and keep it, so moving version
// would change which fields qualify.
template <>
inline constexpr auto describe<gin_::UpdateInvestmentRequest> =
    record<gin_::UpdateInvestmentRequest>(
        "UpdateInvestmentRequest", req<&gin_::UpdateInvestmentRequest::id>("id"),
        req<&gin_::UpdateInvestmentRequest::investor_id>("investorId"),
        opt<&gin_::UpdateInvestmentRequest::investment_kind>("investmentKind"),
        req<&gin_::UpdateInvestmentRequest::principal_amount>("principalAmount"),
        req<&gin_::UpdateInvestmentRequest::start_date>("startDate"),
        opt<&gin_::UpdateInvestmentRequest::end_date>("endDate"),
        opt<&gin_::UpdateInvestmentRequest::notes>("notes"),
        req<&gin_::UpdateInvestmentRequest::version>("version"),
        opt<&gin_::UpdateInvestmentRequest::equity_holder_id>("equityHolderId", kInvestmentTail),
        opt<&gin_::UpdateInvestmentRequest::share_class_id>("shareClassId", kInvestmentTail),
        opt<&gin_::UpdateInvestmentRequest::shares>("shares", kInvestmentTail));

// The two texts differ by more than case once a name has two words: principal_in stands beside
// PrincipalIn. An entry holds no enumerator, so a change to LedgerEntryType has to be followed
// here by hand.
template <>
inline constexpr auto describe_enum<domain::governance::LedgerEntryType> =
    enumeration<domain::governance::LedgerEntryType>({{"principal_in", "PrincipalIn"},
                                                      {"accrual", "Accrual"},
                                                      {"payout", "Payout"},
                                                      {"offset", "Offset"},
                                                      {"credit", "Credit"},
                                                      {"adjustment", "Adjustment"}});
template <>
inline constexpr auto describe_enum<domain::governance::SettlementMethod> =
    enumeration<domain::governance::SettlementMethod>({{"cash", "Cash"},
                                                       {"purchase_offset", "PurchaseOffset"},
                                                       {"credit_balance", "CreditBalance"}});

// Used for the ledger entry alone. InvestmentRecord keeps its nulls, so applying this there would
// remove keys that its readers now find.
inline constexpr FieldOpts kInvestmentLedgerOmitted{.absence = Absence::omitted};

// Six keys can be missing: both period ends, the settlement method, the two reference fields and
// notes. An entry with none of them has nine keys, a full one fifteen.
template <>
inline constexpr auto describe<gin_::InvestmentLedgerEntryRecord> =
    record<gin_::InvestmentLedgerEntryRecord>(
        "InvestmentLedgerEntryRecord", req<&gin_::InvestmentLedgerEntryRecord::id>("id"),
        req<&gin_::InvestmentLedgerEntryRecord::investment_id>("investmentId"),
        req<&gin_::InvestmentLedgerEntryRecord::entry_type>("entryType"),
        req<&gin_::InvestmentLedgerEntryRecord::entry_date>("entryDate"),
        opt<&gin_::InvestmentLedgerEntryRecord::period_start>("periodStart",
                                                              kInvestmentLedgerOmitted),
        opt<&gin_::InvestmentLedgerEntryRecord::period_end>("periodEnd", kInvestmentLedgerOmitted),
        req<&gin_::InvestmentLedgerEntryRecord::amount>("amount"),
        opt<&gin_::InvestmentLedgerEntryRecord::settlement_method>("settlementMethod",
                                                                   kInvestmentLedgerOmitted),
        opt<&gin_::InvestmentLedgerEntryRecord::reference_type>("referenceType",
                                                                kInvestmentLedgerOmitted),
        opt<&gin_::InvestmentLedgerEntryRecord::reference_id>("referenceId",
                                                              kInvestmentLedgerOmitted),
        opt<&gin_::InvestmentLedgerEntryRecord::notes>("notes", kInvestmentLedgerOmitted),
        req<&gin_::InvestmentLedgerEntryRecord::created_by>("createdBy"),
        req<&gin_::InvestmentLedgerEntryRecord::version>("version"),
        req<&gin_::InvestmentLedgerEntryRecord::created_at>("createdAt"),
        req<&gin_::InvestmentLedgerEntryRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<gin_::CreatePayoutRequest> = record<gin_::CreatePayoutRequest>(
    "CreatePayoutRequest", req<&gin_::CreatePayoutRequest::investment_id>("investmentId"),
    req<&gin_::CreatePayoutRequest::amount>("amount"),
    req<&gin_::CreatePayoutRequest::date>("date"),
    opt<&gin_::CreatePayoutRequest::method>("method", kInvestmentTail),
    opt<&gin_::CreatePayoutRequest::notes>("notes", kInvestmentTail));

// The ledger entry is nested as a record of its own, so its description has to stay above this
// one, declared before anything can instantiate it.
template <>
inline constexpr auto describe<gin_::PayoutResult> = record<gin_::PayoutResult>(
    "PayoutResult", req<&gin_::PayoutResult::ledger_entry>("ledgerEntry"),
    req<&gin_::PayoutResult::finance_transaction_id>("financeTransactionId"));

// The investment is bound with flat, unlike the nested investment of ActivationOutcome, so its
// keys sit beside plan at the top level. CreateInvestmentRequest must therefore not gain a key
// named plan, and a change to its description also changes this request.
template <>
inline constexpr auto describe<gin_::RecordInvestmentRequest> =
    record<gin_::RecordInvestmentRequest>(
        "RecordInvestmentRequest", flat<&gin_::RecordInvestmentRequest::investment>("investment"),
        opt<&gin_::RecordInvestmentRequest::plan>("plan"));

inline constexpr FieldOpts kActivationOmitted{.absence = Absence::omitted};

// The described name, RecordInvestmentResult, differs from the C++ type, so searching for one
// doesn't find the other, and renaming the type leaves the described name as it is.
template <>
inline constexpr auto describe<gin_::ActivationOutcome> = record<gin_::ActivationOutcome>(
    "RecordInvestmentResult", req<&gin_::ActivationOutcome::investment>("investment"),
    opt<&gin_::ActivationOutcome::plan>("plan", kActivationOmitted),
    req<&gin_::ActivationOutcome::ledger_entry>("ledgerEntry"),
    req<&gin_::ActivationOutcome::finance_transaction>("financeTransaction"),
    opt<&gin_::ActivationOutcome::equity_transaction>("equityTransaction", kActivationOmitted));

template <>
inline constexpr auto describe<gin_::InvestmentStatusRequest> =
    record<gin_::InvestmentStatusRequest>("InvestmentStatusRequest",
                                          req<&gin_::InvestmentStatusRequest::id>("id"),
                                          req<&gin_::InvestmentStatusRequest::version>("version"));

}  // namespace ferrovane::records
