// A line's amount for one of its salespeople worked out exactly against the
// decimal steps the report has always taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "application/reporting/trading_executors.hpp"

namespace {

namespace rt = ferrovane::application::reporting::trading;
using ferrovane::domain::shared::Decimal;

Decimal of_units(std::int64_t units) {
  return Decimal::div(Decimal(units), Decimal(10'000));
}

// The line's share of the total to 28 digits, weighed to 28, then rounded to
// four places half to even.
std::string stepped(std::int64_t total, std::int64_t line, std::int64_t lines, std::int64_t weight,
                    std::int64_t weights) {
  const Decimal share =
      Decimal::div(Decimal::mul(of_units(total), of_units(line)), of_units(lines));
  const Decimal weighed = Decimal::div(Decimal::mul(share, of_units(weight)), of_units(weights));
  return Decimal::to_text(Decimal::rescale(Decimal::round_half_even(weighed, 4), 4));
}

std::string text_of(std::int64_t units) {
  return Decimal::to_text(Decimal::rescale(of_units(units), 4));
}

TEST(SalespersonShares, ExactWhereTheStepsCannotMoveIt) {
  struct Case {
    const char* name;
    std::int64_t total, line, lines, weight, weights;
    bool answered;
  };
  const std::vector<Case> cases{
      {"a line of four, 60 of 100", 2'155'000, 500'000, 2'155'000, 600'000, 1'000'000, true},
      {"thirds of an order", 2'155'000, 1'077'500, 2'155'000, 10'000, 30'000, true},
      {"a negative line", 1'000'000, -250'000, 750'000, 600'000, 1'000'000, true},
      {"a negative weight", 1'000'000, 250'000, 1'000'000, -100'000, 500'000, true},
      {"a zero weight", 1'000'000, 250'000, 1'000'000, 0, 1'000'000, true},
      {"a zero total", 0, 250'000, 1'000'000, 600'000, 1'000'000, true},
      {"past 64 bits", 281'474'976'710'000, 140'737'488'355'000, 281'474'976'710'000, 600'000,
       1'000'000, true},
      // Exactly half a unit: 0.00005 rounds to even, exactly.
      {"an exact tie", 1, 5, 10, 10'000, 10'000, false},
      // The share (453.0605 x 0.0206 / 0.0090) is cut at 28 digits: its
      // weighed part lies just below the tie the exact quotient lies on, so
      // the steps round down where the exact quotient rounds up to even.
      {"a tie the steps miss", 4'530'605, 206, 90, 36, 8, false},
      {"no lines' total", 1'000'000, 0, 0, 600'000, 1'000'000, false},
      {"no weights' total", 1'000'000, 250'000, 1'000'000, 600'000, 0, false},
      {"a total too large", std::int64_t{1} << 50, 1, 1, 1, 1, false},
      {"a weight too large", 10'000, 10'000, 10'000, std::int64_t{1} << 31, 10'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exact = rt::exact_share_units(c.total, c.line, c.lines, c.weight, c.weights);
    EXPECT_EQ(exact.has_value(), c.answered);
    if (exact) {
      EXPECT_EQ(text_of(*exact), stepped(c.total, c.line, c.lines, c.weight, c.weights));
    }
  }
  // Where it declines, the steps do differ from rounding the exact quotient.
  EXPECT_EQ(stepped(4'530'605, 206, 90, 36, 8), "4666.5231");
}

// Amounts of every size, lines' totals above and below their line, weights
// of salespeople and of equal shares: wherever an amount is answered it is
// the steps' amount, and amounts of an everyday size are answered.
TEST(SalespersonShares, AnsweredAmountsAreTheStepsAmounts) {
  std::mt19937_64 random(20260101);
  const auto below = [&](std::int64_t limit) {
    return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit));
  };
  int everyday = 0;
  int answered_everyday = 0;
  for (int i = 0; i < 200'000; ++i) {
    const int size = i % 4;
    const std::int64_t amounts = size == 0   ? 10'000'000
                                 : size == 1 ? 100'000'000'000
                                 : size == 2 ? std::int64_t{1} << 47
                                             : 1'000;
    const std::int64_t total = below(amounts) * (i % 7 == 0 ? -1 : 1);
    const std::int64_t line = below(amounts);
    const std::int64_t lines = line + below(amounts) * (i % 5 == 0 ? -1 : 1);
    const std::int64_t weights = i % 3 == 0 ? 1 + below(5) : 10'000 * (1 + below(100));
    const std::int64_t weight = i % 3 == 0 ? 1 : below(weights + 1);
    const auto exact = rt::exact_share_units(total, line, lines, weight, weights);
    if (size <= 1 && lines != 0) {
      ++everyday;
      if (exact) ++answered_everyday;
    }
    if (!exact) continue;
    ASSERT_EQ(text_of(*exact), stepped(total, line, lines, weight, weights))
        << total << " " << line << " " << lines << " " << weight << " " << weights;
  }
  EXPECT_GT(answered_everyday, everyday * 99 / 100);
}

}  // namespace
