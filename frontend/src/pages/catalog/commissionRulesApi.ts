// The commission rule commands behind the products page's "Commission Rules"
// dialog, with their cache keys: the family "commissionRules". A change also
// refreshes the products, which show how many of them use each rule.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { useSession } from "../../state/session";

/** One price band of a rule: no `maxPrice` is an open upper end. */
export interface CommissionRuleTierRecord {
  id: string;
  minPrice: string;
  maxPrice: string | null;
  amountPerUnit: string;
}

/** One live rule as the back end answers it; its tiers by ascending `minPrice`. */
export interface CommissionRuleRecord {
  id: string;
  name: string;
  unitId: string;
  unitName: string | null;
  unitSymbol: string | null;
  notes: string | null;
  tiers: CommissionRuleTierRecord[];
  productCount: number;
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

/** The complete rule as sent: a tier with the id of a live tier of the rule keeps that tier. */
export interface CommissionRuleInput {
  name: string;
  unitId: string;
  notes: string | null;
  tiers: { id?: string | null; minPrice: string; maxPrice: string | null; amountPerUnit: string }[];
}

export const commissionRuleKeys = familyKeys("commissionRules");

/** The tenant's live rules by name, read only for a user who holds "product:read". */
export function useCommissionRules() {
  const canRead = useSession((s) => s.permissions.has("product:read"));
  return useQuery({
    queryKey: commissionRuleKeys.list(),
    queryFn: () => invoke<CommissionRuleRecord[]>("catalog_list_commission_rules"),
    enabled: canRead,
  });
}

function useRefresh() {
  const client = useQueryClient();
  return () => {
    void client.invalidateQueries({ queryKey: commissionRuleKeys.all });
    void client.invalidateQueries({ queryKey: ["products"] });
  };
}

/** Creates a rule (no `id`) or replaces one of the version last read. The dialog shows failures itself. */
export function useSaveCommissionRule() {
  const refresh = useRefresh();
  return useMutation({
    mutationFn: ({
      id,
      version,
      req,
    }: {
      id?: string;
      version?: number;
      req: CommissionRuleInput;
    }) =>
      id === undefined
        ? invoke<CommissionRuleRecord>("catalog_create_commission_rule", { req })
        : invoke<CommissionRuleRecord>("catalog_update_commission_rule", { id, version, req }),
    meta: { suppressErrorToast: true },
    onSettled: refresh,
  });
}

export function useDeleteCommissionRule() {
  const refresh = useRefresh();
  return useMutation({
    mutationFn: ({ id, version }: { id: string; version: number }) =>
      invoke<null>("catalog_delete_commission_rule", { id, version }),
    meta: {
      suppressErrorToast: true,
      successToast: { titleKey: "catalog:commissionRules.toasts.deleted" },
    },
    onSettled: refresh,
  });
}
