// The stock take commands behind the stock takes page, with the cache family
// "stockTakes"; a completion, which posts its corrections, refreshes the stock
// families too.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";
import { decAdd } from "../../lib/decimal";

export type StockTakeStatus = "draft" | "in_progress" | "completed" | "cancelled";

export interface StockTakeLine {
  id: string;
  productId: string;
  productName: string;
  sku: string;
  systemQuantity: string;
  countedUnitId?: string;
  enteredCountedQuantity?: string;
  countedQuantity?: string;
  discrepancy?: string;
  note?: string;
  isCounted: boolean;
  version: number;
}

export interface StockTakeRecord {
  id: string;
  stockTakeNumber?: string;
  name: string;
  locationId: string;
  locationName: string;
  status: StockTakeStatus;
  version: number;
  startedAt: string;
  updatedAt: string;
  lines?: StockTakeLine[];
}

export interface CreateStockTakeRequest {
  name: string;
  locationId: string;
}

export const stockTakeKeys = familyKeys<{ locationId?: string }>("stockTakes");

export function useStockTakes() {
  return useQuery({
    queryKey: stockTakeKeys.list({}),
    queryFn: () => invoke<StockTakeRecord[]>("inv_list_stock_takes", {}),
  });
}

export function useStockTake(id: string | undefined) {
  return useQuery({
    queryKey: stockTakeKeys.detail(id ?? ""),
    queryFn: () => invoke<StockTakeRecord>("inv_get_stock_take", { id }),
    enabled: !!id,
  });
}

export type StockTakeAction = "begin" | "complete" | "cancel";

/** Creation, the status actions and line counts; completion refreshes the stock as well. */
export function useStockTakeMutations() {
  const client = useQueryClient();
  const refresh = () => invalidateGroup(client, "stockDocument", "stockTakes");
  const create = useMutation({
    mutationFn: (req: CreateStockTakeRequest) =>
      invoke<StockTakeRecord>("inv_create_stock_take", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const act = useMutation({
    mutationFn: ({ id, action }: { id: string; action: StockTakeAction }) =>
      invoke<StockTakeRecord>(`inv_${action}_stock_take`, { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const count = useMutation({
    mutationFn: ({
      stockTakeId,
      lineId,
      countedQuantity,
      note,
    }: {
      stockTakeId: string;
      lineId: string;
      countedQuantity: string;
      note: string | null;
    }) =>
      invoke<StockTakeLine>("inv_update_stock_take_line", {
        stockTakeId,
        lineId,
        req: { countedQuantity, note },
      }),
    meta: { suppressErrorToast: true },
    onSuccess: () => void client.invalidateQueries({ queryKey: ["stockTakes"] }),
  });
  return { create, act, count };
}

/** Counted lines out of all, and the net variance: the counted lines' discrepancies added
 *  exactly. */
export function progressOf(take: StockTakeRecord | undefined) {
  const lines = take?.lines ?? [];
  const counted = lines.filter((l) => l.isCounted).length;
  const variance = lines.reduce(
    (sum, l) => (l.discrepancy ? decAdd(sum, l.discrepancy) : sum),
    "0",
  );
  return { counted, total: lines.length, variance };
}
