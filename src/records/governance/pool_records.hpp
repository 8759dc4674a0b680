// The profit pool records: the pool as the commands answer it (also its
// audit state), its create and update requests (complete records), the
// stored result of a pool period with its member allocations (also the form
// of the allocations column), and the accrual run's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/governance/pool.hpp"
#include "records/governance/investment_records.hpp"
#include "records/governance/plan_records.hpp"
#include "records/record.hpp"

namespace ferrovane::records::governance {

// A member as it is answered, with an id of its own; PoolMemberInput, the form used in requests,
// has none.
struct PoolMemberRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid investment_id;
  domain::shared::Decimal share_percent;
};

// Scope and period reuse the plan's enums, while the status has an enum of its own. Unlike the
// plan record, this one also carries the tenant's id.
struct InvestmentPoolRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  domain::governance::PlanScope scope = domain::governance::PlanScope::Company;
  std::optional<domain::shared::Uuid> location_id;
  std::vector<domain::shared::Uuid> product_ids;
  domain::shared::Decimal retained_percent;
  domain::governance::PlanPeriod period = domain::governance::PlanPeriod::Monthly;
  std::string start_date;
  std::optional<std::string> end_date;
  // A record built in code starts as Draft, where a plan record starts as Active.
  domain::governance::PoolStatus status = domain::governance::PoolStatus::Draft;
  std::optional<std::string> notes;
  std::vector<PoolMemberRecord> members;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// Without a member id, an update cannot point at an existing member by that id; investment_id is
// what tells the members of a request apart.
struct PoolMemberInput {
  domain::shared::Uuid investment_id;
  domain::shared::Decimal share_percent;
};

// Scope and period are texts here, as in the plan requests. There is no status member, so the
// state of a new pool is decided outside the request.
struct CreatePoolRequest {
  std::string name;
  std::string scope;
  std::optional<domain::shared::Uuid> location_id;
  std::vector<domain::shared::Uuid> product_ids;
  domain::shared::Decimal retained_percent;
  std::string period;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> notes;
  std::vector<PoolMemberInput> members;
};

// The create request's members plus id, status and version. As the request is complete, changing
// one member's share means sending the other members along with it.
struct UpdatePoolRequest {
  domain::shared::Uuid id;
  std::string name;
  std::string scope;
  std::optional<domain::shared::Uuid> location_id;
  std::vector<domain::shared::Uuid> product_ids;
  domain::shared::Decimal retained_percent;
  std::string period;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> notes;
  std::vector<PoolMemberInput> members;
  std::string status;
  std::int64_t version = 0;
};

// Built by to_records and read back by from_records, which both work by position: keep the member
// order in step with the domain's PoolMemberAllocation.
struct PoolMemberAllocationRecord {
  domain::shared::Uuid investment_id;
  domain::shared::Decimal share_percent;
  domain::shared::Decimal amount;
  // Optional, so an allocation can be held without a ledger entry to point at.
  std::optional<domain::shared::Uuid> ledger_entry_id;
};

// Holds the pool's name and retained percent next to the figures, so a period can be shown without
// reading the pool. to_record fills it by position: a member inserted in the middle shifts those
// after it, and one added at the end is left at its default until to_record passes it.
struct PoolPeriodRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid pool_id;
  std::string pool_name;
  std::string period_start;
  std::string period_end;
  domain::shared::Decimal revenue;
  domain::shared::Decimal returns;
  domain::shared::Decimal cogs;
  domain::shared::Decimal returned_cost;
  domain::shared::Decimal gross_profit;
  domain::shared::Decimal retained_percent;
  domain::shared::Decimal retained_amount;
  domain::shared::Decimal distributable_amount;
  domain::shared::Timestamp computed_at;
  std::vector<PoolMemberAllocationRecord> allocations;
};

// Gathers what one accrual run made, as pool periods and ledger entries. Skipped profit shares are
// only counted, so the answer does not say which ones they were.
struct AccrualRunResult {
  std::vector<PoolPeriodRecord> created_pool_periods;
  std::vector<InvestmentLedgerEntryRecord> created;
  std::int64_t skipped_profit_share = 0;
};

// The overloads of to_record are chosen by argument type; only the list converters below have
// names of their own.
InvestmentPoolRecord to_record(const domain::governance::ProfitPool& pool);
PoolPeriodRecord to_record(const domain::governance::PoolPeriod& period);
std::vector<PoolMemberAllocationRecord> to_records(
    const std::vector<domain::governance::PoolMemberAllocation>& allocations);
// Reverse of to_records, for allocations that are held in record form, such as those of the
// allocations column.
std::vector<domain::governance::PoolMemberAllocation> from_records(
    const std::vector<PoolMemberAllocationRecord>& allocations);

}  // namespace ferrovane::records::governance

namespace ferrovane::records {

namespace gpl_ = governance;

// PoolStatus is the only enum described here. The texts for scope and period come from
// plan_records.hpp, so that include is needed although the descriptions below do not mention it.
template <>
inline constexpr auto describe_enum<domain::governance::PoolStatus> =
    enumeration<domain::governance::PoolStatus>({{"draft", "Draft"},
                                                 {"active", "Active"},
                                                 {"closed", "Closed"}});

// Stands before the pool's description, which holds a list of these: a specialization has to be
// declared before the first use that would instantiate it.
template <>
inline constexpr auto describe<gpl_::PoolMemberRecord> =
    record<gpl_::PoolMemberRecord>("PoolMemberRecord", req<&gpl_::PoolMemberRecord::id>("id"),
                                   req<&gpl_::PoolMemberRecord::investment_id>("investmentId"),
                                   req<&gpl_::PoolMemberRecord::share_percent>("sharePercent"));

// locationId, productIds and the other optional or list fields take no omitting option here, while
// the plan record leaves its own out when they are absent or empty.
template <>
inline constexpr auto describe<gpl_::InvestmentPoolRecord> = record<gpl_::InvestmentPoolRecord>(
    "InvestmentPoolRecord", req<&gpl_::InvestmentPoolRecord::id>("id"),
    req<&gpl_::InvestmentPoolRecord::tenant_id>("tenantId"),
    req<&gpl_::InvestmentPoolRecord::name>("name"),
    req<&gpl_::InvestmentPoolRecord::scope>("scope"),
    opt<&gpl_::InvestmentPoolRecord::location_id>("locationId"),
    def<&gpl_::InvestmentPoolRecord::product_ids>("productIds"),
    req<&gpl_::InvestmentPoolRecord::retained_percent>("retainedPercent"),
    req<&gpl_::InvestmentPoolRecord::period>("period"),
    req<&gpl_::InvestmentPoolRecord::start_date>("startDate"),
    opt<&gpl_::InvestmentPoolRecord::end_date>("endDate"),
    req<&gpl_::InvestmentPoolRecord::status>("status"),
    opt<&gpl_::InvestmentPoolRecord::notes>("notes"),
    def<&gpl_::InvestmentPoolRecord::members>("members"),
    req<&gpl_::InvestmentPoolRecord::version>("version"),
    req<&gpl_::InvestmentPoolRecord::created_at>("createdAt"),
    req<&gpl_::InvestmentPoolRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<gpl_::PoolMemberInput> = record<gpl_::PoolMemberInput>(
    "PoolMemberInput", req<&gpl_::PoolMemberInput::investment_id>("investmentId"),
    req<&gpl_::PoolMemberInput::share_percent>("sharePercent"));

// productIds and members are req, so a caller with no products sends an empty list instead of
// leaving the key out.
template <>
inline constexpr auto describe<gpl_::CreatePoolRequest> = record<gpl_::CreatePoolRequest>(
    "CreatePoolRequest", req<&gpl_::CreatePoolRequest::name>("name"),
    req<&gpl_::CreatePoolRequest::scope>("scope"),
    opt<&gpl_::CreatePoolRequest::location_id>("locationId"),
    req<&gpl_::CreatePoolRequest::product_ids>("productIds"),
    req<&gpl_::CreatePoolRequest::retained_percent>("retainedPercent"),
    req<&gpl_::CreatePoolRequest::period>("period"),
    req<&gpl_::CreatePoolRequest::start_date>("startDate"),
    opt<&gpl_::CreatePoolRequest::end_date>("endDate"),
    opt<&gpl_::CreatePoolRequest::notes>("notes"),
    req<&gpl_::CreatePoolRequest::members>("members"));

// Both lists stay required on update, which keeps a forgotten list from being taken for an empty
// one. The required status and version close the request.
template <>
inline constexpr auto describe<gpl_::UpdatePoolRequest> = record<gpl_::UpdatePoolRequest>(
    "UpdatePoolRequest", req<&gpl_::UpdatePoolRequest::id>("id"),
    req<&gpl_::UpdatePoolRequest::name>("name"), req<&gpl_::UpdatePoolRequest::scope>("scope"),
    opt<&gpl_::UpdatePoolRequest::location_id>("locationId"),
    req<&gpl_::UpdatePoolRequest::product_ids>("productIds"),
    req<&gpl_::UpdatePoolRequest::retained_percent>("retainedPercent"),
    req<&gpl_::UpdatePoolRequest::period>("period"),
    req<&gpl_::UpdatePoolRequest::start_date>("startDate"),
    opt<&gpl_::UpdatePoolRequest::end_date>("endDate"),
    opt<&gpl_::UpdatePoolRequest::notes>("notes"),
    req<&gpl_::UpdatePoolRequest::members>("members"),
    req<&gpl_::UpdatePoolRequest::status>("status"),
    req<&gpl_::UpdatePoolRequest::version>("version"));

// Described as PoolMemberAllocation, without the ending of the type's name. The keys are also the
// form of the allocations column, so renaming one concerns rows already stored and not just new
// answers.
template <>
inline constexpr auto describe<gpl_::PoolMemberAllocationRecord> =
    record<gpl_::PoolMemberAllocationRecord>(
        "PoolMemberAllocation",
        req<&gpl_::PoolMemberAllocationRecord::investment_id>("investmentId"),
        req<&gpl_::PoolMemberAllocationRecord::share_percent>("sharePercent"),
        req<&gpl_::PoolMemberAllocationRecord::amount>("amount"),
        opt<&gpl_::PoolMemberAllocationRecord::ledger_entry_id>("ledgerEntryId"));

// The figures are all required and only allocations is def. Its elements use the description just
// above, so a key changed there changes in each answered period too.
template <>
inline constexpr auto describe<gpl_::PoolPeriodRecord> = record<gpl_::PoolPeriodRecord>(
    "PoolPeriodRecord", req<&gpl_::PoolPeriodRecord::id>("id"),
    req<&gpl_::PoolPeriodRecord::pool_id>("poolId"),
    req<&gpl_::PoolPeriodRecord::pool_name>("poolName"),
    req<&gpl_::PoolPeriodRecord::period_start>("periodStart"),
    req<&gpl_::PoolPeriodRecord::period_end>("periodEnd"),
    req<&gpl_::PoolPeriodRecord::revenue>("revenue"),
    req<&gpl_::PoolPeriodRecord::returns>("returns"), req<&gpl_::PoolPeriodRecord::cogs>("cogs"),
    req<&gpl_::PoolPeriodRecord::returned_cost>("returnedCost"),
    req<&gpl_::PoolPeriodRecord::gross_profit>("grossProfit"),
    req<&gpl_::PoolPeriodRecord::retained_percent>("retainedPercent"),
    req<&gpl_::PoolPeriodRecord::retained_amount>("retainedAmount"),
    req<&gpl_::PoolPeriodRecord::distributable_amount>("distributableAmount"),
    req<&gpl_::PoolPeriodRecord::computed_at>("computedAt"),
    def<&gpl_::PoolPeriodRecord::allocations>("allocations"));

// The counter is required, so a run that skipped nothing still reports 0, while both lists are
// def.
template <>
inline constexpr auto describe<gpl_::AccrualRunResult> = record<gpl_::AccrualRunResult>(
    "AccrualRunResult", def<&gpl_::AccrualRunResult::created_pool_periods>("createdPoolPeriods"),
    def<&gpl_::AccrualRunResult::created>("created"),
    req<&gpl_::AccrualRunResult::skipped_profit_share>("skippedProfitShare"));

}  // namespace ferrovane::records
