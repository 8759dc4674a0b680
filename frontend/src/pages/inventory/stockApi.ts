// The stock overview and stock ledger reads, with their cache families
// "stockOverview" and "inventoryLedger" (refreshed after every stock
// document). Quantities are decimal texts in the product's stock unit.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";

export interface StockUomEdge {
  unitId: string;
  unitCode: string;
  unitName: string;
  unitSymbol?: string;
  toStockFactor: string;
  isStock: boolean;
  sortOrder: number;
}

export interface StockUomCascadeGroup {
  id: string;
  label: string;
  unitIds?: string[];
  sortOrder: number;
}

/** A product's stock at one location. */
export interface StockSnapshot {
  id: string;
  productId: string;
  productName: string;
  sku: string;
  locationId: string;
  locationName: string;
  locationType: string;
  onHand: string;
  reserved: string;
  available: string;
  lowStockThreshold?: string;
  unitSymbol?: string;
  stockUnitId?: string;
  uomEdges?: StockUomEdge[];
  uomCascadeGroups?: StockUomCascadeGroup[];
  lastUpdatedAt: string;
}

export interface StockSummary {
  snapshotCount: number;
  negativeStockCount: number;
  outOfStockCount: number;
  lowStockCount: number;
  totalStockValue?: string;
  totalReservedValue?: string;
  lastSyncedAt?: string;
  isStale: boolean;
}

export interface ProductReservation {
  soId: string;
  soNumber?: string;
  customerName: string;
  customerPhone?: string;
  reservedQuantity: string;
  unitId?: string;
}

export const MOVEMENT_TYPES = [
  "receipt",
  "sale",
  "adjustment_in",
  "adjustment_out",
  "transfer_in",
  "transfer_out",
  "production_in",
  "production_out",
  "return_in",
  "return_out",
  "damage",
  "correction",
] as const;

export interface LedgerEntry {
  id: string;
  occurredAt: string;
  referenceId?: string;
  referenceLabel?: string;
  referenceRoute?: string;
  movementType: string;
  direction: "in" | "out";
  quantityIn?: string;
  quantityOut?: string;
  balanceBefore: string;
  balanceAfter: string;
  unitSymbol?: string;
  productId: string;
  productName: string;
  productSku: string;
  locationId: string;
  locationName: string;
  performerName: string;
  performerInitials: string;
  customerName?: string | null;
  notes?: string;
}

export interface LedgerPage {
  items: LedgerEntry[];
  page: number;
  pageSize: number;
  total: number;
}

export interface LedgerSummary {
  productCount: number;
  totalEntries: number;
  entriesIn: number;
  entriesOut: number;
  totalIn: string;
  totalOut: string;
  netMovement: string;
  closingBalance: string | null;
}

/** The filter of the ledger page and its totals; empty texts are left out. */
export interface LedgerFilter {
  productId?: string;
  locationId?: string;
  search?: string;
  movementType?: string;
  dateFrom?: string;
  dateTo?: string;
}

export const stockOverviewKeys = familyKeys<Record<string, unknown>>("stockOverview");
export const ledgerKeys = familyKeys<Record<string, unknown>>("inventoryLedger");

function present(filter: object): Record<string, string | number> {
  const out: Record<string, string | number> = {};
  for (const [key, value] of Object.entries(filter)) {
    if (value !== undefined && value !== null && value !== "") out[key] = value as string | number;
  }
  return out;
}

export function useSnapshots(locationId?: string, enabled = true) {
  const args = present({ locationId });
  return useQuery({
    queryKey: stockOverviewKeys.list({ snapshots: args }),
    queryFn: () => invoke<StockSnapshot[]>("inv_list_snapshots", args),
    enabled,
  });
}

export function useStockSummary(locationId?: string) {
  const args = present({ locationId });
  return useQuery({
    queryKey: stockOverviewKeys.list({ summary: args }),
    queryFn: () => invoke<StockSummary>("inv_get_stock_summary", args),
  });
}

export function useProductReservations(productId?: string, locationId?: string) {
  return useQuery({
    queryKey: stockOverviewKeys.list({ reservations: { productId, locationId } }),
    queryFn: () =>
      invoke<ProductReservation[]>("inv_list_product_reservations", { productId, locationId }),
    enabled: !!productId && !!locationId,
  });
}

export function useLedgerPage(filter: LedgerFilter, page: number, pageSize: number) {
  const args = present({ ...filter, page, pageSize });
  return useQuery({
    queryKey: ledgerKeys.list({ page: args }),
    queryFn: () => invoke<LedgerPage>("inv_list_ledger_page", args),
    placeholderData: keepPreviousData,
  });
}

export function useLedgerSummary(filter: LedgerFilter) {
  const args = present(filter);
  return useQuery({
    queryKey: ledgerKeys.list({ summary: args }),
    queryFn: () => invoke<LedgerSummary>("inv_get_ledger_summary", args),
  });
}
