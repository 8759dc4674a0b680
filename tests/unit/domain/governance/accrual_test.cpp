// What an accrual run computes without the database: the period grid of a
// plan or pool, one plan's amount for one period, and a pool period's split
// among its members.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/governance/accrual.hpp"
#include "domain/governance/pool.hpp"

namespace {

namespace dg = ferrovane::domain::governance;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Uuid;

// value() is called without a check, so the text has to be a valid decimal.
Decimal accrual_dec(const char* text) {
  return Decimal::parse_text(text).value();
}

// Builds a fixed, readable id by padding the number to the twelve digits of the last group: 10
// becomes 000000000010. The number must not be negative or have more than twelve digits.
Uuid accrual_id(int n) {
  const std::string digits = std::to_string(n);
  return Uuid::parse("00000000-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits)
      .value();
}

// Each period starts a whole number of months after the plan's start, with the day cut to the
// month's length, and ends the day before the next one starts. Counting from the start and not
// from the previous period is what brings the 31st back after a short month.
TEST(AccrualPeriodsTest, TheGridDoesNotDriftAndStopsWhereItShould) {
  using P = dg::AccrualPeriod;
  using dg::PlanPeriod;
  // end is the plan's own last day and last is the end of the newest period already accrued. Both
  // may be missing. A period is listed once its last day is on or before as_of.
  struct Case {
    const char* what;
    PlanPeriod kind;
    std::string start;
    std::optional<std::string> end, last;
    std::string as_of;
    std::vector<P> periods;
  };
  // In the first case 31 January plus one month is cut to 28 February, so the first period ends on
  // 27 February. Two months from the start is 31 March again, not 28 March. The period from 30
  // April is still open on 1 May and is left out. An end date inside a quarter shortens that
  // quarter to 10 May. A custom plan has one period, from start to end, and none without an end.
  const std::vector<Case> cases = {
      {"31 January keeps its day after February",
       PlanPeriod::Monthly,
       "2026-01-31",
       std::nullopt,
       std::nullopt,
       "2026-05-01",
       {{"2026-01-31", "2026-02-27"}, {"2026-02-28", "2026-03-30"}, {"2026-03-31", "2026-04-29"}}},
      {"30 January in a leap year",
       PlanPeriod::Monthly,
       "2024-01-30",
       std::nullopt,
       std::nullopt,
       "2024-04-29",
       {{"2024-01-30", "2024-02-28"}, {"2024-02-29", "2024-03-29"}, {"2024-03-30", "2024-04-29"}}},
      {"a period ending on the as-of day is complete",
       PlanPeriod::Monthly,
       "2024-01-15",
       std::nullopt,
       std::nullopt,
       "2024-03-14",
       {{"2024-01-15", "2024-02-14"}, {"2024-02-15", "2024-03-14"}}},
      {"one day short",
       PlanPeriod::Monthly,
       "2024-01-15",
       std::nullopt,
       std::nullopt,
       "2024-03-13",
       {{"2024-01-15", "2024-02-14"}}},
      {"after the last accrued end only",
       PlanPeriod::Monthly,
       "2024-01-15",
       std::nullopt,
       "2024-02-14",
       "2024-03-20",
       {{"2024-02-15", "2024-03-14"}}},
      {"quarterly, the end date inside a quarter",
       PlanPeriod::Quarterly,
       "2024-01-01",
       "2024-05-10",
       std::nullopt,
       "2024-12-31",
       {{"2024-01-01", "2024-03-31"}, {"2024-04-01", "2024-05-10"}}},
      {"a one-day last period",
       PlanPeriod::Monthly,
       "2026-01-01",
       "2026-04-01",
       std::nullopt,
       "2026-04-01",
       {{"2026-01-01", "2026-01-31"},
        {"2026-02-01", "2026-02-28"},
        {"2026-03-01", "2026-03-31"},
        {"2026-04-01", "2026-04-01"}}},
      {"custom before its end",
       PlanPeriod::Custom,
       "2024-01-01",
       "2024-06-30",
       std::nullopt,
       "2024-06-29",
       {}},
      {"custom on its end",
       PlanPeriod::Custom,
       "2024-01-01",
       "2024-06-30",
       std::nullopt,
       "2024-06-30",
       {{"2024-01-01", "2024-06-30"}}},
      {"custom accrued",
       PlanPeriod::Custom,
       "2024-01-01",
       "2024-06-30",
       "2024-06-30",
       "2025-01-01",
       {}},
      {"custom without an end",
       PlanPeriod::Custom,
       "2024-01-01",
       std::nullopt,
       std::nullopt,
       "2030-01-01",
       {}},
      {"an unreadable start",
       PlanPeriod::Monthly,
       "2024-02-30",
       std::nullopt,
       std::nullopt,
       "2030-01-01",
       {}},
      {"an unreadable last end counts as none",
       PlanPeriod::Quarterly,
       "2024-01-01",
       std::nullopt,
       "soon",
       "2024-06-30",
       {{"2024-01-01", "2024-03-31"}, {"2024-04-01", "2024-06-30"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dg::accrual::periods(c.kind, c.start, c.end, c.last, c.as_of), c.periods) << c.what;

  // At most 1,200 steps from the start, accrued ones included.
  const auto century = dg::accrual::periods(dg::PlanPeriod::Monthly, "1900-01-31", std::nullopt,
                                            std::nullopt, "2200-01-01");
  // Monthly steps from 31 January 1900 could run on to 2200, but the walk stops after 1,200 of
  // them. The last step, index 1199, begins on 31 December 1999.
  ASSERT_EQ(century.size(), 1200u);
  EXPECT_EQ(century[1199], (P{"1999-12-31", "2000-01-30"}));
  // Periods already accrued use up steps as well. The one ending 29 November 1999 is step 1198 of
  // 1,200, so two remain, although two more centuries lie before the as-of day.
  EXPECT_EQ(dg::accrual::periods(dg::PlanPeriod::Monthly, "1900-01-31", std::nullopt, "1999-11-29",
                                 "2200-01-01"),
            std::vector<P>({century[1198], century[1199]}));
}

TEST(AccrualAmountTest, EachMethodEarnsFromWhatItNeeds) {
  // By position, the gross basis is 1000 - 100 - 400 + 50 = 550 and the net basis takes off 200
  // and 100 more, which gives 250. The last figure, 35, is the number of units a product plan is
  // paid on.
  dg::PeriodSalesBase base{accrual_dec("1000"), accrual_dec("100"), accrual_dec("400"),
                           accrual_dec("50"),   accrual_dec("200"), accrual_dec("100"),
                           accrual_dec("35")};
  // Sets the method and scope and leaves the other terms to each check, so a term that was not set
  // can be tested as missing.
  const auto plan = [](dg::EarningMethod method, dg::PlanScope scope) {
    dg::InvestmentEarningPlan p;
    p.method = method;
    p.scope = scope;
    return p;
  };
  auto share = plan(dg::EarningMethod::ProfitShare, dg::PlanScope::Company);
  share.profit_share_percent = accrual_dec("10");
  share.profit_basis = dg::ProfitBasis::Net;
  EXPECT_EQ(*dg::accrual::plan_period_amount(share, Decimal(), base), accrual_dec("25"));
  share.profit_basis = dg::ProfitBasis::Gross;
  EXPECT_EQ(*dg::accrual::plan_period_amount(share, Decimal(), base), accrual_dec("55"));
  // Without a basis the share is taken from sales less the second figure: 10% of 1000 - 100 = 900
  // is 90.
  share.profit_basis.reset();
  EXPECT_EQ(*dg::accrual::plan_period_amount(share, Decimal(), base), accrual_dec("90"));
  // A profit share without sales figures gives no amount at all, which a caller can tell from an
  // amount of zero.
  EXPECT_FALSE(dg::accrual::plan_period_amount(share, Decimal(), std::nullopt));
  share.profit_basis = dg::ProfitBasis::Gross;
  // A loss is passed on with its sign and not cut off at zero: 10% of 100 - 300 = -200 is -20.
  const dg::PeriodSalesBase loss{accrual_dec("100"), {}, accrual_dec("300"), {}, {}, {}, {}};
  EXPECT_EQ(*dg::accrual::plan_period_amount(share, Decimal(), loss), accrual_dec("-20"));

  // A percentage of the principal needs no sales figures: 1.5% of 10000 is 150.
  auto rate = plan(dg::EarningMethod::PercentPrincipal, dg::PlanScope::Company);
  rate.rate_percent = accrual_dec("1.5");
  EXPECT_EQ(*dg::accrual::plan_period_amount(rate, accrual_dec("10000"), std::nullopt),
            accrual_dec("150"));
  // The same method means two things by scope. For a product the fixed amount is paid per unit, 2
  // * 35 = 70. For a location it is paid once, as the 25 below shows, and needs no sales figures.
  auto units = plan(dg::EarningMethod::FixedAmount, dg::PlanScope::Product);
  units.fixed_amount = accrual_dec("2");
  EXPECT_EQ(*dg::accrual::plan_period_amount(units, Decimal(), base), accrual_dec("70"));
  auto fixed = plan(dg::EarningMethod::FixedAmount, dg::PlanScope::Location);
  fixed.fixed_amount = accrual_dec("25");
  EXPECT_EQ(*dg::accrual::plan_period_amount(fixed, Decimal(), std::nullopt), accrual_dec("25"));
  fixed.fixed_amount.reset();
  EXPECT_FALSE(dg::accrual::plan_period_amount(fixed, Decimal(), base));
}

// The target to hand out is the gross less the retained percentage, so 1000 at 20% leaves 800.
// Each eligible member gets its share of the target rounded to cents, half to even, but never more
// than is left of it. Whatever is not handed out adds to the retained amount.
TEST(PoolSplitTest, SharesRoundToCentsAndTheRetainedPartIsKept) {
  struct Member {
    const char* share;
    bool eligible;
  };
  struct Case {
    const char* what;
    const char* gross;
    const char* retained;
    std::vector<Member> members;
    std::vector<const char*> amounts;
    const char* distributable;
    const char* retained_amount;
  };
  // With thirds, each share rounds to 33.33 and the missing cent stays in the pool instead of
  // going to the last member. For 10.015 the rounded share, 10.02, exceeds the target, so it is
  // cut down to 10.01 and 0.005 stays. In the last case the target is 0.035: the first member's
  // 0.0175 rounds to 0.02, and the second may take just the 0.015 left, cut to 0.01.
  const std::vector<Case> cases = {
      {"two members of a retaining pool",
       "1000",
       "20",
       {{"60", true}, {"40", true}},
       {"480.00", "320.00"},
       "800",
       "200"},
      {"thirds",
       "100",
       "0",
       {{"33.3333", true}, {"33.3333", true}, {"33.3334", true}},
       {"33.33", "33.33", "33.33"},
       "99.99",
       "0.01"},
      {"ties to even", "0.05", "0", {{"50", true}, {"50", true}}, {"0.02", "0.02"}, "0.04", "0.01"},
      {"never above what is left, cut to cents",
       "10.015",
       "0",
       {{"100", true}},
       {"10.01"},
       "10.01",
       "0.005"},
      {"an ineligible member's share stays",
       "1000",
       "0",
       {{"60", true}, {"40", false}},
       {"600.00", "0.00"},
       "600",
       "400"},
      {"a loss hands out nothing",
       "-500",
       "20",
       {{"50", true}, {"50", true}},
       {"0.00", "0.00"},
       "0",
       "0"},
      // Rounding up both halves would take 0.01 of the retained part; the
      // second member gets what is left of the target instead.
      {"rounding never eats the retained part",
       "0.03",
       "50",
       {{"50", true}, {"50", true}},
       {"0.01", "0.00"},
       "0.01",
       "0.02"},
      {"the last member meets the target",
       "0.07",
       "50",
       {{"50", true}, {"50", true}},
       {"0.02", "0.01"},
       "0.03",
       "0.04"},
  };
  for (const auto& c : cases) {
    std::vector<dg::PoolMemberShare> members;
    // Ids run from 1 in list order, so the check on investment_id below also proves that
    // allocations keep the order of the members.
    for (std::size_t i = 0; i < c.members.size(); ++i)
      members.push_back({accrual_id(static_cast<int>(i) + 1), accrual_dec(c.members[i].share),
                         c.members[i].eligible});
    const auto split =
        dg::pool::compute_period(accrual_dec(c.gross), accrual_dec(c.retained), members);
    ASSERT_EQ(split.allocations.size(), c.amounts.size()) << c.what;
    for (std::size_t i = 0; i < c.amounts.size(); ++i) {
      // Compared as text, so the two written places count too: an allocation of nothing has to
      // read 0.00.
      EXPECT_EQ(Decimal::to_text(split.allocations[i].amount), c.amounts[i]) << c.what << " " << i;
      EXPECT_EQ(split.allocations[i].investment_id, members[i].investment_id);
      // The split is computed without any posting, so no allocation is tied to a ledger entry yet.
      EXPECT_FALSE(split.allocations[i].ledger_entry_id);
    }
    EXPECT_EQ(split.distributable_amount, accrual_dec(c.distributable)) << c.what;
    EXPECT_EQ(split.retained_amount, accrual_dec(c.retained_amount)) << c.what;
  }
}

TEST(PoolRulesTest, MembersAndFieldsAreCheckedInOrder) {
  // Builds a pool that passes the rules as long as its shares do. Member ids start at 10 and
  // investment ids at 1, so they do not meet in these short lists.
  const auto pool = [](std::vector<const char*> shares) {
    dg::ProfitPool p;
    p.name = "Growth";
    p.retained_percent = accrual_dec("10");
    p.start_date = "2026-01-01";
    for (std::size_t i = 0; i < shares.size(); ++i)
      p.members.push_back({accrual_id(static_cast<int>(i) + 10),
                           accrual_id(static_cast<int>(i) + 1), accrual_dec(shares[i])});
    return p;
  };
  // Gives the message of the refusal, or an empty text if the pool is accepted. Any other kind of
  // exception passes through and fails the test.
  const auto refusal = [](const dg::ProfitPool& p) -> std::string {
    try {
      dg::pool::validate(p);
      return "";
    } catch (const ferrovane::domain::errors::DomainError& e) {
      return e.message();
    }
  };
  const std::string members_rule =
      "validation failed: members require unique investments and shares between 0 and 100";
  EXPECT_EQ(refusal(pool({"33.3333", "33.3333", "33.3334"})), "");
  EXPECT_EQ(refusal(pool({"60", "40", "0"})), "");
  // There is no tolerance on the total: 99.99 is refused. The shares themselves are fine, so the
  // message is the one about the total and not the members rule.
  EXPECT_EQ(refusal(pool({"33.33", "33.33", "33.33"})),
            "validation failed: member shares must total exactly 100%");
  // These two add up to exactly 100 but have five decimal places, so the rule on single shares
  // refuses them.
  EXPECT_EQ(refusal(pool({"33.33333", "66.66667"})), members_rule);
  EXPECT_EQ(refusal(pool({})), members_rule);
  auto twice = pool({"50", "50"});
  // The total is still 100, so the repeated investment is the one thing left to refuse.
  twice.members[1].investment_id = twice.members[0].investment_id;
  EXPECT_EQ(refusal(twice), members_rule);

  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*change)(dg::ProfitPool&);
    const char* message;
  };
  // Each row breaks one rule of a pool that is otherwise valid. A no-break space counts as blank
  // in a name. 0.00005 lies between 0 and 100 and fails on its fifth decimal place alone.
  const std::vector<Case> cases = {
      {"blank name", [](dg::ProfitPool& p) { p.name = " \t\u00a0"; }, "pool name is required"},
      {"retained of five places",
       [](dg::ProfitPool& p) { p.retained_percent = accrual_dec("0.00005"); },
       "retained percent must be between 0 and 100 with at most four decimal places"},
      {"custom period", [](dg::ProfitPool& p) { p.period = dg::PlanPeriod::Custom; },
       "pool period must be monthly or quarterly"},
      {"company with a location", [](dg::ProfitPool& p) { p.location_id = accrual_id(50); },
       "pool scope requires its location or products only"},
      {"location with products",
       [](dg::ProfitPool& p) {
         p.scope = dg::PlanScope::Location;
         p.location_id = accrual_id(50);
         p.product_ids = {accrual_id(60)};
       },
       "pool scope requires its location or products only"},
      {"the same product twice",
       [](dg::ProfitPool& p) {
         p.scope = dg::PlanScope::Product;
         p.product_ids = {accrual_id(60), accrual_id(60)};
       },
       "pool products must be unique"},
      {"30 February", [](dg::ProfitPool& p) { p.start_date = "2024-02-30"; }, "invalid start date"},
      {"end before start", [](dg::ProfitPool& p) { p.end_date = "2025-12-31"; },
       "end date must be on or after start date"},
  };
  for (const auto& c : cases) {
    // A fresh pool for each case, so one row's change cannot carry over into the next.
    auto p = pool({"100"});
    c.change(p);
    EXPECT_EQ(refusal(p), std::string("validation failed: ") + c.message) << c.what;
  }
  // A pool may end on the day it starts. 33.33330 is written with five places but its value needs
  // four, so trailing zeros do not count against the limit.
  auto same_day = pool({"100"});
  same_day.end_date = same_day.start_date;
  same_day.retained_percent = accrual_dec("33.33330");
  EXPECT_EQ(refusal(same_day), "");
}

}  // namespace
