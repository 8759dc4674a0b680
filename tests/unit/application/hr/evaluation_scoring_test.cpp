// The evaluation scoring rules on their own: day texts, merging day-by-day
// results and choosing the grade band.
#include <gtest/gtest.h>

#include "application/hr/evaluation_scoring.hpp"

namespace ferrovane::application::hr::evaluations {
namespace {

using domain::shared::Decimal;
using domain::shared::Uuid;
namespace rh = records::hr;

Decimal dec(std::string_view text) {
  return Decimal::parse_text(text).value();
}

TEST(EvaluationScoring, DayTextsAreReadAsRealDaysAndWrittenInFull) {
  struct Case {
    const char* text;
    std::optional<std::string> day;
  };
  // Days and months of one digit are padded, so "2024-3-1" becomes "2024-03-01". The 29th of
  // February passes in 2024 but not in 2023, a leap year being needed. Year 0, years of five
  // digits, a month of three digits and a trailing blank are refused, and a refusal is an empty
  // result, not an error.
  for (const auto& c : std::vector<Case>{{"2024-03-01", "2024-03-01"},
                                         {"2024-3-1", "2024-03-01"},
                                         {"2024-02-29", "2024-02-29"},
                                         {"2023-02-29", std::nullopt},
                                         {"2024-02-30", std::nullopt},
                                         {"0000-01-01", std::nullopt},
                                         {"-2026-01-01", std::nullopt},
                                         {"10000-01-01", std::nullopt},
                                         {"2024-001-01", std::nullopt},
                                         {"2024-01-01 ", std::nullopt},
                                         {"2024/01/01", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(normalized_day(c.text), c.day) << c.text;
  }
}

TEST(EvaluationScoring, InputsSetAndClearDaysOverTheStoredOnes) {
  const Uuid c = Uuid::new_v4();
  const Uuid untouched = Uuid::new_v4();
  const Uuid fresh = Uuid::new_v4();
  rh::EvaluationMarkRecord stored{
      c, "C", dec("10"), dec("5"), {{"2024-05-01", true}, {"2024-05-02", false}}};
  // Inputs are laid over the stored days in turn. For the first criterion, 2024-05-02 goes from
  // false to true and the empty flag removes 2024-05-01, so one of its two days remains.
  const auto merged = merge_daily_results({stored}, {{c, "2024-05-02", true},
                                                     {c, "2024-05-01", std::nullopt},
                                                     {untouched, "2024-05-03", std::nullopt},
                                                     {fresh, "2024-05-04", false},
                                                     {fresh, "2024-05-04", true}});
  ASSERT_EQ(merged.size(), 2U);
  ASSERT_EQ(merged.at(c).size(), 1U);
  EXPECT_EQ(merged.at(c)[0].evaluation_date, "2024-05-02");
  EXPECT_TRUE(merged.at(c)[0].met);
  EXPECT_FALSE(merged.contains(untouched));  // clearing creates nothing
  ASSERT_EQ(merged.at(fresh).size(), 1U);
  EXPECT_TRUE(merged.at(fresh)[0].met);  // the later flag for a day wins
}

TEST(EvaluationScoring, TheFirstBandHoldingTheScoreWins) {
  // Builds a band from its limits; without a maximum it is open upwards, which is how a score of
  // 1000 still finds C.
  const auto band = [](const char* label, const char* min, std::optional<const char*> max) {
    rh::EvaluationGradeBandRecord b;
    b.label = label;
    b.min_score = dec(min);
    if (max) b.max_score = dec(*max);
    return b;
  };
  // The last band covers 70 to 90 and so overlaps B and C. It stands behind them, so 75 gives B
  // and 80 gives C; moved to the front, it would take both.
  const std::vector<rh::EvaluationGradeBandRecord> bands = {
      band("A", "0", "49"), band("B", "50", "79"), band("C", "80", std::nullopt),
      band("Overlap", "70", "90")};
  struct Case {
    const char* score;
    const char* label;
  };
  // Limits belong to their band, so 50 is B and 0 is A. A score of 49.5 lies above A's 49 and
  // below B's 50, and as scores are not rounded it finds no band.
  for (const auto& c : std::vector<Case>{
           {"80", "C"}, {"49.5", nullptr}, {"50", "B"}, {"75", "B"}, {"0", "A"}, {"1000", "C"}}) {
    const auto* found = resolve_grade_band(dec(c.score), bands);
    if (c.label == nullptr) {
      EXPECT_EQ(found, nullptr) << c.score;
    } else {
      // Stops the test on a null result, since the next line reads through the pointer.
      ASSERT_NE(found, nullptr) << c.score;
      EXPECT_EQ(found->label, c.label) << c.score;
    }
  }
}

}  // namespace
}  // namespace ferrovane::application::hr::evaluations
