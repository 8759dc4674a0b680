#include "persistence/utils/cell_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ferrovane::persistence::utils {
namespace {

// An id is written as stored only in the spelling the record writer gives
// it: every byte just outside the digit ranges, upper case, a misplaced
// hyphen or another length sends the row to its record.
TEST(CellText, OnlyTheCanonicalSpellingOfAnIdIsTakenAsItIs) {
  const std::string good = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819299";
  EXPECT_TRUE(cells::canonical_uuid(good));
  EXPECT_TRUE(cells::canonical_uuid("00000000-0000-0000-0000-000000000000"));
  EXPECT_TRUE(cells::canonical_uuid("ffffffff-ffff-ffff-ffff-ffffffffffff"));
  EXPECT_TRUE(cells::canonical_uuid("abcdef01-2345-6789-abcd-ef0123456789"));
  for (const std::size_t at : {0U, 7U, 9U, 12U, 14U, 17U, 19U, 22U, 24U, 31U, 35U}) {
    for (const char c : {'/', ':', '`', 'g', 'A', 'F', 'G', '@', ' ', '-', '\0', '\x7f'}) {
      std::string id = good;
      id[at] = c;
      EXPECT_FALSE(cells::canonical_uuid(id)) << at << " " << int(c);
    }
    for (const unsigned char c : {0x80U, 0xb0U, 0xe1U, 0xffU}) {
      std::string id = good;
      id[at] = static_cast<char>(c);
      EXPECT_FALSE(cells::canonical_uuid(id)) << at << " " << int(c);
    }
  }
  for (const std::size_t hyphen : {8U, 13U, 18U, 23U}) {
    std::string id = good;
    id[hyphen] = '0';
    EXPECT_FALSE(cells::canonical_uuid(id)) << hyphen;
  }
  EXPECT_FALSE(cells::canonical_uuid(good.substr(0, 35)));
  EXPECT_FALSE(cells::canonical_uuid(good + "0"));
  EXPECT_FALSE(cells::canonical_uuid("0190f5a26c1e7a3b9c4d5e6f70819299"));
  EXPECT_FALSE(cells::canonical_uuid("{0190f5a2-6c1e-7a3b-9c4d-5e6f708192}"));
  EXPECT_FALSE(cells::canonical_uuid(""));
}

}  // namespace
}  // namespace ferrovane::persistence::utils
