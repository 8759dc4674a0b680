// The damage-case commands behind the damage cases page and the purchase
// order's "report damage", with the cache family "damageCases". A completion
// moves stock, and a supplier case money and the order's damaged quantities,
// so it refreshes those families too.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";
import { decAdd, decMul } from "../../lib/decimal";

export type DamageCaseKind = "supplier" | "in_house";
export type DamageCaseStatus = "draft" | "completed" | "cancelled";

export interface DamageCaseItem {
  id: string;
  productId: string;
  productName: string;
  productSku: string;
  unitId: string;
  poItemId: string | null;
  stockQuantity: string;
  unitCost: string | null;
  notes: string | null;
}

export interface DamageActivity {
  id: string;
  action: string;
  actorName: string;
  occurredAt: string;
  reason: string | null;
}

export interface RelatedDocument {
  id: string;
  type: string;
  label: string;
  route: string;
}

export interface DamageCaseRecord {
  id: string;
  dcNumber?: string;
  kind: DamageCaseKind;
  location?: { id: string; code: string; name: string };
  purchaseOrderId?: string;
  purchaseOrderNumber?: string;
  supplier?: { id: string; code: string; name: string; phone: string | null };
  status: DamageCaseStatus;
  damageDate: string;
  reason?: string;
  notes?: string;
  createdAt: string;
  updatedAt: string;
  items?: DamageCaseItem[];
  relatedDocuments?: RelatedDocument[];
  activity?: DamageActivity[];
  version: number;
}

export interface DamageCaseItemInput {
  productId: string;
  poItemId?: string;
  stockQuantity: string;
  unitCost?: string;
  notes?: string;
}

export interface DamageCaseRequest {
  kind: DamageCaseKind;
  locationId?: string;
  purchaseOrderId?: string;
  supplierId?: string;
  damageDate: string;
  reason?: string;
  notes?: string;
  items: DamageCaseItemInput[];
}

export const damageCaseKeys = familyKeys<Record<string, never>>("damageCases");

export function useDamageCases() {
  return useQuery({
    queryKey: damageCaseKeys.list({}),
    queryFn: () => invoke<DamageCaseRecord[]>("returns_list_damage_cases", {}),
  });
}

export function useDamageCase(id: string | undefined) {
  return useQuery({
    queryKey: damageCaseKeys.detail(id ?? ""),
    queryFn: () => invoke<DamageCaseRecord>("returns_get_damage_case", { id }),
    enabled: !!id,
  });
}

/** The value of a supplier case: quantity x cost over its lines. */
export function damageTotal(items: readonly DamageCaseItem[] = []): string {
  return items.reduce((sum, i) => decAdd(sum, decMul(i.stockQuantity, i.unitCost ?? "0")), "0");
}

export function useDamageCaseMutations() {
  const client = useQueryClient();
  const refresh = () => {
    invalidateGroup(client, "tradingDocument", "damageCases");
    void client.invalidateQueries({ queryKey: ["transactions"] });
  };
  const create = useMutation({
    mutationFn: (req: DamageCaseRequest) =>
      invoke<DamageCaseRecord>("returns_create_damage_case", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const update = useMutation({
    mutationFn: (req: DamageCaseRequest & { id: string; version: number }) =>
      invoke<DamageCaseRecord>("returns_update_damage_case", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const createAndComplete = useMutation({
    mutationFn: (req: DamageCaseRequest) =>
      invoke<DamageCaseRecord>("returns_create_and_complete_damage_case", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const complete = useMutation({
    mutationFn: (id: string) => invoke<DamageCaseRecord>("returns_complete_damage_case", { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const cancel = useMutation({
    mutationFn: ({ id, reason }: { id: string; reason: string }) =>
      invoke<DamageCaseRecord>("returns_cancel_damage_case", { id, reason }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  return { create, update, createAndComplete, complete, cancel };
}
