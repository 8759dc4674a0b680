// The calculator's unit conversion: one stock quantity and one stock-unit
// price behind a grid of the product's units, and the summary a person reads
// (and saves) from them. All figures are decimal texts at four places.
import type { ProductUomDetail } from "../pages/catalog/uomApi";
import type { UomUnitRecord } from "../pages/catalog/uomApi";
import { decCompare, decMul } from "../lib/decimal";
import {
  FACTOR_SCALE,
  chainBreakdown,
  convertQuantity,
  displayQuantity,
  orderUnits,
  readScaled,
  unitLabel,
  type QuantityUnit,
} from "../lib/uom";
import type { CalculatorEntry } from "./calculatorHistory";

export interface AssistUnit extends QuantityUnit {
  name: string;
  isStock: boolean;
  isSales: boolean;
  isPurchase: boolean;
  sortOrder: number;
}

/** The product's units with their catalogue names and kinds; factor zero left out, largest first. */
export function assistUnits(
  detail: ProductUomDetail | null | undefined,
  catalogue: readonly UomUnitRecord[] | undefined,
): AssistUnit[] {
  if (!detail?.profile) return [];
  const byId = new Map((catalogue ?? []).map((u) => [u.id, u]));
  return orderUnits(
    (detail.edges ?? []).map((e) => {
      const unit = byId.get(e.unitId);
      return {
        unitId: e.unitId,
        code: e.unitCode || unit?.code || "",
        name: e.unitName || unit?.name || "",
        symbol: e.unitSymbol ?? unit?.symbol ?? null,
        toStockFactor: e.toStockFactor,
        isStock: e.isStock,
        isSales: e.isSales,
        isPurchase: e.isPurchase,
        dimensionKind: unit?.dimensionKind ?? null,
        sortOrder: e.sortOrder,
      };
    }),
  );
}

/** A quantity typed in a unit as stock units: quantity × factor. */
export function stockQuantityFrom(quantity: string, factor: string): string {
  return convertQuantity(quantity, factor, "1");
}

/** A price typed for a unit as the stock-unit price: price ÷ factor. */
export function stockPriceFrom(price: string, factor: string): string {
  return convertQuantity(price, "1", factor);
}

/** The stock quantity shown in a unit, up to four places. */
export function quantityIn(stockQuantity: string, factor: string): string {
  return displayQuantity(convertQuantity(stockQuantity, "1", factor));
}

/** The stock-unit price shown for a unit, up to four places. */
export function priceIn(stockPrice: string, factor: string): string {
  return displayQuantity(convertQuantity(stockPrice, factor, "1"));
}

const ONE = 10n ** BigInt(FACTOR_SCALE);

/**
 * The chain (units of the stock unit's kind, or of no known kind, with a
 * whole factor; largest first) and the parallel units (the rest, in their
 * set-up order).
 */
export function splitUnits(units: readonly AssistUnit[]): {
  chain: AssistUnit[];
  parallel: AssistUnit[];
} {
  const stock = units.find((u) => u.isStock);
  const kind = stock?.dimensionKind ?? null;
  const inChain = (u: AssistUnit) => {
    const f = readScaled(u.toStockFactor, FACTOR_SCALE);
    const sameKind = !kind || !u.dimensionKind || u.dimensionKind === kind;
    return sameKind && f > 0n && f % ONE === 0n;
  };
  return {
    chain: units.filter(inChain),
    parallel: units.filter((u) => !inChain(u)).sort((a, b) => a.sortOrder - b.sortOrder),
  };
}

export interface SummaryTexts {
  total: (total: string) => string;
  money: (amount: string) => string;
  weight: (weightKg: string) => string;
}

/**
 * What the summary shows, line by line: the quantity across the chain (when
 * the chain has more than the stock unit), the quantity in the stock unit, a
 * total per parallel unit, the money total, and the weight when above zero.
 */
export function summaryLines(
  input: {
    stockQuantity: string;
    stockPrice: string;
    units: readonly AssistUnit[];
    /** Kilograms per stock unit. */
    weightValue?: string | null;
  },
  texts: SummaryTexts,
): string[] {
  const { stockQuantity, stockPrice, units } = input;
  if (units.length === 0) return [];
  const { chain, parallel } = splitUnits(units);
  const stock = units.find((u) => u.isStock) ?? units[units.length - 1];
  const lines: string[] = [];
  if (chain.length > 1)
    lines.push(
      chainBreakdown(stockQuantity, chain)
        .map((p) => `${p.count} ${unitLabel(p.unit)}`)
        .join(" · "),
    );
  lines.push(`${quantityIn(stockQuantity, stock.toStockFactor)} ${unitLabel(stock)}`);
  for (const unit of parallel)
    lines.push(texts.total(`${quantityIn(stockQuantity, unit.toStockFactor)} ${unitLabel(unit)}`));
  lines.push(texts.money(decMul(stockPrice, stockQuantity)));
  const weight = decMul(input.weightValue || "0", stockQuantity);
  if (decCompare(weight, "0") > 0) lines.push(texts.weight(weight));
  return lines;
}

/** The history entry a saved conversion becomes. */
export function salesAssistEntry(
  qty: string,
  lines: readonly string[],
  productId: string,
): Omit<CalculatorEntry, "id" | "timestamp"> {
  return { mode: "uom", inputs: { qty }, outputs: { result: lines.join(" · ") }, productId };
}
