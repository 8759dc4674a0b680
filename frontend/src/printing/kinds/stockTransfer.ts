/** A stock transfer between two locations: its lines in the units they were entered in. */
import { formatQuantity } from "../../lib/format";
import { columns, divider, type ReceiptNode } from "../escpos";
import { documentDate, orMissing } from "../format";
import { foot, head, row, signatureLines } from "../receiptParts";
import { list } from "../records";
import { itemCode, partyBlock, startModel } from "../sheetModel";
import { QuantityTotals, loadProfiles, stockLineQuantity, type Profiles } from "../units";
import type { DocumentKindDefinition } from "./kind";

export interface TransferLine {
  id: string;
  productId: string;
  productName?: string | null;
  sku?: string | null;
  unitId?: string | null;
  unitName?: string | null;
  stockQuantity: string;
}

export interface TransferDoc {
  id: string;
  transferNumber?: string | null;
  fromLocationId?: string | null;
  fromLocationName?: string | null;
  toLocationName?: string | null;
  notes?: string | null;
  createdAt: string;
  lineItems?: TransferLine[];
}

export interface TransferSource {
  kind: "stock_transfer";
  transfer: TransferDoc;
  profiles: Profiles;
}

const SIGNATURES = ["labels.warehouseDispatch", "labels.warehouseReceipt"];

function lineQuantity(source: TransferSource, l: TransferLine) {
  return stockLineQuantity(source.profiles.get(l.productId), l, l.unitName ?? "");
}

export const stockTransfer: DocumentKindDefinition<TransferSource> = {
  async load(id, call) {
    const transfer = await call<TransferDoc>("inv_get_transfer", { id });
    const lines = list(transfer.lineItems);
    const profiles = await loadProfiles(
      call,
      lines.map((l) => l.productId),
    );
    return { kind: "stock_transfer", transfer: { ...transfer, lineItems: lines }, profiles };
  },
  brandingLocation: (source) => source.transfer.fromLocationId ?? null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const tr = source.transfer;
    const model = startModel(
      ctx,
      branding,
      "titles.transfer",
      [
        ["labels.ref", orMissing(tr.transferNumber)],
        ["labels.date", documentDate(tr.createdAt)],
      ],
      { code: t("columns.code"), quantity: t("columns.quantity") },
    );
    model.partyLabel = t("labels.fromLocation");
    model.party = partyBlock(tr.fromLocationName, []);
    model.secondary = { label: t("labels.toLocation"), party: partyBlock(tr.toLocationName, []) };
    const totals = new QuantityTotals();
    model.groups = [
      {
        items: list(tr.lineItems).map((l) => {
          const { quantity: qty, unit } = lineQuantity(source, l);
          totals.add(unit, qty);
          return {
            code: itemCode(l.sku, l.productName),
            ...(l.productName ? { description: l.productName } : {}),
            qtyDisplay: formatQuantity(qty, unit || undefined),
          };
        }),
      },
    ];
    model.totals = totals.rows(t);
    if (tr.notes?.trim()) model.note = { label: t("labels.note"), value: tr.notes.trim() };
    if (branding.showSignatureLine) model.signatureLabels = SIGNATURES.map((k) => t(k));
    return model;
  },
  receipt(source, ctx, b): ReceiptNode[] {
    const { t } = ctx;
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
      ...(tr.lineItems ?? []).map((l) => {
        const q = lineQuantity(source, l);
        return columns([
          { text: itemCode(l.sku, l.productName), width: 0 },
          { text: formatQuantity(q.quantity, q.unit || undefined), width: 12, align: "right" },
        ]);
      }),
      ...(b.showSignatureLine ? signatureLines(ctx, SIGNATURES) : []),
      ...foot(b.footerNote),
    ];
  },
};
