/** The amounts of a sales order (from its lines and charges, or as stored) and its payment status. */
import { decAdd, decCompare, decMul, decMulDiv, decSub, normalizeDecimal } from "../lib/decimal";
import type { Charge, OrderLine, SalesOrderDoc } from "./records";
import type { BadgeVariant } from "./sheetModel";

export interface SalesFigures {
  subtotal: string;
  discount: string;
  tax: string;
  taxEnabled: boolean;
  shipping: string;
  charges: string;
  roundOff: string;
  total: string;
  paid: string;
  balanceDue: string;
}

const pct = (a: string, rate: string) => decMulDiv(a, rate, "100");

/** The amounts of an order from its lines and charges. */
export function salesFigures(
  lines: readonly OrderLine[],
  charges: readonly Charge[],
  shipping: string,
  paid: string,
): SalesFigures {
  const taxed = lines.some((l) => decCompare(normalizeDecimal(l.taxRate), "0") > 0);
  let subtotal = "0";
  let discount = "0";
  let tax = "0";
  for (const l of lines) {
    const gross = decMul(normalizeDecimal(l.quantity), normalizeDecimal(l.unitPrice));
    const off = pct(gross, normalizeDecimal(l.discountRate));
    subtotal = decAdd(subtotal, gross);
    discount = decAdd(discount, off);
    if (taxed) tax = decAdd(tax, pct(decSub(gross, off), normalizeDecimal(l.taxRate)));
  }
  let customer = "0";
  let taxable = "0";
  let roundOff = "0";
  for (const c of charges) {
    const amount = normalizeDecimal(c.amount);
    if (c.chargeKind === "round_off") roundOff = decAdd(roundOff, amount);
    else if (c.billedTo === "customer") {
      customer = decAdd(customer, amount);
      if (c.taxable) taxable = decAdd(taxable, amount);
    }
  }
  // A taxable charge carries the lines' tax in proportion to their net, as the order is saved.
  const net = decSub(subtotal, discount);
  if (decCompare(net, "0") !== 0) tax = decAdd(tax, decMulDiv(taxable, tax, net));
  const total = [net, tax, normalizeDecimal(shipping), customer].reduce(decAdd);
  const finalTotal = decSub(total, roundOff);
  return {
    subtotal,
    discount,
    tax,
    taxEnabled: taxed,
    shipping: normalizeDecimal(shipping),
    charges: customer,
    roundOff,
    total: finalTotal,
    paid: normalizeDecimal(paid),
    balanceDue: decSub(finalTotal, normalizeDecimal(paid)),
  };
}

/** The figures of a stored order as the back end saved them. */
export function storedFigures(order: SalesOrderDoc): SalesFigures {
  const a = order.amounts ?? {};
  const computed = salesFigures(order.items, order.charges, a.shipping_amount ?? "0", "0");
  const total = normalizeDecimal(a.total_amount);
  const paid = normalizeDecimal(a.paid_amount);
  return {
    ...computed,
    subtotal: normalizeDecimal(a.subtotal),
    discount: normalizeDecimal(a.discount_amount),
    tax: normalizeDecimal(a.tax_amount),
    total,
    paid,
    balanceDue: decSub(total, paid),
  };
}

export function paymentStatus(
  total: string,
  paid: string,
): { key: "paid" | "partial" | "unpaid"; variant: BadgeVariant } {
  const T = normalizeDecimal(total);
  const P = normalizeDecimal(paid);
  if (decCompare(T, "0") > 0 && decCompare(P, T) >= 0) return { key: "paid", variant: "success" };
  if (decCompare(P, "0") > 0) return { key: "partial", variant: "warning" };
  return { key: "unpaid", variant: "danger" };
}
