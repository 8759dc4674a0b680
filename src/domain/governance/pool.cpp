/*
 * Turns pool statuses to and from their words, checks a profit pool's fields and members, and
 * splits one period's gross profit among the members. The checks report through one helper that
 * throws, so the order of the calls decides which message a caller sees. The split works on bare
 * values and does not run the checks itself; it only clamps negative amounts. A pool is also
 * reshaped here into the claim and coverage types that the earning-plan rules compare. Nothing is
 * kept between calls.
 */
#include "domain/governance/pool.hpp"

#include <algorithm>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::governance {

// Draft shares the final return with any value outside the enum. The words are also the keys
// looked up in the pool's life by `ensure_status_change`.
std::string_view text_of(PoolStatus status) {
  switch (status) {
    case PoolStatus::Active:
      return "active";
    case PoolStatus::Closed:
      return "closed";
    case PoolStatus::Draft:
      break;
  }
  return "draft";
}

namespace {

using shared::Decimal;

// The condition is computed by the caller before the call, so an expression that needs an earlier
// rule to hold must come in a later statement.
void pool_rule(bool broken, std::string_view message) {
  if (broken)
    throw errors::DomainError(errors::DomainError::Variant::Validation, std::string(message));
}

// 0 <= v <= 100 with at most four places once trailing zeros are dropped.
bool pool_percent_ok(const Decimal& v) {
  // 33.33330 normalizes to 33.3333 and passes; 33.33333 keeps five places and fails.
  return !v.is_negative() && v <= Decimal(100) && v.normalized().scale() <= 4;
}

// Strips white space from the front until the text is used up or another character stops it; empty
// text is blank.
bool pool_blank(std::string_view text) {
  // Unicode white space: the ASCII ones, NEL, NBSP and the general
  // punctuation spaces, as UTF-8.
  static constexpr std::string_view kSpaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
  while (!text.empty()) {
    const char c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      text.remove_prefix(1);
      continue;
    }
    bool matched = false;
    for (auto space : kSpaces)
      if (text.substr(0, space.size()) == space) {
        // The whole multi-byte sequence goes at once; dropping one byte would leave a tail that
        // matches nothing.
        text.remove_prefix(space.size());
        matched = true;
        break;
      }
    if (!matched) return false;
  }
  return true;
}

// Two places, digits after the second dropped (a value not below zero).
Decimal cut_to_cents(const Decimal& v) {
  if (v.scale() <= 2) return Decimal::rescale(v, 2);
  // The divisor is 10^(scale - 2): 12.3456 is 123456 at scale 4, divided by 100 gives 1234, so
  // 12.34. The sign is passed as not negative, hence the precondition.
  shared::uint128_t divisor = 1;
  for (std::uint32_t i = 2; i < v.scale(); ++i) divisor *= 10;
  return Decimal::from_parts(v.coefficient() / divisor, 2, false);
}

}  // namespace

namespace pool {

PoolStatus status_from_text(std::string_view text) {
  if (text == "active") return PoolStatus::Active;
  if (text == "closed") return PoolStatus::Closed;
  return PoolStatus::Draft;
}

// The status is not looked at, so a draft yields a claim too; choosing the active pools is up to
// the caller. A pool retaining 30 claims 70.
ShareClaim claim_of(const ProfitPool& p) {
  return ShareClaim{p.name,        p.id,          p.scope,
                    p.location_id, p.product_ids, shared::Decimal(100) - p.retained_percent};
}

PoolCoverage coverage_of(const ProfitPool& p) {
  return PoolCoverage{p.name, p.scope, p.location_id, p.product_ids};
}

PoolStatus parse_status(std::string_view text) {
  if (text == "draft") return PoolStatus::Draft;
  if (text == "active") return PoolStatus::Active;
  if (text == "closed") return PoolStatus::Closed;
  throw errors::GovernanceError(errors::GovernanceError::Variant::Validation,
                                std::string("unknown pool status"));
}

void ensure_status_change(PoolStatus from, PoolStatus to) {
  // The pool's life, the one the server checks pushed pools by; a closed
  // pool is not edited, not even kept closed.
  namespace lifecycle = shared::lifecycle;
  // The closing test comes first so that a closed pool is refused even when `to` equals `from`.
  if (lifecycle::closes(lifecycle::kProfitPool, text_of(from)) ||
      !lifecycle::reaches(lifecycle::kProfitPool, text_of(from), text_of(to)))
    throw errors::GovernanceError(errors::GovernanceError::Variant::Validation,
                                  std::string("pool status transition is not allowed"));
}

void validate(const ProfitPool& p) {
  pool_rule(pool_blank(p.name), "pool name is required");
  pool_rule(!pool_percent_ok(p.retained_percent),
            "retained percent must be between 0 and 100 with at most four decimal places");
  pool_rule(p.period == PlanPeriod::Custom, "pool period must be monthly or quarterly");
  // Each `!=` fails both ways: a location pool without a location is refused, and so is a company
  // pool that carries one.
  pool_rule((p.scope == PlanScope::Location) != p.location_id.has_value() ||
                (p.scope == PlanScope::Product) != !p.product_ids.empty(),
            "pool scope requires its location or products only");
  // Each product is looked for among those after it; for the last one the range is empty.
  for (std::size_t i = 0; i < p.product_ids.size(); ++i)
    pool_rule(std::find(p.product_ids.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        p.product_ids.end(), p.product_ids[i]) != p.product_ids.end(),
              "pool products must be unique");
  const auto start = shared::BusinessDate::parse(p.start_date);
  // Throws when the date did not parse, which is what lets `start.value()` be read below.
  pool_rule(!start, "invalid start date");
  if (p.end_date) {
    const auto end = shared::BusinessDate::parse(*p.end_date);
    pool_rule(!end, "invalid end date");
    pool_rule(end.value() < start.value(), "end date must be on or after start date");
  }
  // Runs whatever the status, so a draft needs its full set of members too.
  validate_members(p.members);
}

void validate_members(const std::vector<PoolMember>& members) {
  constexpr std::string_view kMemberRule =
      "members require unique investments and shares between 0 and 100";
  pool_rule(members.empty(), kMemberRule);
  Decimal total;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    const bool repeated =
        std::any_of(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(i),
                    [&](const PoolMember& e) { return e.investment_id == m.investment_id; });
    pool_rule(!pool_percent_ok(m.share_percent) || repeated, kMemberRule);
    total += m.share_percent;
  }
  // The comparison is exact: three shares of 33.3333 make 99.9999 and are refused, while 33.3334
  // with two of 33.3333 passes.
  pool_rule(total != Decimal(100), "member shares must total exactly 100%");
}

PoolPeriodSplit compute_period(const Decimal& gross_profit, const Decimal& retained_percent,
                               const std::vector<PoolMemberShare>& members) {
  const Decimal zero;
  // A loss counts as zero, so the retained amount also comes out as zero rather than negative.
  const Decimal base = gross_profit.is_negative() ? zero : gross_profit;
  const Decimal handed = Decimal(100) - retained_percent;
  // A profit of 1000 with 30 retained gives a target of 700.
  Decimal target = (base.is_zero() || handed.is_zero()) ? zero : base * handed / Decimal(100);
  if (target.is_negative()) target = zero;
  PoolPeriodSplit split;
  Decimal allocated;
  for (const auto& m : members) {
    // An ineligible member still gets an entry, at 0.00; its share is not spread over the others.
    Decimal amount = Decimal::rescale(zero, 2);
    if (m.eligible) {
      Decimal raw = Decimal::round_half_even(target * m.share_percent / Decimal(100), 2);
      if (raw.is_negative()) raw = zero;
      Decimal left = target - allocated;
      if (left.is_negative()) left = zero;
      // Cut, not rounded, since rounding 0.019 up to 0.02 would pass the target. With a target of
      // 0.03 and two members at 50, each raw amount is 0.015, rounded to 0.02; the first takes
      // 0.02 and the second is capped at 0.01. Member order therefore decides who bears the cut.
      const Decimal cap = cut_to_cents(left);
      amount = Decimal::rescale(raw <= cap ? raw : cap, 2);
    }
    allocated += amount;
    split.allocations.push_back(
        PoolMemberAllocation{m.investment_id, m.share_percent, amount, std::nullopt});
  }
  split.distributable_amount = allocated;
  // Taken from the base, not from the retained percent, so both amounts add up to the base. With
  // 1000, 30 retained and one of two equal members ineligible, 350 is handed out and 650 retained.
  split.retained_amount = base - allocated;
  return split;
}

}  // namespace pool

}  // namespace ferrovane::domain::governance
