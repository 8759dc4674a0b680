/** A quotation: its lines in the units they were quoted in, as an invoice writes them. */
import { decAdd, normalizeDecimal } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { columns, divider, type ReceiptNode } from "../escpos";
import { documentDate, orMissing } from "../format";
import {
  invoiceItem,
  orderLineQuantityText,
  orderRows,
  pricedColumns,
  qtyTotals,
} from "../orderLines";
import { foot, grandTotalRow, head, row } from "../receiptParts";
import {
  list,
  optionalParty,
  sharePhoneOf,
  type Amounts,
  type OrderLine,
  type PartyRecord,
} from "../records";
import {
  currencyHeader,
  grandTotal,
  itemCode,
  moneyText,
  partyBlock,
  startModel,
} from "../sheetModel";
import { loadProfiles, type Profiles } from "../units";
import type { DocumentKindDefinition } from "./kind";

export interface QuotationDoc {
  id: string;
  quoteNumber?: string | null;
  customerId?: string | null;
  customerName?: string | null;
  quoteDate: string;
  validUntil?: string | null;
  terms?: string | null;
  notes?: string | null;
  amounts: Amounts;
  items?: OrderLine[];
}

export interface QuotationSource {
  kind: "quotation";
  quotation: QuotationDoc;
  customer: PartyRecord | null;
  profiles: Profiles;
}

export const quotation: DocumentKindDefinition<QuotationSource> = {
  async load(id, call) {
    const q = await call<QuotationDoc>("trading_get_quotation", { id });
    const items = list(q.items);
    const [customer, profiles] = await Promise.all([
      optionalParty(call, "trading_get_customer", q.customerId),
      loadProfiles(
        call,
        items.map((l) => l.productId),
      ),
    ]);
    return { kind: "quotation", quotation: { ...q, items }, customer, profiles };
  },
  brandingLocation: () => null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const q = source.quotation;
    const model = startModel(
      ctx,
      branding,
      "titles.quotation",
      [
        ["labels.ref", orMissing(q.quoteNumber)],
        ["labels.date", documentDate(q.quoteDate)],
        ["labels.validUntil", documentDate(q.validUntil)],
      ],
      pricedColumns(ctx),
    );
    model.partyLabel = t("labels.billTo");
    model.party = partyBlock(q.customerName?.trim() || source.customer?.name, [
      source.customer?.contact?.phone || source.customer?.contact?.mobile,
    ]);
    model.sharePhone = sharePhoneOf(source.customer);
    const lines = list(q.items);
    // The lines in the units they were quoted in, as an invoice writes them.
    const rows = orderRows(lines, source.profiles, {});
    model.groups = [{ items: rows.map((r) => invoiceItem(r, t, false)) }];
    const sum = lines.reduce((s, l) => decAdd(s, normalizeDecimal(l.lineTotal)), "0");
    model.totals = [
      ...qtyTotals(rows, t),
      { label: t("columns.subtotal"), value: moneyText(ctx, sum) },
      grandTotal(ctx, q.amounts?.total_amount),
    ];
    if (q.terms?.trim()) model.note = { label: t("labels.terms"), value: q.terms.trim() };
    else if (q.notes?.trim()) model.note = { label: t("labels.note"), value: q.notes.trim() };
    return model;
  },
  receipt(source, ctx, b): ReceiptNode[] {
    const { t } = ctx;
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
          { text: currencyHeader(ctx, "columns.total"), width: 14, align: "right" },
        ],
        true,
      ),
      ...(q.items ?? []).map((l) =>
        columns([
          { text: itemCode(l.productSku, l.productName), width: 0 },
          { text: orderLineQuantityText(source.profiles, l), width: 10, align: "right" },
          { text: formatMoney(normalizeDecimal(l.lineTotal)), width: 14, align: "right" },
        ]),
      ),
      divider(),
      grandTotalRow(ctx, q.amounts?.total_amount),
      ...foot(b.footerNote),
    ];
  },
};
