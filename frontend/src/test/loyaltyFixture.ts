// The workspace's loyalty settings as the settings command answers them, for
// the tests of the loyalty page and of leaving it with something typed.
import type { LoyaltySettingsRecord } from "../pages/loyalty/loyaltyApi";

export const LOYALTY_SETTINGS: LoyaltySettingsRecord = {
  id: "ls-1",
  tenantId: "t1",
  enabled: true,
  conversionMode: "fixed_value",
  conversionValue: "1.0000",
  earnBasis: "post_discount_post_tax",
  pointsExpireDays: 365,
  version: 2,
  createdAt: "2026-12-01T09:00:00Z",
  updatedAt: "2026-12-01T09:00:00Z",
};
