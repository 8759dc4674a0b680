// What the delivery pages work out while the user edits: the quantities an
// order still has to deliver per line (in the line's own unit and in stock
// units), the check of a new delivery's lines, and the list's figures. The
// back end checks the same rules again when it saves.
import {
  decAdd,
  decCompare,
  decMulDiv,
  decSub,
  isPlainDecimal,
  normalizeDecimal,
} from "../../lib/decimal";
import { convertQuantity } from "../../lib/uom";
import type { ProductUomDetail } from "../catalog/uomApi";
import type { SalesOrderItem } from "../trading/salesOrdersApi";
import type { DeliveryItemRequest, DeliveryRecord } from "./deliveriesApi";

export interface LineProgress {
  line: SalesOrderItem;
  /** Stock units carried by live deliveries that are not cancelled. */
  planned: string;
  /** Stock units that have left stock (dispatched or delivered deliveries). */
  shipped: string;
  /** Stock units delivered (the deliveries marked delivered). */
  delivered: string;
  /** Stock units no delivery carries yet. */
  remaining: string;
}

/** Per product line of the order: what its deliveries carry and what is left (never below 0). */
export function lineProgress(
  items: readonly SalesOrderItem[],
  deliveries: readonly DeliveryRecord[],
  exceptDelivery?: string,
): LineProgress[] {
  const planned = new Map<string, string>();
  const shipped = new Map<string, string>();
  const delivered = new Map<string, string>();
  for (const d of deliveries) {
    if (d.status === "cancelled" || d.id === exceptDelivery) continue;
    for (const i of d.lineItems ?? []) {
      planned.set(
        i.salesOrderItemId,
        decAdd(planned.get(i.salesOrderItemId) ?? "0", i.stockQuantity),
      );
      if (d.status === "dispatched" || d.status === "delivered") {
        shipped.set(
          i.salesOrderItemId,
          decAdd(shipped.get(i.salesOrderItemId) ?? "0", i.stockQuantity),
        );
      }
      if (d.status === "delivered") {
        delivered.set(
          i.salesOrderItemId,
          decAdd(delivered.get(i.salesOrderItemId) ?? "0", i.stockQuantity),
        );
      }
    }
  }
  return items
    .filter((l) => !!l.productId)
    .map((line) => {
      const p = planned.get(line.id) ?? "0";
      const left = decSub(normalizeDecimal(line.quantity), p);
      return {
        line,
        planned: p,
        shipped: shipped.get(line.id) ?? "0",
        delivered: delivered.get(line.id) ?? "0",
        remaining: decCompare(left, "0") > 0 ? left : "0",
      };
    });
}

/**
 * Stock units in one of each product line's own unit, by line id: the factor its product's units
 * give that unit. A line whose unit they do not name (a product without units) has none.
 */
export type LineFactors = Readonly<Record<string, string>>;

export function lineFactors(
  items: readonly SalesOrderItem[],
  unitsOf: (productId: string) => ProductUomDetail | null | undefined,
): LineFactors {
  const out: Record<string, string> = {};
  for (const line of items) {
    if (!line.productId || !line.unitId) continue;
    const edge = unitsOf(line.productId)?.edges?.find((e) => e.unitId === line.unitId);
    const factor = normalizeDecimal(edge?.toStockFactor ?? "0");
    if (decCompare(factor, "0") > 0) out[line.id] = factor;
  }
  return out;
}

/**
 * Stock units in the line's own unit (boxes for a line ordered in boxes): at the unit's factor,
 * else as the line's own figures give it (its shown quantity is cut to four places, so its
 * ratio to the stock quantity is the factor only near enough to show by).
 */
export function inLineUnit(line: SalesOrderItem, stock: string, factors: LineFactors): string {
  const factor = factors[line.id];
  if (factor) return convertQuantity(normalizeDecimal(stock), "1", factor);
  const q = normalizeDecimal(line.quantity);
  if (decCompare(q, "0") === 0) return stock;
  return decMulDiv(stock, normalizeDecimal(line.displayQuantity), q);
}

/**
 * A quantity typed in the line's own unit, in stock units: at the unit's factor, so half a box of
 * 12 of a line of 10 pieces (shown as 0.8333 boxes) is 6 pieces, not 6.0002. The figure a stock
 * quantity `shownFrom` is shown as stands for that quantity (0.8333 boxes for the 10 pieces).
 */
export function toStock(
  line: SalesOrderItem,
  typed: string,
  factors: LineFactors,
  shownFrom?: string,
): string {
  if (
    shownFrom !== undefined &&
    isPlainDecimal(typed) &&
    decCompare(typed, inLineUnit(line, shownFrom, factors)) === 0
  )
    return normalizeDecimal(shownFrom);
  const factor = factors[line.id];
  if (factor) return convertQuantity(typed, factor, "1");
  const shown = normalizeDecimal(line.displayQuantity);
  if (decCompare(shown, "0") === 0) return typed;
  return decMulDiv(typed, normalizeDecimal(line.quantity), shown);
}

export type LinesProblem = "none" | "empty" | "invalid" | "exceeds";

/** The name of the unit a line was ordered in (its sales unit, else the stock unit). */
export function unitOf(line: SalesOrderItem): string {
  return line.salesUom || line.baseUom;
}

/**
 * Each typed quantity's own fault, so the page can mark the field: not a
 * number of 0 or more, or more than the line still has to deliver.
 */
export function lineProblems(
  progress: readonly LineProgress[],
  typed: Record<string, string>,
  factors: LineFactors,
): Record<string, "invalid" | "exceeds"> {
  const out: Record<string, "invalid" | "exceeds"> = {};
  for (const p of progress) {
    const text = (typed[p.line.id] ?? "").trim();
    if (text === "") continue;
    if (!isPlainDecimal(text) || decCompare(text, "0") < 0) out[p.line.id] = "invalid";
    else if (decCompare(toStock(p.line, text, factors, p.remaining), p.remaining) > 0)
      out[p.line.id] = "exceeds";
  }
  return out;
}

/**
 * The line a refusal of the over-delivery check is about: the refusal opens
 * with the product's label in quotes ("Bolt (B-1)", the name alone without a
 * SKU), or "A line" when it has none, which names no line.
 */
export function refusedLine<T extends { productName: string; productSku?: string | null }>(
  message: string,
  lines: readonly T[],
): T | undefined {
  const label = /^"([^"]*)"/.exec(message)?.[1];
  if (!label) return undefined;
  return lines.find((l) => {
    const name = l.productName.trim();
    const sku = (l.productSku ?? "").trim();
    const own = name && sku ? `${name} (${sku})` : name || sku;
    return own !== "" && own === label;
  });
}

/**
 * The check of the typed quantities (line id -> quantity in the line's unit):
 * at least one above zero, each a plain decimal, none beyond what is left.
 */
export function checkTyped(
  progress: readonly LineProgress[],
  typed: Record<string, string>,
  factors: LineFactors,
): LinesProblem {
  let any = false;
  for (const p of progress) {
    const text = (typed[p.line.id] ?? "").trim();
    if (text === "") continue;
    if (!isPlainDecimal(text) || decCompare(text, "0") < 0) return "invalid";
    if (decCompare(text, "0") === 0) continue;
    if (decCompare(toStock(p.line, text, factors, p.remaining), p.remaining) > 0) return "exceeds";
    any = true;
  }
  return any ? "none" : "empty";
}

/** The delivery lines of the typed quantities, each in its order line's unit. */
export function requestLines(
  progress: readonly LineProgress[],
  typed: Record<string, string>,
  factors: LineFactors,
): DeliveryItemRequest[] {
  const out: DeliveryItemRequest[] = [];
  for (const p of progress) {
    const text = (typed[p.line.id] ?? "").trim();
    if (text === "" || decCompare(text, "0") === 0 || !p.line.productId || !p.line.unitId) continue;
    out.push({
      productId: p.line.productId,
      unitId: p.line.unitId,
      salesOrderItemId: p.line.id,
      stockQuantity: toStock(p.line, text, factors, p.remaining),
    });
  }
  return out;
}

export interface DeliveryFigures {
  planned: number;
  dispatched: number;
  overdue: number;
}

/** Planned and dispatched counts, and those still open after their scheduled day. */
export function figuresOf(deliveries: readonly DeliveryRecord[], today: string): DeliveryFigures {
  const out = { planned: 0, dispatched: 0, overdue: 0 };
  for (const d of deliveries) {
    if (d.status === "planned") out.planned += 1;
    if (d.status === "dispatched") out.dispatched += 1;
    const open = d.status === "planned" || d.status === "dispatched";
    if (open && d.scheduledDate && d.scheduledDate < today) out.overdue += 1;
  }
  return out;
}

/** The three steps a delivery goes through; a cancelled one has reached none. */
export function stepsReached(status: DeliveryRecord["status"]): number {
  switch (status) {
    case "planned":
      return 1;
    case "dispatched":
      return 2;
    case "delivered":
      return 3;
    default:
      return 0;
  }
}

/**
 * Whether a delivery takes a proof of delivery: only once its goods have gone
 * out (dispatched or delivered). A planned delivery has not left yet and a
 * cancelled one never did.
 */
export function takesProof(status: DeliveryRecord["status"]): boolean {
  return status === "dispatched" || status === "delivered";
}

/** A proof-of-delivery link: empty, or an http(s) address. */
export function isWebLink(text: string): boolean {
  if (text === "") return true;
  try {
    const url = new URL(text);
    return (url.protocol === "http:" || url.protocol === "https:") && url.host !== "";
  } catch {
    return false;
  }
}
