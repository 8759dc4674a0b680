// The document branding page's rules: the dirty check, and the sample invoice and statement its
// live preview draws with the edited branding.
import { companyBlock, type DocumentBranding } from "./branding";
import type { PrintDocumentModel } from "./sheetModel";
import { formatAmount, headerWithCurrency } from "./format";
import { partyStatementModel, type Translate } from "./statement";

export const LOGO_LIMIT_BYTES = 524_288;
export const LOGO_TYPES = "image/png,image/jpeg,image/svg+xml";

const SAMPLE_CUSTOMER = {
  name: "Hamza Builders",
  phone: "0300 1234567",
  address: "Plot 12, Industrial Estate, Lahore",
};

/** The page is dirty when the edited branding differs from the saved one. */
export function isDirty(edited: DocumentBranding, saved: DocumentBranding): boolean {
  return JSON.stringify(edited) !== JSON.stringify(saved);
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * What was typed over the reading `saved`, put on the branding as it is now (`stored`, read again
 * since: another device's save, pulled): a field typed keeps what was typed, every other field,
 * and a location's address and phone alike, takes the stored value. The form then shows another
 * device's change of a field nobody typed here, and its save does not put that field back.
 */
export function rebaseEdits(
  edited: DocumentBranding,
  saved: DocumentBranding,
  stored: DocumentBranding,
): DocumentBranding {
  const out = { ...stored, locationOverrides: { ...stored.locationOverrides } };
  for (const key of Object.keys(edited) as (keyof DocumentBranding)[]) {
    if (key !== "locationOverrides" && !same(edited[key], saved[key]))
      (out as Record<string, unknown>)[key] = edited[key];
  }
  const empty = { companyAddress: "", companyPhone: "" };
  for (const [id, typed] of Object.entries(edited.locationOverrides)) {
    const read = saved.locationOverrides[id] ?? empty;
    if (same(typed, read)) continue;
    const now = stored.locationOverrides[id] ?? empty;
    out.locationOverrides[id] = {
      companyAddress:
        typed.companyAddress !== read.companyAddress ? typed.companyAddress : now.companyAddress,
      companyPhone:
        typed.companyPhone !== read.companyPhone ? typed.companyPhone : now.companyPhone,
    };
  }
  return out;
}

export function sampleInvoice(
  branding: DocumentBranding,
  tenantName: string,
  currencyCode: string,
  t: Translate,
): PrintDocumentModel {
  const amount = (v: string) => formatAmount(v, currencyCode);
  return {
    company: companyBlock(tenantName.trim() || "Your Company", branding),
    title: t("titles.salesOrder"),
    metaRows: [
      { label: t("labels.orderNo"), value: "SO-2606-001" },
      { label: t("labels.date"), value: "28 Jun 2026" },
    ],
    partyLabel: t("labels.billTo"),
    party: { name: SAMPLE_CUSTOMER.name, lines: [SAMPLE_CUSTOMER.phone, SAMPLE_CUSTOMER.address] },
    ...(branding.showPaymentStatus
      ? {
          statusLabel: t("labels.paymentStatus"),
          statusBadge: { label: t("status.partial"), variant: "warning" as const },
        }
      : {}),
    columns: {
      code: t("columns.code"),
      quantity: t("columns.quantity"),
      unitPrice: headerWithCurrency(t("columns.unitPrice"), currencyCode),
      total: headerWithCurrency(t("columns.total"), currencyCode),
    },
    groups: [
      {
        items: [
          {
            code: "TILE-1200X2400",
            description: "Glazed Porcelain Tile",
            qtyDisplay: "12 Bx",
            unitPrice: "20,500",
            lineTotal: "246,000",
          },
          {
            code: "TILE-600X600-GR",
            description: "Granite Floor Tile",
            qtyDisplay: "40 Bx",
            unitPrice: "3,200",
            lineTotal: "128,000",
          },
        ],
      },
    ],
    totals: [
      { label: t("columns.subtotal"), value: amount("374000"), section: "charges" },
      {
        label: t("totals.grandTotal"),
        value: amount("374000"),
        section: "charges",
        emphasis: "grand",
      },
      { label: t("totals.amountPaid"), value: amount("100000"), section: "payment" },
      {
        label: t("totals.amountDue"),
        value: amount("274000"),
        section: "payment",
        emphasis: "highlight",
      },
    ],
    footerNote: branding.footerNote.trim(),
    landscape: false,
  };
}

export function sampleStatement(
  branding: DocumentBranding,
  tenantName: string,
  currencyCode: string,
  t: Translate,
) {
  const line = (
    date: string,
    kind: string,
    reference: string,
    debit: string,
    credit: string,
    balanceAfter: string,
  ) => ({
    date,
    kind,
    reference,
    locationId: "sample",
    debit,
    credit,
    balanceAfter,
  });
  const model = partyStatementModel(
    {
      partyType: "customer",
      partyName: SAMPLE_CUSTOMER.name,
      partyPhone: SAMPLE_CUSTOMER.phone,
      partyAddress: SAMPLE_CUSTOMER.address,
      dateFrom: "2026-06-01",
      dateTo: "2026-06-28",
      openingBalance: "50000",
      closingBalance: "224000",
      lines: [
        line("2026-06-02", "sale", "SO-2606-001", "374000", "", "424000"),
        line("2026-06-05", "payment_in", "PMT-001", "", "100000", "324000"),
        line("2026-06-18", "sale", "INV-2606-002", "128000", "", "452000"),
        line("2026-06-27", "payment_in", "PMT-002", "", "228000", "224000"),
      ],
    },
    false,
    {
      company: companyBlock(tenantName.trim() || "Your Company", branding),
      currencyCode,
      t,
      now: new Date(2026, 5, 28, 10, 30, 0),
    },
  );
  return { ...model, columns: { ...model.columns, bill: undefined, notes: undefined } };
}
