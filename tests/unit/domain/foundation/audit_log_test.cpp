/*
 * Checks how the before and after states of an audited change are cut down to the keys that
 * differ, and when an entry makes that cut. A table drives audit_changed_fields directly. The
 * entry test then goes through AuditLogEntry::create, which reduces the states if both are present
 * and otherwise keeps the one it has.
 */
#include "domain/foundation/audit_log.hpp"

#include <gtest/gtest.h>

namespace ferrovane::domain::foundation {
namespace {

TEST(AuditChangedFields, ReducesObjectsToWhatDiffers) {
  struct Case {
    const char* what;
    Json before, after, want_before, want_after;
  };
  // The comparison works on top-level keys. Only tax differs, yet the whole amounts object is
  // carried on both sides, and the equal id is dropped.
  const Json nested_before = {{"amounts", {{"net", 1}, {"tax", 2}}}, {"id", 7}};
  const Json nested_after = {{"amounts", {{"net", 1}, {"tax", 3}}}, {"id", 7}};
  const Case cases[] = {
      {"one value changed", {{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 3}}, {{"b", 2}}, {{"b", 3}}},
      {"key added", {{"a", 1}}, {{"a", 1}, {"c", 5}}, Json::object(), {{"c", 5}}},
      {"key removed", {{"a", 1}, {"d", 4}}, {{"a", 1}}, {{"d", 4}}, Json::object()},
      {"nothing differs: both whole",
       {{"a", 1}, {"b", 2}},
       {{"a", 1}, {"b", 2}},
       {{"a", 1}, {"b", 2}},
       {{"a", 1}, {"b", 2}}},
      {"integer and float differ", {{"a", 1}}, {{"a", 1.0}}, {{"a", 1}}, {{"a", 1.0}}},
      {"unsigned and signed integers are equal",
       {{"a", 1u}, {"b", 0}},
       {{"a", 1}, {"b", 1}},
       {{"b", 0}},
       {{"b", 1}}},
      {"array before: unchanged", Json::array({1, 2}), {{"a", 1}}, Json::array({1, 2}), {{"a", 1}}},
      {"null before: unchanged", nullptr, {{"a", 1}}, nullptr, {{"a", 1}}},
      {"nested object carried whole",
       nested_before,
       nested_after,
       {{"amounts", {{"net", 1}, {"tax", 2}}}},
       {{"amounts", {{"net", 1}, {"tax", 3}}}}},
      {"arrays compare element-wise",
       {{"l", {1, 2}}},
       {{"l", {1, 2.0}}},
       {{"l", {1, 2}}},
       {{"l", {1, 2.0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = audit_changed_fields(c.before, c.after);
    // A plain == on the JSON type takes 1 and 1.0 as equal, so it would miss a number that changed
    // its type.
    EXPECT_TRUE(json_strictly_equal(got.before, c.want_before)) << got.before.dump();
    EXPECT_TRUE(json_strictly_equal(got.after, c.want_after)) << got.after.dump();
  }
}

TEST(AuditLogEntry, CreateReducesOnlyWhenBothStatesAreGiven) {
  shared::ManualClock clock(shared::Timestamp::from_utc(2025, 1, 1));
  shared::SystemIdGenerator ids;
  const auto tenant = ids.new_v7();
  auto only_after = AuditLogEntry::create(clock, ids, tenant, std::nullopt, "driver:create",
                                          "driver", std::nullopt, std::nullopt, Json{{"a", 1}});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(only_after.after_state, (Json{{"a", 1}}));
  EXPECT_FALSE(only_after.before_state);
  EXPECT_FALSE(only_after.user_id);

  auto e = AuditLogEntry::create(clock, ids, tenant, std::nullopt, "driver:update", "driver",
                                 std::nullopt, Json{{"a", 1}, {"b", 1}}, Json{{"a", 1}, {"b", 2}});
  EXPECT_EQ(e.before_state, (Json{{"b", 1}}));
  // A second call replaces the metadata and does not merge it. The entry is moved from here, so e
  // must not be read afterwards.
  auto twice =
      std::move(e).with_metadata(Json{{"first", true}}).with_metadata(Json{{"second", true}});
  EXPECT_EQ(twice.metadata, (Json{{"second", true}}));
}

}  // namespace
}  // namespace ferrovane::domain::foundation
