// The earning plan and manual ledger records: the plan as the commands answer
// it (also its audit state; absent values and empty lists left out), its
// create and update requests (complete records: an absent key clears), the
// status request, the manual ledger entry requests and the ledger list's
// display line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/governance/ledger.hpp"
#include "domain/governance/plan.hpp"
#include "records/record.hpp"

namespace ferrovane::records::governance {

// to_record builds this from the domain plan. Nothing in the struct ties method to the optional
// figures: a ProfitShare plan could hold rate_percent as well, so any such rule has to be kept
// before a plan is converted.
struct InvestmentPlanRecord {
  // Not taken from the domain plan by to_record. While it is empty the key is left out, so a
  // reader has to take a missing key as no warnings.
  std::vector<std::string> warnings;
  domain::shared::Uuid id;
  domain::shared::Uuid investment_id;
  domain::governance::EarningMethod method = domain::governance::EarningMethod::ProfitShare;
  domain::governance::PlanPeriod period = domain::governance::PlanPeriod::Monthly;
  domain::governance::PlanScope scope = domain::governance::PlanScope::Company;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<domain::governance::ProfitBasis> profit_basis;
  std::optional<domain::shared::Decimal> profit_share_percent;
  std::optional<domain::shared::Decimal> rate_percent;
  std::optional<domain::shared::Decimal> fixed_amount;
  std::string display_name;
  domain::shared::Decimal target_amount;
  std::optional<std::string> notes;
  // Plan dates are held as text, while created_at and updated_at are Timestamp values; the string
  // type itself does not stop a malformed date.
  std::string start_date;
  std::optional<std::string> end_date;
  domain::governance::PlanStatus status = domain::governance::PlanStatus::Active;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  // An empty list is left out of the answer, so a missing productIds means that no products are
  // listed.
  std::vector<domain::shared::Uuid> product_ids;
};

// Method, period, scope and profit basis are strings here and enums in InvestmentPlanRecord, so
// they must be turned into enum values on the way. There is no status or version member, so a
// caller cannot pick the state of a new plan through this request.
struct CreateInvestmentPlanRequest {
  domain::shared::Uuid investment_id;
  std::string display_name;
  std::string method;
  std::string period;
  std::string scope;
  // No member links the scope to location_id or product_ids: as far as the type goes, a request
  // with the company scope may still name a location.
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> profit_basis;
  std::optional<domain::shared::Decimal> profit_share_percent;
  std::optional<domain::shared::Decimal> rate_percent;
  std::optional<domain::shared::Decimal> fixed_amount;
  domain::shared::Decimal target_amount;
  std::optional<std::string> notes;
  std::string start_date;
  std::optional<std::string> end_date;
  std::vector<domain::shared::Uuid> product_ids;
};

// Carries the members of the create request plus id, status and version. A caller who wants to
// change only the notes still has to send the other fields, because an omitted optional such as
// endDate is cleared and not kept.
struct UpdateInvestmentPlanRequest {
  domain::shared::Uuid id;
  domain::shared::Uuid investment_id;
  std::string display_name;
  std::string method;
  std::string period;
  std::string scope;
  std::optional<domain::shared::Uuid> location_id;
  std::optional<std::string> profit_basis;
  std::optional<domain::shared::Decimal> profit_share_percent;
  std::optional<domain::shared::Decimal> rate_percent;
  std::optional<domain::shared::Decimal> fixed_amount;
  domain::shared::Decimal target_amount;
  std::optional<std::string> notes;
  std::string start_date;
  std::optional<std::string> end_date;
  std::string status;
  std::int64_t version = 0;
  std::vector<domain::shared::Uuid> product_ids;
};

// Names the plan and its version but no target status, so the request alone does not tell which
// status change is meant; that has to come from the command it is sent to.
struct InvestmentPlanStatusRequest {
  domain::shared::Uuid id;
  std::int64_t version = 0;
};

// The amount is one figure with no separate direction member, while the list line below has
// amount_in and amount_out. The two period bounds are independent optionals, so the struct accepts
// one without the other, and the same goes for reference_type and reference_id.
struct CreateInvestmentLedgerEntryRequest {
  domain::shared::Uuid investment_id;
  std::string entry_type;
  std::string entry_date;
  std::optional<std::string> period_start;
  std::optional<std::string> period_end;
  domain::shared::Decimal amount;
  std::optional<std::string> settlement_method;
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::optional<std::string> notes;
};

// Repeats the create request's members and adds id and version. An optional left out, such as
// notes, clears the old value, so an editor has to send back the values it wants to keep.
struct UpdateInvestmentLedgerEntryRequest {
  domain::shared::Uuid id;
  domain::shared::Uuid investment_id;
  std::string entry_type;
  std::string entry_date;
  std::optional<std::string> period_start;
  std::optional<std::string> period_end;
  domain::shared::Decimal amount;
  std::optional<std::string> settlement_method;
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::optional<std::string> notes;
  std::int64_t version = 0;
};

// One line of the ledger list: the entry's amount as money in or out and the
// running balance of its investor after it.
struct InvestmentLedgerLine {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid investment_id;
  // The running balance goes by this id and not by investment_id, so lines of two investments of
  // the same investor share one balance.
  domain::shared::Uuid investor_id;
  std::string investor_name;
  std::string occurred_at;
  std::string reference;
  std::optional<std::string> reference_type;
  std::optional<domain::shared::Uuid> reference_id;
  std::string entry_type;
  domain::shared::Decimal amount_in;
  domain::shared::Decimal amount_out;
  // Tied to the order in which the balance was run: sorting or filtering the lines afterwards
  // leaves each value as it was and does not recompute it.
  domain::shared::Decimal balance_after;
  std::optional<std::string> notes;
  std::int64_t version = 0;
};

InvestmentPlanRecord to_record(const domain::governance::InvestmentEarningPlan& plan);

}  // namespace ferrovane::records::governance

namespace ferrovane::records {

namespace gpr_ = governance;

// The specializations stand in ferrovane::records because a template can only be specialized in a
// namespace that encloses it, so the governance namespace is closed first. In each pair the first
// text is lower-case with underscores and the second is spelled like the enumerator, as
// profit_share and ProfitShare.
template <>
inline constexpr auto describe_enum<domain::governance::EarningMethod> =
    enumeration<domain::governance::EarningMethod>({{"profit_share", "ProfitShare"},
                                                    {"percent_principal", "PercentPrincipal"},
                                                    {"fixed_amount", "FixedAmount"}});
// Also serves the pools, whose record uses PlanPeriod and PlanScope too, so a text changed in this
// list or the next one changes for plans and pools together.
template <>
inline constexpr auto describe_enum<domain::governance::PlanPeriod> =
    enumeration<domain::governance::PlanPeriod>({{"monthly", "Monthly"},
                                                 {"quarterly", "Quarterly"},
                                                 {"custom", "Custom"}});
template <>
inline constexpr auto describe_enum<domain::governance::PlanScope> =
    enumeration<domain::governance::PlanScope>({{"company", "Company"},
                                                {"location", "Location"},
                                                {"product", "Product"}});
template <>
inline constexpr auto describe_enum<domain::governance::ProfitBasis> =
    enumeration<domain::governance::ProfitBasis>({{"gross", "Gross"}, {"net", "Net"}});
template <>
inline constexpr auto describe_enum<domain::governance::PlanStatus> =
    enumeration<domain::governance::PlanStatus>({{"active", "Active"},
                                                 {"paused", "Paused"},
                                                 {"ended", "Ended"}});

// For the std::optional members of the plan record: a plan with no rate is answered without a
// ratePercent key.
inline constexpr FieldOpts kPlanOmitted{.absence = Absence::omitted};
// For the vector members, which are never absent, only empty, and so need a different test from
// the one for optionals.
inline constexpr FieldOpts kPlanOmittedEmpty{.absence = Absence::omitted_when_empty};

// req names the plain members, opt the std::optional ones and def the two lists. The entries
// follow the order of the struct, with warnings first. A member added to the struct needs its own
// entry here, or it is not described.
template <>
inline constexpr auto describe<gpr_::InvestmentPlanRecord> = record<gpr_::InvestmentPlanRecord>(
    "InvestmentPlanRecord",
    def<&gpr_::InvestmentPlanRecord::warnings>("warnings", kPlanOmittedEmpty),
    req<&gpr_::InvestmentPlanRecord::id>("id"),
    req<&gpr_::InvestmentPlanRecord::investment_id>("investmentId"),
    req<&gpr_::InvestmentPlanRecord::method>("method"),
    req<&gpr_::InvestmentPlanRecord::period>("period"),
    req<&gpr_::InvestmentPlanRecord::scope>("scope"),
    opt<&gpr_::InvestmentPlanRecord::location_id>("locationId", kPlanOmitted),
    opt<&gpr_::InvestmentPlanRecord::profit_basis>("profitBasis", kPlanOmitted),
    opt<&gpr_::InvestmentPlanRecord::profit_share_percent>("profitSharePercent", kPlanOmitted),
    opt<&gpr_::InvestmentPlanRecord::rate_percent>("ratePercent", kPlanOmitted),
    opt<&gpr_::InvestmentPlanRecord::fixed_amount>("fixedAmount", kPlanOmitted),
    req<&gpr_::InvestmentPlanRecord::display_name>("displayName"),
    req<&gpr_::InvestmentPlanRecord::target_amount>("targetAmount"),
    opt<&gpr_::InvestmentPlanRecord::notes>("notes", kPlanOmitted),
    req<&gpr_::InvestmentPlanRecord::start_date>("startDate"),
    opt<&gpr_::InvestmentPlanRecord::end_date>("endDate", kPlanOmitted),
    req<&gpr_::InvestmentPlanRecord::status>("status"),
    req<&gpr_::InvestmentPlanRecord::version>("version"),
    req<&gpr_::InvestmentPlanRecord::created_at>("createdAt"),
    req<&gpr_::InvestmentPlanRecord::updated_at>("updatedAt"),
    def<&gpr_::InvestmentPlanRecord::product_ids>("productIds", kPlanOmittedEmpty));

// Given only to optional fields that no required field follows: in the plan's create request that
// is endDate, whereas notes stands before the required startDate and goes without.
inline constexpr FieldOpts kPlanTail{.array_default = true};

// productIds is def here but req in the pool's create request, so the two requests do not treat a
// list left out alike.
template <>
inline constexpr auto describe<gpr_::CreateInvestmentPlanRequest> =
    record<gpr_::CreateInvestmentPlanRequest>(
        "CreateInvestmentPlanRequest",
        req<&gpr_::CreateInvestmentPlanRequest::investment_id>("investmentId"),
        req<&gpr_::CreateInvestmentPlanRequest::display_name>("displayName"),
        req<&gpr_::CreateInvestmentPlanRequest::method>("method"),
        req<&gpr_::CreateInvestmentPlanRequest::period>("period"),
        req<&gpr_::CreateInvestmentPlanRequest::scope>("scope"),
        opt<&gpr_::CreateInvestmentPlanRequest::location_id>("locationId"),
        opt<&gpr_::CreateInvestmentPlanRequest::profit_basis>("profitBasis"),
        opt<&gpr_::CreateInvestmentPlanRequest::profit_share_percent>("profitSharePercent"),
        opt<&gpr_::CreateInvestmentPlanRequest::rate_percent>("ratePercent"),
        opt<&gpr_::CreateInvestmentPlanRequest::fixed_amount>("fixedAmount"),
        req<&gpr_::CreateInvestmentPlanRequest::target_amount>("targetAmount"),
        opt<&gpr_::CreateInvestmentPlanRequest::notes>("notes"),
        req<&gpr_::CreateInvestmentPlanRequest::start_date>("startDate"),
        opt<&gpr_::CreateInvestmentPlanRequest::end_date>("endDate", kPlanTail),
        def<&gpr_::CreateInvestmentPlanRequest::product_ids>("productIds"));

// The create request's fields keep their order, with id put first and status and version put in
// before productIds. Those two are required and come after endDate, so endDate does not take
// kPlanTail here.
template <>
inline constexpr auto describe<gpr_::UpdateInvestmentPlanRequest> =
    record<gpr_::UpdateInvestmentPlanRequest>(
        "UpdateInvestmentPlanRequest", req<&gpr_::UpdateInvestmentPlanRequest::id>("id"),
        req<&gpr_::UpdateInvestmentPlanRequest::investment_id>("investmentId"),
        req<&gpr_::UpdateInvestmentPlanRequest::display_name>("displayName"),
        req<&gpr_::UpdateInvestmentPlanRequest::method>("method"),
        req<&gpr_::UpdateInvestmentPlanRequest::period>("period"),
        req<&gpr_::UpdateInvestmentPlanRequest::scope>("scope"),
        opt<&gpr_::UpdateInvestmentPlanRequest::location_id>("locationId"),
        opt<&gpr_::UpdateInvestmentPlanRequest::profit_basis>("profitBasis"),
        opt<&gpr_::UpdateInvestmentPlanRequest::profit_share_percent>("profitSharePercent"),
        opt<&gpr_::UpdateInvestmentPlanRequest::rate_percent>("ratePercent"),
        opt<&gpr_::UpdateInvestmentPlanRequest::fixed_amount>("fixedAmount"),
        req<&gpr_::UpdateInvestmentPlanRequest::target_amount>("targetAmount"),
        opt<&gpr_::UpdateInvestmentPlanRequest::notes>("notes"),
        req<&gpr_::UpdateInvestmentPlanRequest::start_date>("startDate"),
        opt<&gpr_::UpdateInvestmentPlanRequest::end_date>("endDate"),
        req<&gpr_::UpdateInvestmentPlanRequest::status>("status"),
        req<&gpr_::UpdateInvestmentPlanRequest::version>("version"),
        def<&gpr_::UpdateInvestmentPlanRequest::product_ids>("productIds"));

// Both keys are required, so a caller needs the plan's current record, or at least its version,
// and not just its id.
template <>
inline constexpr auto describe<gpr_::InvestmentPlanStatusRequest> =
    record<gpr_::InvestmentPlanStatusRequest>(
        "InvestmentPlanStatusRequest", req<&gpr_::InvestmentPlanStatusRequest::id>("id"),
        req<&gpr_::InvestmentPlanStatusRequest::version>("version"));

// periodStart and periodEnd go without kPlanTail because the required amount follows them; the
// four optionals after amount all have it.
template <>
inline constexpr auto describe<gpr_::CreateInvestmentLedgerEntryRequest> =
    record<gpr_::CreateInvestmentLedgerEntryRequest>(
        "CreateInvestmentLedgerEntryRequest",
        req<&gpr_::CreateInvestmentLedgerEntryRequest::investment_id>("investmentId"),
        req<&gpr_::CreateInvestmentLedgerEntryRequest::entry_type>("entryType"),
        req<&gpr_::CreateInvestmentLedgerEntryRequest::entry_date>("entryDate"),
        opt<&gpr_::CreateInvestmentLedgerEntryRequest::period_start>("periodStart"),
        opt<&gpr_::CreateInvestmentLedgerEntryRequest::period_end>("periodEnd"),
        req<&gpr_::CreateInvestmentLedgerEntryRequest::amount>("amount"),
        opt<&gpr_::CreateInvestmentLedgerEntryRequest::settlement_method>("settlementMethod",
                                                                          kPlanTail),
        opt<&gpr_::CreateInvestmentLedgerEntryRequest::reference_type>("referenceType", kPlanTail),
        opt<&gpr_::CreateInvestmentLedgerEntryRequest::reference_id>("referenceId", kPlanTail),
        opt<&gpr_::CreateInvestmentLedgerEntryRequest::notes>("notes", kPlanTail));

// Here the required version closes the list, so the optionals that take kPlanTail on create have
// no option.
template <>
inline constexpr auto describe<gpr_::UpdateInvestmentLedgerEntryRequest> =
    record<gpr_::UpdateInvestmentLedgerEntryRequest>(
        "UpdateInvestmentLedgerEntryRequest",
        req<&gpr_::UpdateInvestmentLedgerEntryRequest::id>("id"),
        req<&gpr_::UpdateInvestmentLedgerEntryRequest::investment_id>("investmentId"),
        req<&gpr_::UpdateInvestmentLedgerEntryRequest::entry_type>("entryType"),
        req<&gpr_::UpdateInvestmentLedgerEntryRequest::entry_date>("entryDate"),
        opt<&gpr_::UpdateInvestmentLedgerEntryRequest::period_start>("periodStart"),
        opt<&gpr_::UpdateInvestmentLedgerEntryRequest::period_end>("periodEnd"),
        req<&gpr_::UpdateInvestmentLedgerEntryRequest::amount>("amount"),
        opt<&gpr_::UpdateInvestmentLedgerEntryRequest::settlement_method>("settlementMethod"),
        opt<&gpr_::UpdateInvestmentLedgerEntryRequest::reference_type>("referenceType"),
        opt<&gpr_::UpdateInvestmentLedgerEntryRequest::reference_id>("referenceId"),
        opt<&gpr_::UpdateInvestmentLedgerEntryRequest::notes>("notes"),
        req<&gpr_::UpdateInvestmentLedgerEntryRequest::version>("version"));

// Unlike in the plan record, the optional fields take no kPlanOmitted here, so a change to that
// option does not reach the ledger list.
template <>
inline constexpr auto describe<gpr_::InvestmentLedgerLine> = record<gpr_::InvestmentLedgerLine>(
    "InvestmentLedgerLine", req<&gpr_::InvestmentLedgerLine::id>("id"),
    req<&gpr_::InvestmentLedgerLine::tenant_id>("tenantId"),
    req<&gpr_::InvestmentLedgerLine::investment_id>("investmentId"),
    req<&gpr_::InvestmentLedgerLine::investor_id>("investorId"),
    req<&gpr_::InvestmentLedgerLine::investor_name>("investorName"),
    req<&gpr_::InvestmentLedgerLine::occurred_at>("occurredAt"),
    req<&gpr_::InvestmentLedgerLine::reference>("reference"),
    opt<&gpr_::InvestmentLedgerLine::reference_type>("referenceType"),
    opt<&gpr_::InvestmentLedgerLine::reference_id>("referenceId"),
    req<&gpr_::InvestmentLedgerLine::entry_type>("entryType"),
    req<&gpr_::InvestmentLedgerLine::amount_in>("amountIn"),
    req<&gpr_::InvestmentLedgerLine::amount_out>("amountOut"),
    req<&gpr_::InvestmentLedgerLine::balance_after>("balanceAfter"),
    opt<&gpr_::InvestmentLedgerLine::notes>("notes"),
    req<&gpr_::InvestmentLedgerLine::version>("version"));

}  // namespace ferrovane::records
