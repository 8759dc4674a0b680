// The stored texts a reply copies as they are (utc_json_stem,
// is_written_decimal_text): every text taken must be exactly what reading
// and writing it gives, and a text written otherwise must not be taken; and
// the day a day column's stored text is read as (stored_day_text).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"

namespace db = ferrovane::persistence::db;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Timestamp;

namespace {

// What the record writer writes for a stored instant (empty: it does not read).
std::string instant_written(const std::string& text) {
  const auto t = db::parse_timestamp_text(text);
  return t ? Timestamp::from_sys_time(t->utc).to_json_text() : std::string();
}

// The stem is taken only when stem + "Z" is what the writer writes.
void expect_stem_sound(const std::string& text) {
  const std::string_view stem = db::utc_json_stem(text);
  if (!stem.empty()) {
    EXPECT_EQ(std::string(stem) + "Z", instant_written(text)) << text;
  }
}

std::string decimal_written(const std::string& text) {
  const auto d = db::parse_decimal_text(text);
  return d ? Decimal::to_text(*d) : std::string();
}

}  // namespace

TEST(WrittenForms, InstantsInTheirJsonFormAreTakenAndNoOthers) {
  struct Case {
    const char* text;
    const char* stem;  // "" when the text must be read
  };
  const std::vector<Case> cases = {
      {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00"},
      {"2026-06-01T10:00:00.123456+00:00", "2026-06-01T10:00:00.123456"},
      {"2026-06-01T10:00:00.120Z", "2026-06-01T10:00:00.120"},
      {"2026-06-01T10:00:00.000000001Z", "2026-06-01T10:00:00.000000001"},
      {"2024-02-29T23:59:59", "2024-02-29T23:59:59"},
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00"},
      {"2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:59.999999999"},
      // Written with fewer fraction digits, another offset, separator or
      // second, or not an instant at all.
      {"2026-06-01T10:00:00.000Z", ""},
      {"2026-06-01T10:00:00.123000+00:00", ""},
      {"2026-06-01T10:00:00.12Z", ""},
      {"2026-06-01T10:00:00.1234Z", ""},
      {"2026-06-01T10:00:00.Z", ""},
      {"2026-01-02T03:04:05.120+05:00", ""},
      {"2026-01-02T03:04:05-00:00", ""},
      {"2026-01-02T03:04:05z", ""},
      {"2026-01-02 03:04:05", ""},
      {"2026-01-02t03:04:05Z", ""},
      {"2016-12-31T23:59:60Z", ""},
      {"2023-02-29T00:00:00Z", ""},
      {"2026-04-31T00:00:00Z", ""},
      {"2026-13-01T00:00:00Z", ""},
      {"2026-00-10T00:00:00Z", ""},
      {"2026-01-00T00:00:00Z", ""},
      {"2026-01-01T24:00:00Z", ""},
      {"2026-01-01T00:60:00Z", ""},
      {"2026-1-01T00:00:00Z", ""},
      {"+2026-01-01T00:00:00Z", ""},
      {"2026-01-01T00:00:00Z ", ""},
      {"2026-01-01T00:00:00+00", ""},
      {"2026-01-01", ""},
      // Beyond the nanosecond clock the readers hold instants in.
      {"1677-12-31T23:59:59Z", ""},
      {"2262-01-01T00:00:00Z", ""},
      {"0000-01-01T00:00:00Z", ""},
      {"9999-12-31T23:59:59Z", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::utc_json_stem(c.text), std::string_view(c.stem)) << c.text;
    expect_stem_sound(c.text);
  }

  // Instants across the years taken (1678 to 2261), each in every spelling
  // a row may hold: the ones taken are exactly the JSON forms.
  std::mt19937_64 random(55);
  std::uniform_int_distribution<std::int64_t> seconds(-9'214'560'000, 9'214'646'399);
  const std::uint32_t fractions[] = {0, 120'000'000, 123'000'000, 123'456'000, 123'456'789, 1};
  for (int i = 0; i < 2'000; ++i) {
    const auto t = Timestamp::from_unix(seconds(random), fractions[i % 6]);
    const std::string json = t.to_json_text();
    const std::string stem = json.substr(0, json.size() - 1);
    EXPECT_EQ(db::utc_json_stem(json), stem) << json;
    EXPECT_EQ(db::utc_json_stem(t.to_rfc3339()), stem) << t.to_rfc3339();
    for (const std::string& other : {t.to_utc_text(), stem + ".000Z", stem + "+05:00"}) {
      EXPECT_TRUE(db::utc_json_stem(other).empty()) << other;
      expect_stem_sound(other);
    }
  }
}

TEST(WrittenForms, DecimalsInTheirWrittenFormAreTakenAndNoOthers) {
  struct Case {
    const char* text;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"0", true},
      {"10", true},
      {"12.5000", true},
      {"-0.50", true},
      {"0.0000", true},
      {"1234567890123456789012345678", true},
      {"-0", false},
      {"-0.000", false},
      {"+5", false},
      {"007", false},
      {"00.5", false},
      {".5", false},
      {"5.", false},
      {"1.5e2", false},
      {"1 000", false},
      {"12,5", false},
      {"", false},
      {"-", false},
      {"1.2.3", false},
      {"12345678901234567890123456789", false},
      {"0.1234567890123456789012345678", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::is_written_decimal_text(c.text), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(decimal_written(c.text), c.text) << c.text;
    }
  }
  // Every short text of these characters: one taken is written as itself.
  const std::string alphabet = "-.0159";
  std::vector<std::string> texts = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const auto& t : texts)
      for (const char c : alphabet) longer.push_back(t + c);
    for (const auto& t : longer) {
      if (db::is_written_decimal_text(t)) {
        EXPECT_EQ(decimal_written(t), t) << t;
      } else if (!decimal_written(t).empty()) {
        EXPECT_NE(decimal_written(t), t) << t;
      }
    }
    texts = std::move(longer);
  }
}

// The nanosecond clock an instant is read into holds about 1677-09-21 to
// 2262-04-11. Inside it a text reads back as itself; outside it the text is
// not an instant (before, 9999-12-31 read as a day in 1816).
TEST(WrittenForms, InstantsBeyondTheClockAreNotReadAsSomeOtherInstant) {
  struct Case {
    const char* text;
    const char* read;  // nullptr: not read
  };
  const std::vector<Case> cases = {
      {"2262-04-09T23:59:59.999999999Z", "2262-04-09T23:59:59.999999999+00:00"},
      {"1677-09-23T00:00:00Z", "1677-09-23T00:00:00+00:00"},
      {"2262-04-09T12:00:00-11:00", "2262-04-09T23:00:00+00:00"},
      {"9999-12-31T23:59:59.999999999Z", nullptr},
      {"2262-04-12T00:00:00Z", nullptr},
      {"2300-01-01T00:00:00+05:00", nullptr},
      {"1677-09-20T23:59:59Z", nullptr},
      {"1000-01-01T00:00:00Z", nullptr},
      {"0001-01-01 00:00:00", nullptr},
  };
  for (const Case& c : cases) {
    for (const bool lenient : {false, true}) {
      const auto t = lenient ? db::parse_timestamp_text(c.text) : db::parse_rfc3339(c.text);
      if (c.read == nullptr) {
        EXPECT_FALSE(t.has_value()) << c.text << " read as " << db::format_rfc3339_utc(t->utc);
      } else if (!lenient || std::string_view(c.text).find(' ') == std::string_view::npos) {
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(db::format_rfc3339_utc(t->utc), c.read) << c.text;
      }
    }
  }
}

// The spelling every stored instant is written in: the fewest of 3, 6 or 9
// fraction digits that are exact (none for a whole second), the offset as
// +hh:mm, the day in the offset's own calendar.
TEST(WrittenForms, InstantsAreWrittenInTheirStoredSpelling) {
  using namespace std::chrono;
  const auto at = [](int y, unsigned mo, unsigned d, long long ns_of_day) {
    return db::UtcTime{sys_days{year{y} / mo / d}} + nanoseconds{ns_of_day};
  };
  constexpr long long kHour = 3'600'000'000'000;
  struct Case {
    db::UtcTime utc;
    minutes offset;
    const char* text;
  };
  const std::vector<Case> cases = {
      {at(2024, 5, 1, 0), minutes{0}, "2024-05-01T00:00:00+00:00"},
      {at(2024, 5, 1, 23 * kHour + 59 * 60'000'000'000 + 59'000'000'000), minutes{0},
       "2024-05-01T23:59:59+00:00"},
      {at(2024, 5, 1, 500'000'000), minutes{0}, "2024-05-01T00:00:00.500+00:00"},
      {at(2024, 5, 1, 1'000), minutes{0}, "2024-05-01T00:00:00.000001+00:00"},
      {at(2024, 5, 1, 120'450'000), minutes{0}, "2024-05-01T00:00:00.120450+00:00"},
      {at(2024, 5, 1, 1), minutes{0}, "2024-05-01T00:00:00.000000001+00:00"},
      {at(2024, 5, 1, 999'999'999), minutes{0}, "2024-05-01T00:00:00.999999999+00:00"},
      {at(2024, 5, 1, 10 * kHour), minutes{330}, "2024-05-01T15:30:00+05:30"},
      {at(2024, 5, 1, 2 * kHour), minutes{-180}, "2024-04-30T23:00:00-03:00"},
      {at(2024, 5, 1, 0), minutes{-45}, "2024-04-30T23:15:00-00:45"},
      {at(2024, 5, 1, 0), minutes{14 * 60}, "2024-05-01T14:00:00+14:00"},
      {at(1969, 12, 31, 23 * kHour + 1'000'000), minutes{0}, "1969-12-31T23:00:00.001+00:00"},
      {at(1678, 1, 1, 0), minutes{0}, "1678-01-01T00:00:00+00:00"},
      {at(2261, 12, 31, 24 * kHour - 1), minutes{0}, "2261-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    const std::string text = db::format_rfc3339(db::DateTime{c.utc, c.offset});
    EXPECT_EQ(text, c.text);
    const auto back = db::parse_rfc3339(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->utc, c.utc) << text;
  }

  // Across the clock's years, each fraction kind: read back as the instant.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> seconds(-9'214'560'000, 9'214'646'399);
  const std::uint32_t fractions[] = {0, 120'000'000, 123'456'000, 123'456'789, 1, 999'000'000};
  for (int i = 0; i < 2'000; ++i) {
    const auto t = Timestamp::from_unix(seconds(random), fractions[i % 6]);
    const std::string text = db::format_rfc3339_utc(t.to_sys_time());
    const auto back = db::parse_rfc3339(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->utc, t.to_sys_time()) << text;
    EXPECT_EQ(text.substr(0, text.size() - 6) + "Z", t.to_json_text()) << text;
  }
}

// A day the server sent back as its first moment in UTC is that day again; a
// moment of the day, another offset or no time stamp at all stays as stored.
TEST(WrittenForms, ADayKeptAsItsFirstMomentInUtcIsReadAsTheDay) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-03-02T00:00:00+00:00", "2026-03-02"},  // the pull from PostgreSQL
      {"2026-03-02 00:00:00+00", "2026-03-02"},     // PostgreSQL's own text
      {"2026-03-02T00:00:00.000Z", "2026-03-02"},
      {"2026-03-02", "2026-03-02"},
      {"2026-03-02T00:00:00.001Z", "2026-03-02T00:00:00.001Z"},
      {"2026-03-01T19:30:00Z", "2026-03-01T19:30:00Z"},
      {"2026-03-02T00:00:00+05:00", "2026-03-02T00:00:00+05:00"},
      {"not a day", "not a day"},
      {"", ""},
  };
  for (const auto& [stored, read] : cases) EXPECT_EQ(db::stored_day_text(stored), read) << stored;
}
