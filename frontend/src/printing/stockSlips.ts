/**
 * The slips of goods coming back (sales and purchase returns) and of damaged goods: their lines
 * in the unit each was entered in, their value, the reason and the inspection note, on the sheet
 * and on the receipt. The two return kinds share their loader and builders here; a return's
 * record differs between them only in its field names.
 */
import { normalizeDecimal } from "../lib/decimal";
import { formatMoney, formatQuantity } from "../lib/format";
import type { DocumentBranding } from "./branding";
import { columns, blank, divider, text, type ReceiptNode } from "./escpos";
import { MISSING, documentDate, headerWithCurrency } from "./format";
import type { DocumentKindDefinition } from "./kinds/kind";
import { foot, head, present, row } from "./receiptParts";
import { list, type Call, type ReturnLine, type UnitRecord } from "./records";
import {
  currencyHeader,
  itemCode,
  moneyText,
  partyBlock,
  startModel,
  type DocumentContext,
  type PrintDocumentModel,
  type TotalRow,
} from "./sheetModel";
import {
  QuantityTotals,
  loadProfiles,
  stockLineQuantity,
  unitListLabel,
  type Profiles,
} from "./units";

/** The unit list and unit set-ups a slip's lines print with. */
export interface SlipUnits {
  units: UnitRecord[];
  profiles: Profiles;
}

/** A slip's record (by its command), the unit list, and the unit set-ups of its lines. */
export async function loadSlip<R extends { items?: ReturnLine[] | null }>(
  call: Call,
  command: string,
  id: string,
): Promise<{ record: R; items: ReturnLine[] } & SlipUnits> {
  const [record, units] = await Promise.all([
    call<R>(command, { id }),
    call<UnitRecord[]>("catalog_list_uom_units"),
  ]);
  const items = list(record.items);
  const profiles = await loadProfiles(
    call,
    items.map((l) => l.productId),
  );
  return { record, items, units: list(units), profiles };
}

/** A line of a slip: its quantity in its own unit (through the unit list without a set-up). */
function slipQuantity(l: ReturnLine, source: SlipUnits) {
  const profile = l.productId ? source.profiles.get(l.productId) : undefined;
  return stockLineQuantity(profile, l, unitListLabel(source.units, l.unitId));
}

/** What a slip's sheet and receipt both print. */
export interface SlipCommon {
  /** The printing text of the title. */
  titleKey: string;
  reference: string;
  date: string;
  items: ReturnLine[];
  /** The printing text of the value column's header. */
  amountHeader: string;
  reason: string | null | undefined;
}

export interface SlipSheet extends SlipCommon {
  party?: { label: string; name: string | null | undefined; phone?: string | null };
  /** A line's value, formatted ("" for none). */
  amount(l: ReturnLine): string;
  /** Whether a line with a unit set-up counts in every unit of its product. */
  everyUnit: boolean;
  total: TotalRow;
}

/** A slip's sheet: its lines, their quantity totals and its total, reason and signature. */
export function slipModel(
  source: SlipUnits,
  ctx: DocumentContext,
  branding: DocumentBranding,
  s: SlipSheet,
): PrintDocumentModel {
  const { t } = ctx;
  const model = startModel(
    ctx,
    branding,
    s.titleKey,
    [
      ["labels.ref", s.reference],
      ["labels.date", s.date],
    ],
    {
      code: t("columns.code"),
      quantity: t("columns.quantity"),
      total: currencyHeader(ctx, s.amountHeader),
    },
  );
  if (s.party) {
    model.partyLabel = s.party.label;
    model.party = partyBlock(s.party.name, [s.party.phone]);
    model.sharePhone = (s.party.phone ?? "").trim() || undefined;
  }
  const totals = new QuantityTotals();
  model.groups = [
    {
      items: s.items.map((l) => {
        const { view, quantity: qty, unit } = slipQuantity(l, source);
        if (s.everyUnit) totals.addLine(view, qty, unit);
        else totals.add(unit, qty);
        return {
          code: itemCode(l.productSku, l.productName),
          ...((l.productSku ?? "").trim() && l.productName ? { description: l.productName } : {}),
          qtyDisplay: formatQuantity(qty, unit || undefined),
          lineTotal: s.amount(l),
        };
      }),
    },
  ];
  model.totals = [...totals.rows(t), s.total];
  const reason = s.reason?.trim();
  if (reason) model.note = { label: t("labels.reason"), value: reason };
  if (branding.showSignatureLine) model.signatureLabels = [t("labels.signatureStamp")];
  model.footerNote = branding.footerNote.trim() || t("notes.returnsInspected");
  return model;
}

export interface SlipReceipt extends SlipCommon {
  party: string | null | undefined;
  /** A line's value as printed. */
  amount(l: ReturnLine): string;
  totalLabel: string;
  totalValue: string;
}

/** A slip's receipt. */
export function slipReceipt(
  source: SlipUnits,
  ctx: DocumentContext,
  b: DocumentBranding,
  s: SlipReceipt,
): ReceiptNode[] {
  const { t } = ctx;
  const reason = (s.reason ?? "").trim();
  return [
    ...head(t(s.titleKey), ctx, b),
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
        { text: currencyHeader(ctx, s.amountHeader), width: 12, align: "right" },
      ],
      true,
    ),
    ...s.items.map((l) => {
      const q = slipQuantity(l, source);
      return columns([
        { text: itemCode(l.productSku, l.productName), width: 0 },
        { text: formatQuantity(q.quantity, q.unit || undefined), width: 8, align: "right" },
        { text: s.amount(l), width: 12, align: "right" },
      ]);
    }),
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

/** A return as printed, whichever side it came from. */
export interface ReturnDoc {
  id: string;
  number?: string | null;
  orderNumber?: string | null;
  party?: { name: string; phone?: string | null } | null;
  locationId?: string | null;
  returnDate: string;
  reason?: string | null;
  /** Refund total (sales) or total cost (purchase). */
  value: string;
  items: ReturnLine[];
}

export type ReturnKind = "sales_return" | "purchase_return";
export type ReturnSource<K extends ReturnKind = ReturnKind> = {
  kind: K;
  doc: ReturnDoc;
} & SlipUnits;

/** Where a return's record keeps the fields that differ between the two sides. */
export interface ReturnFields {
  command: string;
  number: string;
  orderNumber: string;
  party: string;
  value: string;
  /** The printing text the party is labelled with. */
  partyLabel: string;
}

/** A return as its command answers: the fields of `ReturnFields` are named per side. */
type ReturnRecord = Record<string, unknown> & {
  id: string;
  location?: { id: string } | null;
  returnDate: string;
  reason?: string | null;
  items?: ReturnLine[];
};

type Field = string | null | undefined;

/** A return kind: its record read through `fields`, printed as a return slip. */
export function returnSlipKind<K extends ReturnKind>(
  kind: K,
  fields: ReturnFields,
): DocumentKindDefinition<ReturnSource<K>> {
  const common = (r: ReturnDoc): SlipCommon => ({
    titleKey: "titles.returnSlip",
    reference: r.number?.trim() || r.orderNumber?.trim() || MISSING,
    date: documentDate(r.returnDate),
    items: r.items,
    amountHeader: "labels.value",
    reason: r.reason,
  });
  const lineValue = (l: ReturnLine) => formatMoney(normalizeDecimal(l.lineTotal));
  return {
    async load(id, call) {
      const slip = await loadSlip<ReturnRecord>(call, fields.command, id);
      const { record: r, items, units, profiles } = slip;
      return {
        kind,
        units,
        profiles,
        doc: {
          id: r.id,
          number: r[fields.number] as Field,
          orderNumber: r[fields.orderNumber] as Field,
          party: (r[fields.party] as ReturnDoc["party"]) ?? null,
          locationId: r.location?.id,
          returnDate: r.returnDate,
          reason: r.reason,
          value: r[fields.value] as string,
          items,
        },
      };
    },
    brandingLocation: (source) => source.doc.locationId ?? null,
    build(source, ctx, branding) {
      const r = source.doc;
      return slipModel(source, ctx, branding, {
        ...common(r),
        party: { label: ctx.t(fields.partyLabel), name: r.party?.name, phone: r.party?.phone },
        amount: lineValue,
        everyUnit: false,
        total: {
          label: ctx.t("totals.returnValue"),
          value: moneyText(ctx, normalizeDecimal(r.value)),
          section: "payment",
          emphasis: "highlight",
        },
      });
    },
    receipt(source, ctx, b) {
      const r = source.doc;
      return slipReceipt(source, ctx, b, {
        ...common(r),
        party: r.party?.name,
        amount: lineValue,
        totalLabel: ctx.t("totals.returnValue"),
        totalValue: formatMoney(normalizeDecimal(r.value)),
      });
    },
  };
}
