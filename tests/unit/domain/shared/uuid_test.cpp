/*
 * Checks how UUIDs are parsed, printed and generated, mostly against exact texts. The early tests
 * start from fixed names, texts or bytes, so their results are fully determined. The generator
 * tests drive a SystemIdGenerator from a ManualClock, so time stands still until a test advances
 * it. The last test replays the same instants in a parent and its forked child and compares their
 * ids through a pipe.
 */
#include "domain/shared/uuid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "domain/shared/value_types.hpp"

namespace ferrovane::domain::shared {
namespace {

// A version 5 id is a hash of the namespace and the name, so the same pair gives the same id on
// each run and the text can be written down here.
TEST(Uuid, VersionFiveOfAPermissionCode) {
  EXPECT_EQ(Uuid::v5(Uuid::kNamespaceOid, "tenant:read").to_string(),
            "9f723feb-f2eb-5993-a611-17fdf9359649");
  EXPECT_EQ(Uuid::kNamespaceOid.to_string(), "6ba7b812-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(Uuid::v5(Uuid::kNamespaceOid, "tenant:read").version(), 5U);
}

TEST(Uuid, ParsesTheFourStandardForms) {
  const std::string expected = "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b";
  for (const char* text : {
           "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b",
           "0191A2B3-C4D5-7E6F-8A9B-0C1D2E3F4A5B",
           "0191a2b3c4d57e6f8a9b0c1d2e3f4a5b",
           "{0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b}",
           "urn:uuid:0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b",
       }) {
    auto id = Uuid::parse(text);
    ASSERT_TRUE(id.ok()) << text << ": " << id.error();
    EXPECT_EQ(id->to_string(), expected) << text;
  }
  for (const char* text : {
           "",
           "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5",     // 35 characters
           "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5bb",   // 37 characters
           "0191a2b3c4d5-7e6f-8a9b-0c1d2e3f4a5b-",    // hyphens misplaced
           "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5g",    // not hexadecimal
           "(0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b)",  // wrong brackets
           "urn:uid:00191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b",
           "0191a2b3c4d57e6f8a9b0c1d2e3f4a5-",
       }) {
    EXPECT_FALSE(Uuid::parse(text).ok()) << text;
  }
  // The hyphenated form is read in one pass: a byte out of place anywhere is
  // refused with the position the full reading reports.
  for (std::size_t at = 0; at < expected.size(); ++at) {
    std::string text = expected;
    // The hyphens of the 8-4-4-4-12 layout sit at these zero-based offsets, while the error text
    // counts from one: a '0' put at offset 8 is reported as a hyphen expected at position 9.
    const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
    text[at] = hyphen ? '0' : 'g';
    const auto refused = Uuid::parse(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error(),
              hyphen ? "invalid UUID: expected '-' at position " + std::to_string(at + 1)
                     : "invalid UUID: invalid character at position " + std::to_string(at + 1))
        << text;
  }
  EXPECT_EQ(Uuid::parse("0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5").error(),
            "invalid UUID length: expected 32, 36, 38 or 45 characters, found 35");
}

TEST(Uuid, VersionSevenCarriesTheMillisecondsAndRandomBits) {
  const std::array<std::uint8_t, 10> random{0xff, 0xff, 0xff, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0xff};
  // With all random bits set, the fixed bits stand out. The 48-bit time fills the first twelve
  // digits, the version turns the next digit from f into 7, and the variant bits 10 turn the byte
  // 0xff into 0xbf.
  const Uuid id = Uuid::v7_from(0x0123456789ab, random);
  EXPECT_EQ(id.to_string(), "01234567-89ab-7fff-bfff-ffffffffffff");
  EXPECT_EQ(id.version(), 7U);
  EXPECT_EQ(id.v7_unix_millis(), 0x0123456789ab);
  const Uuid v4 = Uuid::v4_from_random(Uuid::Bytes{});
  EXPECT_EQ(v4.to_string(), "00000000-0000-4000-8000-000000000000");
}

TEST(Uuid, GeneratedVersionSevenIdsIncreaseWithinOneMillisecond) {
  ManualClock clock(Timestamp::from_utc(2024, 1, 2));
  SystemIdGenerator generator(clock);
  Uuid previous = generator.new_v7();
  // The clock does not move in this loop, so the order must come from the bits after the
  // timestamp.
  for (int i = 0; i < 2000; ++i) {
    const Uuid next = generator.new_v7();
    ASSERT_LT(previous, next);
    ASSERT_EQ(next.version(), 7U);
    // The mask keeps the top two bits of byte 8, which must be 10, the standard variant.
    ASSERT_EQ(next.bytes()[8] & 0xC0, 0x80);
    previous = next;
  }
  // After 2001 ids the timestamp still equals the clock, so the generator did not run ahead into
  // later milliseconds to keep its order.
  EXPECT_EQ(previous.v7_unix_millis(), clock.now().unix_millis());
  clock.advance(std::chrono::seconds(-10));  // a clock stepping back never reorders ids
  EXPECT_LT(previous, generator.new_v7());

  std::set<Uuid> v4s;
  for (int i = 0; i < 100; ++i) {
    const Uuid id = generator.new_v4();
    EXPECT_EQ(id.version(), 4U);
    v4s.insert(id);
  }
  EXPECT_EQ(v4s.size(), 100U);
}

TEST(Uuid, TypedIdsRoundTripTheirText) {
  const auto id = EntityId::parse("{0191A2B3-C4D5-7E6F-8A9B-0C1D2E3F4A5B}");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->to_string(), "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(TenantId::generate().uuid().version(), 7U);
}

// The random bits of version-7 ids are drawn ahead, a few KiB at a time. A
// child made by fork after the parent drew them must not hand out the same
// bits as the parent: ids made by both at the same instants would be equal.
TEST(Uuid, AChildMadeByForkDrawsVersionSevenBitsOfItsOwn) {
  // Each call starts a new clock and generator at the given instant, so two calls yield the same
  // eight timestamps, start plus 1 ms to start plus 8 ms. What differs between their ids is then
  // the random part.
  const auto ids_at = [](const Timestamp& start) {
    ManualClock clock(start);
    SystemIdGenerator generator(clock);
    std::array<Uuid, 8> ids;
    for (auto& id : ids) {
      clock.advance(std::chrono::milliseconds(1));
      id = generator.new_v7();
    }
    return ids;
  };
  const Timestamp start = Timestamp::from_utc(2024, 1, 2);
  (void)ids_at(start);  // the parent's bits are drawn

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status and leaves with _exit, so it never runs the rest of
  // the test or the exit handlers inherited from the parent.
  if (child == 0) {
    const auto ids = ids_at(start);
    const bool sent =
        ::write(pipe_ends[1], ids.data(), sizeof ids) == static_cast<ssize_t>(sizeof ids);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  const auto parent_ids = ids_at(start);
  std::array<Uuid, 8> child_ids;
  ASSERT_EQ(::read(pipe_ends[0], child_ids.data(), sizeof child_ids),
            static_cast<ssize_t>(sizeof child_ids));
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (std::size_t i = 0; i < parent_ids.size(); ++i) {
    // Equal timestamps come first: without them, differing ids would prove nothing about the
    // random bits.
    EXPECT_EQ(parent_ids[i].v7_unix_millis(), child_ids[i].v7_unix_millis());
    EXPECT_NE(parent_ids[i], child_ids[i]) << i;
  }
}

}  // namespace
}  // namespace ferrovane::domain::shared
