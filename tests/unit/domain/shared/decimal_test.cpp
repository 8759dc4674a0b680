/*
 * Pins the exact text, scale and sign that decimal arithmetic, rounding, parsing and printing
 * give, and the points at which they fail. A value is a coefficient of at most 96 bits with a sign
 * and a scale from 0 to 28, so the edge cases gather at the largest coefficient and the 28th
 * fraction digit. The arithmetic tables go through dec() and run_binary(), which compare text,
 * because == ignores the scale. The throwing operators and from_double are checked against a
 * second route to the same result. The last test adds up stored texts.
 */
#include "domain/shared/decimal.hpp"

#include <charconv>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/shared/stored_amount.hpp"

namespace ferrovane::domain::shared {
namespace {

using namespace literals;

// A text that does not parse is reported and replaced by zero, so the test goes on. The fatal
// ASSERT macros cannot be used here, since they return without a value.
Decimal dec(std::string_view text) {
  auto r = Decimal::parse_text(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : Decimal{};
}

// 2^96 - 1, the largest coefficient. It is odd, so a tie just above it rounds up to the even
// neighbour and no longer fits.
constexpr const char* kMax = "79228162514264337593543950335";

struct BinaryCase {
  const char* a;
  const char* b;
  const char* expected;  // exact text, scale included; nullptr: the operation fails
};

// Takes one of the checked operations, so the same loop serves all four. A failed ASSERT leaves
// this function and skips the rest of its table, but the calling test carries on with its next
// one.
void run_binary(const std::vector<BinaryCase>& cases,
                Result<Decimal> (*op)(const Decimal&, const Decimal&), const char* name) {
  for (const auto& c : cases) {
    auto r = op(dec(c.a), dec(c.b));
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.ok()) << c.a << " " << name << " " << c.b << " gave "
                           << (r ? r->to_string() : "");
    } else {
      ASSERT_TRUE(r.ok()) << c.a << " " << name << " " << c.b << ": " << r.error();
      EXPECT_EQ(Decimal::to_text(r.value()), c.expected) << c.a << " " << name << " " << c.b;
    }
  }
}

TEST(Decimal, AdditionKeepsTheLargerScaleAndRoundsOnlyWhenTheCoefficientOverflows) {
  // With kMax, adding 0.4 rounds away to nothing. Adding 0.5 is a tie that goes to the even number
  // above the limit, so the sum fails. A sum of zero keeps the larger scale and has no minus sign:
  // 1.50 + -1.50 is 0.00.
  run_binary(
      {
          {"1.50", "2.5", "4.00"},
          {"0.1", "0.2", "0.3"},
          {"1.50", "-1.50", "0.00"},
          {"-1.5", "0.25", "-1.25"},
          {"-1.5", "-0.25", "-1.75"},
          {"0.0000000000000000000000000001", "1", "1.0000000000000000000000000001"},
          // 10.0000000000000000000000000001 needs 30 digits: one fraction digit goes.
          {"10", "0.0000000000000000000000000001", "10.000000000000000000000000000"},
          {"10", "0.0000000000000000000000000006", "10.000000000000000000000000001"},
          {kMax, "0.4", kMax},
          {kMax, "0.5", nullptr},
          {kMax, "1", nullptr},
          {"-79228162514264337593543950335", "-1", nullptr},
          {kMax, "-79228162514264337593543950335", "0"},
      },
      &Decimal::checked_add, "+");
  run_binary({{"5", "7.25", "-2.25"}, {"0.3", "0.1", "0.2"}, {"-1", "-1", "0"}},
             &Decimal::checked_sub, "-");
}

TEST(Decimal, ProductRoundsOnceOnAllDroppedDigits) {
  // The scales add up, so 2.50 * 1.2 is 3.000, but a zero factor gives a plain 0. A product that
  // merely rounds to zero keeps its 28 places. All dropped digits must be judged in one step:
  // dropping the last digit of 2.500000000001 first would leave a tie and give 2 where 3 is right.
  // kMax * 0.5 ends in 167.5 and goes to the even 168.
  run_binary(
      {
          {"2.50", "1.2", "3.000"},
          {"0", "5.25", "0"},
          {"5.25", "0.000", "0"},
          {"-2", "0.5", "-1.0"},
          {"-2", "-0.5", "1.0"},
          // scale 35 -> 28: a dropped part of exactly half goes to the even digit ...
          {"2.5000000", "0.0000000000000000000000000001", "0.0000000000000000000000000002"},
          {"3.5000000", "0.0000000000000000000000000001", "0.0000000000000000000000000004"},
          // ... and anything above half rounds up.
          {"2.5000001", "0.0000000000000000000000000001", "0.0000000000000000000000000003"},
          // scale 40 -> 28: the twelve dropped digits decide together
          {"2.500000000000", "0.0000000000000000000000000001", "0.0000000000000000000000000002"},
          {"2.500000000001", "0.0000000000000000000000000001", "0.0000000000000000000000000003"},
          {"2.499999999999", "0.0000000000000000000000000001", "0.0000000000000000000000000002"},
          {"0.0000000000000001", "-0.0000000000000001", "0.0000000000000000000000000000"},
          // beyond 96 bits: fraction digits go first
          {kMax, "1.0", kMax},
          {kMax, "0.5", "39614081257132168796771975168"},
          {kMax, "2", nullptr},
          {kMax, "1.5", nullptr},
      },
      &Decimal::checked_mul, "*");
}

TEST(Decimal, QuotientExpandsToTwentyEightDigitsWithHalfEvenRounding) {
  // An exact quotient starts from the difference of the two scales and gains just the digits it
  // needs: 10.00 / 4 stays 2.50, while 10 / 4 becomes 2.5. 100 / 3 gets 27 places because a 28th
  // would take the coefficient beyond 96 bits. Dividing 1 by the smallest positive value gives
  // 10^28, which still fits. Dividing 10 by it gives 10^29, which does not.
  run_binary(
      {
          {"1", "3", "0.3333333333333333333333333333"},
          {"2", "3", "0.6666666666666666666666666667"},
          {"-2", "3", "-0.6666666666666666666666666667"},
          {"10", "4", "2.5"},
          {"0", "7", "0"},
          {"0.00", "7", "0"},
          {"1", "4", "0.25"},
          {"20", "8", "2.5"},
          {"2.50", "0.2", "12.5"},
          {"10.00", "8", "1.25"},
          {"10.00", "4", "2.50"},
          {"1", "1.00", "1"},
          {"6", "-2", "-3"},
          // the integer part leaves room for 27 fraction digits only
          {"100", "3", "33.333333333333333333333333333"},
          // a tie at the last place goes to the even digit
          {"0.0000000000000000000000000005", "10", "0.0000000000000000000000000000"},
          {"0.0000000000000000000000000015", "10", "0.0000000000000000000000000002"},
          {"1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
          {"10", "0.0000000000000000000000000001", nullptr},
          {"1", "0", nullptr},
          {"0", "0.00", nullptr},
      },
      &Decimal::checked_div, "/");
}

// Quotients and products whose digits meet the limits in every way the
// expansion and the reduction meet them: an integer part leaving room for
// any number of fraction digits, a last digit that fits or not, divisors
// below and above 2^64, remainders that end exact, and products that must
// lose digits to fit 96 bits, before or after their last place.
TEST(Decimal, QuotientsAndProductsAtTheEdgesOfTheirDigits) {
  // 18446744073709551617 is 2^64 + 1, a divisor just too wide for 64 bits. The long divisor under
  // 5.0000 has more than 28 places, so dec() has already rounded it to
  // 0.0000000000000000018446744074 before the division. The last two rows are ties at the 28th
  // place: 12.5 units go to 12 and 17.5 units to 18.
  run_binary(
      {
          {"10000000000", "3", "3333333333.3333333333333333333"},
          {"1000000000000000000", "7", "142857142857142857.14285714286"},
          {"100000000000000000000000", "3", "33333333333333333333333.333333"},
          {"7922816251426433759354395033", "3", "2640938750475477919784798344.3"},
          {"79228162514264337593543950335", "3", "26409387504754779197847983445"},
          {"2", "18446744073709551617", "0.0000000000000000001084202172"},
          {kMax, "18446744073709551616.5", "4294967295.9999999998835846781"},
          {"1234.5678", "0.0000000000000000000000000003", nullptr},
          {"0.1", "0.0000000000000000000000000003", "333333333333333333333333333.33"},
          {"5.0000", "0.0000000000000000018446744073709551617", "2710505431171083530.6946211607"},
          {"1542.5600", "987.6500", "1.5618488330886447628208373412"},
          {"123456.7800", "3.0000", "41152.26"},
          {"0.0001", "7.0000", "0.0000142857142857142857142857"},
          {"1", kMax, "0"},
          {"25.0000", "100.0000", "0.25"},
          {"0.0000000000000000000000000025", "2", "0.0000000000000000000000000012"},
          {"0.0000000000000000000000000035", "2", "0.0000000000000000000000000018"},
      },
      &Decimal::checked_div, "/");
  // The first factor of the second row does not fit 96 bits with its .5, so dec() reads it as
  // 39614081257132168796771975168, and the product is exact from there.
  // 7922816251426433759354395033.5 * 10 needs its last zero dropped to fit and then equals kMax,
  // while times 10.01 it is too large whatever is dropped.
  run_binary(
      {
          {"0.3333333333333333333333333333", "600000.0000", "199999.99999999999999999999998"},
          {"39614081257132168796771975167.5", "1.5", "59421121885698253195157962752"},
          {"7922816251426433759354395033.5", "10", kMax},
          {"7922816251426433759354395033.5", "10.01", nullptr},
          {"0.0000000000000000000000000005", "0.1", "0.0000000000000000000000000000"},
          {"123456789012345678901234.5678", "98765.4321", "12193263112482853211248285312"},
          {kMax, "0.0000000001", "7922816251426433759.3543950335"},
          {"99999999999999999999999999.99", "0.99", "98999999999999999999999999.99"},
      },
      &Decimal::checked_mul, "*");
}

// The throwing sum and difference (with their own path for two values of
// one scale) give exactly what the checked forms give, signs of zero and
// overflow included.
TEST(Decimal, ThrowingSumsAndDifferencesAreTheCheckedOnes) {
  // Zeros with both signs and two scales, pairs of one scale and of different scales, and the two
  // extremes. Every pair is tried in both orders, for the sum and for the difference.
  const std::vector<const char*> values{"0",
                                        "-0",
                                        "-0.0000",
                                        "0.0000",
                                        "1.5000",
                                        "-1.5000",
                                        "2.5",
                                        "0.0001",
                                        "-0.0001",
                                        "7",
                                        "-7",
                                        kMax,
                                        "-79228162514264337593543950335"};
  for (const char* a : values) {
    for (const char* b : values) {
      for (const bool minus : {false, true}) {
        const auto checked =
            minus ? Decimal::checked_sub(dec(a), dec(b)) : Decimal::checked_add(dec(a), dec(b));
        const auto thrown = [&] { return minus ? dec(a) - dec(b) : dec(a) + dec(b); };
        const std::string what = std::string(a) + (minus ? " - " : " + ") + b;
        // Where the checked form fails the operator has to throw. The rest is skipped, as there is
        // no value to compare.
        if (!checked) {
          EXPECT_THROW((void)thrown(), DecimalError) << what;
          continue;
        }
        const Decimal got = thrown();
        EXPECT_EQ(Decimal::to_text(got), Decimal::to_text(checked.value())) << what;
        // Checked on its own because the text of a zero shows no minus sign.
        EXPECT_EQ(got.is_sign_negative(), checked.value().is_sign_negative()) << what;
      }
    }
  }
}

TEST(Decimal, ThrowingOperationsReportOverflowAndDivisionByZero) {
  // Caught by hand because the kind of the error matters, not just its type. FAIL covers the case
  // where nothing is thrown.
  try {
    (void)(dec("1") / dec("0"));
    FAIL() << "division by zero did not throw";
  } catch (const DecimalError& e) {
    EXPECT_EQ(e.kind(), DecimalError::Kind::DivisionByZero);
  }
  try {
    (void)(dec(kMax) + dec("1"));
    FAIL() << "overflow did not throw";
  } catch (const DecimalError& e) {
    EXPECT_EQ(e.kind(), DecimalError::Kind::Overflow);
  }
  EXPECT_THROW((void)(dec(kMax) * dec(kMax)), DecimalError);
}

TEST(Decimal, RoundingOperations) {
  struct Case {
    const char* value;
    std::uint32_t places;
    const char* half_even;
    const char* half_away;
  };
  // 2.345 is a tie: half to even gives 2.34, away from zero 2.35. 2.3451 lies above the half, so
  // both give 2.35. Rounding does not add places, so 7.5 stays 7.5 at four. -0.005 becomes 0.00
  // one way and -0.01 the other.
  const Case cases[] = {
      {"2.345", 2, "2.34", "2.35"},
      {"2.355", 2, "2.36", "2.36"},
      {"2.3451", 2, "2.35", "2.35"},
      {"2.3449", 2, "2.34", "2.34"},
      {"-2.345", 2, "-2.34", "-2.35"},
      {"7.5", 4, "7.5", "7.5"},
      {"-0.004", 2, "0.00", "0.00"},
      {"-0.005", 2, "0.00", "-0.01"},
      {"2.5", 0, "2", "3"},
      {"3.5", 0, "4", "4"},
      {"0.99995", 4, "1.0000", "1.0000"},
      {"1.23456789", 4, "1.2346", "1.2346"},
      {"79228162514264337593543950.335", 2, "79228162514264337593543950.34",
       "79228162514264337593543950.34"},
      // twenty-seven dropped digits: only the first decides a tie, the
      // last one breaks it
      {"0.2500000000000000000000000000", 1, "0.2", "0.3"},
      {"0.2500000000000000000000000001", 1, "0.3", "0.3"},
      {"0.2499999999999999999999999999", 1, "0.2", "0.2"},
      {"0.5000000000000000000000000000", 0, "0", "1"},
      {"7.9228162514264337593543950335", 0, "8", "8"},
  };
  for (const auto& c : cases) {
    const Decimal v = dec(c.value);
    EXPECT_EQ(Decimal::round_half_even(v, c.places).to_string(), c.half_even) << c.value;
    EXPECT_EQ(Decimal::round_half_away_from_zero(v, c.places).to_string(), c.half_away) << c.value;
  }
  // The text 0.00 would look the same if a minus sign were left on the zero, so the sign is asked
  // for directly.
  EXPECT_FALSE(Decimal::round_half_even(dec("-0.004"), 2).is_negative());
}

TEST(Decimal, RescaleWritesExactlyTheGivenPlaces) {
  // Unlike rounding, this also adds places: 12.5 becomes 12.5000. Places beyond the given number
  // are rounded off.
  EXPECT_EQ(Decimal::rescale(dec("12.5"), 4).to_string(), "12.5000");
  EXPECT_EQ(Decimal::rescale(dec("1.23456"), 4).to_string(), "1.2346");
  EXPECT_EQ(Decimal::rescale(dec("7"), 0).to_string(), "7");
  // One more place multiplies the coefficient by ten, which the largest one has no room for.
  EXPECT_THROW((void)Decimal::rescale(dec(kMax), 1), DecimalError);
  // Coefficients of 64 bits and beyond, places added up to the limit of 96 bits.
  EXPECT_EQ(Decimal::rescale(dec("18446744073709551615"), 9).to_string(),
            "18446744073709551615.000000000");
  EXPECT_EQ(Decimal::rescale(dec("18446744073709551616"), 9).to_string(),
            "18446744073709551616.000000000");
  EXPECT_EQ(Decimal::rescale(dec("1"), 28).to_string(), "1.0000000000000000000000000000");
  EXPECT_EQ(Decimal::rescale(dec("0.5"), 20).to_string(), "0.50000000000000000000");
  // Nine more places make this about 1.8 * 10^28, which fits above. Ten make it 1.8 * 10^29,
  // beyond the limit of about 7.9 * 10^28. For the same reason 1 can be written with 28 places and
  // 8 cannot.
  EXPECT_THROW((void)Decimal::rescale(dec("18446744073709551615"), 10), DecimalError);
  // Times ten this is 79228162514264337593543950340, five above the largest coefficient.
  EXPECT_THROW((void)Decimal::rescale(dec("7922816251426433759354395034"), 1), DecimalError);
  EXPECT_THROW((void)Decimal::rescale(dec("8"), 28), DecimalError);
}

TEST(Decimal, ParseText) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: rejected
  };
  // The written scale is kept, so 007.50 reads as 7.50. A positive exponent is worked into the
  // digits: 1.5e3 is 1500. A zero is accepted whatever its exponent, and 1e-40 rounds to a zero of
  // 28 places. Digits beyond the 28th round half to even, so kMax with .5 added rounds up past the
  // limit and is refused. Spaces, separators, hex and names such as NaN are refused as well.
  const Case cases[] = {
      {"1.5e3", "1500"},
      {"1.5E-2", "0.015"},
      {"2.5e-1", "0.25"},
      {"-1e+2", "-100"},
      {"0e999999999999", "0"},
      {"1e-40", "0.0000000000000000000000000000"},
      {"-0.25", "-0.25"},
      {"+7", "7"},
      {"007.50", "7.50"},
      {".5", "0.5"},
      {"5.", "5"},
      {"0.00", "0.00"},
      {"-0", "0"},
      {"-0.000", "0.000"},
      {kMax, kMax},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5"},
      // beyond 28 fraction digits: rounded half to even on everything dropped
      {"1.00000000000000000000000000005", "1.0000000000000000000000000000"},
      {"1.000000000000000000000000000051", "1.0000000000000000000000000001"},
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"79228162514264337593543950336", nullptr},
      {"79228162514264337593543950335.5", nullptr},
      {"100000000000000000000000000000", nullptr},
      {"1e29", nullptr},
      {"1e999999999999999999999999", nullptr},
      {"abc", nullptr},
      {"1.2.3", nullptr},
      {"-", nullptr},
      {"+", nullptr},
      {".", nullptr},
      {" 1", nullptr},
      {"1 ", nullptr},
      {"1,5", nullptr},
      {"12_3", nullptr},
      {"--1", nullptr},
      {"1e", nullptr},
      {"e5", nullptr},
      {"1e5.5", nullptr},
      {"1ee5", nullptr},
      {"1e+-5", nullptr},
      {"0x10", nullptr},
      {"NaN", nullptr},
      {"inf", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Decimal::parse_text(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.ok()) << '"' << c.text << "\" gave " << (r ? r->to_string() : "");
    } else {
      ASSERT_TRUE(r.ok()) << '"' << c.text << "\": " << r.error();
      EXPECT_EQ(r->to_string(), c.expected) << c.text;
    }
  }
  // The empty text has a message of its own, so it is checked apart from the table.
  auto empty = Decimal::parse_text("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Invalid decimal: empty");
}

TEST(Decimal, TextKeepsEveryScaleDigit) {
  // Coefficients on both sides of 64 bits (the writer's two paths), up to the
  // largest, at the scale's edges; each text also reads back to its value.
  constexpr uint128_t kTwo64 = uint128_t{1} << 64;
  struct Case {
    uint128_t coefficient;
    std::uint32_t scale;
    bool negative;
    const char* text;
  };
  // The scale may exceed the number of digits, in which case zeros fill the gap: 5 at scale 3 is
  // 0.005. A zero prints all its places but no minus sign, even if it was built as negative.
  const Case cases[] = {
      {5, 2, false, "0.05"},
      {400, 2, false, "4.00"},
      {5, 3, true, "-0.005"},
      {0, 4, true, "0.0000"},
      {0, 0, false, "0"},
      {0, 28, false, "0.0000000000000000000000000000"},
      {1, 28, false, "0.0000000000000000000000000001"},
      {123456, 6, true, "-0.123456"},
      {123456, 5, false, "1.23456"},
      {kTwo64 - 1, 0, false, "18446744073709551615"},
      {kTwo64, 0, false, "18446744073709551616"},
      {kTwo64 + 1, 4, true, "-1844674407370955.1617"},
      {kTwo64, 20, false, "0.18446744073709551616"},
      {kTwo64 * 10, 19, false, "18.4467440737095516160"},
      // 10^19 exactly and just above: the split into top and low digits.
      {uint128_t{10'000'000'000'000'000'000ULL} * 10, 0, false, "100000000000000000000"},
      {uint128_t{10'000'000'000'000'000'000ULL} * 10 + 7, 1, true, "-10000000000000000000.7"},
      {Decimal::kMaxCoefficient, 0, false, kMax},
      {Decimal::kMaxCoefficient, 0, true, "-79228162514264337593543950335"},
      {Decimal::kMaxCoefficient, 20, false, "792281625.14264337593543950335"},
      {Decimal::kMaxCoefficient, 28, false, "7.9228162514264337593543950335"},
      {Decimal::kMaxCoefficient, 28, true, "-7.9228162514264337593543950335"},
  };
  for (const auto& c : cases) {
    const Decimal d = Decimal::from_parts(c.coefficient, c.scale, c.negative);
    EXPECT_EQ(d.to_string(), c.text);
    char text[Decimal::kMaxTextSize];
    // The string is built from the length write_text returns, so the check does not depend on a
    // terminating zero in the buffer.
    EXPECT_EQ(std::string(text, d.write_text(text)), c.text);
    // identical also asks for the same scale, so 4.00 reading back as 4 would fail here although
    // the two are equal.
    EXPECT_TRUE(dec(c.text).identical(d)) << c.text;
  }
  EXPECT_EQ(Decimal(-42).to_string(), "-42");
  EXPECT_EQ(Decimal(static_cast<long long>(-7)).to_string(), "-7");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
  // The smallest value of a signed type has no positive counterpart in that type, so its magnitude
  // cannot be found by simply negating it. The 64-bit minimum below is the same case.
  EXPECT_EQ(Decimal(std::int8_t{-128}).to_string(), "-128");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  // Parts out of range throw: a scale above 28 here, and a coefficient one above the largest on
  // the next line.
  EXPECT_THROW((void)Decimal::from_parts(1, 29, false), DecimalError);
  EXPECT_THROW((void)Decimal::from_parts(Decimal::kMaxCoefficient + 1, 0, false), DecimalError);
}

TEST(Decimal, ComparisonIgnoresScaleAndTheSignOfZero) {
  EXPECT_EQ(dec("1.5"), dec("1.50"));
  EXPECT_EQ(dec("-0.00"), dec("0"));
  EXPECT_LT(dec("-1"), dec("0.5"));
  EXPECT_LT(dec("-2"), dec("-1.99"));
  EXPECT_LT(dec("0.1"), dec("0.10001"));
  // Both have the same coefficient and differ by one place, so bringing them to a common scale
  // needs more than 96 bits.
  EXPECT_GT(dec(kMax), dec("7922816251426433759354395033.5"));
  // std::max returns its first argument when the two are equal, so the scale of 2.50 shows that
  // they compared as equal.
  EXPECT_EQ(std::max(dec("2.50"), dec("2.5")).scale(), 2U);
  EXPECT_FALSE(dec("1.5").identical(dec("1.50")));
  EXPECT_EQ("12.50"_dec, dec("12.5"));
}

TEST(Decimal, AZeroWrittenWithAMinusSignKeepsOnlyItsSign) {
  // Two questions are kept apart here: is_sign_negative reports the sign as written, while
  // is_negative asks whether the value is below zero. A zero can answer yes to the first and no to
  // the second.
  for (const char* text : {"-0", "-0.000", "-0e5", "-.0"}) {
    const Decimal z = dec(text);
    EXPECT_TRUE(z.is_sign_negative()) << text;
    EXPECT_FALSE(z.is_negative()) << text;
    EXPECT_EQ(z, dec("0")) << text;
    EXPECT_EQ(Decimal::to_text(z).front(), '0') << text;
    // Results of arithmetic never carry it.
    EXPECT_FALSE((z + dec("0")).is_sign_negative()) << text;
    // A zero times a negative number must not pick up a minus sign either.
    EXPECT_FALSE((z * dec("-1")).is_sign_negative()) << text;
    EXPECT_EQ(z + dec("-2"), dec("-2")) << text;
  }
  for (const char* text : {"0", "+0", "0.00"}) EXPECT_FALSE(dec(text).is_sign_negative()) << text;
  EXPECT_TRUE(dec("-0.5").is_sign_negative());
  // A double has a negative zero of its own, and its sign is kept as well.
  EXPECT_TRUE(Decimal::from_double(-0.0).value().is_sign_negative());
}

// A double read as its shortest plain text, written and read back: what
// from_double must give, sign of zero and scale included (or its failure).
Result<Decimal> through_text(double value) {
  // Fixed notation writes out every place, so 5e-324 takes more than 320 characters. The buffer
  // has to hold that, since the result is used without checking for an error.
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return Decimal::parse_text(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

TEST(Decimal, ADoubleReadsAsItsShortestText) {
  // Includes doubles whose shortest text is long, such as 0.1 + 0.2, which reads
  // 0.30000000000000004, and values that are too large or that vanish at 28 places.
  std::vector<double> values = {
      0.0,   -0.0,   1.0,        -1.0,           0.1,  0.3,    0.1 + 0.2, 19.99,   1234.5,
      100.0, 0.0001, 0.00005,    0.00015,        1e-5, 4.9e-5, 1e-300,    5e-324,  999999999.9999,
      1e9,   -1e9,   1e9 - 1e-4, 123456789.1234, 1e15, 1e22,   2.5e-4,    0.12345, 7.00001,
      1e300, -1e300, 99999.99995};
  // Amounts of up to four places across the magnitudes, the doubles beside
  // them, and doubles of any bits in the same range.
  std::mt19937_64 random(20261231);
  for (int i = 0; i < 200'000; ++i) {
    // Picks the number of digits first, so that small amounts come up as often as large ones. The
    // loop divides a number below 10^14 until at most that many digits remain: with 3, eleven
    // divisions leave a number below 1000. Dividing by 1e4 then gives an amount of up to four
    // places, below 10^9.
    const auto digits = static_cast<int>(random() % 14);
    std::int64_t units = static_cast<std::int64_t>(random() % 100'000'000'000'000ULL);
    for (int d = digits; d < 14; ++d) units /= 10;
    if (random() % 2 == 0) units = -units;
    const double amount = static_cast<double>(units) / 1e4;
    values.push_back(amount);
    // The doubles directly above and below the amount need many more digits than it does, so a
    // shortcut that took them for the amount itself would show. The bounds of 2e9 lie outside the
    // amounts and merely give the direction.
    values.push_back(std::nextafter(amount, 2e9));
    values.push_back(std::nextafter(amount, -2e9));
    // Shifting by 11 leaves 53 bits, which a double holds exactly, and ldexp then scales them down
    // by up to 2^89.
    values.push_back(
        std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 90)));
  }
  for (const double value : values) {
    const auto read = Decimal::from_double(value);
    const auto through = through_text(value);
    ASSERT_EQ(read.ok(), through.ok()) << value;
    // Both routes failing counts as agreement, and neither has a value to compare.
    if (!read.ok()) continue;
    const Decimal& expected = through.value();
    // The sign is compared in addition to identical, so that a zero which lost its minus is
    // noticed. The message prints the double in hex, which shows its exact bits.
    ASSERT_TRUE(read.value().identical(expected) &&
                read.value().is_sign_negative() == expected.is_sign_negative())
        << std::hexfloat << value << ": " << read.value().to_string() << " against "
        << expected.to_string();
  }
  // Not a number and infinity have no decimal value, so they are failures and do not turn into
  // zero.
  EXPECT_FALSE(Decimal::from_double(std::nan("")).ok());
  EXPECT_FALSE(Decimal::from_double(-HUGE_VAL).ok());
}

TEST(Decimal, ReadsJsonValues) {
  struct Case {
    nlohmann::json value;
    const char* expected;
  };
  // A JSON number is read as the shortest text of its double, so 19.99 does not pick up stray
  // digits. A JSON string keeps its own places, so "19.990" stays 19.990. The largest unsigned
  // 64-bit integer has to come through whole, which a double could not manage.
  const std::vector<Case> cases = {
      {nlohmann::json::parse("19.99"), "19.99"},
      {"19.990", "19.990"},
      {nlohmann::json::parse("0.1"), "0.1"},
      {nlohmann::json::parse("0.30000000000000004"), "0.30000000000000004"},
      {nlohmann::json::parse("1e-7"), "0.0000001"},
      {nlohmann::json::parse("1.5e3"), "1500"},
      {nlohmann::json::parse("-2.5"), "-2.5"},
      {nlohmann::json::parse("42"), "42"},
      {nlohmann::json::parse("-42"), "-42"},
      {nlohmann::json::parse("18446744073709551615"), "18446744073709551615"},
      {"1.5e3", "1500"},
  };
  for (const auto& c : cases) {
    auto r = Decimal::from_json(c.value);
    ASSERT_TRUE(r.ok()) << c.value.dump();
    EXPECT_EQ(r->to_string(), c.expected) << c.value.dump();
  }
  using K = JsonDecimalFailure::Kind;
  // The kind separates a text or number that cannot be a decimal from JSON that is neither. 1e300
  // is a number that is too large, so it is an invalid value, while null, booleans, arrays and
  // objects are of an invalid type.
  const std::vector<std::pair<nlohmann::json, K>> failures = {
      {"abc", K::InvalidValue},
      {"", K::InvalidValue},
      {nlohmann::json::parse("1e300"), K::InvalidValue},
      {nullptr, K::InvalidType},
      {true, K::InvalidType},
      {nlohmann::json::array({1}), K::InvalidType},
      {nlohmann::json::object(), K::InvalidType},
  };
  for (const auto& [value, kind] : failures) {
    auto r = Decimal::from_json(value);
    ASSERT_FALSE(r.ok()) << value.dump();
    EXPECT_EQ(r.error().kind, kind) << value.dump();
  }
}

TEST(StoredAmount, CheckedSumStopsAtTheFirstFailure) {
  using Texts = std::vector<std::string>;
  // Starts from zero, so the sum of an empty list is that starting value, printed as 0.
  auto sum = [](const Texts& texts) { return StoredAmount::checked_sum(texts, Decimal{}); };
  EXPECT_EQ(sum({"1.0000", "2.5000"})->to_string(), "3.5000");
  EXPECT_EQ(sum({})->to_string(), "0");
  EXPECT_EQ(sum({"12.5", "abc"}).error(), "Invalid stored amount");
  EXPECT_EQ(sum({""}).error(), "Invalid stored amount");
  // The total overflows at the second text, before "abc" is read. In the next line "abc" comes
  // first, so its error is the one reported and the overflow is not reached.
  EXPECT_EQ(sum({kMax, "1", "abc"}).error(), "Amount total overflow");
  EXPECT_EQ(sum({"abc", kMax, kMax}).error(), "Invalid stored amount");
  // The second argument is a total to carry on from: 10.25 + 0.5 = 10.75.
  auto from_total = StoredAmount::checked_sum(Texts{"0.5"}, dec("10.25"));
  EXPECT_EQ(from_total->to_string(), "10.75");
}

}  // namespace
}  // namespace ferrovane::domain::shared
