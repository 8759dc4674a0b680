/** A damage case: the damaged goods at their cost, the supplier's when the supplier bears it. */
import { decAdd, decMul, normalizeDecimal } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { MISSING, documentDate } from "../format";
import type { ReturnLine } from "../records";
import { moneyText } from "../sheetModel";
import { loadSlip, slipModel, slipReceipt, type SlipCommon, type SlipUnits } from "../stockSlips";
import type { DocumentKindDefinition } from "./kind";

export interface DamageDoc {
  id: string;
  dcNumber?: string | null;
  kind: string;
  purchaseOrderNumber?: string | null;
  supplier?: { name: string; phone?: string | null } | null;
  locationId?: string | null;
  damageDate: string;
  reason?: string | null;
  items: ReturnLine[];
}

export type DamageSource = { kind: "damage_case"; doc: DamageDoc } & SlipUnits;

/** A damaged line's cost: unit cost × stock quantity, none without a unit cost. */
export function damageCost(l: ReturnLine): string | null {
  if (l.unitCost === null || l.unitCost === undefined || String(l.unitCost).trim() === "")
    return null;
  return decMul(normalizeDecimal(l.unitCost), normalizeDecimal(l.stockQuantity));
}

function common(d: DamageDoc): SlipCommon & { sum: string } {
  return {
    titleKey: "titles.damageCase",
    reference: d.dcNumber?.trim() || d.purchaseOrderNumber?.trim() || MISSING,
    date: documentDate(d.damageDate),
    items: d.items,
    amountHeader: "labels.cost",
    reason: d.reason,
    sum: d.items.reduce((s, l) => decAdd(s, damageCost(l) ?? "0"), "0"),
  };
}

export const damageCase: DocumentKindDefinition<DamageSource> = {
  async load(id, call) {
    const {
      record: d,
      items,
      units,
      profiles,
    } = await loadSlip<DamageDoc & { location?: { id: string } | null }>(
      call,
      "returns_get_damage_case",
      id,
    );
    return {
      kind: "damage_case",
      units,
      profiles,
      doc: { ...d, locationId: d.location?.id ?? d.locationId, items },
    };
  },
  brandingLocation: (source) => source.doc.locationId ?? null,
  build(source, ctx, branding) {
    const d = source.doc;
    const { sum, ...slip } = common(d);
    return slipModel(source, ctx, branding, {
      ...slip,
      ...(d.kind === "supplier" && d.supplier
        ? {
            party: {
              label: ctx.t("labels.supplier"),
              name: d.supplier.name,
              phone: d.supplier.phone,
            },
          }
        : {}),
      amount: (l) => {
        const cost = damageCost(l);
        return cost ? formatMoney(cost) : "";
      },
      everyUnit: true,
      total: {
        label: ctx.t("totals.totalCost"),
        value: moneyText(ctx, sum),
        section: "charges",
        emphasis: "highlight",
      },
    });
  },
  receipt(source, ctx, b) {
    const d = source.doc;
    const { sum, ...slip } = common(d);
    return slipReceipt(source, ctx, b, {
      ...slip,
      party: d.kind === "supplier" ? d.supplier?.name : null,
      amount: (l) => formatMoney(damageCost(l) ?? "0"),
      totalLabel: ctx.t("totals.totalCost"),
      totalValue: formatMoney(sum),
    });
  },
};
