// The delivery and driver commands behind the drivers and deliveries pages
// and the sales order's delivery section, with the cache families
// "deliveries" and "drivers" (a delivery change also refreshes the order it
// belongs to: its charges and totals may have moved).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { useAnsweredMutate, type WriteAnswer } from "../../ipc/writeAnswer";
import { familyKeys } from "../../ipc/entityStore";
import { useProductUoms } from "../catalog/uomApi";
import { salesOrderKeys, type SalesOrderItem } from "../trading/salesOrdersApi";
import { lineFactors, type LineFactors } from "./deliveryModel";

export type DeliveryStatus = "planned" | "dispatched" | "delivered" | "cancelled";
export type DriverStatus = "active" | "inactive";
export type BilledTo = "customer" | "company";

export interface DriverRecord {
  id: string;
  tenantId: string;
  code: string;
  name: string;
  phone?: string;
  vehicleNumber?: string;
  licenseNumber?: string;
  licenseExpiry?: string;
  status: DriverStatus;
  notes?: string;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface DeliveryItemRecord {
  id: string;
  productId: string;
  salesOrderItemId: string;
  productName: string;
  productSku: string;
  unitId: string;
  unitCode: string;
  stockQuantity: string;
  deliveredQuantity: string;
}

export interface DeliveryActivityRecord {
  id: string;
  action: string;
  actorId?: string;
  actorName: string;
  occurredAt: string;
  reason?: string;
}

export interface DeliveryRecord {
  id: string;
  tenantId: string;
  deliveryNumber?: string;
  reference?: string;
  vehicleNumber?: string;
  salesOrderId: string;
  salesOrderNumber?: string;
  customerId: string;
  customer?: { id: string; code: string; name: string; phone: string | null };
  fromLocationId: string;
  fromLocation: { id: string; code: string; name: string };
  driverId?: string;
  driver?: {
    id: string;
    name: string;
    phone?: string;
    deliveriesToday: number;
    status: DriverStatus;
  };
  status: DeliveryStatus;
  scheduledDate?: string;
  dispatchedAt?: string;
  deliveredAt?: string;
  deliveryAddress?: string;
  podReference?: string;
  podUrl?: string;
  notes?: string;
  deliveryChargeAmount: string;
  deliveryChargeBilledTo?: BilledTo;
  deliveryChargeNote?: string;
  lineItems?: DeliveryItemRecord[];
  activity?: DeliveryActivityRecord[];
  estimatedWeightKg: string;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface DeliveryItemRequest {
  productId: string;
  unitId: string;
  salesOrderItemId: string;
  stockQuantity: string;
  deliveredQuantity?: string;
}

/** The header every save sends: a key left out clears its field (the location stays). */
export interface DeliveryHeader {
  fromLocationId?: string;
  scheduledDate?: string;
  deliveryAddress?: string;
  reference?: string;
  vehicleNumber?: string;
  notes?: string;
  driverId?: string;
  deliveryChargeAmount: string;
  deliveryChargeBilledTo?: BilledTo;
  deliveryChargeNote?: string;
}

export interface CreateDeliveryRequest extends DeliveryHeader {
  salesOrderId: string;
  customerId: string;
  fromLocationId: string;
  items: DeliveryItemRequest[];
}

export const deliveryKeys = familyKeys("deliveries");
export const driverKeys = familyKeys("drivers");

/** The rows the deliveries page shows at first, and how many more each "Show more" adds. */
export const PAGE_SIZE = 50;

/**
 * The deliveries of one order, or every delivery (of one branch when
 * `locationId` is given), newest first. The list asks for no limit: the
 * page's figures count every planned, dispatched and overdue delivery, and
 * the page shows them a page at a time itself.
 */
export function useDeliveries(filter: {
  salesOrderId?: string;
  /** The branch the deliveries leave from; every branch the user may see when absent. */
  locationId?: string;
  enabled?: boolean;
}) {
  return useQuery({
    queryKey: deliveryKeys.list({
      salesOrderId: filter.salesOrderId ?? null,
      locationId: filter.locationId ?? null,
    }),
    queryFn: () =>
      invoke<DeliveryRecord[]>("logistics_list_deliveries", {
        ...(filter.salesOrderId ? { salesOrderId: filter.salesOrderId } : {}),
        ...(filter.locationId ? { locationId: filter.locationId } : {}),
      }),
    enabled: filter.enabled ?? true,
  });
}

export function useDelivery(id: string | undefined) {
  return useQuery({
    queryKey: deliveryKeys.detail(id ?? ""),
    queryFn: () => invoke<DeliveryRecord>("logistics_get_delivery", { id }),
    enabled: !!id,
  });
}

export function useDrivers(enabled = true) {
  return useQuery({
    queryKey: driverKeys.all,
    queryFn: () => invoke<DriverRecord[]>("logistics_list_drivers"),
    enabled,
  });
}

function useDeliveryMutation<Input>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<DeliveryRecord>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: deliveryKeys.all });
      void client.invalidateQueries({ queryKey: salesOrderKeys.all });
    },
  });
}

/** What a card of the delivery's workspace does with the answer of its write. */
export type CardAnswer = WriteAnswer<DeliveryRecord>;

/**
 * A write from a card of the delivery's workspace: a card is drawn afresh once what it saved is
 * read again, so its answer comes from the write's own end (useAnsweredMutate).
 */
function useDeliveryCardMutation<Input>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const mutation = useDeliveryMutation(command, wrap);
  const mutate = useAnsweredMutate(mutation.mutateAsync);
  return { ...mutation, mutate };
}

export const useCreateDelivery = () =>
  useDeliveryMutation<CreateDeliveryRequest>("logistics_create_delivery", (req) => ({ req }));
export const useUpdateDeliveryFull = () =>
  useDeliveryCardMutation<DeliveryHeader & { id: string; items: DeliveryItemRequest[] }>(
    "logistics_update_delivery_full",
    (req) => ({ req }),
  );
export const useUpdateDelivery = () =>
  useDeliveryCardMutation<DeliveryHeader & { id: string }>("logistics_update_delivery", (req) => ({
    req,
  }));
export const useSaveNotes = () =>
  useDeliveryCardMutation<{ id: string; notes: string }>(
    "logistics_update_delivery_notes",
    (i) => i,
  );
export const useSavePod = () =>
  useDeliveryCardMutation<{ id: string; podReference: string; podUrl?: string }>(
    "logistics_save_delivery_pod",
    (input) => ({ input }),
  );

export const useDispatchDelivery = () =>
  useDeliveryCardMutation<string>("logistics_dispatch_delivery", (id) => ({ id }));
export const useMarkDelivered = () =>
  useDeliveryCardMutation<string>("logistics_mark_delivery_delivered", (id) => ({ id }));
export const useCancelDelivery = () =>
  useDeliveryCardMutation<{ id: string; reason: string }>("logistics_cancel_delivery", (i) => i);
/** No `driverId` takes the delivery's driver off. */
export const useAssignDriver = () =>
  useDeliveryCardMutation<{ id: string; driverId?: string }>(
    "logistics_assign_delivery_driver",
    (input) => ({ input: { id: input.id, driverId: input.driverId ?? null } }),
  );

function useDriverMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: driverKeys.all });
      void client.invalidateQueries({ queryKey: deliveryKeys.all });
    },
  });
}

export interface DriverForm {
  name: string;
  phone?: string;
  vehicleNumber?: string;
  licenseNumber?: string;
  licenseExpiry?: string;
  notes?: string;
}

export const useCreateDriver = () =>
  useDriverMutation<DriverForm, DriverRecord>("logistics_create_driver", (req) => ({ req }));
export const useUpdateDriver = () =>
  useDriverMutation<
    { id: string; req: DriverForm & { code?: string; status?: DriverStatus; version: number } },
    DriverRecord
  >("logistics_update_driver", (input) => input);
export const useDeleteDriver = () =>
  useDriverMutation<string, null>("logistics_delete_driver", (id) => ({ id }));

/**
 * The factors of the order lines' own units (`lineFactors`) from their products' units: `read`
 * is false while any is still read, `error` the failure of one that could not be.
 */
export function useLineFactors(items: readonly SalesOrderItem[]): {
  factors: LineFactors;
  read: boolean;
  error: unknown;
} {
  const productIds = [...new Set(items.map((i) => i.productId).filter((id): id is string => !!id))];
  const uoms = useProductUoms(productIds);
  return {
    factors: lineFactors(items, (id) => uoms[productIds.indexOf(id)]?.data),
    read: uoms.every((q) => q.isSuccess),
    error: uoms.find((q) => q.isError)?.error ?? null,
  };
}
