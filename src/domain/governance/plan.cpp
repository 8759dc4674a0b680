/*
 * Holds the rules of an earning plan: which fields go with which method and scope, which status
 * moves are open, and how much profit may be promised over the same part of the business. Words
 * are read in two ways: the parse functions throw on an unknown one, while the from_text functions
 * fall back to a default. For the profit check, plans become claims, points_to_check picks the
 * places where a candidate can meet other claims, covers tells which claims reach a place, and
 * check_profit_share_total weighs them there against the limit. No state is kept between calls.
 */
#include "domain/governance/plan.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"

namespace ferrovane::domain::governance {

namespace {

using errors::GovernanceError;
using shared::Decimal;
using shared::Uuid;

// Does not return when the rule is broken, and validate relies on that: a presence rule comes
// first, and the next line may then dereference the optional.
void plan_rule(bool broken, std::string_view message) {
  if (broken)
    throw errors::DomainError(errors::DomainError::Variant::Validation, std::string(message));
}

// Marked noreturn because the parse functions end in this call without returning a value of their
// own.
[[noreturn]] void plan_unknown(std::string_view what, std::string_view text) {
  throw GovernanceError(GovernanceError::Variant::Validation,
                        std::string(what) + ": " + std::string(text));
}

// Compares with the words text_of gives, so reading and writing share one spelling. The match is
// exact, case included.
template <class E, std::size_t N>
std::optional<E> plan_word(std::string_view text, const std::array<E, N>& values) {
  for (E v : values)
    if (text == text_of(v)) return v;
  return std::nullopt;
}

// A value missing from one of these arrays can be written but not read back: the strict parser
// would throw on its word and the lenient one would give the default.
constexpr std::array kPlanMethods{EarningMethod::ProfitShare, EarningMethod::PercentPrincipal,
                                  EarningMethod::FixedAmount};
constexpr std::array kPlanPeriods{PlanPeriod::Monthly, PlanPeriod::Quarterly, PlanPeriod::Custom};
constexpr std::array kPlanScopes{PlanScope::Company, PlanScope::Location, PlanScope::Product};
constexpr std::array kPlanBases{ProfitBasis::Gross, ProfitBasis::Net};
constexpr std::array kPlanStatuses{PlanStatus::Active, PlanStatus::Paused, PlanStatus::Ended};

// 0 < v <= 100, as stored.
bool plan_percent_in_range(const Decimal& v) {
  // Tested in the form stored_money gives, so a small positive percentage that becomes zero there
  // is refused.
  const Decimal stored = finance::stored_money(v);
  return stored.is_positive() && stored <= Decimal(100);
}

// An empty list on either side shares nothing.
bool plan_shares_product(const std::vector<Uuid>& a, const std::vector<Uuid>& b) {
  return std::any_of(a.begin(), a.end(),
                     [&](const Uuid& p) { return std::find(b.begin(), b.end(), p) != b.end(); });
}

}  // namespace

std::string_view text_of(EarningMethod method) {
  switch (method) {
    case EarningMethod::PercentPrincipal:
      return "percent_principal";
    case EarningMethod::FixedAmount:
      return "fixed_amount";
    case EarningMethod::ProfitShare:
      break;
  }
  return "profit_share";
}

std::string_view text_of(PlanPeriod period) {
  switch (period) {
    case PlanPeriod::Quarterly:
      return "quarterly";
    case PlanPeriod::Custom:
      return "custom";
    case PlanPeriod::Monthly:
      break;
  }
  return "monthly";
}

std::string_view text_of(PlanScope scope) {
  switch (scope) {
    case PlanScope::Location:
      return "location";
    case PlanScope::Product:
      return "product";
    case PlanScope::Company:
      break;
  }
  return "company";
}

std::string_view text_of(ProfitBasis basis) {
  return basis == ProfitBasis::Net ? "net" : "gross";
}

// The status checks below look the plan's life up by these words, so they have to match the words
// the lifecycle uses.
std::string_view text_of(PlanStatus status) {
  switch (status) {
    case PlanStatus::Paused:
      return "paused";
    case PlanStatus::Ended:
      return "ended";
    case PlanStatus::Active:
      break;
  }
  return "active";
}

namespace plan {

EarningMethod parse_method(std::string_view text) {
  if (auto v = plan_word(text, kPlanMethods)) return *v;
  plan_unknown("unknown earning method", text);
}
PlanPeriod parse_period(std::string_view text) {
  if (auto v = plan_word(text, kPlanPeriods)) return *v;
  plan_unknown("unknown plan period", text);
}
PlanScope parse_scope(std::string_view text) {
  if (auto v = plan_word(text, kPlanScopes)) return *v;
  plan_unknown("unknown plan scope", text);
}
ProfitBasis parse_basis(std::string_view text) {
  if (auto v = plan_word(text, kPlanBases)) return *v;
  plan_unknown("unknown profit basis", text);
}
PlanStatus parse_status(std::string_view text) {
  if (auto v = plan_word(text, kPlanStatuses)) return *v;
  plan_unknown("unknown plan status", text);
}

// For reading without failing: an unknown word becomes profit_share here, where parse_method would
// throw.
EarningMethod method_from_text(std::string_view text) {
  return plan_word(text, kPlanMethods).value_or(EarningMethod::ProfitShare);
}
PlanPeriod period_from_text(std::string_view text) {
  return plan_word(text, kPlanPeriods).value_or(PlanPeriod::Monthly);
}
PlanScope scope_from_text(std::string_view text) {
  return plan_word(text, kPlanScopes).value_or(PlanScope::Company);
}
ProfitBasis basis_from_text(std::string_view text) {
  return text == "net" ? ProfitBasis::Net : ProfitBasis::Gross;
}
PlanStatus status_from_text(std::string_view text) {
  return plan_word(text, kPlanStatuses).value_or(PlanStatus::Active);
}

// The method's own fields are checked first, then scope, dates and products; the first broken rule
// is the one reported.
void validate(const InvestmentEarningPlan& p) {
  switch (p.method) {
    case EarningMethod::ProfitShare:
      plan_rule(!p.profit_share_percent, "profit_share_percent is required for profit_share");
      plan_rule(!plan_percent_in_range(*p.profit_share_percent),
                "profit_share_percent must be greater than 0 and at most 100");
      // profit_basis is left free here, as its absence has a meaning of its own: it makes the plan
      // revenue based.
      plan_rule(p.rate_percent || p.fixed_amount,
                "rate_percent and fixed_amount must be absent for profit_share");
      break;
    case EarningMethod::PercentPrincipal:
      plan_rule(!p.rate_percent, "rate_percent is required for percent_principal");
      plan_rule(!plan_percent_in_range(*p.rate_percent),
                "rate_percent must be greater than 0 and at most 100");
      plan_rule(p.profit_share_percent || p.fixed_amount,
                "profit_share_percent and fixed_amount must be absent for percent_principal");
      plan_rule(p.profit_basis.has_value(), "profit_basis applies only to profit_share");
      break;
    case EarningMethod::FixedAmount:
      plan_rule(!p.fixed_amount, "fixed_amount is required for fixed_amount method");
      plan_rule(p.profit_share_percent || p.rate_percent,
                "rate_percent and profit_share_percent must be absent for fixed_amount");
      plan_rule(p.profit_basis.has_value(), "profit_basis applies only to profit_share");
      break;
  }
  plan_rule(p.scope == PlanScope::Location && !p.location_id,
            "location_id is required when scope is location");
  // Together with the rule above, this ties a location to the location scope in both directions;
  // the next two rules do the same for products. A product plan that also names a location is
  // refused here.
  plan_rule(p.scope != PlanScope::Location && p.location_id.has_value(),
            "location_id must be null when scope is company or product");
  plan_rule(p.scope == PlanScope::Product && p.product_ids.empty(),
            "at least one product is required when scope is product");
  plan_rule(p.scope != PlanScope::Product && !p.product_ids.empty(),
            "products must be empty when scope is not product");
  plan_rule(p.end_date && *p.end_date < p.start_date, "end_date must be after start_date");
  // Looks for each product among those after it: in A, B, A the first A finds the third entry. An
  // empty list passes.
  for (std::size_t i = 0; i < p.product_ids.size(); ++i)
    plan_rule(std::find(p.product_ids.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        p.product_ids.end(), p.product_ids[i]) != p.product_ids.end(),
              "plan products must be unique");
}

void ensure_status_transition(PlanStatus from, PlanStatus to) {
  // The plan's life, the one the server checks pushed plans by.
  if (!shared::lifecycle::allows(shared::lifecycle::kEarningPlan, text_of(from), text_of(to)))
    throw errors::DomainError(errors::DomainError::Variant::InvalidStatusTransition,
                              std::string(text_of(from)), std::string(text_of(to)));
}

void ensure_editable(PlanStatus status) {
  // Asks the lifecycle which statuses are closed instead of naming one here, so a change in that
  // table changes what can be edited.
  if (shared::lifecycle::closes(shared::lifecycle::kEarningPlan, text_of(status)))
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("cannot update an ended investment plan"));
}

void ensure_deletable(PlanStatus status) {
  namespace lifecycle = shared::lifecycle;
  const auto state = text_of(status);
  // Deletion is treated as a move to kDeleted. The status has to allow that move, and a closed
  // status must in addition be one that accepts deletion; failing either test refuses it.
  if (!lifecycle::allows(lifecycle::kEarningPlan, state, lifecycle::kDeleted) ||
      (lifecycle::closes(lifecycle::kEarningPlan, state) &&
       !lifecycle::closed_takes_delete(lifecycle::kEarningPlan, state)))
    throw errors::DomainError(errors::DomainError::Variant::InvalidStatusTransition,
                              std::string(state), std::string(lifecycle::kDeleted));
}

bool same_terms(const InvestmentEarningPlan& before, const InvestmentEarningPlan& after) {
  // Sorted copies make the order of products irrelevant: A, B equals B, A. Both plans stay
  // untouched.
  auto products_before = before.product_ids;
  auto products_after = after.product_ids;
  std::sort(products_before.begin(), products_before.end());
  std::sort(products_after.begin(), products_after.end());
  // Status, version and timestamps are left out, so pausing a plan does not count as new terms,
  // while a changed name or note does. A new term has to be added here, or a change to it goes
  // unnoticed.
  return before.investment_id == after.investment_id && before.display_name == after.display_name &&
         before.method == after.method && before.period == after.period &&
         before.scope == after.scope && before.location_id == after.location_id &&
         products_before == products_after && before.profit_basis == after.profit_basis &&
         before.profit_share_percent == after.profit_share_percent &&
         before.rate_percent == after.rate_percent && before.fixed_amount == after.fixed_amount &&
         before.target_amount == after.target_amount && before.notes == after.notes &&
         before.start_date == after.start_date && before.end_date == after.end_date;
}

shared::Timestamp terms_changed_at(const InvestmentEarningPlan& p) {
  // Without a recorded time the last update stands in, so for such a plan any change that moves
  // updated_at looks like a change of terms.
  return p.terms_changed_at.value_or(p.updated_at);
}

bool revenue_based(const InvestmentEarningPlan& p) {
  return p.method == EarningMethod::ProfitShare && !p.profit_basis;
}

bool claims_profit(const InvestmentEarningPlan& p) {
  // The basis test keeps this apart from revenue_based: no plan satisfies both. A paused or ended
  // plan claims nothing and leaves its share free for others.
  return p.method == EarningMethod::ProfitShare && p.profit_basis && p.status == PlanStatus::Active;
}

// Does not ask whether the plan claims profit at all; a caller has to choose by claims_profit
// first. An absent percentage becomes a zero share, which takes nothing from the limit.
ShareClaim claim_of(const InvestmentEarningPlan& p) {
  return ShareClaim{p.display_name, p.id,          p.scope,
                    p.location_id,  p.product_ids, p.profit_share_percent.value_or(Decimal())};
}

// Coverage runs one way: a company claim reaches every point, but a location or product claim does
// not reach the company point. Location and product claims never meet each other, so they are not
// added together.
bool covers(const ShareClaim& claim, const SharePoint& point) {
  switch (claim.scope) {
    case PlanScope::Company:
      return true;
    case PlanScope::Location:
      return point.scope == PlanScope::Location && claim.location_id == point.location_id;
    case PlanScope::Product:
      return point.scope == PlanScope::Product && point.product_id &&
             std::find(claim.product_ids.begin(), claim.product_ids.end(), *point.product_id) !=
                 claim.product_ids.end();
  }
  return false;
}

std::vector<SharePoint> points_to_check(const ShareClaim& candidate,
                                        const std::vector<ShareClaim>& others) {
  std::vector<SharePoint> points;
  switch (candidate.scope) {
    case PlanScope::Company:
      points.push_back({PlanScope::Company, std::nullopt, std::nullopt});
      // A company-wide candidate also applies wherever the others do, and less may be left there
      // than at the company point. With 40 held company-wide and 30 at one location, the company
      // point counts 40 but that location counts 70.
      for (const auto& other : others) {
        // For a product claim this point carries no product, so only company claims cover it; the
        // claim's products follow one by one. Repeated points merely repeat the same check.
        points.push_back({other.scope, other.location_id, std::nullopt});
        for (const auto& product : other.product_ids)
          points.push_back({PlanScope::Product, std::nullopt, product});
      }
      break;
    case PlanScope::Location:
      // The candidate's own place is enough, because covers counts company claims there as well.
      points.push_back({PlanScope::Location, candidate.location_id, std::nullopt});
      break;
    case PlanScope::Product:
      for (const auto& product : candidate.product_ids)
        points.push_back({PlanScope::Product, std::nullopt, product});
      break;
  }
  return points;
}

void check_profit_share_total(const ShareClaim& candidate, const std::vector<ShareClaim>& all) {
  std::vector<ShareClaim> others;
  // The candidate's earlier claim is dropped by id, so an edited plan does not compete with its
  // own former share.
  for (const auto& claim : all)
    if (claim.id != candidate.id) others.push_back(claim);
  for (const auto& point : points_to_check(candidate, others)) {
    const auto& limit = shared::limits::kProfitSharesWithinWhole;
    Decimal available = Decimal::parse_text(limit.bound).value();
    std::string names;
    // With a bound of 100 and others holding 50 and 30 at this point, 20 is left. The names are
    // gathered along the way for the refusal.
    for (const auto& other : others) {
      if (!covers(other, point)) continue;
      available -= other.share_percent;
      if (!names.empty()) names += ", ";
      names += other.name;
    }
    // Taking exactly what is left passes: with 20 available, 20 is accepted and 20.5 refused. The
    // first point that fails ends the check, so the message names just the claims that meet there.
    if (candidate.share_percent > available)
      throw GovernanceError(GovernanceError::Variant::Validation,
                            std::string(limit.refusal) + " for " + candidate.name + " with " +
                                names + ". available " + Decimal::to_text(available.normalized()) +
                                "%");
  }
}

std::vector<std::string> pool_overlap_warnings(const InvestmentEarningPlan& p,
                                               const std::vector<PoolCoverage>& active_pools) {
  std::vector<std::string> warnings;
  // A plan with a profit basis gets no warnings, whatever the pools cover.
  if (!revenue_based(p)) return warnings;
  for (const auto& pool : active_pools) {
    // A company scope on either side overlaps everything. Otherwise both must have the same scope
    // and share the location or at least one product; a location plan and a product pool do not
    // count as overlapping.
    const bool overlaps = p.scope == PlanScope::Company || pool.scope == PlanScope::Company ||
                          (p.scope == PlanScope::Location && pool.scope == PlanScope::Location &&
                           p.location_id == pool.location_id) ||
                          (p.scope == PlanScope::Product && pool.scope == PlanScope::Product &&
                           plan_shares_product(p.product_ids, pool.product_ids));
    if (overlaps)
      warnings.push_back("Revenue-based plan overlaps profit pool " + pool.name +
                         ". Both accrue separately.");
  }
  return warnings;
}

void ensure_no_posted_accruals(const std::vector<InvestmentLedgerEntry>& entries,
                               const Uuid& plan_id) {
  // Takes the first of the lifecycle's keeping rules for plans, so that list must not be empty and
  // its order matters here.
  const auto& kept = shared::lifecycle::kEarningPlan.kept_by.front();
  const auto count = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
    // An entry without a reference never equals the plan's id and is not counted. The count itself
    // goes into the refusal.
    return text_of(e.entry_type) == kept.kind && e.reference_id == plan_id;
  });
  if (count > 0)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          shared::lifecycle::kept_refusal(kept, static_cast<std::size_t>(count)));
}

}  // namespace plan

}  // namespace ferrovane::domain::governance
