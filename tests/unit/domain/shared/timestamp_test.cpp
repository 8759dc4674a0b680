/*
 * Pins how Timestamp and BusinessDate are written and parsed, and how ManualClock moves. Nearly
 * all results are compared as text, so the parsing, date and clock tests lean on the formatters,
 * and a formatting error can show up in them as well. When several fail together, start with the
 * tests of the text forms.
 */
#include "domain/shared/timestamp.hpp"

#include <gtest/gtest.h>

#include "domain/shared/business_date.hpp"
#include "domain/shared/clock.hpp"

namespace ferrovane::domain::shared {
namespace {

// The fraction has zero, three, six or nine digits, the fewest that lose nothing. 120,000,000 ns
// is written .120, while 123,456,780 ns needs all nine digits, trailing zero included. The RFC
// 3339 and JSON forms differ only in the ending, +00:00 against Z.
TEST(Timestamp, TextFormsChooseTheShortestExactFraction) {
  struct Case {
    std::uint32_t nanos;
    const char* rfc3339;
    const char* json;
  };
  const Case cases[] = {
      {0, "2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05Z"},
      {120'000'000, "2024-01-02T03:04:05.120+00:00", "2024-01-02T03:04:05.120Z"},
      {1'000, "2024-01-02T03:04:05.000001+00:00", "2024-01-02T03:04:05.000001Z"},
      {1, "2024-01-02T03:04:05.000000001+00:00", "2024-01-02T03:04:05.000000001Z"},
      {123'456'780, "2024-01-02T03:04:05.123456780+00:00", "2024-01-02T03:04:05.123456780Z"},
  };
  for (const auto& c : cases) {
    const auto t = Timestamp::from_utc(2024, 1, 2, 3, 4, 5, c.nanos);
    EXPECT_EQ(t.to_rfc3339(), c.rfc3339);
    EXPECT_EQ(t.to_json_text(), c.json);
  }
  // a leap second is written as second 60, the fraction from the excess
  EXPECT_EQ(Timestamp::from_utc(2016, 12, 31, 23, 59, 59, 1'500'000'000).to_rfc3339(),
            "2016-12-31T23:59:60.500+00:00");
  // An excess of exactly one whole second leaves nothing over, so second 60 appears without a
  // fraction.
  EXPECT_EQ(Timestamp::from_utc(2016, 12, 31, 23, 59, 59, 1'000'000'000).to_json_text(),
            "2016-12-31T23:59:60Z");
  EXPECT_EQ(Timestamp::from_utc(2024, 1, 2, 3, 4, 5, 120'000'000).to_utc_text(),
            "2024-01-02 03:04:05.120 UTC");
}

// Years 0 to 9999 have four digits and no sign. Year 10000 gains a plus, and year -1 is padded to
// four digits after its minus. Counts before 1970 round down: -1 ns is second 59 of the previous
// minute plus 999,999,999 ns, not a negative fraction.
TEST(Timestamp, YearsOutsideFourDigitsCarryTheirSign) {
  EXPECT_EQ(Timestamp::from_utc(10000, 1, 1).to_rfc3339(), "+10000-01-01T00:00:00+00:00");
  EXPECT_EQ(Timestamp::from_utc(-1, 12, 31, 23, 59, 59).to_rfc3339(), "-0001-12-31T23:59:59+00:00");
  EXPECT_EQ(Timestamp::from_utc(0, 1, 1).to_rfc3339(), "0000-01-01T00:00:00+00:00");
  EXPECT_EQ(Timestamp::from_unix(-1).to_rfc3339(), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(Timestamp::from_unix_nanos(-1).to_rfc3339(), "1969-12-31T23:59:59.999999999+00:00");
}

TEST(Timestamp, ParsesRfc3339) {
  struct Case {
    const char* text;
    const char* normalised;  // nullptr: rejected
  };
  // Offsets are folded into UTC, which can change the day: 23:00 on the 1st at -05:00 is 04:00 on
  // the 2nd. Digits past the ninth are dropped, and second 60 survives the round trip. An offset
  // is required and needs its colon, and even one trailing space is refused.
  const Case cases[] = {
      {"2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02t03:04:05z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02 03:04:05.5Z", "2024-01-02T03:04:05.500+00:00"},
      {"2024-01-02T03:04:05.123456789123Z", "2024-01-02T03:04:05.123456789+00:00"},
      {"2024-01-02T05:34:05+02:30", "2024-01-02T03:04:05+00:00"},
      {"2024-01-01T23:00:00-05:00", "2024-01-02T04:00:00+00:00"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      {"2024-01-02T03:04:05", nullptr},
      {"2024-01-02T03:04Z", nullptr},
      {"2024-02-30T03:04:05Z", nullptr},
      {"2024-01-02T24:00:00Z", nullptr},
      {"2024-01-02T03:04:05.Z", nullptr},
      {"2024-01-02T03:04:05+0000", nullptr},
      {"2024-01-02T03:04:05Z ", nullptr},
      {"", nullptr},
      {"garbage", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Timestamp::parse_rfc3339(c.text);
    if (c.normalised == nullptr) {
      EXPECT_FALSE(r.ok()) << c.text;
    } else {
      // ASSERT ends the test here on a failed parse, so the next line never reads a value that is
      // not there.
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r->to_rfc3339(), c.normalised) << c.text;
    }
  }
}

TEST(BusinessDate, TextFormAndParsing) {
  EXPECT_EQ(BusinessDate::from_ymd(2024, 2, 29)->to_text(), "2024-02-29");
  EXPECT_FALSE(BusinessDate::from_ymd(2023, 2, 29).ok());
  EXPECT_EQ(BusinessDate::parse("2024-03-09")->to_text(), "2024-03-09");
  // Nine days before 9 March is 29 February, since 2024 is a leap year.
  EXPECT_EQ(BusinessDate::parse("2024-03-09")->add_days(-9).to_text(), "2024-02-29");
  // Each text breaks one rule: field widths of 4, 2 and 2 digits, a real month, hyphens as
  // separators, nothing after the day, and not empty.
  for (const char* bad :
       {"2024-3-09", "2024-03-9", "24-03-09", "2024-13-01", "2024-03-09 ", "2024/03/09", ""}) {
    EXPECT_FALSE(BusinessDate::parse(bad).ok()) << bad;
  }
  // The date is the UTC calendar day, and one second before the epoch still belongs to 1969.
  EXPECT_EQ(Timestamp::from_utc(2024, 1, 2, 23, 59, 59).date().to_text(), "2024-01-02");
  EXPECT_EQ(Timestamp::from_unix(-1).date().to_text(), "1969-12-31");
}

TEST(Clock, ManualClockAdvances) {
  ManualClock clock(Timestamp::from_utc(2024, 1, 2));
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.now().to_rfc3339(), "2024-01-02T00:00:01.500+00:00");
  // Steps add up and may be negative: from 1.5 s past midnight, going back 1,500,000,001 ns lands
  // 1 ns before it, on the previous day.
  clock.advance(std::chrono::nanoseconds(-1'500'000'001));
  EXPECT_EQ(clock.now().to_rfc3339(), "2024-01-01T23:59:59.999999999+00:00");
}

}  // namespace
}  // namespace ferrovane::domain::shared
