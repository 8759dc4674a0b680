// The loyalty commands behind the loyalty page and the customer's loyalty
// tab, with the cache family "customerPrograms" ("loyaltySettings", and
// "pointsBalance" + the customer).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { storeAnswer, useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";

export type ConversionMode = "fixed_value" | "percent_discount";
export type EarnBasis =
  | "pre_discount_pre_tax"
  | "pre_discount_post_tax"
  | "post_discount_pre_tax"
  | "post_discount_post_tax";

export const CONVERSION_MODES: readonly ConversionMode[] = ["fixed_value", "percent_discount"];
export const EARN_BASES: readonly EarnBasis[] = [
  "pre_discount_pre_tax",
  "pre_discount_post_tax",
  "post_discount_pre_tax",
  "post_discount_post_tax",
];

export interface LoyaltySettingsRecord {
  id: string;
  tenantId: string;
  enabled: boolean;
  conversionMode: ConversionMode;
  conversionValue: string;
  earnBasis: EarnBasis;
  redeemMaxPercent?: string;
  pointsExpireDays?: number;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface UpdateLoyaltySettingsRequest {
  enabled: boolean;
  conversionMode: ConversionMode;
  conversionValue: string;
  earnBasis: EarnBasis;
  redeemMaxPercent: string | null;
  pointsExpireDays: number | null;
  version: number;
}

export const loyaltyKeys = {
  all: ["customerPrograms"] as const,
  settings: ["customerPrograms", "loyaltySettings"] as const,
  balance: (customerId: string) => ["customerPrograms", "pointsBalance", customerId] as const,
};

export function useLoyaltySettings() {
  return useQuery({
    queryKey: loyaltyKeys.settings,
    queryFn: () => invoke<LoyaltySettingsRecord>("customer_programs_loyalty_get_settings"),
  });
}

export function useSaveLoyaltySettings() {
  const client = useQueryClient();
  return useMutation({
    // What was saved is shown as the write answers, before the sync it begins: that sync's push
    // gives the settings the server's version, and its reading of them, which comes after, stands
    // (put back over it, the saved copy's version would have the next save refused), as does a
    // reading a sync already on its way made before the answer came.
    mutationFn: (req: UpdateLoyaltySettingsRequest) =>
      invoke<LoyaltySettingsRecord>("customer_programs_loyalty_update_settings", { req }).then(
        (saved) => {
          storeAnswer(client, loyaltyKeys.settings, saved);
          return saved;
        },
      ),
    meta: { suppressErrorToast: true },
  });
}

export function usePointsBalance(customerId: string) {
  return useQuery({
    queryKey: loyaltyKeys.balance(customerId),
    queryFn: () =>
      invoke<string>("customer_programs_points_get_balance", { customerId }).then((b) => String(b)),
  });
}
