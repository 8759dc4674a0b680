// The stock transfer commands behind the transfers page, with the cache
// family "stockTransfers"; a transfer that moves stock refreshes the stock
// families too.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";

export type TransferStatus = "draft" | "in_transit" | "received" | "cancelled";

export interface TransferLine {
  id: string;
  productId: string;
  productName: string;
  sku: string;
  unitId: string;
  unitName: string;
  stockQuantity: string;
  receivedQuantity?: string;
}

export interface TransferRecord {
  id: string;
  transferNumber: string;
  status: TransferStatus;
  fromLocationId: string;
  fromLocationName: string;
  toLocationId: string;
  toLocationName: string;
  notes?: string;
  initiatedAt: string;
  shippedAt?: string;
  receivedAt?: string;
  version: number;
  createdAt: string;
  lineCount: number;
  lineItems?: TransferLine[];
}

export interface TransferRequest {
  fromLocationId: string;
  toLocationId: string;
  notes?: string | null;
  lineItems: { productId: string; unitId: string; quantity: string }[];
}

export const transferKeys = familyKeys<{ locationId?: string }>("stockTransfers");

export function useTransfers() {
  return useQuery({
    queryKey: transferKeys.list({}),
    queryFn: () => invoke<TransferRecord[]>("inv_list_transfers", {}),
  });
}

export function useTransfer(id: string | undefined) {
  return useQuery({
    queryKey: transferKeys.detail(id ?? ""),
    queryFn: () => invoke<TransferRecord>("inv_get_transfer", { id }),
    enabled: !!id,
  });
}

export type TransferAction = "dispatch" | "receive" | "cancel" | "delete";

/** Saving (create or edit) and the status actions; every success refreshes transfers and stock. */
export function useTransferMutations() {
  const client = useQueryClient();
  const refresh = () => invalidateGroup(client, "stockDocument", "stockTransfers");
  const save = useMutation({
    mutationFn: ({ id, req }: { id?: string; req: TransferRequest }) =>
      id
        ? invoke<TransferRecord>("inv_update_transfer", { id, req })
        : invoke<TransferRecord>("inv_create_transfer", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const act = useMutation({
    mutationFn: ({ id, action }: { id: string; action: TransferAction }) =>
      invoke<TransferRecord | null>(`inv_${action}_transfer`, { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  return { save, act };
}
