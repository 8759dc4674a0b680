#include "persistence/db/business_day.hpp"

#include <gtest/gtest.h>

#include "domain/shared/timestamp.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace ferrovane::persistence::db {
namespace {

using domain::shared::Timestamp;

std::int64_t at(int y, unsigned mo, unsigned d, int h, int mi = 0, int s = 0) {
  return Timestamp::from_utc(y, mo, d, h, mi, s).unix_seconds();
}

// A tenant's zone is its record's name when the tz database has it; any
// other text, the device's own zone and no record count UTC.
TEST(BusinessDay, ZonesTheTzDatabaseLacksCountUtc) {
  for (const auto& [given, resolved] :
       std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"Asia/Karachi", "Asia/Karachi"},
           {"America/New_York", "America/New_York"},
           {"UTC", "UTC"},
           {std::nullopt, "UTC"},
           {"", "UTC"},
           {"Mars/Olympus", "UTC"},
           {"+05:00", "UTC"},
           {"PKT-5", "UTC"},
           {"localtime", "UTC"},
           {"../zoneinfo/Asia/Karachi", "UTC"},
           {"Asia/Karachi'--", "UTC"},
       })
    EXPECT_EQ(business_zone(given), resolved) << given.value_or("(none)");
}

// The day of a moment and the first second of a day, with the zone's rules:
// Karachi's fixed UTC+5, New York's summer time (its nights of change), and
// Santiago, whose summer time starts at midnight (that day begins at 01:00).
TEST(BusinessDay, DaysFollowTheZonesRulesIncludingSummerTime) {
  struct Case {
    std::int64_t moment;
    const char* zone;
    const char* day;
  };
  for (const auto& c : std::vector<Case>{
           {at(2025, 5, 10, 18, 59, 59), "Asia/Karachi", "2025-05-10"},
           {at(2025, 5, 10, 19), "Asia/Karachi", "2025-05-11"},
           {at(2025, 5, 10, 23, 30), "Asia/Karachi", "2025-05-11"},
           {at(2025, 5, 10, 23, 30), "UTC", "2025-05-10"},
           {at(2025, 5, 10, 23, 30), "Mars/Olympus", "2025-05-10"},
           {at(2025, 3, 9, 4, 59, 59), "America/New_York", "2025-03-08"},
           {at(2025, 3, 9, 5), "America/New_York", "2025-03-09"},
           {at(2025, 3, 10, 3, 59, 59), "America/New_York", "2025-03-09"},
           {at(2025, 3, 10, 4), "America/New_York", "2025-03-10"},
           {at(2025, 11, 2, 3, 59, 59), "America/New_York", "2025-11-01"},
           {at(2025, 11, 2, 4), "America/New_York", "2025-11-02"},
           {at(2024, 12, 31, 19), "Asia/Karachi", "2025-01-01"},
           {at(1969, 12, 31, 23), "UTC", "1969-12-31"},
       })
    EXPECT_EQ(business_day_of(c.moment, c.zone), c.day) << c.moment << " " << c.zone;

  struct Start {
    const char* day;
    const char* zone;
    std::optional<std::int64_t> first;
  };
  for (const auto& c : std::vector<Start>{
           {"2025-05-11", "Asia/Karachi", at(2025, 5, 10, 19)},
           {"2025-05-11", "UTC", at(2025, 5, 11, 0)},
           {"2025-03-09", "America/New_York", at(2025, 3, 9, 5)},
           {"2025-03-10", "America/New_York", at(2025, 3, 10, 4)},
           {"2025-11-02", "America/New_York", at(2025, 11, 2, 4)},
           {"2025-11-03", "America/New_York", at(2025, 11, 3, 5)},
           // 00:00 on September 7th 2025 never happened in Santiago.
           {"2025-09-07", "America/Santiago", at(2025, 9, 7, 4)},
           // The bound after the last day.
           {"10000-01-01", "UTC", at(9999, 12, 31, 0) + 86400},
           {"not a day", "UTC", std::nullopt},
       })
    EXPECT_EQ(business_day_start(c.day, c.zone), c.first) << c.day << " " << c.zone;
}

// The same through the functions every connection has, as statements and
// triggers call them.
TEST(BusinessDay, EveryConnectionCountsDaysInSql) {
  SqliteOptions options;
  options.path = ":memory:";
  auto db = SqliteConnection::open(options);
  const auto row = db->fetch_one(
      "SELECT business_day(unixepoch('2025-05-10T23:30:00Z'), 'Asia/Karachi') AS karachi, "
      "business_day(unixepoch('2025-05-10T23:30:00.123456Z'), NULL) AS none, "
      "business_day(NULL, 'Asia/Karachi') AS no_moment, "
      "business_day_start('2025-05-11', 'Asia/Karachi') = unixepoch('2025-05-10T19:00:00Z') AS "
      "first_second, business_day_start('2025-13-01', 'UTC') AS no_day");
  EXPECT_EQ(row.text("karachi"), "2025-05-11");
  EXPECT_EQ(row.text("none"), "2025-05-10");
  EXPECT_TRUE(row.is_null("no_moment"));
  EXPECT_EQ(row.i64("first_second"), 1);
  EXPECT_TRUE(row.is_null("no_day"));
}

}  // namespace
}  // namespace ferrovane::persistence::db
