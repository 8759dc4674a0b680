// The pay rules of a generated payroll item and how a payment settles it.
#include <gtest/gtest.h>

#include "domain/finance/payroll_rules.hpp"

namespace ferrovane::domain::finance::payroll {
namespace {

using shared::Decimal;

// The parse result is dereferenced without a check, so each text in the tables below has to be a
// valid decimal.
Decimal d(std::string_view text) {
  return *Decimal::parse_text(text);
}
// Trailing zeros are dropped before printing, so the tables compare amounts by value: a deduction
// given as 500.50 is expected as 500.5, and a gross of 30000.00 as 30000.
std::string t(const Decimal& v) {
  return Decimal::to_text(v.normalized());
}
// A null text becomes an unset optional, which the rules treat differently from "0". A null
// per-period limit means no limit, while a limit of 0 recovers nothing.
std::optional<Decimal> od(const char* text) {
  if (text == nullptr) return std::nullopt;
  return d(text);
}

// Traces the pay formulas. With no working days set a month has 26, so 2 days absent from 30000
// cost 30000 / 26 * 2 = 2307.69. An overtime hour is an eighth of a day at the plain rate: 30000 /
// 26 / 8 * 3 = 432.6923. Gross and deduction are held to two places, overtime to four.
TEST(PayrollRules, BasePayDeductionAndOvertimeByPayType) {
  struct Case {
    const char* what;
    PayBasis basis;
    const char* rate;  // nullptr: not set
    const char* working_days;
    bool attended;
    const char* present;
    const char* absent;
    const char* hours;
    const char* overtime_hours;
    const char* gross;
    const char* deduction;
    const char* overtime;
  };
  // Just the monthly basis deducts absence. The daily row has 3 absent days and a deduction of 0,
  // because its gross already counts present days alone: 1200.50 * 21.5 = 25810.75. At 30 absent
  // days the monthly deduction would come to 30000, so it stops at the gross of 26000. The rate
  // 1000.005 is a tie and goes to the even cent, 1000.00.
  const Case cases[] = {
      {"monthly, 2 days absent, 3 overtime hours", PayBasis::Monthly, "30000", nullptr, true, "20",
       "2", "0", "3", "30000", "2307.69", "432.6923"},
      {"monthly, 3 days absent", PayBasis::Monthly, "30000", nullptr, true, "0", "3", "0", "0",
       "30000", "3461.54", "0"},
      {"monthly, 0 working days counts 26", PayBasis::Monthly, "26000", "0", true, "0", "2", "0",
       "10", "26000", "2000", "1250"},
      {"monthly, 30 working days, 1 day absent", PayBasis::Monthly, "30000", "30", true, "0", "1",
       "0", "0", "30000", "1000", "0"},
      {"monthly, a half day", PayBasis::Monthly, "26000", nullptr, true, "0.5", "0.5", "4", "0",
       "26000", "500", "0"},
      {"monthly, absent beyond the month: the gross at most", PayBasis::Monthly, "26000", nullptr,
       true, "0", "30", "0", "0", "26000", "26000", "0"},
      {"monthly rate rounded to two places", PayBasis::Monthly, "1000.005", nullptr, false, "0",
       "0", "0", "0", "1000", "0", "0"},
      {"daily, present days only", PayBasis::Daily, "1200.50", nullptr, true, "21.5", "3", "172",
       "4", "25810.75", "0", "600.25"},
      {"hourly, no attendance", PayBasis::Hourly, "500", nullptr, false, "0", "0", "0", "0", "0",
       "0", "0"},
      {"hourly, hours and overtime", PayBasis::Hourly, "333.333", nullptr, true, "20", "0", "160.5",
       "1.5", "53499.95", "0", "499.9995"},
      {"no rate", PayBasis::Monthly, nullptr, nullptr, true, "0", "2", "0", "5", "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PayTerms terms{c.basis, od(c.rate), od(c.working_days)};
    // Left empty when the case has no attendance, which is not the same as attendance full of
    // zeros. A monthly rate still pays its gross then, while an hourly one has no hours to pay.
    std::optional<PeriodAttendance> a;
    if (c.attended)
      a = PeriodAttendance{d(c.present), d(c.absent), d(c.hours), d(c.overtime_hours)};
    const auto base = compute_base_pay(terms, a);
    EXPECT_EQ(t(base.gross), c.gross);
    EXPECT_EQ(t(base.absence_deduction), c.deduction);
    EXPECT_EQ(t(compute_overtime_pay(terms, a)), c.overtime);
  }
}

// List order is the order of recovery, oldest first. References count from ADV-1, while a recovery
// names its advance by an index from 0, so index 0 in a plan is ADV-1 in the notes.
std::vector<OpenAdvance> advances(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<OpenAdvance> out;
  int n = 1;
  for (const auto& [outstanding, per_period] : list)
    out.push_back(
        {shared::Uuid::new_v4(), "ADV-" + std::to_string(n++), d(outstanding), od(per_period)});
  return out;
}

// Writes a plan as "index:amount " pairs with a space after each, so expected texts end in a space
// and an empty plan gives an empty text.
std::string recovered(const std::vector<Recovery>& plan) {
  std::string out;
  for (const auto& r : plan) out += std::to_string(r.advance) + ":" + t(r.amount) + " ";
  return out;
}

TEST(PayrollRules, AdvanceRecoveryPlanAndNotes) {
  struct Case {
    const char* what;
    std::vector<OpenAdvance> open;
    const char* available;
    const char* absent;
    const char* deduction;
    const char* plan;
    const char* notes;  // nullptr: none
  };
  // In the first case 6000 is available: ADV-1 gives up its limit of 2000 and ADV-2 the other 4000
  // of its 5000, which leaves 15000 - 6000 = 9000 pending. A pending amount of zero is left out of
  // the notes, as the 150 recovered in full shows. The singular "day" is used for exactly 1, so
  // half a day reads "0.5 days".
  const std::vector<Case> cases = {
      {"per-period limit, then the whole of the next",
       advances({{"10000", "2000"}, {"5000", nullptr}}), "6000", "0", "0", "0:2000 1:4000 ",
       "Advance ADV-1: 2000 \u00B7 Advance ADV-2: 4000 \u00B7 Advance pending: 9000"},
      {"capacity 800", advances({{"500", "300"}, {"1000", nullptr}}), "800", "0", "0",
       "0:300 1:500 ", "Advance ADV-1: 300 \u00B7 Advance ADV-2: 500 \u00B7 Advance pending: 700"},
      {"per period above the outstanding amount", advances({{"150", "500"}}), "1000", "0", "0",
       "0:150 ", "Advance ADV-1: 150"},
      {"per period 0 recovers nothing", advances({{"150", "0"}}), "1000", "0", "0", "",
       "Advance pending: 150"},
      {"nothing available", advances({{"150", nullptr}}), "0", "30", "26000", "",
       "Absent 30 days: 26000 \u00B7 Advance pending: 150"},
      {"one day", {}, "100", "1", "1000", "", "Absent 1 day: 1000"},
      {"half a day", {}, "100", "0.5", "500.50", "", "Absent 0.5 days: 500.5"},
      {"nothing to say", {}, "100", "0", "0", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = plan_advance_recovery(c.open, d(c.available));
    EXPECT_EQ(recovered(plan), c.plan);
    // Sums what was outstanding before this recovery. The notes take the plan off it themselves:
    // 1500 less 800 gives the 700 pending in the second case.
    Decimal total;
    for (const auto& a : c.open) total += a.outstanding;
    const auto notes = compose_item_notes(d(c.absent), d(c.deduction), c.open, plan, total);
    // With nothing to report the notes are unset, not an empty text.
    if (c.notes == nullptr) {
      EXPECT_FALSE(notes.has_value());
    } else {
      EXPECT_EQ(notes.value_or("-"), c.notes);
    }
  }
}

// Settling takes the per-period limits first and then ignores them for whatever is left. For 12000
// the limits give 2000 and 5000, and the remaining 5000 goes back to the oldest advance, which
// makes 7000. Both parts show up as one recovery per advance.
TEST(PayrollRules, APaymentSettlesTheDeductionAsPlannedThenFromWhatIsLeft) {
  // As built: the plan's split, per-period limits kept.
  auto open = advances({{"10000", "2000"}, {"5000", nullptr}});
  auto s = settle_advance_deduction(open, d("6000"));
  EXPECT_EQ(recovered(s.recoveries), "0:2000 1:4000 ");
  EXPECT_EQ(t(s.unrecovered), "0");
  // A deduction raised by hand beyond the limits: the rest oldest first.
  s = settle_advance_deduction(open, d("12000"));
  EXPECT_EQ(recovered(s.recoveries), "0:7000 1:5000 ");
  // Older 300 and newer 500 against 400; against 1000 leaves 200 unrecovered.
  open = advances({{"300", nullptr}, {"500", nullptr}});
  EXPECT_EQ(recovered(settle_advance_deduction(open, d("400")).recoveries), "0:300 1:100 ");
  // The two advances hold 800 between them, so 200 of the 1000 has nowhere to go and is reported
  // instead of being pushed past an outstanding amount.
  s = settle_advance_deduction(open, d("1000"));
  EXPECT_EQ(recovered(s.recoveries), "0:300 1:500 ");
  EXPECT_EQ(t(s.unrecovered), "200");
}

// The flag in each amount marks it as negative. The paid count is the length of the longest run
// from the start whose sum equals the commission. 100, -30, 50 has running sums 70 after two and
// 120 after three, so a commission of 70 pays two entries. For 100, 50, -50 the sum is 100 after
// one and again after three, and three is taken.
TEST(PayrollRules, CommissionIsSignedAndPaidEntriesAreTheRunThatAddsUpToIt) {
  const CommissionAmount earned100{d("100"), false};
  const CommissionAmount clawback30{d("30"), true};
  const CommissionAmount earned50{d("50"), false};
  const CommissionAmount clawback50{d("50"), true};
  struct Case {
    const char* what;
    std::vector<CommissionAmount> entries;
    const char* commission;
    const char* total;
    std::optional<std::size_t> paid;
  };
  // A count of 0 and no count differ: a commission of 0 is matched by the empty run, while 70
  // against a single 50 matches no run at all.
  const std::vector<Case> cases = {
      {"clawback after the earning", {earned100, clawback30}, "70", "70", 2},
      {"clawback before the earning", {clawback30, earned100}, "70", "70", 2},
      {"an entry earned after the build stays unpaid",
       {earned100, clawback30, earned50},
       "70",
       "120",
       2},
      {"entries that cancel out are settled with the rest",
       {earned100, earned50, clawback50},
       "100",
       "100",
       3},
      {"nothing owed, nothing that adds up to it", {earned100}, "0", "100", 0},
      {"entries changed since the build", {earned50}, "70", "50", std::nullopt},
      {"no entries at all", {}, "70", "0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t(commission_total(c.entries)), c.total);
    EXPECT_EQ(commission_entries_paid(c.entries, d(c.commission)), c.paid);
  }
  // Clawbacks may outweigh earnings, and the total then goes below zero instead of stopping there:
  // 50 - 700 = -650.
  EXPECT_EQ(t(commission_total({earned50, {d("700"), true}})), "-650");
}

}  // namespace
}  // namespace ferrovane::domain::finance::payroll
