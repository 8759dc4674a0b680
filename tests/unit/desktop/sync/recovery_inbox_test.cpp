// The field comparison of the recovery inbox and the payload a replayed
// vault row is written with.
#include <gtest/gtest.h>

#include "desktop/sync/pull/recovery.hpp"
#include "desktop/sync/pull/recovery_inbox.hpp"
#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::sync::pull {
namespace {

using nlohmann::ordered_json;

// The local payload is the first argument and the server's the second. The result covers the
// members of both, sorted by name, whichever side they came from.
TEST(RecoveryInboxCompare, ObjectsCompareMemberByMemberInNameOrder) {
  const auto fields =
      compare_payload_fields(R"({"qty":5,"paid":true,"note":null,"name":"x","same":[1,{"a":2}]})",
                             R"({"same":[1,{"a":2}],"extra":1.5})");
  // The note is null locally and absent on the server, yet counts as unchanged, so a missing
  // member compares as null. An array has no type name of its own and is reported as "string". The
  // type of "extra" comes from the server's value, the only one there is.
  const std::vector<std::tuple<std::string, std::string, bool>> expected = {
      {"extra", "number", true}, {"name", "string", true}, {"note", "string", false},
      {"paid", "boolean", true}, {"qty", "number", true},  {"same", "string", false},
  };
  ASSERT_EQ(fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i]["label"], std::get<0>(expected[i]));
    EXPECT_EQ(fields[i]["type"], std::get<1>(expected[i]));
    EXPECT_EQ(fields[i]["changed"], std::get<2>(expected[i]));
  }
  // Index 1 is "name", which the server lacks: its value is given as an explicit null.
  EXPECT_EQ(fields[1]["serverValue"], nullptr);
  // The keys in the record's order.
  EXPECT_EQ(fields[0].begin().key(), "changed");
}

TEST(RecoveryInboxCompare, NumbersDifferByKindAndNonObjectsGiveOnePayloadField) {
  // 1 and 1.0 are of different number kinds; -1 and 1 too.
  EXPECT_EQ(compare_payload_fields(R"({"n":1})", R"({"n":1.0})")[0]["changed"], true);
  EXPECT_EQ(compare_payload_fields(R"({"n":-1})", R"({"n":-1})")[0]["changed"], false);
  // Two empty objects have no members to compare, so there is no "payload" field either.
  EXPECT_TRUE(compare_payload_fields("{}", "{}").empty());

  // The first two parse but are not objects; "abc" does not parse and is kept as a plain string.
  // Each is compared whole against the server's {}.
  const struct {
    const char* local;
    ordered_json local_value;
  } cases[] = {{"null", nullptr}, {"[1,2]", ordered_json::array({1, 2})}, {"abc", "abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    const auto fields = compare_payload_fields(c.local, "{}");
    ASSERT_EQ(fields.size(), 1U);
    EXPECT_EQ(fields[0]["label"], "payload");
    EXPECT_EQ(fields[0]["localValue"], c.local_value);
    EXPECT_EQ(fields[0]["serverValue"], ordered_json::object());
    EXPECT_EQ(fields[0]["type"], "string");
    EXPECT_EQ(fields[0]["changed"], true);
  }
}

// The arguments replace what the text holds: version 9 becomes 7 and tenant "other" becomes the
// session's. Members are written in name order.
TEST(RecoveryPayload, SetsTheSessionsTenantTheRecordAndTheVersion) {
  const auto tenant = domain::shared::Uuid::parse("0190a3c2-0000-7000-8000-000000000001").value();
  EXPECT_EQ(
      recovery_payload_object(R"({"version":9,"tenant_id":"other","name":"x","id":"y"})", tenant,
                              "rec", 7),
      R"({"id":"rec","name":"x","tenant_id":"0190a3c2-0000-7000-8000-000000000001","version":7})");
  // The last message is only a prefix, since further detail may follow it; hence the match at
  // position 0 below.
  const struct {
    std::optional<std::string> text;
    std::string message;
  } refused[] = {{std::nullopt, "recovery payload missing"},
                 {"[1]", "recovery payload must be an object"},
                 {"{not json", "recovery payload JSON invalid: "}};
  for (const auto& r : refused) {
    try {
      (void)recovery_payload_object(r.text, tenant, "rec", 0);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << r.message;
    } catch (const domain::errors::ErrorKind& e) {
      EXPECT_EQ(e.kind(), domain::errors::ErrorKind::Kind::Validation);
      EXPECT_EQ(e.text().rfind(r.message, 0), 0U) << e.text();
    }
  }
}

}  // namespace
}  // namespace ferrovane::desktop::sync::pull
