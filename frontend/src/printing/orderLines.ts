/**
 * The lines of orders, bills and quotations as every document writes them (A4 and receipt): a
 * line's code and description, its quantity in its display unit through the product's units,
 * else its own quantity and unit, and its unit price.
 */
import { normalizeDecimal } from "../lib/decimal";
import { formatMoney, formatQuantity } from "../lib/format";
import { MISSING } from "./format";
import type { OrderLine } from "./records";
import {
  currencyHeader,
  type DocumentColumns,
  type DocumentContext,
  type DocumentItem,
  type TotalRow,
  type Translate,
} from "./sheetModel";
import { QuantityTotals, lineView, type LineView, type Profiles } from "./units";

/** The unit a line of an order is written in without a unit set-up. */
export const ownUnit = (l: OrderLine) => l.customUnit || l.salesUom || l.baseUom || "";

export function fallbackQuantity(l: OrderLine): string {
  return normalizeDecimal(l.displayQuantity || l.quantity || "0");
}

/** Rule of the quantity text: the view's, else the line's display quantity with its unit. */
export function quantityText(l: OrderLine, view: LineView | null): string {
  return view ? view.quantityText : formatQuantity(fallbackQuantity(l), ownUnit(l) || undefined);
}

/** Rule of the unit price text: money, and " / unit" when the price unit differs. */
export function unitPriceText(l: OrderLine, view: LineView | null): string {
  if (!view) return formatMoney(normalizeDecimal(l.displayUnitPrice || l.unitPrice));
  const money = formatMoney(view.priceUnitPrice);
  return view.priceUnitLabel ? `${money} / ${view.priceUnitLabel}` : money;
}

/** A product line's code and description: its SKU and name, else its name alone. */
export function skuIdentity(l: { productName?: string | null; productSku?: string | null }): {
  code: string;
  description?: string;
} {
  const sku = (l.productSku ?? "").trim();
  return sku
    ? { code: sku, description: l.productName ?? undefined }
    : { code: (l.productName ?? "").trim() || MISSING };
}

/** Code and description of an order line; custom lines keep their own name. */
export function lineIdentity(
  l: {
    productId?: string | null;
    customName?: string | null;
    productName?: string | null;
    productSku?: string | null;
  },
  t: Translate,
): { code: string; description?: string } {
  const sku = (l.productSku ?? "").trim();
  const custom = !l.productId || !!(l.customName ?? "").trim() || sku === "CUSTOM";
  if (custom) {
    const label = t("labels.customItem");
    return {
      code:
        (l.customName ?? "").trim() || (l.productName ?? "").trim() || t("labels.customItemName"),
      description: sku && sku !== "CUSTOM" ? `${sku} · ${label}` : label,
    };
  }
  return skuIdentity(l);
}

/** An order line with its view in the display unit (none without a unit set-up). */
export interface PricedRow {
  line: OrderLine;
  view: LineView | null;
}

export function orderRows(
  lines: readonly OrderLine[],
  profiles: Profiles,
  units: Record<string, string>,
): PricedRow[] {
  return lines.map((line) => ({
    line,
    view: line.productId
      ? lineView(
          profiles.get(line.productId),
          { stockQuantity: line.quantity, unitPrice: line.unitPrice, unitId: line.unitId },
          units[line.id],
        )
      : null,
  }));
}

/** An order line's quantity text in the unit it was entered in. */
export function orderLineQuantityText(profiles: Profiles, l: OrderLine): string {
  return quantityText(l, orderRows([l], profiles, {})[0].view);
}

/** An order line as an invoice, bill or quotation prints it. */
export function invoiceItem(r: PricedRow, t: Translate, withBill: boolean): DocumentItem {
  return {
    ...lineIdentity(r.line, t),
    ...(withBill ? { billNo: (r.line.billReference ?? "").trim() || MISSING } : {}),
    qtyDisplay: quantityText(r.line, r.view),
    unitPrice: unitPriceText(r.line, r.view),
    lineTotal: formatMoney(normalizeDecimal(r.line.lineTotal)),
  };
}

/** The quantity totals of priced rows: every unit of a product with a set-up, else its own. */
export function qtyTotals(rows: readonly PricedRow[], t: Translate): TotalRow[] {
  const totals = new QuantityTotals();
  for (const r of rows) totals.addLine(r.view, fallbackQuantity(r.line), ownUnit(r.line));
  return totals.rows(t);
}

/** The columns of a priced list of lines: code, the bill's if given, quantity, price, total. */
export function pricedColumns(ctx: DocumentContext, billNo?: string): DocumentColumns {
  return {
    code: ctx.t("columns.code"),
    ...(billNo ? { billNo } : {}),
    quantity: ctx.t("columns.quantity"),
    unitPrice: currencyHeader(ctx, "columns.unitPrice"),
    total: currencyHeader(ctx, "columns.total"),
  };
}
