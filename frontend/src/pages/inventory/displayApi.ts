// The product display commands behind the display board, with the cache
// family "productDisplay": display positions, the display status of products
// at them, and their display events. The placement insights (last stock-in
// and last sale per product) follow the stock, so they sit in the stock
// overview family and refresh with every stock document.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import type { PlacementInsight } from "./displayModel";
import { stockOverviewKeys } from "./stockApi";

export type DisplayZone = "showroom" | "warehouse";

export interface DisplayPosition {
  id: string;
  locationId: string;
  columnLabel: string;
  rowLabel: string;
  code: string;
  notes: string | null;
  zone: DisplayZone;
  version: number;
}

export interface ProductDisplay {
  id: string;
  productId: string;
  locationId: string;
  displayPositionId: string | null;
  slotNumber: string | null;
  isDisplayed: boolean;
  displayedSince: string | null;
  removedAt: string | null;
  version: number;
  updatedAt: string;
}

export interface ProductDisplayEvent {
  id: string;
  displayStatusId: string;
  productId: string;
  displayPositionId: string | null;
  slotNumber: string | null;
  eventType: "displayed" | "removed";
  eventAt: string;
  performedByName: string | null;
}

export interface PositionRequest {
  columnLabel: string;
  rowLabel: string;
  notes?: string | null;
  zone: DisplayZone;
}

export const displayKeys = familyKeys<{ locationId: string; what: string }>("productDisplay");

export function useDisplayPositions(locationId: string) {
  return useQuery({
    queryKey: displayKeys.list({ locationId, what: "positions" }),
    queryFn: () => invoke<DisplayPosition[]>("inv_list_display_positions", { locationId }),
    enabled: !!locationId,
  });
}

export function useProductDisplay(locationId: string) {
  return useQuery({
    queryKey: displayKeys.list({ locationId, what: "status" }),
    queryFn: () => invoke<ProductDisplay[]>("inv_list_product_display", { locationId }),
    enabled: !!locationId,
  });
}

export function usePlacementInsights(locationId: string) {
  return useQuery({
    queryKey: stockOverviewKeys.list({ placementInsights: locationId }),
    queryFn: () => invoke<PlacementInsight[]>("inv_list_placement_insights", { locationId }),
    enabled: !!locationId,
  });
}

export function useDisplayEvents(locationId: string, productId: string | undefined) {
  return useQuery({
    queryKey: [...displayKeys.all, "events", locationId, productId ?? ""],
    queryFn: () =>
      invoke<ProductDisplayEvent[]>("inv_list_product_display_events", { locationId, productId }),
    enabled: !!locationId && !!productId,
  });
}

export function useDisplayMutations() {
  const client = useQueryClient();
  const refresh = () => void client.invalidateQueries({ queryKey: displayKeys.all });
  const meta = { suppressErrorToast: true };
  const savePosition = useMutation({
    mutationFn: ({
      id,
      locationId,
      req,
    }: {
      id?: string;
      locationId: string;
      req: PositionRequest;
    }) =>
      id
        ? invoke<DisplayPosition>("inv_update_display_position", { id, request: req })
        : invoke<DisplayPosition>("inv_create_display_position", { req: { ...req, locationId } }),
    meta,
    onSuccess: refresh,
  });
  const deletePosition = useMutation({
    mutationFn: (id: string) => invoke<null>("inv_delete_display_position", { id }),
    meta,
    onSuccess: refresh,
  });
  const setDisplay = useMutation({
    mutationFn: (req: {
      productId: string;
      locationId: string;
      displayed: boolean;
      displayPositionId: string;
      slotNumber?: string | null;
    }) => invoke<ProductDisplay>("inv_set_product_display", { req }),
    meta,
    onSuccess: refresh,
  });
  return { savePosition, deletePosition, setDisplay };
}
