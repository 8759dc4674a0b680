/**
 * A sales order: printed as its invoice, or as one of its bills (the lines of that bill
 * reference); only a bill has a receipt. The caller's lines of a sales order (the screen's
 * unsaved lines) are given in stock units, like the stored lines; they replace the order's lines
 * and the amounts are worked out again.
 */
import { decAdd, decCompare, decMulDiv, decSub, normalizeDecimal } from "../../lib/decimal";
import { formatMoney, formatQuantity } from "../../lib/format";
import type { DocumentBranding } from "../branding";
import { columns, divider, text, type ReceiptNode } from "../escpos";
import { MISSING, documentDate, orMissing } from "../format";
import {
  fallbackQuantity,
  invoiceItem,
  lineIdentity,
  orderRows,
  ownUnit,
  pricedColumns,
  qtyTotals,
  quantityText,
  unitPriceText,
  type PricedRow,
} from "../orderLines";
import { foot, head, present, row } from "../receiptParts";
import {
  list,
  optionalParty,
  orderDeliveries,
  salesOrderDoc,
  sharePhoneOf,
  type DeliveryDoc,
  type OrderLine,
  type PartyRecord,
  type SalesOrderDoc,
} from "../records";
import { paymentStatus, salesFigures, storedFigures } from "../salesAmounts";
import {
  currencyHeader,
  moneyText,
  partyBlock,
  startModel,
  type DocumentContext,
  type DocumentGroup,
  type DocumentItem,
  type MetaRow,
  type PrintDocumentModel,
  type TotalRow,
} from "../sheetModel";
import { inViewUnit, loadProfiles, unitChoices, type Profiles } from "../units";
import type { Builder, BuildOptions, DocumentKindDefinition } from "./kind";

export interface SalesOrderSource {
  kind: "sales_order";
  order: SalesOrderDoc;
  customer: PartyRecord | null;
  deliveries: DeliveryDoc[];
  profiles: Profiles;
}

/** A sales order to print, with the caller's options (its lines, units and bill). */
interface OrderPrint {
  source: SalesOrderSource;
  options: BuildOptions;
}

function orderWithLines(order: SalesOrderDoc, lines?: OrderLine[]): SalesOrderDoc {
  return lines ? { ...order, items: lines } : order;
}

/** The lines of one bill of the order (the caller's lines when given). */
function billLines(source: SalesOrderSource, options: BuildOptions) {
  const bill = (options.billReference ?? "").trim();
  const order = orderWithLines(source.order, options.lines);
  const lines = order.items.filter((l) => (l.billReference ?? "").trim() === bill);
  const total = lines.reduce((s, l) => decAdd(s, normalizeDecimal(l.lineTotal)), "0");
  return { bill, order, lines, total };
}

function customerLines(
  order: SalesOrderDoc,
  customer: PartyRecord | null,
): { name: string; lines: (string | null | undefined)[] } {
  const name = order.customerName?.trim() || customer?.name;
  if (!customer) return { name: name ?? "", lines: [order.shippingAddress] };
  const a = customer.address;
  const cityState = [a?.city, a?.state]
    .map((s) => (s ?? "").trim())
    .filter(Boolean)
    .join(", ");
  return {
    name: name ?? "",
    lines: [
      customer.contact?.phone || customer.contact?.mobile,
      order.shippingAddress || a?.line1,
      cityState,
    ],
  };
}

function billTo(
  model: PrintDocumentModel,
  ctx: DocumentContext,
  source: SalesOrderSource,
  order: SalesOrderDoc,
) {
  const who = customerLines(order, source.customer);
  model.partyLabel = ctx.t("labels.billTo");
  model.party = partyBlock(who.name, who.lines);
  model.sharePhone = sharePhoneOf(source.customer);
}

function distinctBills(lines: readonly OrderLine[]): string[] {
  const out: string[] = [];
  for (const l of lines) {
    const b = (l.billReference ?? "").trim();
    if (b && !out.includes(b)) out.push(b);
  }
  return out;
}

const above = (v: string) => decCompare(v, "0") > 0;

/** The units an order's lines show in: the caller's choices, else the remembered ones. */
const orderUnits = (order: SalesOrderDoc, options: BuildOptions) =>
  unitChoices(`sales-order:${order.id}`, options.lineUnits);

function invoiceModel(p: OrderPrint, ctx: DocumentContext, branding: DocumentBranding) {
  const { source, options } = p;
  const { t } = ctx;
  const money = (v: string) => moneyText(ctx, v);
  const order = orderWithLines(source.order, options.lines);
  const units = orderUnits(order, options);
  const figures = options.lines
    ? salesFigures(
        order.items,
        order.charges,
        order.amounts?.shipping_amount ?? "0",
        order.amounts?.paid_amount ?? "0",
      )
    : storedFigures(order);
  const bills = distinctBills(order.items);
  const model = startModel(
    ctx,
    branding,
    "titles.salesOrder",
    [
      ["labels.orderNo", orMissing(order.soNumber)],
      ...(bills.length > 0 ? [["labels.billNo", bills.join(", ")] as MetaRow] : []),
      ["labels.date", documentDate(order.orderDate)],
    ],
    pricedColumns(ctx, bills.length > 0 ? t("labels.billNo") : undefined),
  );
  billTo(model, ctx, source, order);
  if (branding.showPaymentStatus) {
    const s = paymentStatus(figures.total, figures.paid);
    model.statusLabel = t("labels.paymentStatus");
    model.statusBadge = { label: t(`status.${s.key}`), variant: s.variant };
  }
  const rows = orderRows(order.items, source.profiles, units);
  const grouped =
    branding.showDeliveryGrouping && source.deliveries.length > 0
      ? deliveryGroups(rows, source.deliveries, ctx, source.profiles)
      : null;
  model.groups = grouped ?? [{ items: rows.map((r) => invoiceItem(r, t, bills.length > 0)) }];
  if (grouped) {
    // Split lines carry their own quantities; the header's bill column still applies.
    if (bills.length === 0) for (const g of model.groups) for (const i of g.items) delete i.billNo;
  }
  const charge = (label: string, value: string): TotalRow => ({ label, value, section: "charges" });
  const charges: TotalRow[] = [charge(t("columns.subtotal"), money(figures.subtotal))];
  if (above(figures.discount))
    charges.push(charge(t("totals.discount"), `- ${money(figures.discount)}`));
  if (figures.taxEnabled && above(figures.tax))
    charges.push(charge(t("columns.tax"), money(figures.tax)));
  if (above(figures.shipping)) charges.push(charge(t("totals.shipping"), money(figures.shipping)));
  if (above(figures.charges)) charges.push(charge(t("totals.charges"), money(figures.charges)));
  if (above(figures.roundOff))
    charges.push(charge(t("totals.roundOff"), `- ${money(figures.roundOff)}`));
  charges.push({ ...charge(t("totals.grandTotal"), money(figures.total)), emphasis: "grand" });
  const credit = normalizeDecimal(order.creditApplied);
  const due = decSub(figures.balanceDue, credit);
  const payment: TotalRow[] = [
    { label: t("totals.amountPaid"), value: money(figures.paid), section: "payment" },
    ...(above(credit)
      ? [{ label: t("totals.creditApplied"), value: money(credit), section: "payment" as const }]
      : []),
    {
      label: t("totals.amountDue"),
      value: money(decCompare(due, "0") < 0 ? "0" : due),
      section: "payment",
      emphasis: "highlight",
    },
  ];
  model.totals = [...qtyTotals(rows, t), ...charges, ...payment];
  return model;
}

const same = (a: string | null | undefined, b: string | null | undefined) =>
  (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase() && (a ?? "").trim() !== "";

interface Part {
  line: OrderLine;
  part: string;
  total: string;
}

/**
 * The lines of an order spread over its deliveries: "Unassigned" first, then one group per
 * delivery that is not cancelled, in list order; empty groups are dropped. Each part prints in
 * its line's display unit at the line's price, as the whole line would.
 */
export function deliveryGroups(
  rows: readonly PricedRow[],
  deliveries: readonly DeliveryDoc[],
  ctx: DocumentContext,
  profiles: Profiles,
): DocumentGroup[] {
  const lines = rows.map((r) => r.line);
  const views = new Map(rows.map((r) => [r.line, r.view]));
  const active = deliveries.filter((d) => d.status !== "cancelled");
  const unassigned: Part[] = [];
  const parts = new Map<string, Part[]>();
  const push = (d: DeliveryDoc, e: Part) => parts.set(d.id, [...(parts.get(d.id) ?? []), e]);
  const byBill = (bill: string | null | undefined) =>
    active.find((d) => same(d.reference, bill) || same(d.deliveryNumber, bill));
  for (const line of lines) {
    const stock = normalizeDecimal(line.quantity);
    const lineTotal = normalizeDecimal(line.lineTotal);
    if (decCompare(stock, "0") <= 0) {
      const d = byBill(line.billReference);
      if (d) push(d, { line, part: stock, total: lineTotal });
      else unassigned.push({ line, part: stock, total: lineTotal });
      continue;
    }
    let remaining = stock;
    let remainingTotal = lineTotal;
    let any = false;
    for (const d of active) {
      if (decCompare(remaining, "0") <= 0) break;
      const delivered = list(d.lineItems)
        .filter((dl) => dl.salesOrderItemId === line.id)
        .reduce((s, dl) => decAdd(s, normalizeDecimal(dl.stockQuantity)), "0");
      if (decCompare(delivered, "0") <= 0) continue;
      any = true;
      const part = decCompare(delivered, remaining) < 0 ? delivered : remaining;
      const total =
        decCompare(part, remaining) === 0 ? remainingTotal : decMulDiv(lineTotal, part, stock);
      push(d, { line, part, total });
      remaining = decSub(remaining, part);
      remainingTotal = decSub(remainingTotal, total);
    }
    if (!any) {
      const d = byBill(line.billReference);
      if (d) {
        push(d, { line, part: remaining, total: remainingTotal });
        remaining = "0";
      }
    }
    if (decCompare(remaining, "0") > 0)
      unassigned.push({ line, part: remaining, total: remainingTotal });
  }
  const item = (e: Part): DocumentItem => {
    const view = views.get(e.line) ?? null;
    const stock = normalizeDecimal(e.line.quantity);
    const whole = decCompare(e.part, stock) === 0;
    let qtyDisplay: string;
    if (view) {
      const profile = e.line.productId ? profiles.get(e.line.productId) : undefined;
      qtyDisplay = formatQuantity(
        whole ? view.quantity : inViewUnit(view, profile, e.part),
        view.unitLabel,
      );
    } else {
      const shown = whole
        ? fallbackQuantity(e.line)
        : decMulDiv(fallbackQuantity(e.line), e.part, stock);
      qtyDisplay = formatQuantity(shown, ownUnit(e.line) || undefined);
    }
    return {
      ...lineIdentity(e.line, ctx.t),
      billNo: (e.line.billReference ?? "").trim() || MISSING,
      qtyDisplay,
      unitPrice: unitPriceText(e.line, view),
      lineTotal: formatMoney(e.total),
    };
  };
  const sum = (es: { total: string }[]) => es.reduce((s, e) => decAdd(s, e.total), "0");
  const groups: DocumentGroup[] = [];
  if (unassigned.length > 0)
    groups.push({
      heading: ctx.t("groups.unassigned"),
      headingRight: moneyText(ctx, sum(unassigned)),
      items: unassigned.map(item),
    });
  for (const d of active) {
    const es = parts.get(d.id);
    if (!es || es.length === 0) continue;
    const ref = (d.reference ?? "").trim();
    groups.push({
      heading: `${d.deliveryNumber ?? ""}${ref ? ` (${ref})` : ""}`.trim() || MISSING,
      headingRight: moneyText(ctx, sum(es)),
      items: es.map(item),
    });
  }
  return groups;
}

function billModel(p: OrderPrint, ctx: DocumentContext, branding: DocumentBranding) {
  const { source, options } = p;
  const { t } = ctx;
  const { bill, order, lines, total } = billLines(source, options);
  const units = orderUnits(order, options);
  const rows = orderRows(lines, source.profiles, units);
  const model = startModel(
    ctx,
    branding,
    "titles.bill",
    [
      ["labels.orderNo", orMissing(order.soNumber)],
      ["labels.billNo", bill],
      ["labels.date", documentDate(lines[0]?.billDate || order.orderDate)],
    ],
    pricedColumns(ctx),
  );
  billTo(model, ctx, source, order);
  model.groups = [{ items: rows.map((r) => invoiceItem(r, t, false)) }];
  model.totals = [
    ...qtyTotals(rows, t),
    { label: t("columns.subtotal"), value: moneyText(ctx, total), section: "charges" },
    {
      label: t("totals.grandTotal"),
      value: moneyText(ctx, total),
      section: "charges",
      emphasis: "grand",
    },
  ];
  return model;
}

/** A bill's receipt; its units are the caller's choices alone. */
const billReceipt: Builder<SalesOrderSource, ReceiptNode[]> = (source, ctx, b, options) => {
  const { t } = ctx;
  const { bill, order, lines, total } = billLines(source, options);
  const customer = source.customer;
  return [
    ...head(t("titles.bill"), ctx, b),
    row(t("labels.orderNo"), orMissing(order.soNumber)),
    row(t("labels.billNo"), bill),
    row(t("labels.date"), documentDate(lines[0]?.billDate || order.orderDate)),
    divider(),
    text(t("labels.billTo"), "left", true),
    ...present(
      order.customerName || customer?.name,
      customer?.contact?.phone || customer?.contact?.mobile,
      order.shippingAddress || customer?.address?.line1,
    ).map((s) => text(s)),
    divider(),
    columns(
      [
        { text: t("columns.code"), width: 0 },
        { text: t("columns.quantity"), width: 12, align: "right" },
        { text: currencyHeader(ctx, "columns.total"), width: 14, align: "right" },
      ],
      true,
    ),
    ...orderRows(lines, source.profiles, { ...options.lineUnits }).map((r) =>
      columns([
        { text: lineIdentity(r.line, t).code, width: 0 },
        { text: quantityText(r.line, r.view), width: 12, align: "right" },
        { text: formatMoney(normalizeDecimal(r.line.lineTotal)), width: 14, align: "right" },
      ]),
    ),
    divider(),
    row(currencyHeader(ctx, "totals.groupTotal"), formatMoney(total)),
    ...foot(b.footerNote),
  ];
};

export const salesOrder: DocumentKindDefinition<SalesOrderSource> = {
  async load(id, call) {
    const order = salesOrderDoc(await call<SalesOrderDoc>("trading_get_sales_order", { id }));
    const [customer, deliveries, profiles] = await Promise.all([
      optionalParty(call, "trading_get_customer", order.customerId),
      orderDeliveries(call, id),
      loadProfiles(
        call,
        order.items.map((i) => i.productId),
      ),
    ]);
    return { kind: "sales_order", order, customer, deliveries, profiles };
  },
  brandingLocation: (source) => source.order.locationId ?? null,
  build: (source, ctx, branding, options) =>
    options.billReference?.trim()
      ? billModel({ source, options }, ctx, branding)
      : invoiceModel({ source, options }, ctx, branding),
  receipt: billReceipt,
  receiptWith: (billReference) => !!billReference?.trim(),
};
