/**
 * A purchase order as sent to the supplier, its damaged lines in a group of their own. The goods
 * received note (purchaseOrderGrn.ts) prints from the same records.
 */
import { decAdd, decCompare, decMul, decMulDiv, normalizeDecimal } from "../../lib/decimal";
import { formatMoney, formatQuantity } from "../../lib/format";
import { documentDate, orMissing } from "../format";
import {
  fallbackQuantity,
  orderRows,
  pricedColumns,
  qtyTotals,
  skuIdentity,
  unitPriceText,
} from "../orderLines";
import {
  list,
  optionalParty,
  sharePhoneOf,
  type Amounts,
  type Call,
  type OrderLine,
  type PartyRecord,
} from "../records";
import type { DocumentBranding } from "../branding";
import {
  grandTotal,
  moneyText,
  partyBlock,
  startModel,
  type DocumentColumns,
  type DocumentContext,
  type PrintDocumentModel,
  type TotalRow,
} from "../sheetModel";
import { loadProfiles, type Profiles } from "../units";
import type { DocumentKindDefinition } from "./kind";

export interface PurchaseOrderDoc {
  id: string;
  poNumber?: string | null;
  supplierId?: string | null;
  supplierName?: string | null;
  locationId?: string | null;
  orderDate: string;
  receivedDate?: string | null;
  amounts: Amounts;
  items?: OrderLine[];
}

export interface PurchaseSource {
  kind: "purchase_order" | "purchase_order_grn";
  order: PurchaseOrderDoc;
  supplier: PartyRecord | null;
  profiles: Profiles;
}

/** The order, its supplier and the unit set-ups of its products, printed as `kind`. */
export async function loadPurchaseOrder(
  kind: PurchaseSource["kind"],
  id: string,
  call: Call,
): Promise<PurchaseSource> {
  const order = await call<PurchaseOrderDoc>("trading_get_purchase_order", { id });
  const [supplier, profiles] = await Promise.all([
    optionalParty(call, "trading_get_supplier", order.supplierId),
    loadProfiles(
      call,
      list(order.items).map((i) => i.productId),
    ),
  ]);
  return { kind, order: { ...order, items: list(order.items) }, supplier, profiles };
}

/**
 * A purchase order's document with its head: the title, the order's number and `date`, the
 * columns, and the supplier (its name, the order's first, phone, address and, if asked, city).
 */
export function purchaseModel(
  source: PurchaseSource,
  ctx: DocumentContext,
  branding: DocumentBranding,
  head: { titleKey: string; date: string; columns: DocumentColumns; cityState: boolean },
): PrintDocumentModel {
  const { order, supplier } = source;
  const model = startModel(
    ctx,
    branding,
    head.titleKey,
    [
      ["labels.poNo", orMissing(order.poNumber)],
      ["labels.date", documentDate(head.date)],
    ],
    head.columns,
  );
  const a = supplier?.address;
  model.partyLabel = ctx.t("labels.supplier");
  model.party = partyBlock(order.supplierName?.trim() || supplier?.name, [
    supplier?.contact?.phone || supplier?.contact?.mobile,
    a?.line1,
    ...(head.cityState
      ? [
          [a?.city, a?.state]
            .map((s) => (s ?? "").trim())
            .filter(Boolean)
            .join(", "),
        ]
      : []),
  ]);
  model.sharePhone = sharePhoneOf(supplier);
  return model;
}

export const purchaseOrder: DocumentKindDefinition<PurchaseSource> = {
  load: (id, call) => loadPurchaseOrder("purchase_order", id, call),
  brandingLocation: (source) => source.order.locationId ?? null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const order = source.order;
    const model = purchaseModel(source, ctx, branding, {
      titleKey: "titles.purchaseOrder",
      date: order.orderDate,
      columns: pricedColumns(ctx),
      cityState: true,
    });
    const lines = list(order.items);
    const rows = orderRows(lines, source.profiles, {});
    const ownUnit = (l: OrderLine) => l.salesUom || l.baseUom || undefined;
    model.groups = [
      {
        items: rows.map((r) => ({
          ...skuIdentity(r.line),
          qtyDisplay: r.view
            ? r.view.quantityText
            : formatQuantity(fallbackQuantity(r.line), ownUnit(r.line)),
          unitPrice: unitPriceText(r.line, r.view),
          lineTotal: formatMoney(normalizeDecimal(r.line.lineTotal)),
        })),
      },
    ];
    const damaged = rows.filter(
      (r) => decCompare(normalizeDecimal(r.line.damagedQuantity), "0") > 0,
    );
    if (damaged.length > 0) {
      let sum = "0";
      const items = damaged.map((r) => {
        const dq = normalizeDecimal(r.line.damagedQuantity);
        const value = decMul(dq, normalizeDecimal(r.line.unitPrice));
        sum = decAdd(sum, value);
        const price = r.view
          ? r.view.unitPrice
          : normalizeDecimal(r.line.displayUnitPrice || r.line.unitPrice);
        const qty = decCompare(price, "0") === 0 ? dq : decMulDiv(value, "1", price);
        return {
          ...skuIdentity(r.line),
          qtyDisplay: formatQuantity(qty, r.view?.unitLabel ?? ownUnit(r.line)),
          unitPrice: formatMoney(price),
          lineTotal: formatMoney(value),
        };
      });
      model.groups.push({ heading: t("groups.damaged"), headingRight: moneyText(ctx, sum), items });
      model.note = { label: t("labels.note"), value: t("notes.damagedIncluded") };
    }
    const a = order.amounts ?? {};
    const discount = normalizeDecimal(a.discount_amount);
    const tax = normalizeDecimal(a.tax_amount);
    const taxEnabled = lines.some((l) => decCompare(normalizeDecimal(l.taxRate), "0") > 0);
    const charge = (label: string, value: string): TotalRow[] => [
      { label, value: moneyText(ctx, value), section: "charges" },
    ];
    model.totals = [
      ...qtyTotals(rows, t),
      ...charge(t("columns.subtotal"), normalizeDecimal(a.subtotal)),
      ...(decCompare(discount, "0") > 0 ? charge(t("totals.discount"), discount) : []),
      ...(taxEnabled && decCompare(tax, "0") > 0 ? charge(t("columns.tax"), tax) : []),
      grandTotal(ctx, a.total_amount, "charges"),
    ];
    return model;
  },
};
