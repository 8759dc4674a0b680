// The reference lists read from the system's data files: the tz database's
// zone and link names, and the ISO 4217 codes; and the lookups against the
// files this machine has.
#include <gtest/gtest.h>

#include "platform/reference/reference_lists.hpp"

namespace ferrovane::platform::reference {
namespace {

TEST(ReferenceLists, TzdataNamesAreTheZonesAndTheLinkNames) {
  const auto names = parse_tzdata_names(
      "# version 2025b\n"
      "R P 2002 o - Ap Su>=2 0 1 S\n"
      "Z Asia/Karachi 4:28:12 - LMT 1907\n"
      "5:30 - +0530 1942 S\n"
      "L Asia/Kolkata Asia/Calcutta\n"
      "L Etc/UTC UTC\n"
      "Z Etc/UTC 0 - UTC\n"
      "L broken\n"
      "Z\n");
  EXPECT_EQ(names, (std::set<std::string>{"Asia/Calcutta", "Asia/Karachi", "Etc/UTC", "UTC"}));
}

TEST(ReferenceLists, Iso4217CodesAreTheAlphaCodes) {
  EXPECT_EQ(parse_iso4217_codes(R"({"4217": [{"alpha_3": "PKR", "numeric": "586"},
      {"alpha_3": "USD"}, {"name": "no code"}, 7]})"),
            (std::set<std::string>{"PKR", "USD"}));
  EXPECT_TRUE(parse_iso4217_codes("not json").empty());
  EXPECT_TRUE(parse_iso4217_codes(R"({"4217": {}})").empty());
}

// The machine's own files (tzdata and iso-codes are installed with the
// build's dependencies).
TEST(ReferenceLists, TheSystemsListsAnswer) {
  ASSERT_TRUE(std::filesystem::exists(tzdata_file())) << tzdata_file();
  ASSERT_TRUE(std::filesystem::exists(iso4217_file())) << iso4217_file();
  for (const char* zone : {"Asia/Karachi", "Asia/Calcutta", "UTC", "America/New_York"})
    EXPECT_EQ(is_known_time_zone(zone), true) << zone;
  for (const char* zone : {"Mars/Olympus", "asia/karachi", "", "Asia/Karachi "})
    EXPECT_EQ(is_known_time_zone(zone), false) << zone;
  for (const char* code : {"PKR", "USD", "AED", "EUR"})
    EXPECT_EQ(is_known_currency(code), true) << code;
  for (const char* code : {"XYZ", "pkr", "RUPEE", ""})
    EXPECT_EQ(is_known_currency(code), false) << code;
}

}  // namespace
}  // namespace ferrovane::platform::reference
