// Earning plans: what an investment earns per period (a share of profit, a
// rate on its principal or a fixed amount; for the company, one location or
// chosen products), their field rules, their status life and the ceiling that
// keeps the active profit shares at every point of the business at or below
// 100 percent, counted together with the active profit pools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/governance/ledger.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class EarningMethod : std::uint8_t { ProfitShare, PercentPrincipal, FixedAmount };
enum class PlanPeriod : std::uint8_t { Monthly, Quarterly, Custom };
enum class PlanScope : std::uint8_t { Company, Location, Product };
enum class ProfitBasis : std::uint8_t { Gross, Net };
enum class PlanStatus : std::uint8_t { Active, Paused, Ended };

struct InvestmentEarningPlan {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid investment_id;
  std::string display_name;
  EarningMethod method = EarningMethod::ProfitShare;
  PlanPeriod period = PlanPeriod::Monthly;
  PlanScope scope = PlanScope::Company;
  std::optional<shared::Uuid> location_id;
  std::vector<shared::Uuid> product_ids;
  std::optional<ProfitBasis> profit_basis;  // none: a revenue-based profit share
  std::optional<shared::Decimal> profit_share_percent;
  std::optional<shared::Decimal> rate_percent;
  std::optional<shared::Decimal> fixed_amount;
  shared::Decimal target_amount;
  std::optional<std::string> notes;
  std::string start_date;  // "%Y-%m-%d"
  std::optional<std::string> end_date;
  PlanStatus status = PlanStatus::Active;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  // When the terms last changed, where only the status changed since (see
  // `plan::terms_changed_at`); none: the terms date from `updated_at`.
  std::optional<shared::Timestamp> terms_changed_at;
};

std::string_view text_of(EarningMethod method);
std::string_view text_of(PlanPeriod period);
std::string_view text_of(PlanScope scope);
std::string_view text_of(ProfitBasis basis);
std::string_view text_of(PlanStatus status);

// One claim on the profit at the points it covers: an active profit-share
// plan with a basis (its percent), or an active pool (100 minus what it
// retains).
struct ShareClaim {
  std::string name;
  shared::Uuid id;
  PlanScope scope = PlanScope::Company;
  std::optional<shared::Uuid> location_id;
  std::vector<shared::Uuid> product_ids;
  shared::Decimal share_percent;
};

// The place of the business a claim may cover.
struct SharePoint {
  PlanScope scope = PlanScope::Company;
  std::optional<shared::Uuid> location_id;
  std::optional<shared::Uuid> product_id;
};

// What the overlap warnings need of a pool.
struct PoolCoverage {
  std::string name;
  PlanScope scope = PlanScope::Company;
  std::optional<shared::Uuid> location_id;
  std::vector<shared::Uuid> product_ids;
};

namespace plan {

// Exact texts only (no trimming, no case folding); anything else is
// GovernanceError Validation "unknown earning method: <text>" and so on.
EarningMethod parse_method(std::string_view text);
PlanPeriod parse_period(std::string_view text);
PlanScope parse_scope(std::string_view text);
ProfitBasis parse_basis(std::string_view text);
PlanStatus parse_status(std::string_view text);

// The stored words read leniently (a row never fails on them).
EarningMethod method_from_text(std::string_view text);
PlanPeriod period_from_text(std::string_view text);
PlanScope scope_from_text(std::string_view text);
ProfitBasis basis_from_text(std::string_view text);
PlanStatus status_from_text(std::string_view text);

// The field rules per method, then per scope, then the dates; the first
// broken one throws DomainError Validation. Percents are compared as stored
// (four places).
void validate(const InvestmentEarningPlan& plan);
// The moves the plan's life lists (active <-> paused, either -> ended);
// nothing from ended, nothing to itself. Throws DomainError
// InvalidStatusTransition.
void ensure_status_transition(PlanStatus from, PlanStatus to);
// A plan its life closes in its state (ended) takes no edit: GovernanceError
// Validation "cannot update an ended investment plan".
void ensure_editable(PlanStatus status);
// A plan is deleted from a state its life lists the delete from, its closed
// state among them where the life declares that it still takes the delete;
// DomainError InvalidStatusTransition otherwise.
void ensure_deletable(PlanStatus status);

// Whether `after` holds the same terms as `before`: every field a user
// gives a plan (its investment, name, method, period, scope, location,
// products as a set, basis, percents, amounts, notes and dates) but its
// status. A write that keeps them changes the status alone; any other,
// even of a name or a note, counts as a change of terms.
bool same_terms(const InvestmentEarningPlan& before, const InvestmentEarningPlan& after);
// When the plan's terms last changed, on the clock of its writes: the time
// kept by a write of its status alone, or else its last write. A write of
// the status alone keeps the time the terms had before it; any other clears
// it, so that its own stamp counts, which the server gives it together with
// the entries of a run pushed with it. A time kept on a device's clock and
// compared, once pushed, with the server's stamps can only make a period
// look accrued before a change when it was not (a device whose clock runs
// ahead of the server's): the accrual run then leaves the period as it
// stands, as after a change of terms.
shared::Timestamp terms_changed_at(const InvestmentEarningPlan& plan);

// A profit share without a basis: it draws warnings, never counts in the ceiling.
bool revenue_based(const InvestmentEarningPlan& plan);
// An active profit share with a basis: counted in, and checked by, the ceiling.
bool claims_profit(const InvestmentEarningPlan& plan);
ShareClaim claim_of(const InvestmentEarningPlan& plan);

// Whether `claim` applies at `point`: company claims everywhere; location
// claims at the point of their location (two absent locations alike);
// product claims at the point of one of their products.
bool covers(const ShareClaim& claim, const SharePoint& point);
// The points the candidate is checked at, in order.
std::vector<SharePoint> points_to_check(const ShareClaim& candidate,
                                        const std::vector<ShareClaim>& others);
// GovernanceError Validation "Total active profit share cannot exceed 100%
// for <name> with <names>. available <n>%" at the first point where the
// candidate's share exceeds 100 minus the others covering it (the
// candidate's own id left out of the others).
void check_profit_share_total(const ShareClaim& candidate, const std::vector<ShareClaim>& others);

// "Revenue-based plan overlaps profit pool <name>. Both accrue separately."
// for each given pool overlapping a revenue-based plan, in order; nothing for
// any other plan.
std::vector<std::string> pool_overlap_warnings(const InvestmentEarningPlan& plan,
                                               const std::vector<PoolCoverage>& active_pools);

// GovernanceError Validation "This plan has <n> posted accrual(s) and cannot
// be deleted. Pause it instead to stop future accruals." when the entries
// hold accruals naming the plan.
void ensure_no_posted_accruals(const std::vector<InvestmentLedgerEntry>& entries,
                               const shared::Uuid& plan_id);

}  // namespace plan

}  // namespace ferrovane::domain::governance
