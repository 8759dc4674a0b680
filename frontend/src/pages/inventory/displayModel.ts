// What the display board works out from the stock, the display status and the
// placement insights at one location: the filters read from the address, the
// flags of every product, the reason a product not on display needs
// attention, the rows of each tab with their chip counts, and the summary
// cards. Pure: the page hands in the reads and the current time.
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { convertQuantity } from "../../lib/uom";
import type { DisplayPosition, DisplayZone, ProductDisplay } from "./displayApi";

export const DAY_MS = 86_400_000;
export const ARRIVAL_PERIODS = [7, 14, 30] as const;
export const IDLE_PERIODS = [30, 60, 90] as const;
/** A new arrival left off the board longer than this many days needs attention. */
export const LATE_ARRIVAL_DAYS = 7;

export type BoardTab = "onDisplay" | "notDisplayed" | "racks";

export const CHIPS = {
  notDisplayed: [
    "all",
    "newArrivals",
    "backInStock",
    "newProducts",
    "bulk",
    "attention",
    "removedEarlier",
    "neverDisplayed",
    "lowStock",
  ],
  onDisplay: ["all", "outOfStock", "lowStock", "notSelling"],
  racks: ["all", "notSelling"],
} as const satisfies Record<BoardTab, readonly string[]>;

export type Chip = (typeof CHIPS)[BoardTab][number];

/** The board's filters, as they stand in the page's address. */
export interface BoardFilters {
  q: string;
  position: string;
  aisle: string;
  /** The product whose panel is open. */
  product: string;
  zone: DisplayZone | "";
  tab: BoardTab;
  chip: Chip;
  period: number;
  idleDays: number;
  bulkThreshold: string;
  bulkUnit: string;
}

export const DEFAULT_FILTERS: BoardFilters = {
  q: "",
  position: "",
  aisle: "",
  product: "",
  zone: "",
  tab: "onDisplay",
  chip: "all",
  period: 14,
  idleDays: 60,
  bulkThreshold: "100",
  bulkUnit: "",
};

const THRESHOLD = /^\d{1,15}(\.\d{1,4})?$/;

function oneOf(text: string | null, allowed: readonly number[], fallback: number): number {
  const value = Number(text);
  return text !== null && /^\d+$/.test(text) && allowed.includes(value) ? value : fallback;
}

/** Reads the filters from the address; a value out of its range reads as its default. */
export function readFilters(params: URLSearchParams): BoardFilters {
  const text = (key: string) => params.get(key)?.trim() ?? "";
  const tab: BoardTab =
    params.get("racks") === "1"
      ? "racks"
      : params.get("tab") === "notDisplayed"
        ? "notDisplayed"
        : "onDisplay";
  const chip = text("chip");
  const zone = text("zone");
  const threshold = text("bulkThreshold");
  return {
    q: params.get("q") ?? "",
    position: text("position"),
    aisle: text("aisle"),
    product: text("product"),
    zone: zone === "showroom" || zone === "warehouse" ? zone : "",
    tab,
    chip: (CHIPS[tab] as readonly string[]).includes(chip) ? (chip as Chip) : "all",
    period: oneOf(params.get("period"), ARRIVAL_PERIODS, DEFAULT_FILTERS.period),
    idleDays: oneOf(params.get("idleDays"), IDLE_PERIODS, DEFAULT_FILTERS.idleDays),
    bulkThreshold: THRESHOLD.test(threshold) ? threshold : DEFAULT_FILTERS.bulkThreshold,
    bulkUnit: text("bulkUnit").toUpperCase(),
  };
}

/** The address for the filters: only the values that differ from their defaults. */
export function writeFilters(filters: BoardFilters): URLSearchParams {
  const params = new URLSearchParams();
  if (filters.tab === "racks") params.set("racks", "1");
  if (filters.tab === "notDisplayed") params.set("tab", "notDisplayed");
  const keys = [
    "q",
    "position",
    "aisle",
    "product",
    "zone",
    "chip",
    "period",
    "idleDays",
    "bulkThreshold",
    "bulkUnit",
  ] as const;
  for (const key of keys) {
    if (filters[key] !== DEFAULT_FILTERS[key]) params.set(key, String(filters[key]));
  }
  return params;
}

/** The last stock-in and last sale of a product at the location. */
export interface PlacementInsight {
  productId: string;
  lastInAt?: string;
  lastInQuantity?: string;
  lastInMovementType?: string;
  lastInReferenceLabel?: string;
  lastInBalanceBefore?: string;
  lastSaleAt?: string;
  lastSaleReferenceLabel?: string;
  soldQuantity30d: string;
}

export interface UnitFactor {
  unitId: string;
  unitCode: string;
  toStockFactor: string;
}

/** What the board knows of one product at the location. */
export interface ProductFacts {
  productId: string;
  name: string;
  sku: string;
  /** Stock at the location in stock units; "0" without a snapshot. */
  onHand: string;
  lowStockThreshold?: string;
  createdAt?: string;
  insight?: PlacementInsight;
  units: UnitFactor[];
  cascadeGroups: { unitIds?: string[] }[];
  /** Code of the unit the product is shown and sold in. */
  displayUnitCode?: string;
}

export interface Flags {
  newArrival: boolean;
  backInStock: boolean;
  newProduct: boolean;
  bulk: boolean;
  notSelling: boolean;
  outOfStock: boolean;
  lowStock: boolean;
}

export type AttentionReason = "bulk" | "notSelling" | "lateArrival";

export interface FlagSettings {
  period: number;
  idleDays: number;
  bulkThreshold: string;
  bulkUnit: string;
}

function largest(units: UnitFactor[]): UnitFactor | undefined {
  return units.reduce<UnitFactor | undefined>(
    (best, u) => (!best || decCompare(u.toStockFactor, best.toStockFactor) > 0 ? u : best),
    undefined,
  );
}

/**
 * The unit the bulk threshold counts in: the chosen bulk unit when the product
 * has it, else its display unit, else the largest unit of the cascade group
 * holding the display unit (or of its first group), else its largest unit.
 */
export function bulkUnitOf(facts: ProductFacts, bulkUnit: string): UnitFactor | undefined {
  const usable = facts.units.filter((u) => decCompare(normalizeDecimal(u.toStockFactor), "0") > 0);
  const byCode = (code: string | undefined) =>
    code ? usable.find((u) => u.unitCode.toUpperCase() === code.toUpperCase()) : undefined;
  const chosen = byCode(bulkUnit) ?? byCode(facts.displayUnitCode);
  if (chosen) return chosen;
  const display = facts.units.find(
    (u) => u.unitCode.toUpperCase() === facts.displayUnitCode?.toUpperCase(),
  );
  const group =
    facts.cascadeGroups.find((g) => display && g.unitIds?.includes(display.unitId)) ??
    facts.cascadeGroups[0];
  const inGroup = usable.filter((u) => group?.unitIds?.includes(u.unitId));
  return largest(inGroup) ?? largest(usable);
}

const olderThan = (at: string | undefined, days: number, now: number) =>
  at !== undefined && now - Date.parse(at) > days * DAY_MS;
const within = (at: string | undefined, days: number, now: number) =>
  at !== undefined && !olderThan(at, days, now);

export function flagsOf(facts: ProductFacts, settings: FlagSettings, now: number): Flags {
  const inStock = decCompare(facts.onHand, "0") > 0;
  const insight = facts.insight;
  const newArrival = within(insight?.lastInAt, settings.period, now);
  const unit = bulkUnitOf(facts, settings.bulkUnit);
  const threshold = unit
    ? convertQuantity(settings.bulkThreshold, normalizeDecimal(unit.toStockFactor), "1")
    : undefined;
  const lastMove = insight?.lastSaleAt ?? insight?.lastInAt;
  return {
    newArrival,
    backInStock:
      newArrival &&
      insight?.lastInBalanceBefore !== undefined &&
      decCompare(insight.lastInBalanceBefore, "0") <= 0,
    newProduct: inStock && within(facts.createdAt, settings.period, now),
    bulk: inStock && threshold !== undefined && decCompare(facts.onHand, threshold) >= 0,
    notSelling: inStock && olderThan(lastMove, settings.idleDays, now),
    outOfStock: !inStock,
    lowStock:
      inStock &&
      !!facts.lowStockThreshold &&
      isPlainDecimal(facts.lowStockThreshold) &&
      decCompare(facts.onHand, facts.lowStockThreshold) <= 0,
  };
}

/** Why a product not on display needs attention, in order of weight. */
export function attentionReason(
  flags: Flags,
  insight: PlacementInsight | undefined,
  now: number,
): AttentionReason | undefined {
  if (flags.bulk) return "bulk";
  if (flags.notSelling) return "notSelling";
  if (flags.newArrival && olderThan(insight?.lastInAt, LATE_ARRIVAL_DAYS, now))
    return "lateArrival";
  return undefined;
}

/** One row of a tab: a placement, or a product waiting to be placed. */
export interface BoardRow {
  key: string;
  facts: ProductFacts;
  flags: Flags;
  status?: ProductDisplay;
  position?: DisplayPosition;
  reason?: AttentionReason;
  /** Not on display now, but placed before. */
  removedEarlier: boolean;
  tone?: "danger" | "warning";
}

const CHIP_TEST: Record<Chip, (row: BoardRow) => boolean> = {
  all: () => true,
  newArrivals: (r) => r.flags.newArrival,
  backInStock: (r) => r.flags.backInStock,
  newProducts: (r) => r.flags.newProduct,
  bulk: (r) => r.flags.bulk,
  attention: (r) => r.reason !== undefined,
  removedEarlier: (r) => r.removedEarlier,
  neverDisplayed: (r) => !r.removedEarlier,
  lowStock: (r) => r.flags.lowStock,
  outOfStock: (r) => r.flags.outOfStock,
  notSelling: (r) => r.flags.notSelling,
};

export const SUMMARY_CARDS = [
  { key: "newArrivalsNotDisplayed", tab: "notDisplayed", chip: "newArrivals" },
  { key: "bulkNotDisplayed", tab: "notDisplayed", chip: "bulk" },
  { key: "notSelling", tab: "onDisplay", chip: "notSelling" },
  { key: "onDisplayOutOfStock", tab: "onDisplay", chip: "outOfStock" },
] as const satisfies readonly { key: string; tab: BoardTab; chip: Chip }[];

export interface BoardInput {
  products: ProductFacts[];
  statuses: ProductDisplay[];
  positions: DisplayPosition[];
}

export interface Board {
  /** Every tab's rows after the text and position filters, before the chip. */
  tabs: Record<BoardTab, BoardRow[]>;
  /** Distinct products per chip of each tab. */
  chipCounts: Record<BoardTab, Partial<Record<Chip, number>>>;
  /** The rows shown: the chosen tab narrowed by the chosen chip. */
  rows: BoardRow[];
  cards: { key: (typeof SUMMARY_CARDS)[number]["key"]; tab: BoardTab; chip: Chip; count: number }[];
}

function toneOf(facts: ProductFacts, flags: Flags): BoardRow["tone"] {
  if (decCompare(facts.onHand, "0") < 0) return "danger";
  return flags.lowStock ? "warning" : undefined;
}

export function buildBoard(input: BoardInput, filters: BoardFilters, now: number): Board {
  const positions = new Map(input.positions.map((p) => [p.id, p]));
  const facts = new Map(input.products.map((p) => [p.productId, p]));
  const factsOf = (productId: string): ProductFacts =>
    facts.get(productId) ?? {
      productId,
      name: productId,
      sku: "",
      onHand: "0",
      units: [],
      cascadeGroups: [],
    };
  const flagCache = new Map<string, Flags>();
  const flagsFor = (f: ProductFacts) => {
    let flags = flagCache.get(f.productId);
    if (!flags) {
      flags = flagsOf(f, filters, now);
      flagCache.set(f.productId, flags);
    }
    return flags;
  };

  const query = filters.q.trim().toLowerCase();
  const matches = (row: BoardRow) =>
    (!query ||
      row.facts.name.toLowerCase().includes(query) ||
      row.facts.sku.toLowerCase().includes(query)) &&
    (!filters.position || row.position?.id === filters.position) &&
    (!filters.aisle || row.position?.columnLabel.toLowerCase() === filters.aisle.toLowerCase());

  const shown = input.statuses.filter((s) => s.isDisplayed);
  const placed = (zone: DisplayZone) =>
    shown
      .map((status): BoardRow => {
        const f = factsOf(status.productId);
        const flags = flagsFor(f);
        return {
          key: status.id,
          facts: f,
          flags,
          status,
          position: positions.get(status.displayPositionId ?? ""),
          removedEarlier: false,
          tone: toneOf(f, flags),
        };
      })
      .filter((row) => (row.position?.zone ?? "showroom") === zone);

  const onBoard = new Set(shown.map((s) => s.productId));
  const removed = new Set(
    input.statuses.filter((s) => !s.isDisplayed && s.removedAt).map((s) => s.productId),
  );
  const waiting = input.products
    .filter((f) => decCompare(f.onHand, "0") > 0 && !onBoard.has(f.productId))
    .map((f): BoardRow => {
      const flags = flagsFor(f);
      return {
        key: f.productId,
        facts: f,
        flags,
        reason: attentionReason(flags, f.insight, now),
        removedEarlier: removed.has(f.productId),
        tone: toneOf(f, flags),
      };
    });

  const tabs: Record<BoardTab, BoardRow[]> = {
    onDisplay: placed("showroom").filter(matches),
    notDisplayed: waiting.filter(matches),
    racks: placed("warehouse").filter(matches),
  };
  const count = (rows: BoardRow[], chip: Chip) =>
    new Set(rows.filter(CHIP_TEST[chip]).map((r) => r.facts.productId)).size;
  const chipCounts = Object.fromEntries(
    (Object.keys(CHIPS) as BoardTab[]).map((tab) => [
      tab,
      Object.fromEntries(CHIPS[tab].map((chip) => [chip, count(tabs[tab], chip)])),
    ]),
  ) as Board["chipCounts"];
  return {
    tabs,
    chipCounts,
    rows: tabs[filters.tab].filter(CHIP_TEST[filters.chip]),
    cards: SUMMARY_CARDS.map((c) => ({ ...c, count: chipCounts[c.tab][c.chip] ?? 0 })),
  };
}

/** An age as whole days, hours and minutes. */
export function ageParts(fromIso: string, now: number) {
  const minutes = Math.max(0, Math.floor((now - Date.parse(fromIso)) / 60_000));
  return {
    days: Math.floor(minutes / 1440),
    hours: Math.floor((minutes % 1440) / 60),
    minutes: minutes % 60,
  };
}
