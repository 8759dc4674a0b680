// Units of measure in the front end: every conversion between a product's
// units happens here, on decimal texts, with the same factors and rounding
// as the back end (quantities at four fraction digits, factors at twelve,
// half away from zero), so what a page shows matches what is stored.
import { decCompare, divRoundHalfAway, fromScaled } from "./decimal";

export const QUANTITY_SCALE = 4;
export const FACTOR_SCALE = 12;

const PLAIN_DECIMAL = /^-?(\d+(\.\d*)?|\.\d+)$/;

function pow10(n: number): bigint {
  return 10n ** BigInt(n);
}

/**
 * A decimal text as a count of 10^-scale units. A text that is not a plain,
 * optionally negative decimal reads as 0; digits beyond the scale are
 * rounded half up on the first dropped digit (away from zero for negatives).
 */
export function readScaled(text: string | number | null | undefined, scale: number): bigint {
  const s = text === null || text === undefined ? "" : String(text).trim();
  if (!PLAIN_DECIMAL.test(s)) return 0n;
  const negative = s.startsWith("-");
  const body = negative ? s.slice(1) : s;
  const dot = body.indexOf(".");
  const intDigits = dot < 0 ? body : body.slice(0, dot);
  const fracDigits = dot < 0 ? "" : body.slice(dot + 1);
  let magnitude =
    BigInt(intDigits || "0") * pow10(scale) +
    BigInt(fracDigits.slice(0, scale).padEnd(scale, "0") || "0");
  if (fracDigits.length > scale && fracDigits.charCodeAt(scale) >= 53 /* "5" */) magnitude += 1n;
  return negative ? -magnitude : magnitude;
}

export class TargetFactorZeroError extends Error {
  constructor() {
    super("Target factor cannot be zero");
    this.name = "TargetFactorZeroError";
  }
}

/**
 * Converts `quantity` from a unit with factor `from` to a unit with factor
 * `to` (both in stock units per one unit): quantity × from ÷ to, at four
 * fraction digits. A target factor of zero fails with "Target factor cannot be zero".
 */
export function convertQuantity(quantity: string, from: string, to: string): string {
  const target = readScaled(to, FACTOR_SCALE);
  if (target === 0n) throw new TargetFactorZeroError();
  const q = readScaled(quantity, QUANTITY_SCALE);
  return fromScaled(divRoundHalfAway(q * readScaled(from, FACTOR_SCALE), target));
}

/**
 * A price or cost kept per stock unit as the price of one unit of `factor`
 * stock units: price × factor with the factor at its twelve places, at four
 * fraction digits (a piece of a dozen kept at 120 is 10, factor 0.083333333333).
 */
export function pricePerUnit(stockPrice: string, factor: string): string {
  return convertQuantity(stockPrice, factor, "1");
}

/**
 * A stock quantity in a unit of `factor` stock units when it is a whole
 * number of four-place units of it (120 pieces are 10 boxes), else null.
 */
export function exactlyInUnit(stockQuantity: string, factor: string): string | null {
  if (decCompare(factor, "0") <= 0) return null;
  const inUnit = convertQuantity(stockQuantity, "1", factor);
  return decCompare(convertQuantity(inUnit, factor, "1"), stockQuantity) === 0 ? inUnit : null;
}

/** A quantity for display: at most four fraction digits (cut), without trailing zeros or a trailing point. */
export function displayQuantity(text: string): string {
  const s = String(text).trim();
  const m = /^(-?)(\d*)(?:\.(\d*))?$/.exec(s);
  if (!m) return s;
  const intPart = (m[2] || "0").replace(/^0+(?=\d)/, "");
  const frac = (m[3] ?? "").slice(0, QUANTITY_SCALE).replace(/0+$/, "");
  const zero = /^0*$/.test(intPart) && frac === "";
  return (m[1] && !zero ? "-" : "") + intPart + (frac ? "." + frac : "");
}

/** What the unit rules need of one of a product's units. */
export interface QuantityUnit {
  unitId: string;
  code: string;
  symbol?: string | null;
  /** Stock units in one of this unit, as decimal text. */
  toStockFactor: string;
  isStock?: boolean;
  dimensionKind?: string | null;
  sortOrder?: number;
}

/** The units largest first; a unit with factor 0 (or below) is left out. */
export function orderUnits<U extends QuantityUnit>(units: readonly U[]): U[] {
  return units
    .map((u) => ({ u, f: readScaled(u.toStockFactor, FACTOR_SCALE) }))
    .filter((x) => x.f > 0n)
    .sort((a, b) => (a.f === b.f ? 0 : a.f > b.f ? -1 : 1))
    .map((x) => x.u);
}

/** The unit as written beside a count: its symbol, else its code, in lower case. */
export function unitLabel(unit: Pick<QuantityUnit, "code" | "symbol">): string {
  return (unit.symbol && unit.symbol.trim() !== "" ? unit.symbol : unit.code).toLowerCase();
}

export interface BreakdownPart<U extends QuantityUnit = QuantityUnit> {
  unit: U;
  /** The count in this unit, for display. */
  count: string;
}

/**
 * Whole counts of each unit, largest first, each passing the rest on; the
 * last unit takes what is left (a fraction of it too, so nothing is lost).
 * Units whose count is zero are left out by the caller when it wants.
 */
function greedyCounts<U extends QuantityUnit>(
  stockQuantity: string,
  ordered: readonly U[],
): BreakdownPart<U>[] {
  const q = readScaled(stockQuantity, QUANTITY_SCALE);
  const negative = q < 0n;
  // The rest in stock units at the factor scale, so factors with many digits stay exact.
  let rest = (negative ? -q : q) * pow10(FACTOR_SCALE - QUANTITY_SCALE);
  const parts: BreakdownPart<U>[] = [];
  ordered.forEach((unit, i) => {
    const factor = readScaled(unit.toStockFactor, FACTOR_SCALE);
    let count: string;
    if (i < ordered.length - 1) {
      const whole = rest / factor;
      rest -= whole * factor;
      count = whole.toString();
    } else {
      count = displayQuantity(fromScaled(divRoundHalfAway(rest * pow10(QUANTITY_SCALE), factor)));
    }
    parts.push({ unit, count: negative && count !== "0" ? `-${count}` : count });
  });
  return parts;
}

/**
 * A stock quantity in the product's units. With more than one unit besides
 * the stock unit every unit shows the whole quantity ("parallel"); otherwise
 * the quantity is split greedily, largest unit first, and units with count 0
 * are left out (an all-zero result is "0" of the largest unit).
 */
export function breakdown<U extends QuantityUnit>(
  stockQuantity: string,
  units: readonly U[],
): BreakdownPart<U>[] {
  const ordered = orderUnits(units);
  if (ordered.length === 0) return [];
  const nonStock = ordered.filter((u) => !isStockUnit(u)).length;
  if (nonStock > 1) {
    return ordered.map((unit) => ({
      unit,
      count: displayQuantity(convertQuantity(stockQuantity, "1", unit.toStockFactor)),
    }));
  }
  return chainBreakdown(stockQuantity, ordered);
}

/** A stock quantity split greedily over a unit chain, largest first, zero counts left out (all zero: "0" of the largest). */
export function chainBreakdown<U extends QuantityUnit>(
  stockQuantity: string,
  chain: readonly U[],
): BreakdownPart<U>[] {
  const ordered = orderUnits(chain);
  if (ordered.length === 0) return [];
  const parts = greedyCounts(stockQuantity, ordered).filter((p) => p.count !== "0");
  return parts.length > 0 ? parts : [{ unit: ordered[0], count: "0" }];
}

/** The breakdown as text: "2 box · 6 pcs". */
export function breakdownText(stockQuantity: string, units: readonly QuantityUnit[]): string {
  return breakdown(stockQuantity, units)
    .map((p) => `${p.count} ${unitLabel(p.unit)}`)
    .join(" · ");
}

function isStockUnit(unit: QuantityUnit): boolean {
  return unit.isStock ?? readScaled(unit.toStockFactor, FACTOR_SCALE) === pow10(FACTOR_SCALE);
}

/**
 * A quantity typed across the unit chain (largest first) with "." between the
 * parts: the first part is of the first unit, the second of the second, and
 * the rest (joined with ".") of the last. Answers the stock quantity.
 */
export function parseDottedQuantity(text: string, units: readonly QuantityUnit[]): string {
  const ordered = orderUnits(units);
  if (ordered.length === 0) return "0.0000";
  const parts = text.trim().split(".");
  let total = 0n;
  ordered.forEach((unit, i) => {
    if (i >= parts.length) return;
    const part = i === ordered.length - 1 ? parts.slice(i).join(".") : parts[i];
    total += readScaled(convertQuantity(part, unit.toStockFactor, "1"), QUANTITY_SCALE);
  });
  return fromScaled(total);
}

/** The dotted form of a stock quantity: whole counts of all but the last unit, then the rest of the last. */
export function dottedQuantity(stockQuantity: string, units: readonly QuantityUnit[]): string {
  const ordered = orderUnits(units);
  if (ordered.length === 0) return displayQuantity(stockQuantity);
  return greedyCounts(stockQuantity, ordered)
    .map((p) => p.count)
    .join(".");
}

/** How many of a unit make one stock unit (1 ÷ factor, twelve places, trailing zeros removed); none for a factor ≤ 0. */
export function inverseFactor(factor: string): string | null {
  const f = readScaled(factor, FACTOR_SCALE);
  if (f <= 0n) return null;
  const scaled = divRoundHalfAway(pow10(2 * FACTOR_SCALE), f);
  const digits = scaled.toString().padStart(FACTOR_SCALE + 1, "0");
  const intPart = digits.slice(0, digits.length - FACTOR_SCALE);
  const frac = digits.slice(digits.length - FACTOR_SCALE).replace(/0+$/, "");
  return intPart + (frac ? "." + frac : "");
}
