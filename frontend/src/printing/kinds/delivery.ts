/**
 * A delivery note: per line of the trip what was ordered, sent before, on this trip and what
 * remains, in the unit the line is shown in; and its receipt.
 */
import { decAdd, decCompare, decSub, normalizeDecimal } from "../../lib/decimal";
import { formatQuantity } from "../../lib/format";
import { columns, divider, text, type ReceiptNode } from "../escpos";
import { documentDate, documentDateTime, orMissing } from "../format";
import { skuIdentity } from "../orderLines";
import { foot, head, present, row, signatureLines } from "../receiptParts";
import {
  list,
  optionalParty,
  orderDeliveries,
  salesOrderDoc,
  sharePhoneOf,
  type DeliveryDoc,
  type DeliveryLine,
  type OrderLine,
  type PartyRecord,
  type SalesOrderDoc,
} from "../records";
import {
  partyBlock,
  startModel,
  type DocumentContext,
  type MetaRow,
  type Translate,
} from "../sheetModel";
import {
  QuantityTotals,
  edgesOf,
  inViewUnit,
  lineView,
  loadProfiles,
  unitChoices,
  type LineView,
  type Profiles,
  type UnitProfile,
} from "../units";
import type { BuildOptions, DocumentKindDefinition } from "./kind";

export interface DeliverySource {
  kind: "delivery";
  delivery: DeliveryDoc;
  customer: PartyRecord | null;
  deliveries: DeliveryDoc[];
  order: SalesOrderDoc | null;
  profiles: Profiles;
}

export interface DeliveryProgress {
  ordered: string;
  prev: string;
  thisTrip: string;
  remaining: string;
}

/** Ordered, previously sent, this trip and remaining per sales order line, in stock units. */
export function deliveryProgress(
  delivery: DeliveryDoc,
  deliveries: readonly DeliveryDoc[],
  orderLines: readonly OrderLine[],
): Map<string, DeliveryProgress> {
  const out = new Map<string, DeliveryProgress>();
  const counted = [
    delivery,
    ...deliveries.filter((d) => d.id !== delivery.id && d.status !== "cancelled"),
  ];
  for (const line of orderLines) {
    const ordered = normalizeDecimal(line.quantity);
    let prev = "0";
    let thisTrip = "0";
    for (const d of counted)
      for (const dl of list(d.lineItems))
        if (dl.salesOrderItemId === line.id) {
          const q = normalizeDecimal(dl.stockQuantity);
          if (d.id === delivery.id) thisTrip = decAdd(thisTrip, q);
          else prev = decAdd(prev, q);
        }
    const left = decSub(decSub(ordered, prev), thisTrip);
    out.set(line.id, {
      ordered,
      prev,
      thisTrip,
      remaining: decCompare(left, "0") < 0 ? "0" : left,
    });
  }
  return out;
}

/** The delivery's place among its order's trips: "n of count". */
export function tripNumber(delivery: DeliveryDoc, deliveries: readonly DeliveryDoc[]) {
  const trips = deliveries
    .filter((d) => d.status !== "cancelled")
    .sort((a, b) =>
      a.createdAt === b.createdAt
        ? (a.deliveryNumber ?? "").localeCompare(b.deliveryNumber ?? "")
        : a.createdAt < b.createdAt
          ? -1
          : 1,
    );
  const at = trips.findIndex((d) => d.id === delivery.id);
  return at < 0
    ? { n: trips.length + 1, count: trips.length + 1 }
    : { n: at + 1, count: trips.length };
}

/** What the note and the receipt print of one line of the trip. */
interface TripLine {
  line: DeliveryLine;
  view: LineView | null;
  profile: UnitProfile | undefined;
  unit: string;
  /** The delivered quantity, else the trip's stock quantity. */
  counted: string;
  progress: DeliveryProgress | undefined;
  custom: boolean;
  /** A stock quantity in the line's unit. */
  show(q: string): string;
}

/**
 * The lines of the trip in their display units: the delivery's remembered choice for the line,
 * else the sales order line's (the caller's first).
 */
function tripLines(source: DeliverySource, options: BuildOptions): TripLine[] {
  const d = source.delivery;
  const progress = deliveryProgress(
    d,
    source.deliveries,
    options.lines ?? source.order?.items ?? [],
  );
  const own = unitChoices(`delivery:${d.id}`);
  const order = unitChoices(`sales-order:${d.salesOrderId}`, options.lineUnits);
  return list(d.lineItems).map((line) => {
    const profile = line.productId ? source.profiles.get(line.productId) : undefined;
    const chosen = own[line.id] ?? order[line.salesOrderItemId];
    const view = lineView(
      profile,
      { stockQuantity: line.stockQuantity, unitId: line.unitId },
      chosen,
    );
    const unit = view?.unitLabel ?? line.unitCode ?? "";
    const delivered = normalizeDecimal(line.deliveredQuantity);
    return {
      line,
      view,
      profile,
      unit,
      counted: decCompare(delivered, "0") > 0 ? delivered : normalizeDecimal(line.stockQuantity),
      progress: progress.get(line.salesOrderItemId),
      custom: !line.productId || (line.productSku ?? "").trim() === "CUSTOM",
      show: (q) => formatQuantity(inViewUnit(view, profile, q), unit || undefined),
    };
  });
}

function meta(source: DeliverySource, ctx: DocumentContext) {
  const d = source.delivery;
  const trip = tripNumber(d, source.deliveries);
  const weight = normalizeDecimal(d.estimatedWeightKg);
  return {
    date: d.scheduledDate ? documentDate(d.scheduledDate) : documentDateTime(d.createdAt),
    trip: ctx.t("labels.tripOf", { n: trip.n, count: trip.count }),
    weight: decCompare(weight, "0") > 0 ? `${d.estimatedWeightKg} kg` : null,
  };
}

/** A custom line (no product) by its name, else the product's SKU and name. */
function tripLineIdentity(l: TripLine, t: Translate): { code: string; description?: string } {
  if (!l.custom) return skuIdentity(l.line);
  return {
    code: (l.line.productName ?? "").trim() || t("labels.customItemName"),
    description: t("labels.customItem"),
  };
}

const SIGNATURES = ["labels.loader", "labels.driver", "labels.receiver"];

export const delivery: DocumentKindDefinition<DeliverySource> = {
  async load(id, call) {
    const delivery = await call<DeliveryDoc>("logistics_get_delivery", { id });
    const [customer, deliveries, order, profiles] = await Promise.all([
      optionalParty(call, "trading_get_customer", delivery.customerId),
      orderDeliveries(call, delivery.salesOrderId),
      call<SalesOrderDoc>("trading_get_sales_order", { id: delivery.salesOrderId }).then(
        salesOrderDoc,
      ),
      loadProfiles(
        call,
        list(delivery.lineItems).map((l) => l.productId),
      ),
    ]);
    return { kind: "delivery", delivery, customer, deliveries, order, profiles };
  },
  brandingLocation: (source) => source.delivery.fromLocationId ?? null,
  build(source, ctx, branding, options) {
    const { t } = ctx;
    const d = source.delivery;
    const m = meta(source, ctx);
    const model = startModel(
      ctx,
      branding,
      "titles.delivery",
      [
        ["labels.deliveryNo", orMissing(d.deliveryNumber)],
        ...(d.salesOrderNumber ? [["labels.orderNo", d.salesOrderNumber] as MetaRow] : []),
        ["labels.date", m.date],
        ["labels.trip", m.trip],
        ...(m.weight ? [["labels.weight", m.weight] as MetaRow] : []),
      ],
      {
        code: t("columns.code"),
        progressColumns: {
          ordered: t("columns.ordered"),
          prev: t("columns.prevSent"),
          thisQty: t("columns.thisTrip"),
          remaining: t("columns.remaining"),
        },
      },
    );
    const customer = source.customer;
    model.partyLabel = t("labels.deliverTo");
    model.party = customer
      ? partyBlock(d.customer?.name || customer.name, [
          customer.contact?.phone || customer.contact?.mobile,
          d.deliveryAddress || customer.address?.line1,
        ])
      : partyBlock(d.customer?.name, [d.deliveryAddress]);
    model.sharePhone = sharePhoneOf(customer);
    if (d.driver)
      model.secondary = {
        label: t("labels.deliveryDetails"),
        party: partyBlock(d.driver.name, [
          d.driver.phone,
          d.vehicleNumber ? `${t("labels.vehicle")}: ${d.vehicleNumber}` : null,
        ]),
      };
    const totals = new QuantityTotals();
    model.groups = [
      {
        items: tripLines(source, options).map((l) => {
          const { line, view, profile, progress: p, show } = l;
          const chosen = edgesOf(profile).find((e) => e.unitCode === view?.unitLabel)?.unitId;
          totals.addLine(
            lineView(profile, { stockQuantity: l.counted, unitId: line.unitId }, chosen),
            l.counted,
            l.unit,
          );
          return {
            ...tripLineIdentity(l, t),
            progress: {
              ordered: show(p?.ordered ?? "0"),
              prev: show(p?.prev ?? "0"),
              thisQty: show(p?.thisTrip ?? normalizeDecimal(line.stockQuantity)),
              remaining: show(p?.remaining ?? "0"),
            },
          };
        }),
      },
    ];
    model.totals = totals.rows(t);
    if (branding.showSignatureLine) model.signatureLabels = SIGNATURES.map((k) => t(k));
    return model;
  },
  receipt(source, ctx, b, options): ReceiptNode[] {
    const { t } = ctx;
    const d = source.delivery;
    const m = meta(source, ctx);
    const nodes: ReceiptNode[] = [
      ...head(t("titles.delivery"), ctx, b),
      ...(d.salesOrderNumber ? [row(t("labels.orderNo"), d.salesOrderNumber)] : []),
      row(t("labels.deliveryNo"), orMissing(d.deliveryNumber)),
      row(t("labels.date"), m.date),
      row(t("labels.trip"), m.trip),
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
    if (m.weight) nodes.push(row(t("labels.weight"), m.weight));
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
    for (const l of tripLines(source, options)) {
      const p = l.progress;
      nodes.push(
        columns([
          { text: tripLineIdentity(l, t).code, width: 0 },
          { text: l.show(l.counted), width: 12, align: "right" },
        ]),
        text(
          `  Ord:${l.show(p?.ordered ?? "0")} Prev:${l.show(p?.prev ?? "0")} Rem:${l.show(p?.remaining ?? "0")}`,
        ),
      );
    }
    nodes.push(divider());
    if (b.showSignatureLine) nodes.push(...signatureLines(ctx, SIGNATURES));
    nodes.push(...foot(b.footerNote));
    return nodes;
  },
};
