// The location and manual adjustment commands behind the locations and
// adjustments pages, with their cache keys: the families "locations" and
// "adjustments". An adjustment moves stock, so the stock families are read
// again after one.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { createEntityStore, familyKeys, invalidateGroup } from "../../ipc/entityStore";

export const LOCATION_TYPES = ["warehouse", "showroom", "store", "virtual"] as const;
export type LocationType = (typeof LOCATION_TYPES)[number];

/** One live location as the back end answers it. */
export interface LocationRecord {
  id: string;
  tenantId?: string;
  name: string;
  code: string;
  locationType: LocationType;
  addressLine1?: string;
  addressLine2?: string;
  city?: string;
  state?: string;
  postalCode?: string;
  country?: string;
  phone?: string;
  email?: string;
  isDefault: boolean;
  isActive: boolean;
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

export interface LocationRequest {
  name: string;
  code: string;
  locationType: LocationType;
  addressLine1?: string | null;
  city?: string | null;
  phone?: string | null;
  email?: string | null;
  isActive: boolean;
  isDefault: boolean;
}

export interface UpdateLocationInput {
  id: string;
  request: Partial<LocationRequest>;
  version?: number;
}

export const locationKeys = familyKeys("locations");

export const locationStore = createEntityStore<
  LocationRecord,
  undefined,
  LocationRequest,
  UpdateLocationInput
>({
  queryKeys: locationKeys,
  kind: "location",
  entityLabel: "Location",
  listPermission: "location:list",
  listFn: () => invoke<LocationRecord[]>("inv_list_locations"),
  getFn: (id) => invoke<LocationRecord>("inv_get_location", { id }),
  createFn: (req) => invoke<LocationRecord>("inv_create_location", { req }),
  updateFn: ({ id, request }) => invoke<LocationRecord>("inv_update_location", { id, request }),
  deleteFn: (id) => invoke("inv_delete_location", { id }),
  // A default-flag write changes other locations and the tenant settings too.
  dependencyKeys: [["tenant"]],
  mutationOptions: {
    create: { suppressErrorToast: true },
    update: { suppressErrorToast: true },
    delete: { suppressErrorToast: true },
  },
  toastKeys: {
    created: "inventory:locations.toasts.created",
    updated: "inventory:locations.toasts.updated",
    deleted: "inventory:locations.toasts.deleted",
  },
});

export const ADJUSTMENT_TYPES = ["add", "remove", "set"] as const;
export type AdjustmentType = (typeof ADJUSTMENT_TYPES)[number];

/** One manual adjustment: quantities in the product's stock unit, as decimal texts. */
export interface AdjustmentRecord {
  id: string;
  tenantId: string;
  productId: string;
  productName: string;
  sku: string;
  locationId: string;
  locationName: string;
  adjustmentType: AdjustmentType;
  unitId: string;
  stockQuantity: string;
  auditNote: string;
  balanceAfter: string;
  ledgerEntryId: string;
  createdAt: string;
}

export interface CreateAdjustmentRequest {
  productId: string;
  locationId: string;
  adjustmentType: AdjustmentType;
  quantity: string;
  unitId: string;
  auditNote: string;
}

export const adjustmentKeys = familyKeys<{ locationId?: string }>("adjustments");

/** Newest first; a branch user gets only their branch whatever the filter. */
export function useAdjustments(locationId?: string) {
  const filter = locationId ? { locationId } : {};
  return useQuery({
    queryKey: adjustmentKeys.list(filter),
    queryFn: () => invoke<AdjustmentRecord[]>("inv_list_adjustments", filter),
  });
}

export function useCreateAdjustment() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (req: CreateAdjustmentRequest) =>
      invoke<AdjustmentRecord>("inv_create_adjustment", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: () => invalidateGroup(client, "stockDocument", "adjustments"),
  });
}

/** The rows of a list query's answer (a plain list, or a page with `items`). */
export function rowsOf<T>(data: T[] | { items: T[] } | undefined): T[] {
  if (!data) return [];
  return Array.isArray(data) ? data : data.items;
}
