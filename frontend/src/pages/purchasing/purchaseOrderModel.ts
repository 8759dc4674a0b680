// The arithmetic of the purchase orders page: a line entered in any of its
// product's units sent as typed (its entry, which the line's money is worked
// from) beside the stock-unit quantity and price the back end keeps for the
// stock (quantity × factor, price ÷ factor), the preview of a line's and an
// order's figures by the same rule as the back end (gross, discount, net,
// tax), what is still to receive of a line, and the list's figures.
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

export type { Entered, LineFigures, StoredLine };
import type { PurchaseOrder, PurchaseOrderItem, PurchaseOrderStatus } from "./purchaseOrdersApi";

/** A quantity in a unit of `factor` stock units, in stock units. */
export function toStockQuantity(quantity: string, factor: string): string {
  return convertQuantity(quantity, factor, "1");
}

/** A price per unit of `factor` stock units, per stock unit. */
export function toStockPrice(price: string, factor: string): string {
  return decCompare(factor, "0") === 0 ? price : convertQuantity(price, "1", factor);
}

/** What the editor holds of a line, in the unit it is shown in. */
export interface EditedLine {
  productId: string;
  unitId: string;
  /** Stock units in one of the shown unit. */
  factor: string;
  quantity: string;
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  stored?: StoredLine;
}

/** A saved line in the editor: quantity and price in the unit the order shows it in. */
export function editedLineOf(item: PurchaseOrderItem): EditedLine {
  const shown = normalizeDecimal(item.displayQuantity);
  const stock = normalizeDecimal(item.quantity);
  const unitId = item.unitId ?? "";
  const factor = decCompare(shown, "0") > 0 ? decDiv(stock, shown) : "1";
  const quantity = displayQuantity(shown);
  const unitPrice = displayQuantity(normalizeDecimal(item.displayUnitPrice));
  return {
    productId: item.productId,
    unitId,
    factor,
    quantity,
    unitPrice,
    taxRate: normalizeDecimal(item.taxRate),
    discountRate: normalizeDecimal(item.discountRate),
    stored: {
      productId: item.productId,
      unitId,
      quantity: stock,
      unitPrice: normalizeDecimal(item.unitPrice),
      shownQuantity: quantity,
      shownPrice: unitPrice,
      entered: storedEntry(item),
    },
  };
}

/**
 * The line as it is sent: per stock unit and with its entry as stored while untouched, else
 * converted from its unit, with what was typed as its entry.
 */
export function stockLine(
  line: Pick<EditedLine, "productId" | "unitId" | "factor" | "quantity" | "unitPrice" | "stored">,
): { quantity: string; unitPrice: string; entered?: Entered } {
  const kept = untouchedStored(line);
  if (kept) return kept;
  const quantity = line.quantity.trim();
  const price = line.unitPrice.trim();
  const factor = line.factor || "1";
  const entered = typedEntry(line.unitId, quantity, price);
  return {
    quantity: toStockQuantity(quantity, factor),
    unitPrice: toStockPrice(price, factor),
    ...(entered ? { entered } : {}),
  };
}

/** The request's fields of a line's entry (none without one). */
export function entryFields(entered: Entered | undefined): Partial<Entered> {
  return entered ? { ...entered } : {};
}

/**
 * A line's figures from its stock quantity and price, as the back end makes them: each amount at
 * four places where it is first worked out.
 */
export function lineFigures(
  quantity: string,
  unitPrice: string,
  taxRate: string,
  discountRate: string,
): LineFigures {
  return lineAmounts(quantity, unitPrice, discountRate || "0", taxRate || "0");
}

/** An edited line's figures, from its entry when it is saved with one, else per stock unit. */
export function editedLineFigures(line: EditedLine): LineFigures {
  const sent = stockLine(line);
  return sent.entered
    ? lineFigures(
        sent.entered.enteredQuantity,
        sent.entered.enteredPrice,
        line.taxRate,
        line.discountRate,
      )
    : lineFigures(sent.quantity, sent.unitPrice, line.taxRate, line.discountRate);
}

/** subtotal − discount + tax + shipping over the lines. */
export function orderTotal(lines: LineFigures[], shipping: string): string {
  let total = shipping || "0";
  for (const l of lines) total = decAdd(decAdd(total, l.net), l.tax);
  return total;
}

/** What is still to receive of a line, in stock units (never below zero). */
export function remaining(item: PurchaseOrderItem): string {
  const left = decSub(item.quantity, item.receivedQuantity);
  return decCompare(left, "0") < 0 ? "0" : left;
}

/**
 * A line's ordered and received quantities in one unit: the unit the line was ordered in (its
 * display quantity is the stock quantity in that unit) when the received stock quantity converts
 * into it exactly at four places (18 pieces of 5 boxes of 12 are 1.5 boxes), else both in the
 * stock unit (7 pieces beside 60).
 */
export function orderedAndReceived(item: PurchaseOrderItem): {
  ordered: string;
  received: string;
  unit: string;
} {
  const stock = item.quantity;
  const shown = item.displayQuantity || stock;
  const received = item.receivedQuantity || "0";
  const unit = item.salesUom || item.baseUom;
  if (decCompare(shown, stock) === 0) return { ordered: shown, received, unit };
  if (decCompare(stock, "0") > 0 && decCompare(shown, "0") > 0) {
    const inUnit = decMulDiv(received, shown, stock);
    if (decCompare(decMulDiv(inUnit, stock, shown), received) === 0)
      return { ordered: shown, received: inUnit, unit };
  }
  return { ordered: stock, received, unit: item.baseUom };
}

/**
 * Whether a receipt of `quantity` (in stock units) is more than the line still
 * awaits. A millionth of a unit is let through: a quantity typed in a larger
 * unit and converted may land a rounding step above the remainder.
 */
export function receivesTooMuch(item: PurchaseOrderItem, quantity: string): boolean {
  return decCompare(decSub(quantity, remaining(item)), "0.000001") > 0;
}

/** A text the user typed as a decimal above zero (or zero when `zeroAllowed`). */
export function isQuantity(text: string, zeroAllowed = false): boolean {
  const t = text.trim();
  if (!isPlainDecimal(t)) return false;
  return zeroAllowed || decCompare(t, "0") > 0;
}

export interface ListFigures {
  open: number;
  toReceive: number;
  openValue: string;
  unpaid: string;
}

/** Orders not yet closed, those waiting for goods, and their value and unpaid part. */
export function listFigures(orders: readonly PurchaseOrder[]): ListFigures {
  const open: PurchaseOrderStatus[] = ["draft", "confirmed"];
  let openValue = "0";
  let unpaid = "0";
  let toReceive = 0;
  let count = 0;
  for (const o of orders) {
    if (o.status === "cancelled") continue;
    unpaid = decAdd(unpaid, decSub(o.amounts.total_amount, o.amounts.paid_amount));
    if (!open.includes(o.status)) continue;
    count += 1;
    openValue = decAdd(openValue, o.amounts.total_amount);
    if (o.status === "confirmed") toReceive += 1;
  }
  return { open: count, toReceive, openValue, unpaid };
}

/** What a transaction allocated to an order tells of how it settled it. */
export interface OrderSettlement {
  method?: string | null;
  status: string;
  allocations?: { appliesToId: string; amount: string }[];
}

/**
 * An order's paid amount split into money paid and supplier credit applied:
 * the stored paid amount counts every allocation, credits too; the credit is
 * what posted transactions on credit allocated to this order, the rest is
 * cash (never below zero).
 */
export function paidAndCredit(
  orderId: string,
  paidAmount: string,
  transactions: readonly OrderSettlement[],
): { paid: string; credit: string } {
  let credit = "0";
  for (const t of transactions) {
    if (t.status !== "posted" || t.method !== "credit") continue;
    for (const a of t.allocations ?? [])
      if (a.appliesToId === orderId) credit = decAdd(credit, a.amount);
  }
  if (decCompare(credit, paidAmount) > 0) credit = paidAmount;
  return { paid: decSub(paidAmount, credit), credit };
}
