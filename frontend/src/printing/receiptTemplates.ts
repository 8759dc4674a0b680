/**
 * The thermal receipts of the nine kinds that have one, as receipt nodes for the ESC/POS
 * encoder. They read the same records, branding and unit rules as the A4 documents
 * (documentModel.ts). Receipts print in code page 437, so their texts are always the English
 * ones of the printing namespace (the caller passes an English `t`): Urdu would print as "?".
 */
import { decAdd, decCompare, normalizeDecimal } from "../lib/decimal";
import { formatMoney, formatQuantity } from "../lib/format";
import { blank, columns, cut, divider, labelValue, text, type ReceiptNode } from "./escpos";
import { MISSING, documentDate, documentDateTime, headerWithCurrency, orMissing } from "./format";
import {
  brandingForLocation,
  brandingLocation,
  damageCost,
  deliveryLineView,
  deliveryProgress,
  expenseNumber,
  inViewUnit,
  lineView,
  orderLineQuantityText,
  transactionNumber,
  stockLineQuantity,
  tripNumber,
  unitListLabel,
  type BuildOptions,
  type DocumentBranding,
  type DocumentContext,
  type DocumentKind,
  type OrderLine,
  type PrintSource,
  type Profiles,
  type ReturnLine,
} from "./documentModel";

/** Whether a kind prints as a receipt: a sales order only as one of its bills. */
export function hasReceipt(kind: DocumentKind | string, billReference?: string | null): boolean {
  switch (kind) {
    case "sales_order":
      return !!billReference?.trim();
    case "delivery":
    case "sales_return":
    case "purchase_return":
    case "damage_case":
    case "payment":
    case "expense":
    case "quotation":
    case "stock_transfer":
      return true;
    default:
      return false;
  }
}

const SIGNATURE_BLANK = ": ______________";

/** A label row of a receipt: the label and a colon at the left, the value at the right. */
const row = (label: string, value: string) => labelValue(`${label}:`, value);

function head(title: string, ctx: DocumentContext, b: DocumentBranding): ReceiptNode[] {
  return [
    text(title, "center", true),
    blank(),
    text(ctx.tenantName.trim() || MISSING, "center", true),
    ...[b.companyAddress, b.companyPhone]
      .map((s) => s.trim())
      .filter((s) => s !== "")
      .map((s) => text(s, "center")),
    divider(),
  ];
}

function foot(note: string): ReceiptNode[] {
  const n = note.trim();
  return [...(n ? [blank(), text(n, "center")] : []), blank(), cut()];
}

const withCurrency = (ctx: DocumentContext, key: string) =>
  headerWithCurrency(ctx.t(key), ctx.currencyCode);

const present = (...values: (string | null | undefined)[]) =>
  values.map((v) => (v ?? "").trim()).filter((v) => v !== "");

/** The nodes of a kind's receipt; null when the kind (or a sales order without bill) has none. */
export function buildReceipt(
  source: PrintSource,
  ctx: DocumentContext,
  options: BuildOptions = {},
): ReceiptNode[] | null {
  if (!hasReceipt(source.kind, options.billReference)) return null;
  const b = brandingForLocation(ctx.branding, brandingLocation(source));
  const { t } = ctx;
  switch (source.kind) {
    case "sales_order":
      return billReceipt(source, ctx, b, options);
    case "delivery":
      return deliveryReceipt(source, ctx, b, options);
    case "sales_return":
    case "purchase_return": {
      const r = source.doc;
      return slipReceipt(ctx, b, {
        title: t("titles.returnSlip"),
        party: r.party?.name,
        reference: r.number?.trim() || r.orderNumber?.trim() || MISSING,
        date: documentDate(r.returnDate),
        rows: r.items.map((l) => slipRow(l, source, formatMoney(normalizeDecimal(l.lineTotal)))),
        totalLabel: t("totals.returnValue"),
        totalValue: formatMoney(normalizeDecimal(r.value)),
        reason: r.reason,
        amountHeader: "labels.value",
      });
    }
    case "damage_case": {
      const d = source.doc;
      let sum = "0";
      const rows = d.items.map((l) => {
        const cost = damageCost(l) ?? "0";
        sum = decAdd(sum, cost);
        return slipRow(l, source, formatMoney(cost));
      });
      return slipReceipt(ctx, b, {
        title: t("titles.damageCase"),
        party: d.kind === "supplier" ? d.supplier?.name : null,
        reference: d.dcNumber?.trim() || d.purchaseOrderNumber?.trim() || MISSING,
        date: documentDate(d.damageDate),
        rows,
        totalLabel: t("totals.totalCost"),
        totalValue: formatMoney(sum),
        reason: d.reason,
        amountHeader: "labels.cost",
      });
    }
    case "payment": {
      const tx = source.tx;
      const allocations = tx.allocations ?? [];
      return [
        ...head(
          tx.txType === "in" ? t("titles.paymentReceipt") : t("titles.paymentVoucher"),
          ctx,
          b,
        ),
        row(t("labels.ref"), transactionNumber(tx)),
        row(t("labels.date"), documentDate(tx.txDate)),
        row(t("labels.billTo"), orMissing(tx.partyName)),
        row(t("labels.paymentMethod"), tx.method || "other"),
        ...(allocations.length > 0
          ? [
              divider(),
              columns(
                [
                  { text: t("columns.code"), width: 0 },
                  { text: withCurrency(ctx, "columns.amount"), width: 14, align: "right" as const },
                ],
                true,
              ),
              ...allocations.map((a) =>
                columns([
                  { text: orMissing(a.referenceNumber), width: 0 },
                  {
                    text: formatMoney(normalizeDecimal(a.amount)),
                    width: 14,
                    align: "right" as const,
                  },
                ]),
              ),
            ]
          : []),
        divider(),
        row(withCurrency(ctx, "totals.grandTotal"), formatMoney(normalizeDecimal(tx.amount))),
        ...foot(b.footerNote),
      ];
    }
    case "expense": {
      const e = source.expense;
      return [
        ...head(t("titles.expense"), ctx, b),
        row(t("labels.ref"), expenseNumber(e)),
        row(t("labels.date"), documentDate(e.expenseDate)),
        row(t("labels.billTo"), orMissing(e.payeeName)),
        ...(e.payerName?.trim() ? [row(t("labels.payer"), e.payerName.trim())] : []),
        row(t("labels.paymentMethod"), e.paymentMethod || "cash"),
        ...(e.categoryName?.trim() ? [row(t("labels.category"), e.categoryName.trim())] : []),
        ...(e.description?.trim() ? [divider(), text(e.description.trim())] : []),
        divider(),
        row(withCurrency(ctx, "totals.grandTotal"), formatMoney(normalizeDecimal(e.totalAmount))),
        ...foot(b.footerNote),
      ];
    }
    case "quotation": {
      const q = source.quotation;
      return [
        ...head(t("titles.quotation"), ctx, b),
        row(t("labels.ref"), orMissing(q.quoteNumber)),
        row(t("labels.date"), documentDate(q.quoteDate)),
        row(t("labels.billTo"), orMissing(q.customerName || source.customer?.name)),
        divider(),
        columns(
          [
            { text: t("columns.code"), width: 0 },
            { text: t("columns.quantity"), width: 10, align: "right" },
            { text: withCurrency(ctx, "columns.total"), width: 14, align: "right" },
          ],
          true,
        ),
        ...(q.items ?? []).map((l) =>
          columns([
            {
              text: (l.productSku ?? "").trim() || (l.productName ?? "").trim() || MISSING,
              width: 0,
            },
            { text: orderLineQuantityText(source.profiles, l), width: 10, align: "right" },
            { text: formatMoney(normalizeDecimal(l.lineTotal)), width: 14, align: "right" },
          ]),
        ),
        divider(),
        row(
          withCurrency(ctx, "totals.grandTotal"),
          formatMoney(normalizeDecimal(q.amounts?.total_amount)),
        ),
        ...foot(b.footerNote),
      ];
    }
    case "stock_transfer": {
      const tr = source.transfer;
      return [
        ...head(t("titles.transfer"), ctx, b),
        row(t("labels.ref"), orMissing(tr.transferNumber)),
        row(t("labels.date"), documentDate(tr.createdAt)),
        row(t("labels.fromLocation"), orMissing(tr.fromLocationName)),
        row(t("labels.toLocation"), orMissing(tr.toLocationName)),
        divider(),
        columns(
          [
            { text: t("columns.code"), width: 0 },
            { text: t("columns.quantity"), width: 12, align: "right" },
          ],
          true,
        ),
        ...(tr.lineItems ?? []).map((l) =>
          columns([
            { text: (l.sku ?? "").trim() || (l.productName ?? "").trim() || MISSING, width: 0 },
            {
              text: (() => {
                const q = stockLineQuantity(source.profiles.get(l.productId), l, l.unitName ?? "");
                return formatQuantity(q.quantity, q.unit || undefined);
              })(),
              width: 12,
              align: "right",
            },
          ]),
        ),
        ...(b.showSignatureLine
          ? ["labels.warehouseDispatch", "labels.warehouseReceipt"].flatMap((k) => [
              blank(),
              text(`${t(k)}${SIGNATURE_BLANK}`),
            ])
          : []),
        ...foot(b.footerNote),
      ];
    }
    default:
      return null;
  }
}

function billReceipt(
  source: Extract<PrintSource, { kind: "sales_order" }>,
  ctx: DocumentContext,
  b: DocumentBranding,
  options: BuildOptions,
): ReceiptNode[] {
  const { t } = ctx;
  const bill = (options.billReference ?? "").trim();
  const order = options.lines ? { ...source.order, items: options.lines } : source.order;
  const lines = order.items.filter((l) => (l.billReference ?? "").trim() === bill);
  const units = { ...options.lineUnits };
  const customer = source.customer;
  const total = lines.reduce((s, l) => decAdd(s, normalizeDecimal(l.lineTotal)), "0");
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
        { text: withCurrency(ctx, "columns.total"), width: 14, align: "right" },
      ],
      true,
    ),
    ...lines.map((l) => {
      const view = l.productId
        ? lineView(
            source.profiles.get(l.productId),
            { stockQuantity: l.quantity, unitPrice: l.unitPrice, unitId: l.unitId },
            units[l.id],
          )
        : null;
      return columns([
        { text: receiptCode(l, t), width: 0 },
        { text: view ? view.quantityText : ownQuantity(l), width: 12, align: "right" },
        { text: formatMoney(normalizeDecimal(l.lineTotal)), width: 14, align: "right" },
      ]);
    }),
    divider(),
    row(withCurrency(ctx, "totals.groupTotal"), formatMoney(total)),
    ...foot(b.footerNote),
  ];
}

function receiptCode(l: OrderLine, t: DocumentContext["t"]): string {
  const sku = (l.productSku ?? "").trim();
  const custom = !l.productId || !!(l.customName ?? "").trim() || sku === "CUSTOM";
  if (custom)
    return (
      (l.customName ?? "").trim() || (l.productName ?? "").trim() || t("labels.customItemName")
    );
  return sku || (l.productName ?? "").trim() || MISSING;
}

function ownQuantity(l: OrderLine): string {
  return formatQuantity(
    normalizeDecimal(l.displayQuantity || l.quantity || "0"),
    l.customUnit || l.salesUom || l.baseUom || undefined,
  );
}

function deliveryReceipt(
  source: Extract<PrintSource, { kind: "delivery" }>,
  ctx: DocumentContext,
  b: DocumentBranding,
  options: BuildOptions,
): ReceiptNode[] {
  const { t } = ctx;
  const d = source.delivery;
  const trip = tripNumber(d, source.deliveries);
  const progress = deliveryProgress(
    d,
    source.deliveries,
    options.lines ?? source.order?.items ?? [],
  );
  const weight = normalizeDecimal(d.estimatedWeightKg);
  const nodes: ReceiptNode[] = [
    ...head(t("titles.delivery"), ctx, b),
    ...(d.salesOrderNumber ? [row(t("labels.orderNo"), d.salesOrderNumber)] : []),
    row(t("labels.deliveryNo"), orMissing(d.deliveryNumber)),
    row(
      t("labels.date"),
      d.scheduledDate ? documentDate(d.scheduledDate) : documentDateTime(d.createdAt),
    ),
    row(t("labels.trip"), t("labels.tripOf", { n: trip.n, count: trip.count })),
    divider(),
    text(t("labels.deliverTo"), "left", true),
    ...present(d.customer?.name, d.customer?.phone, d.deliveryAddress).map((s) => text(s)),
  ];
  if (d.driver)
    nodes.push(
      divider(),
      text(t("labels.deliveryDetails"), "left", true),
      ...present(d.driver.name, d.driver.phone).map((s) => text(s)),
      ...(d.vehicleNumber?.trim()
        ? [text(`${t("labels.vehicle")}: ${d.vehicleNumber.trim()}`)]
        : []),
    );
  if (decCompare(weight, "0") > 0) nodes.push(row(t("labels.weight"), `${d.estimatedWeightKg} kg`));
  nodes.push(
    divider(),
    columns(
      [
        { text: t("columns.code"), width: 0 },
        { text: t("columns.quantity"), width: 12, align: "right" },
      ],
      true,
    ),
  );
  for (const line of d.lineItems ?? []) {
    const { view } = deliveryLineView(source, line, options);
    const profile = line.productId ? source.profiles.get(line.productId) : undefined;
    const unit = view?.unitLabel ?? line.unitCode ?? "";
    const show = (q: string) => formatQuantity(inViewUnit(view, profile, q), unit || undefined);
    const delivered = normalizeDecimal(line.deliveredQuantity);
    const counted =
      decCompare(delivered, "0") > 0 ? delivered : normalizeDecimal(line.stockQuantity);
    const custom = !line.productId || (line.productSku ?? "").trim() === "CUSTOM";
    const code = custom
      ? (line.productName ?? "").trim() || t("labels.customItemName")
      : (line.productSku ?? "").trim() || (line.productName ?? "").trim() || MISSING;
    const p = progress.get(line.salesOrderItemId);
    nodes.push(
      columns([
        { text: code, width: 0 },
        { text: show(counted), width: 12, align: "right" },
      ]),
      text(
        `  Ord:${show(p?.ordered ?? "0")} Prev:${show(p?.prev ?? "0")} Rem:${show(p?.remaining ?? "0")}`,
      ),
    );
  }
  nodes.push(divider());
  if (b.showSignatureLine)
    for (const k of ["labels.loader", "labels.driver", "labels.receiver"])
      nodes.push(blank(), text(`${t(k)}${SIGNATURE_BLANK}`));
  nodes.push(...foot(b.footerNote));
  return nodes;
}

interface SlipRow {
  code: string;
  quantity: string;
  amount: string;
}

function slipRow(
  l: ReturnLine,
  source: { units: Parameters<typeof unitListLabel>[0]; profiles: Profiles },
  amount: string,
): SlipRow {
  const profile = l.productId ? source.profiles.get(l.productId) : undefined;
  const q = stockLineQuantity(profile, l, unitListLabel(source.units, l.unitId));
  return {
    code: (l.productSku ?? "").trim() || (l.productName ?? "").trim() || MISSING,
    quantity: formatQuantity(q.quantity, q.unit || undefined),
    amount,
  };
}

function slipReceipt(
  ctx: DocumentContext,
  b: DocumentBranding,
  s: {
    title: string;
    party: string | null | undefined;
    reference: string;
    date: string;
    rows: SlipRow[];
    totalLabel: string;
    totalValue: string;
    reason: string | null | undefined;
    amountHeader: string;
  },
): ReceiptNode[] {
  const { t } = ctx;
  const reason = (s.reason ?? "").trim();
  return [
    ...head(s.title, ctx, b),
    row(t("labels.ref"), s.reference),
    row(t("labels.date"), s.date),
    divider(),
    text(t("labels.billTo"), "left", true),
    ...present(s.party).map((p) => text(p)),
    divider(),
    columns(
      [
        { text: t("columns.code"), width: 0 },
        { text: t("columns.quantity"), width: 8, align: "right" },
        { text: withCurrency(ctx, s.amountHeader), width: 12, align: "right" },
      ],
      true,
    ),
    ...s.rows.map((r) =>
      columns([
        { text: r.code, width: 0 },
        { text: r.quantity, width: 8, align: "right" },
        { text: r.amount, width: 12, align: "right" },
      ]),
    ),
    divider(),
    columns(
      [
        { text: headerWithCurrency(s.totalLabel, ctx.currencyCode), width: 0 },
        { text: s.totalValue, width: 14, align: "right" },
      ],
      true,
    ),
    ...(reason ? [blank(), text(`${t("labels.reason")} ${reason}`)] : []),
    ...foot(b.footerNote.trim() || t("notes.returnsInspected")),
  ];
}
