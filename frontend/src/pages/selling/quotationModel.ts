// The rules of the quotations page without React: the editor's form and its
// live totals (the same line and charge rules the back end applies), the
// checks made before saving, the request sent, which steps a quotation
// offers and to whom, and the list's counts, filter and search.
import {
  decAdd,
  decCompare,
  decDiv,
  decMulDiv,
  decSub,
  isPlainDecimal,
  normalizeDecimal,
} from "../../lib/decimal";
import { convertQuantity, displayQuantity } from "../../lib/uom";
import {
  lineAmounts,
  storedEntry,
  typedEntry,
  untouchedStored,
  type Entered,
  type LineFigures,
  type StoredLine,
} from "../documents/lineEditorModel";

export type { LineFigures };
import type { PermissionCode } from "../../lib/permissions";
import type {
  BilledTo,
  ChargeKind,
  QuotationRecord,
  QuotationStatus,
  QuotationStep,
} from "./quotationsApi";

export const QUOTATION_STATUSES: readonly QuotationStatus[] = [
  "draft",
  "sent",
  "accepted",
  "rejected",
  "expired",
  "converted",
  "cancelled",
];
export const CHARGE_KINDS: readonly ChargeKind[] = [
  "shipping",
  "loading",
  "unloading",
  "delivery",
  "round_off",
  "other",
];

/** A line as the editor holds it: quantity and price in the chosen unit. */
export interface LineForm {
  key: string;
  productId: string;
  unitId: string;
  /** Stock units in one of the chosen unit. */
  factor: string;
  quantity: string;
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  /**
   * A saved line as stored (per stock unit) beside how the form first showed it: the shown
   * quantity is cut to four places (10 pieces read as 3.3333 boxes of 3), so an untouched line
   * goes back as stored, not as 3.3333 × 3.
   */
  stored?: StoredLine;
}

export interface ChargeForm {
  key: string;
  id: string; // "" for a new charge
  chargeKind: ChargeKind;
  label: string;
  amount: string;
  taxable: boolean;
  billedTo: BilledTo;
}

export interface QuotationForm {
  customerId: string;
  quoteDate: string;
  validUntil: string;
  terms: string;
  notes: string;
  customerNotes: string;
  lines: LineForm[];
  charges: ChargeForm[];
}

let nextKey = 0;
export const newKey = () => `k${++nextKey}`;

export function emptyLine(): LineForm {
  return {
    key: newKey(),
    productId: "",
    unitId: "",
    factor: "1",
    quantity: "1",
    unitPrice: "0",
    taxRate: "0",
    discountRate: "0",
  };
}

export function emptyCharge(): ChargeForm {
  return {
    key: newKey(),
    id: "",
    chargeKind: "shipping",
    label: "",
    amount: "0",
    taxable: false,
    billedTo: "customer",
  };
}

/** A new quotation: today, valid for `validDays` days. */
export function emptyQuotationForm(today: string, validDays = 15): QuotationForm {
  const until = new Date(`${today}T00:00:00Z`);
  until.setUTCDate(until.getUTCDate() + validDays);
  return {
    customerId: "",
    quoteDate: today,
    validUntil: until.toISOString().slice(0, 10),
    terms: "",
    notes: "",
    customerNotes: "",
    lines: [emptyLine()],
    charges: [],
  };
}

export function formOf(q: QuotationRecord): QuotationForm {
  return {
    customerId: q.customerId,
    quoteDate: q.quoteDate,
    validUntil: q.validUntil,
    terms: q.terms ?? "",
    notes: q.notes ?? "",
    customerNotes: q.customerNotes ?? "",
    lines: q.items.map((i) => {
      // Shown in the unit the line was quoted in, as the back end gives it back.
      const shown = normalizeDecimal(i.displayQuantity ?? i.quantity);
      const stock = normalizeDecimal(i.quantity);
      const quantity = displayQuantity(shown);
      const unitPrice = displayQuantity(normalizeDecimal(i.displayUnitPrice ?? i.unitPrice));
      const unitId = i.unitId ?? "";
      const factor = decCompare(shown, "0") > 0 ? decDiv(stock, shown, 12) : "1";
      return {
        key: newKey(),
        productId: i.productId,
        unitId,
        factor,
        quantity,
        unitPrice,
        taxRate: i.taxRate,
        discountRate: i.discountRate,
        stored: {
          productId: i.productId,
          unitId,
          quantity: stock,
          unitPrice: normalizeDecimal(i.unitPrice),
          shownQuantity: quantity,
          shownPrice: unitPrice,
          entered: storedEntry(i),
        },
      };
    }),
    charges: q.charges.map((c) => ({
      key: newKey(),
      id: c.id,
      chargeKind: c.chargeKind,
      label: c.label ?? "",
      // As a person writes it (500, not the stored 500.0000), as the lines are.
      amount: displayQuantity(normalizeDecimal(c.amount)),
      taxable: c.taxable,
      billedTo: c.billedTo,
    })),
  };
}

const num = (text: string) => (isPlainDecimal(text.trim()) ? text.trim() : "0");

/**
 * The line as it is sent: per stock unit and with its entry as stored while untouched, else
 * quantity × factor and price ÷ factor, with what was typed in its unit as its entry.
 */
export function stockLine(
  line: Pick<LineForm, "productId" | "unitId" | "quantity" | "unitPrice" | "factor" | "stored">,
): {
  quantity: string;
  unitPrice: string;
  entered?: Entered;
} {
  const kept = untouchedStored(line);
  if (kept) return kept;
  const quantity = line.quantity.trim();
  const price = line.unitPrice.trim();
  const factor = normalizeDecimal(line.factor, "1");
  const perUnit = decCompare(factor, "0") > 0 && decCompare(factor, "1") !== 0;
  const entered = typedEntry(line.unitId, quantity, price);
  const stock = perUnit
    ? {
        quantity: convertQuantity(quantity, factor, "1"),
        unitPrice: convertQuantity(price, "1", factor),
      }
    : { quantity, unitPrice: price };
  return entered ? { ...stock, entered } : stock;
}

/**
 * A line's figures as the back end makes them from what is sent (per stock unit), each at four
 * places where it is first worked out: gross = quantity × price; discount = gross × rate %;
 * net = gross − discount; tax = net × rate %.
 */
export function lineFigures(
  line: Pick<
    LineForm,
    | "productId"
    | "unitId"
    | "factor"
    | "stored"
    | "quantity"
    | "unitPrice"
    | "taxRate"
    | "discountRate"
  >,
): LineFigures {
  const sent = stockLine({
    ...line,
    quantity: num(line.quantity),
    unitPrice: num(line.unitPrice),
  });
  // Worked from the entry when the line is sent with one: 1 box at 4,999 is 4,999.
  const [quantity, price] = sent.entered
    ? [sent.entered.enteredQuantity, sent.entered.enteredPrice]
    : [sent.quantity, sent.unitPrice];
  return lineAmounts(quantity, price, num(line.discountRate), num(line.taxRate));
}

export interface QuotationTotals {
  subtotal: string;
  discount: string;
  tax: string;
  roundOff: string;
  total: string;
}

/**
 * The four amounts: a round-off lowers the total (whoever it is billed to);
 * company charges enter nothing; taxable customer charges carry the lines'
 * average tax rate.
 */
export function quotationTotals(form: Pick<QuotationForm, "lines" | "charges">): QuotationTotals {
  let subtotal = "0";
  let discount = "0";
  let lineTax = "0";
  for (const line of form.lines) {
    const f = lineFigures(line);
    subtotal = decAdd(subtotal, f.gross);
    discount = decAdd(discount, f.discount);
    lineTax = decAdd(lineTax, f.tax);
  }
  let roundOff = "0";
  let taxable = "0";
  let plain = "0";
  for (const c of form.charges) {
    const amount = num(c.amount);
    if (c.chargeKind === "round_off") roundOff = decAdd(roundOff, amount);
    else if (c.billedTo === "company") continue;
    else if (c.taxable) taxable = decAdd(taxable, amount);
    else plain = decAdd(plain, amount);
  }
  const net = decSub(subtotal, discount);
  const chargeTax = decCompare(net, "0") === 0 ? "0" : decMulDiv(taxable, lineTax, net);
  const tax = decAdd(lineTax, chargeTax);
  const total = decSub(decAdd(decAdd(net, tax), decAdd(taxable, plain)), roundOff);
  return { subtotal, discount, tax, roundOff, total };
}

export type QuotationFormErrors = Partial<
  Record<
    "customerId" | "quoteDate" | "validUntil" | "lines" | `line.${string}` | `charge.${string}`,
    string
  >
>;

const rate = (text: string) => isPlainDecimal(text.trim()) && decCompare(text.trim(), "100") <= 0;

/** The first fault of a line: the field it is in and its message key (quotations namespace). */
export function lineProblem(
  line: LineForm,
): { field: "product" | "quantity" | "price" | "discount" | "tax"; key: string } | null {
  if (!line.productId) return { field: "product", key: "quotations.errors.product" };
  if (!isPlainDecimal(line.quantity.trim()) || decCompare(line.quantity.trim(), "0") <= 0)
    return { field: "quantity", key: "quotations.errors.quantity" };
  if (!isPlainDecimal(line.unitPrice.trim()))
    return { field: "price", key: "quotations.errors.price" };
  if (!rate(line.discountRate)) return { field: "discount", key: "quotations.errors.rate" };
  if (!rate(line.taxRate)) return { field: "tax", key: "quotations.errors.rate" };
  return null;
}

/** Message keys of the quotations namespace, by field. */
export function validateQuotationForm(form: QuotationForm): QuotationFormErrors {
  const errors: QuotationFormErrors = {};
  if (!form.customerId) errors.customerId = "quotations.errors.customer";
  if (!form.quoteDate) errors.quoteDate = "quotations.errors.date";
  if (!form.validUntil) errors.validUntil = "quotations.errors.date";
  if (form.lines.length === 0) errors.lines = "quotations.errors.linesRequired";
  for (const line of form.lines) {
    const problem = lineProblem(line);
    if (problem) errors[`line.${line.key}`] = problem.key;
  }
  for (const c of form.charges) {
    if (!isPlainDecimal(c.amount.trim())) errors[`charge.${c.key}`] = "quotations.errors.amount";
  }
  return errors;
}

const text = (v: string) => (v.trim() ? v.trim() : null);

export function quotationRequest(form: QuotationForm): Record<string, unknown> {
  return {
    customerId: form.customerId,
    quoteDate: form.quoteDate,
    validUntil: form.validUntil,
    terms: text(form.terms),
    notes: text(form.notes),
    customerNotes: text(form.customerNotes),
    // Stored per stock unit; the unit keeps how the line reads.
    items: form.lines.map((l) => {
      const { quantity, unitPrice, entered } = stockLine(l);
      return {
        productId: l.productId,
        unitId: l.unitId || null,
        quantity,
        unitPrice,
        taxRate: l.taxRate.trim(),
        discountRate: l.discountRate.trim(),
        ...(entered ?? {}),
      };
    }),
    charges: form.charges.map((c) => ({
      ...(c.id ? { id: c.id } : {}),
      chargeKind: c.chargeKind,
      label: text(c.label),
      amount: c.amount.trim(),
      taxable: c.chargeKind === "round_off" ? false : c.taxable,
      billedTo: c.chargeKind === "round_off" ? "customer" : c.billedTo,
    })),
  };
}

export type QuotationAction = "edit" | QuotationStep;

/** The steps a quotation in this state offers, in button order. */
export function actionsFor(
  q: Pick<QuotationRecord, "status" | "convertedToSoId">,
): QuotationAction[] {
  const open = !q.convertedToSoId;
  switch (q.status) {
    case "draft":
      return ["edit", "send", "cancel", ...(open ? (["convert"] as const) : [])];
    case "sent":
      return ["accept", "reject", "cancel", ...(open ? (["convert"] as const) : [])];
    case "accepted":
      return open ? ["convert"] : [];
    default:
      return [];
  }
}

/** The codes the back end checks for each step (conversion also creates an order). */
export const ACTION_CODES: Record<QuotationAction, readonly PermissionCode[]> = {
  edit: ["quotation:update"],
  send: ["quotation:update"],
  accept: ["quotation:update"],
  reject: ["quotation:update"],
  cancel: ["quotation:update"],
  convert: ["quotation:update", "sales_order:create"],
};

export function allowedActions(
  q: Pick<QuotationRecord, "status" | "convertedToSoId">,
  has: (code: PermissionCode) => boolean,
): QuotationAction[] {
  return actionsFor(q).filter((a) => ACTION_CODES[a].every(has));
}

export type StatusCounts = Record<QuotationStatus | "all", number>;

export function statusCounts(list: readonly QuotationRecord[]): StatusCounts {
  const counts = Object.fromEntries(
    [...QUOTATION_STATUSES, "all"].map((s) => [s, 0]),
  ) as StatusCounts;
  for (const q of list) {
    counts[q.status] += 1;
    counts.all += 1;
  }
  return counts;
}

/** Whole days from `today` to `date` (both "YYYY-MM-DD"; negative once the date has passed). */
function daysFrom(today: string, date: string): number {
  const at = (d: string) => Date.UTC(+d.slice(0, 4), +d.slice(5, 7) - 1, +d.slice(8, 10));
  return Math.round((at(date.slice(0, 10)) - at(today.slice(0, 10))) / 86_400_000);
}

/** The days a sent quotation has left while 0 to 7 remain ("expiring soon"); null otherwise. */
export function expiringInDays(
  q: Pick<QuotationRecord, "status" | "validUntil">,
  today: string,
): number | null {
  if (q.status !== "sent" || !q.validUntil) return null;
  const left = daysFrom(today, q.validUntil);
  return left >= 0 && left <= 7 ? left : null;
}

/** The list's status filter: a stored status, or the sent quotations expiring soon. */
export type QuotationFilter = "" | QuotationStatus | "expiring";

/** The list narrowed by status (or "expiring") and by a search over number, customer and notes (any case). */
export function filterQuotations(
  list: readonly QuotationRecord[],
  status: QuotationFilter,
  search: string,
  today = "",
): QuotationRecord[] {
  const needle = search.trim().toLocaleLowerCase();
  return list.filter((q) => {
    if (status === "expiring") {
      if (expiringInDays(q, today) === null) return false;
    } else if (status && q.status !== status) return false;
    if (!needle) return true;
    return [q.quoteNumber, q.customerName, q.notes, q.terms].some((v) =>
      (v ?? "").toLocaleLowerCase().includes(needle),
    );
  });
}
