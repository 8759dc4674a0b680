/** An expense voucher: the payee, the category and the amount paid. */
import { normalizeDecimal } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { divider, text, type ReceiptNode } from "../escpos";
import { documentDate, orMissing } from "../format";
import { foot, grandTotalRow, head, row } from "../receiptParts";
import { currencyHeader, grandTotal, partyBlock, startModel, type MetaRow } from "../sheetModel";
import type { DocumentKindDefinition } from "./kind";

export interface ExpenseDoc {
  id: string;
  expenseNumber?: string | null;
  expenseDate: string;
  locationId?: string | null;
  categoryName?: string | null;
  payeeName?: string | null;
  payerName?: string | null;
  description?: string | null;
  totalAmount: string;
  paymentMethod?: string | null;
  notes?: string | null;
}

export interface ExpenseSource {
  kind: "expense";
  expense: ExpenseDoc;
}

/** An expense's number: its own, else "EXP-" and the id's first eight characters. */
export const expenseNumber = (e: ExpenseDoc) =>
  e.expenseNumber?.trim() || `EXP-${e.id.slice(0, 8).toUpperCase()}`;

export const expense: DocumentKindDefinition<ExpenseSource> = {
  async load(id, call) {
    return { kind: "expense", expense: await call<ExpenseDoc>("finance_get_expense", { id }) };
  },
  brandingLocation: (source) => source.expense.locationId ?? null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const e = source.expense;
    const number = expenseNumber(e);
    const payer = e.payerName?.trim();
    const model = startModel(
      ctx,
      branding,
      "titles.expense",
      [
        ["labels.ref", number],
        ["labels.date", documentDate(e.expenseDate)],
        ...(payer ? [["labels.payer", payer] as MetaRow] : []),
      ],
      { code: t("columns.description"), amounts: [currencyHeader(ctx, "columns.amount")] },
    );
    model.partyLabel = t("labels.billTo");
    model.party = partyBlock(e.payeeName, [e.categoryName]);
    model.secondary = {
      label: t("labels.paymentMethod"),
      party: partyBlock(e.paymentMethod || "cash", []),
    };
    model.groups = [
      {
        items: [
          {
            code: e.description?.trim() || e.categoryName?.trim() || number,
            amounts: [formatMoney(normalizeDecimal(e.totalAmount))],
          },
        ],
      },
    ];
    model.totals = [grandTotal(ctx, e.totalAmount)];
    if (e.notes?.trim()) model.note = { label: t("labels.ref"), value: e.notes.trim() };
    return model;
  },
  receipt(source, ctx, b): ReceiptNode[] {
    const { t } = ctx;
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
      grandTotalRow(ctx, e.totalAmount),
      ...foot(b.footerNote),
    ];
  },
};
