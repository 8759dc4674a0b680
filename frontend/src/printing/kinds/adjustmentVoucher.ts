/** A stock adjustment voucher: one product's quantity added or removed at a location. */
import { normalizeDecimal } from "../../lib/decimal";
import { formatQuantity } from "../../lib/format";
import { documentDate } from "../format";
import { itemCode, partyBlock, startModel } from "../sheetModel";
import type { DocumentKindDefinition } from "./kind";

export interface AdjustmentDoc {
  id: string;
  productName?: string | null;
  sku?: string | null;
  locationId?: string | null;
  locationName?: string | null;
  adjustmentType: string;
  stockQuantity: string;
  auditNote?: string | null;
  createdAt: string;
}

export interface AdjustmentSource {
  kind: "adjustment_voucher";
  adjustment: AdjustmentDoc;
}

export const adjustmentVoucher: DocumentKindDefinition<AdjustmentSource> = {
  async load(id, call) {
    return {
      kind: "adjustment_voucher",
      adjustment: await call<AdjustmentDoc>("inv_get_adjustment", { id }),
    };
  },
  brandingLocation: (source) => source.adjustment.locationId ?? null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const a = source.adjustment;
    const model = startModel(
      ctx,
      branding,
      "titles.adjustment",
      [
        ["labels.ref", a.id],
        ["labels.date", documentDate(a.createdAt)],
      ],
      { code: t("columns.code"), quantity: t("columns.quantityChange") },
    );
    // An adjustment has no number: its id is its reference.
    model.referenceIsRecordId = true;
    model.partyLabel = t("labels.location");
    model.party = partyBlock(a.locationName, []);
    const qty = formatQuantity(normalizeDecimal(a.stockQuantity));
    model.groups = [
      {
        items: [
          {
            code: itemCode(a.sku, a.productName),
            ...(a.productName ? { description: a.productName } : {}),
            qtyDisplay: a.adjustmentType === "remove" ? `- ${qty}` : qty,
          },
        ],
      },
    ];
    if (a.auditNote?.trim()) model.note = { label: t("labels.note"), value: a.auditNote.trim() };
    if (branding.showSignatureLine) model.signatureLabels = [t("labels.signatureStamp")];
    return model;
  },
};
