// The sales-order page's own rules: the figures of a line and of the whole
// order while it is edited (the saved amounts come from the back end), the
// charges with the round-off cap and the suggested round-off, the checks
// before saving, the minimum-price status of a line, the credit warning, a
// list row's delivery state and bill column, and the request the workspace
// sends. Amounts are decimal texts, computed exactly (lib/decimal).
import {
  decAdd,
  decCompare,
  decMulDiv,
  decSub,
  isPlainDecimal,
  normalizeDecimal,
} from "../../lib/decimal";
import { convertQuantity } from "../../lib/uom";
import { lineAmounts, typedEntry, type Entered } from "../documents/lineEditorModel";

export type SalesOrderStatus = "draft" | "confirmed" | "completed" | "cancelled";
export const STATUSES: readonly SalesOrderStatus[] = [
  "draft",
  "confirmed",
  "completed",
  "cancelled",
];
export type ChargeKind = "shipping" | "loading" | "unloading" | "delivery" | "other" | "round_off";
export const CHARGE_KINDS: readonly ChargeKind[] = [
  "delivery",
  "shipping",
  "loading",
  "unloading",
  "other",
  "round_off",
];
export type BilledTo = "customer" | "company";

/** A line while it is edited: the quantity and price in the chosen unit. */
export interface LineDraft {
  key: string;
  /** The stored line's id; empty for a new line. */
  id: string;
  /** Empty for a custom item. */
  productId: string;
  customName: string;
  customUnit: string;
  unitId: string;
  /** Stock units per chosen unit ("1" for the stock unit and for custom items). */
  factor: string;
  quantity: string;
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  billReference: string;
  /** A saved line's bill date, sent back as it is (the workspace does not edit it). */
  billDate?: string | null;
  /**
   * A saved line's stock-unit figures and the figures shown for them: while
   * the quantity and price shown are unchanged, the stored ones are sent back
   * as they are (a unit conversion never moves them).
   */
  stored?: {
    quantity: string;
    unitPrice: string;
    shownQuantity: string;
    shownPrice: string;
    /** The line as entered in its unit, when the back end keeps it. */
    entered?: Entered;
  };
}

export interface ChargeDraft {
  key: string;
  id: string;
  chargeKind: ChargeKind;
  label: string;
  amount: string;
  taxable: boolean;
  billedTo: BilledTo;
}

export interface RoundOffSetting {
  type: "fixed" | "percentage";
  value: string;
}

const HUNDRED = "100";
const ZERO = "0.0000";

const isZeroUuid = (id: string) => /^0{8}-0{4}-0{4}-0{4}-0{12}$/.test(id);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
/** A record id: a UUID other than all zeros. */
export function isRecordId(id: string | null | undefined): id is string {
  return !!id && UUID.test(id) && !isZeroUuid(id);
}

/** A rate held within 0 to 100; anything unreadable is 0. */
export function clampRate(text: string): string {
  const n = normalizeDecimal(text.trim(), "0");
  if (!/^-?\d+(\.\d+)?$/.test(n)) return "0";
  if (decCompare(n, "0") < 0) return "0";
  if (decCompare(n, HUNDRED) > 0) return HUNDRED;
  return n;
}

export interface LineFigures {
  gross: string;
  discount: string;
  lineTotal: string;
  tax: string;
}

/** quantity × price, less the discount rate; tax on what remains. */
export function lineFigures(
  quantity: string,
  unitPrice: string,
  discountRate: string,
  taxRate: string,
): LineFigures {
  const { gross, discount, net, tax } = lineAmounts(
    normalizeDecimal(quantity),
    normalizeDecimal(unitPrice),
    clampRate(discountRate),
    clampRate(taxRate),
  );
  return { gross, discount, lineTotal: net, tax };
}

/** The line in stock units as the back end stores it. */
export function stockLine(line: Pick<LineDraft, "quantity" | "unitPrice" | "factor" | "stored">): {
  quantity: string;
  unitPrice: string;
} {
  const s = line.stored;
  if (
    s &&
    decCompare(normalizeDecimal(line.quantity), s.shownQuantity) === 0 &&
    decCompare(normalizeDecimal(line.unitPrice), s.shownPrice) === 0
  )
    return { quantity: s.quantity, unitPrice: s.unitPrice };
  const factor = normalizeDecimal(line.factor, "1");
  const ok = decCompare(factor, "0") > 0;
  const quantity = normalizeDecimal(line.quantity);
  const price = normalizeDecimal(line.unitPrice);
  return ok
    ? {
        quantity: convertQuantity(quantity, factor, "1"),
        unitPrice: convertQuantity(price, "1", factor),
      }
    : { quantity, unitPrice: price };
}

/**
 * The entry a line is sent with: the stored one while the line is as first shown, else what was
 * typed in the line's unit; none for a custom line, a line in no unit, or a saved line the back
 * end keeps no entry of (it goes back as stored).
 */
export function lineEntry(
  line: Pick<LineDraft, "productId" | "unitId" | "quantity" | "unitPrice" | "stored">,
): Entered | undefined {
  const s = line.stored;
  if (
    s &&
    decCompare(normalizeDecimal(line.quantity), s.shownQuantity) === 0 &&
    decCompare(normalizeDecimal(line.unitPrice), s.shownPrice) === 0
  )
    return s.entered;
  if (!line.productId) return undefined;
  return typedEntry(
    line.unitId,
    normalizeDecimal(line.quantity.trim()),
    normalizeDecimal(line.unitPrice.trim()),
  );
}

/**
 * A line's figures as the order is saved with them: from its entry when it is sent with one (50
 * boxes of 12 at 100 are 5,000), else from its stock-unit quantity and per-piece price
 * (`stockLine`), as a line saved before entries were kept is stored and printed.
 */
export function draftLineFigures(
  line: Pick<
    LineDraft,
    | "productId"
    | "unitId"
    | "quantity"
    | "unitPrice"
    | "factor"
    | "stored"
    | "discountRate"
    | "taxRate"
  >,
): LineFigures {
  const entered = lineEntry(line);
  if (entered)
    return lineFigures(
      entered.enteredQuantity,
      entered.enteredPrice,
      line.discountRate,
      line.taxRate,
    );
  const stock = stockLine(line);
  return lineFigures(stock.quantity, stock.unitPrice, line.discountRate, line.taxRate);
}

export interface OrderFigures {
  subtotal: string;
  discount: string;
  tax: string;
  charges: string;
  roundOff: string;
  totalBeforeRoundOff: string;
  total: string;
}

/** The figures of the whole order, by the rules the back end applies when it saves. */
export function orderFigures(
  lines: readonly LineDraft[],
  charges: readonly ChargeDraft[],
  shipping = "0",
): OrderFigures {
  let subtotal = ZERO;
  let discount = ZERO;
  let lineTax = ZERO;
  for (const l of lines) {
    const f = draftLineFigures(l);
    subtotal = decAdd(subtotal, f.gross);
    discount = decAdd(discount, f.discount);
    lineTax = decAdd(lineTax, f.tax);
  }
  let plain = ZERO;
  let taxable = ZERO;
  let roundOff = ZERO;
  for (const c of charges) {
    const amount = normalizeDecimal(c.amount);
    if (c.chargeKind === "round_off") roundOff = decAdd(roundOff, amount);
    else if (c.billedTo === "company") continue;
    else if (c.taxable) taxable = decAdd(taxable, amount);
    else plain = decAdd(plain, amount);
  }
  const net = decSub(subtotal, discount);
  const chargeTax = decCompare(net, "0") === 0 ? ZERO : decMulDiv(taxable, lineTax, net);
  const tax = decAdd(lineTax, chargeTax);
  const totalBeforeRoundOff = [net, tax, normalizeDecimal(shipping), plain, taxable].reduce(
    decAdd,
    ZERO,
  );
  return {
    subtotal,
    discount,
    tax,
    charges: decAdd(plain, taxable),
    roundOff,
    totalBeforeRoundOff,
    total: decSub(totalBeforeRoundOff, roundOff),
  };
}

/** The tenant's round-off setting: type "fixed" (default) or "percentage", value default 500. */
export function roundOffSetting(
  settings: Record<string, unknown> | null | undefined,
): RoundOffSetting {
  const type = settings?.roundOffLimitType === "percentage" ? "percentage" : "fixed";
  const raw = settings?.roundOffLimitValue;
  const value = normalizeDecimal(typeof raw === "number" ? String(raw) : raw, "500");
  return {
    type,
    value: /^\d+(\.\d+)?$/.test(value) ? value : /^-/.test(value) ? "0" : "500",
  };
}

/** The largest round-off allowed on a total before round-off. */
export function roundOffCap(setting: RoundOffSetting, totalBeforeRoundOff: string): string {
  if (setting.type === "fixed") return decAdd(setting.value, "0");
  return decMulDiv(totalBeforeRoundOff, setting.value, HUNDRED);
}

/**
 * The amount a new round-off line starts with: the balance due when a payment
 * exists and a balance remains, else the fraction part of the total before
 * round-off, so that the rounded total is a whole amount.
 */
export function suggestedRoundOff(totalBeforeRoundOff: string, paid: string): string {
  const due = decSub(totalBeforeRoundOff, normalizeDecimal(paid));
  if (decCompare(normalizeDecimal(paid), "0") > 0 && decCompare(due, "0") > 0) return due;
  const total = decAdd(totalBeforeRoundOff, "0");
  const negative = total.startsWith("-");
  const fraction = "0." + total.split(".")[1];
  return negative ? ZERO : decAdd(fraction, "0");
}

export function newCharge(key: string): ChargeDraft {
  return {
    key,
    id: "",
    chargeKind: "delivery",
    label: "",
    amount: ZERO,
    taxable: false,
    billedTo: "customer",
  };
}

/** A round-off charge is always billed to the customer and never taxable. */
export function normalizeCharge(c: ChargeDraft): ChargeDraft {
  return c.chargeKind === "round_off" ? { ...c, taxable: false, billedTo: "customer" } : c;
}

export interface OrderDraft {
  customerId: string;
  locationId: string;
  orderDate: string;
  notes: string;
  lines: LineDraft[];
  charges: ChargeDraft[];
  /**
   * What the stored order holds that the workspace does not edit, sent back
   * as it is: the update replaces the whole header.
   */
  kept?: {
    quotationId: string | null;
    deliveryDate: string | null;
    shippingAddress: string | null;
    shippingAmount: string;
  };
}

/** Where a problem is: a field of the order, or a field of one line. */
export type ProblemTarget =
  | { field: "customer" | "location" | "lines" | "charges" }
  | { lineKey: string; lineField: "product" | "quantity" | "price" | "bill" };

/** The first problem that stops saving, as a message key of the page and where it is; null when it may be saved. */
/**
 * The first product line whose product is ordered beyond what the branch has
 * available, or null. `available` holds each product's available stock at the
 * order's branch in stock units, with what this order itself already reserves
 * added back (a confirmed order's own reservation is its to use); a product it
 * does not hold has none there. The lines of one product count together, each
 * in stock units. Custom items hold no stock and are never counted.
 */
export function lineOverAvailable(
  lines: readonly LineDraft[],
  available: Readonly<Record<string, string>>,
): string | null {
  const wanted = new Map<string, string>();
  for (const l of lines) {
    if (!l.productId) continue;
    const q = normalizeDecimal(l.quantity.trim(), "");
    if (!isPlainDecimal(q)) continue;
    const total = decAdd(wanted.get(l.productId) ?? "0", stockLine(l).quantity);
    wanted.set(l.productId, total);
    if (decCompare(total, normalizeDecimal(available[l.productId] ?? "0")) > 0) return l.key;
  }
  return null;
}

/**
 * What the branch can still give this order of each product: the snapshots'
 * available quantities at the order's branch, plus the stock the stored order
 * already holds reserved (a confirmed order's lines less what was shipped).
 */
export function availableForOrder(
  snapshots: readonly { productId: string; locationId: string; available: string }[],
  locationId: string,
  reservedByOrder: readonly {
    productId?: string | null;
    quantity: string;
    shippedQuantity: string;
  }[],
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const s of snapshots)
    if (s.locationId === locationId)
      out[s.productId] = decAdd(out[s.productId] ?? "0", normalizeDecimal(s.available));
  for (const i of reservedByOrder) {
    if (!i.productId) continue;
    const held = decSub(normalizeDecimal(i.quantity), normalizeDecimal(i.shippedQuantity));
    if (decCompare(held, "0") > 0) out[i.productId] = decAdd(out[i.productId] ?? "0", held);
  }
  return out;
}

/**
 * The first reason the draft may not be saved, or null. `available`, when
 * known (see `availableForOrder`), refuses a product line ordered beyond the
 * branch's available stock; while the stock is not known (not loaded yet, or
 * not readable) the back end's own check is the only one.
 */
export function saveProblem(
  draft: OrderDraft,
  setting: RoundOffSetting,
  available?: Readonly<Record<string, string>>,
): { key: string; values?: Record<string, string>; target?: ProblemTarget } | null {
  if (!draft.customerId)
    return { key: "workspace.errors.customerRequired", target: { field: "customer" } };
  if (!draft.locationId)
    return { key: "workspace.errors.locationRequired", target: { field: "location" } };
  if (draft.lines.length === 0)
    return { key: "workspace.errors.linesRequired", target: { field: "lines" } };
  for (const l of draft.lines) {
    if (!l.productId && !l.customName.trim())
      return {
        key: "workspace.errors.lineIncomplete",
        target: { lineKey: l.key, lineField: "product" },
      };
    const q = normalizeDecimal(l.quantity.trim(), "");
    if (!isPlainDecimal(q) || decCompare(q, "0") <= 0)
      return {
        key: "workspace.errors.quantityPositive",
        target: { lineKey: l.key, lineField: "quantity" },
      };
    const p = normalizeDecimal(l.unitPrice.trim(), "");
    if (!isPlainDecimal(p))
      return {
        key: "workspace.errors.priceNotNegative",
        target: { lineKey: l.key, lineField: "price" },
      };
  }
  if (available) {
    const over = lineOverAvailable(draft.lines, available);
    if (over)
      return {
        key: "workspace.errors.quantityOverAvailable",
        target: { lineKey: over, lineField: "quantity" },
      };
  }
  for (const c of draft.charges) {
    const a = normalizeDecimal(c.amount.trim(), "");
    if (!isPlainDecimal(a))
      return { key: "workspace.errors.chargeNotNegative", target: { field: "charges" } };
  }
  const figures = orderFigures(draft.lines, draft.charges, draft.kept?.shippingAmount);
  const cap = roundOffCap(setting, figures.totalBeforeRoundOff);
  if (decCompare(figures.roundOff, "0") > 0 && decCompare(figures.roundOff, cap) > 0)
    return {
      key: "workspace.errors.roundOffCap",
      values: { max: cap },
      target: { field: "charges" },
    };
  return null;
}

/**
 * Where a validation refusal of the back end points, read from its text: the
 * Bill # of the lines without one, the customer, the location, or the first
 * line whose quantity or price it names. None when the text names nothing.
 */
export function refusalTarget(
  message: string,
  draft: Pick<OrderDraft, "lines">,
): { target?: ProblemTarget; bills?: string[] } {
  const m = message.toLowerCase();
  if (m.includes("bill #") || m.includes("bill reference"))
    return { bills: linesWithoutBill(draft.lines) };
  if (m.includes("customer")) return { target: { field: "customer" } };
  if (m.includes("location") || m.includes("branch")) return { target: { field: "location" } };
  const first = draft.lines[0];
  if (first && m.includes("quantity"))
    return { target: { lineKey: first.key, lineField: "quantity" } };
  if (first && m.includes("price")) return { target: { lineKey: first.key, lineField: "price" } };
  if (m.includes("charge") || m.includes("round off")) return { target: { field: "charges" } };
  return {};
}

/** The lines without a bill reference: confirming the order needs one on every line. */
export function linesWithoutBill(lines: readonly Pick<LineDraft, "key" | "billReference">[]) {
  return lines.filter((l) => l.billReference.trim() === "").map((l) => l.key);
}

/** The create or update request of a draft; `version` given: an update. A
 * saved line's id is sent with the first line that holds it only: the server
 * refuses a request that names one line twice. */
export function orderRequest(draft: OrderDraft, version?: number) {
  const sent = new Set<string>();
  const claim = (id: string) => {
    if (!isRecordId(id) || sent.has(id)) return false;
    sent.add(id);
    return true;
  };
  const req = {
    customerId: draft.customerId,
    locationId: draft.locationId,
    quotationId: draft.kept?.quotationId ?? null,
    orderDate: draft.orderDate,
    deliveryDate: draft.kept?.deliveryDate ?? null,
    shippingAmount: draft.kept?.shippingAmount ?? "0",
    shippingAddress: draft.kept?.shippingAddress ?? null,
    notes: draft.notes.trim() || null,
    items: draft.lines.map((l) => {
      const stock = stockLine(l);
      return {
        ...(claim(l.id) ? { id: l.id } : {}),
        ...(l.productId
          ? {
              productId: l.productId,
              unitId: l.unitId || null,
              // The name a product line is billed under, when it has one.
              ...(l.customName.trim() ? { customName: l.customName.trim() } : {}),
            }
          : { customName: l.customName.trim(), customUnit: l.customUnit.trim() || "Each" }),
        billReference: l.billReference.trim() || null,
        billDate: l.billDate ?? null,
        quantity: stock.quantity,
        unitPrice: stock.unitPrice,
        taxRate: clampRate(l.taxRate),
        discountRate: clampRate(l.discountRate),
        ...(lineEntry(l) ?? {}),
      };
    }),
    charges: draft.charges.map(normalizeCharge).map((c) => ({
      ...(isRecordId(c.id) ? { id: c.id } : {}),
      chargeKind: c.chargeKind,
      label: c.label.trim() || null,
      amount: normalizeDecimal(c.amount),
      taxable: c.taxable,
      billedTo: c.billedTo,
    })),
  };
  return version === undefined ? req : { ...req, version };
}

// ---- minimum prices -----------------------------------------------------------

export type MinimumStatus = "ok" | "below" | "blocked";

/** A line's net rate per stock unit: unit price × (100 − discount) ÷ 100. */
export function netRate(stockUnitPrice: string, discountRate: string): string {
  return decMulDiv(
    normalizeDecimal(stockUnitPrice),
    decSub(HUNDRED, clampRate(discountRate)),
    HUNDRED,
  );
}

/** ok without a minimum or at or above it; blocked more than 1 % below; else below. */
export function minimumStatus(rate: string, minimum: string | null | undefined): MinimumStatus {
  if (minimum === null || minimum === undefined) return "ok";
  if (decCompare(rate, minimum) >= 0) return "ok";
  if (decCompare(rate, decMulDiv(minimum, "99", HUNDRED)) < 0) return "blocked";
  return "below";
}

export interface PriceRule {
  productId: string;
  minQuantity: string;
  price: string;
  /** Stock units per unit of the rule's price; "1" for the stock unit. */
  factor: string;
  startsOn?: string | null;
  endsOn?: string | null;
}

/**
 * The minimum price per stock unit of each product at the order date: of the
 * minimum level's rules in force that day (start not after it, end not
 * before it), the one with the smallest minimum quantity.
 */
export function minimumPrices(rules: readonly PriceRule[], orderDate: string): Map<string, string> {
  const chosen = new Map<string, PriceRule>();
  for (const r of rules) {
    if (r.startsOn && r.startsOn.slice(0, 10) > orderDate) continue;
    if (r.endsOn && r.endsOn.slice(0, 10) < orderDate) continue;
    const held = chosen.get(r.productId);
    if (
      !held ||
      decCompare(normalizeDecimal(r.minQuantity), normalizeDecimal(held.minQuantity)) < 0
    )
      chosen.set(r.productId, r);
  }
  const out = new Map<string, string>();
  for (const [id, r] of chosen) {
    const factor = normalizeDecimal(r.factor, "1");
    out.set(
      id,
      decCompare(factor, "0") > 0
        ? convertQuantity(normalizeDecimal(r.price), "1", factor)
        : normalizeDecimal(r.price),
    );
  }
  return out;
}

export interface SavedLine {
  id: string;
  productId?: string | null;
  unitPrice: string;
  discountRate: string;
}

/**
 * The lines that need the "Save below minimum?" confirmation: blocked ones
 * that are new, or whose product, price or discount changed since they were
 * saved.
 */
export function linesNeedingConfirmation(
  lines: readonly LineDraft[],
  saved: readonly SavedLine[],
  minimums: ReadonlyMap<string, string>,
): { line: LineDraft; rate: string; minimum: string }[] {
  const byId = new Map(saved.map((s) => [s.id, s]));
  const out: { line: LineDraft; rate: string; minimum: string }[] = [];
  for (const l of lines) {
    if (!l.productId) continue;
    const minimum = minimums.get(l.productId);
    const rate = netRate(stockLine(l).unitPrice, l.discountRate);
    if (minimumStatus(rate, minimum) !== "blocked" || minimum === undefined) continue;
    const before = isRecordId(l.id) ? byId.get(l.id) : undefined;
    const unchanged =
      before &&
      before.productId === l.productId &&
      decCompare(normalizeDecimal(before.unitPrice), stockLine(l).unitPrice) === 0 &&
      decCompare(normalizeDecimal(before.discountRate), clampRate(l.discountRate)) === 0;
    if (!unchanged) out.push({ line: l, rate, minimum });
  }
  return out;
}

// ---- list and customer -------------------------------------------------------------

export type DeliveryState = "delivered" | "partial" | "pending";

export function deliveryState(row: {
  deliverableLineCount: number;
  deliveredLineCount: number;
  anyShipped: boolean;
}): DeliveryState {
  if (row.deliverableLineCount > 0 && row.deliveredLineCount >= row.deliverableLineCount)
    return "delivered";
  if (row.anyShipped) return "partial";
  return "pending";
}

/** The bill column: the first two references and "+n" for the rest; all in the tooltip. */
export function billColumn(references: readonly string[]): { text: string; title: string } {
  const shown = references.slice(0, 2).join(", ");
  const rest = references.length - 2;
  return { text: rest > 0 ? `${shown} +${rest}` : shown, title: references.join(", ") };
}

/** The smallest numeric reference among the bills, for sorting; none: Infinity. */
export function smallestBillNumber(references: readonly string[]): number {
  let best = Infinity;
  for (const r of references) {
    const m = /\d+/.exec(r);
    if (m) best = Math.min(best, Number(m[0]));
  }
  return best;
}

/** Over the limit when a limit above zero is set and the balance with this order passes it. */
export function creditExceeded(
  currentBalance: string,
  creditLimit: string,
  orderTotal = "0",
): boolean {
  const limit = normalizeDecimal(creditLimit);
  if (decCompare(limit, "0") <= 0) return false;
  return (
    decCompare(decAdd(normalizeDecimal(currentBalance), normalizeDecimal(orderTotal)), limit) > 0
  );
}

/** The lines grouped by bill reference, in order of first appearance; unassigned last. */
export function billGroups<L extends { billReference?: string | null }>(
  lines: readonly L[],
): { bill: string | null; lines: L[] }[] {
  const groups = new Map<string, L[]>();
  const unassigned: L[] = [];
  for (const l of lines) {
    const bill = (l.billReference ?? "").trim();
    if (!bill) unassigned.push(l);
    else groups.set(bill, [...(groups.get(bill) ?? []), l]);
  }
  const out: { bill: string | null; lines: L[] }[] = [...groups].map(([bill, ls]) => ({
    bill,
    lines: ls,
  }));
  if (unassigned.length > 0) out.push({ bill: null, lines: unassigned });
  return out;
}

/** Edit values for the correction dialog: null when nothing changed. */
export function correctionProblem(
  before: { quantity: string; unitPrice: string; taxRate: string; discountRate: string },
  after: { quantity: string; unitPrice: string; taxRate: string; discountRate: string },
): string | null {
  const price = normalizeDecimal(after.unitPrice.trim(), "");
  if (!isPlainDecimal(price)) return "correct.errors.price";
  const tax = normalizeDecimal(after.taxRate.trim(), "");
  if (!isPlainDecimal(tax) || decCompare(tax, HUNDRED) > 0) return "correct.errors.tax";
  const quantity = normalizeDecimal(after.quantity.trim(), "");
  if (!isPlainDecimal(quantity) || decCompare(quantity, "0") <= 0) return "correct.errors.quantity";
  const discount = normalizeDecimal(after.discountRate.trim(), "");
  if (!isPlainDecimal(discount) || decCompare(discount, HUNDRED) > 0)
    return "correct.errors.discount";
  const same = (a: string, b: string) => decCompare(normalizeDecimal(a), normalizeDecimal(b)) === 0;
  if (
    same(before.quantity, quantity) &&
    same(before.unitPrice, price) &&
    same(before.taxRate, tax) &&
    same(before.discountRate, discount)
  )
    return "correct.errors.noChange";
  return null;
}
