/*
 * Checks that user_audit_entry builds a complete audit entry from a user's action, reducing the
 * before and after images to the fields that differ and taking its time and id from the clock and
 * generator passed in.
 */
#include "application/finance/transactions/user_audit_entry.hpp"

#include <gtest/gtest.h>

namespace ferrovane::application::finance::transactions {
namespace {

using domain::foundation::Json;
using domain::shared::ManualClock;
using domain::shared::SystemIdGenerator;
using domain::shared::Timestamp;
using domain::shared::Uuid;

TEST(UserAuditEntry, AttributesTheUserAndAttachesMetadataOnlyWhenGiven) {
  ManualClock clock(Timestamp::from_utc(2025, 2, 3, 4, 5, 6));
  SystemIdGenerator ids;
  const Uuid tenant = ids.new_v7(), user = ids.new_v7(), investment = ids.new_v7();

  // The amount is 5 in both images and so drops out, leaving only the status on each side.
  auto plain = user_audit_entry(clock, ids, tenant, user, "investment:activate", "investment",
                                investment, Json{{"status", "draft"}, {"amount", 5}},
                                Json{{"status", "active"}, {"amount", 5}}, std::nullopt);
  EXPECT_EQ(plain.user_id, user);
  EXPECT_EQ(plain.tenant_id, tenant);
  EXPECT_EQ(plain.action, "investment:activate");
  EXPECT_EQ(plain.resource_type, "investment");
  EXPECT_EQ(plain.resource_id, investment);
  EXPECT_EQ(plain.before_state, (Json{{"status", "draft"}}));
  EXPECT_EQ(plain.after_state, (Json{{"status", "active"}}));
  EXPECT_FALSE(plain.metadata);
  EXPECT_TRUE(plain.success);
  EXPECT_EQ(plain.performed_at, clock.now());
  // The upper four bits of byte 6 hold a UUID's version, so this asks for a time-ordered version 7
  // id.
  EXPECT_EQ(plain.id.bytes()[6] >> 4, 7);

  // With no before image there is nothing to compare, so the after image is kept whole. The
  // resource id may be absent too.
  auto with = user_audit_entry(clock, ids, tenant, user, "investment_ledger:create",
                               "investment_ledger_entry", std::nullopt, std::nullopt,
                               Json{{"amount", "1.0000"}}, Json{{"source", "batch"}});
  EXPECT_EQ(with.metadata, (Json{{"source", "batch"}}));
  EXPECT_EQ(with.after_state, (Json{{"amount", "1.0000"}}));
  EXPECT_FALSE(with.before_state);
  EXPECT_NE(with.id, plain.id);
}

}  // namespace
}  // namespace ferrovane::application::finance::transactions
