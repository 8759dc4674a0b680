/** A payment received (receipt) or made (voucher), with what it was allocated to. */
import { normalizeDecimal } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { columns, divider, type ReceiptNode } from "../escpos";
import { documentDate, orMissing } from "../format";
import { foot, grandTotalRow, head, row } from "../receiptParts";
import { list } from "../records";
import { currencyHeader, grandTotal, partyBlock, startModel } from "../sheetModel";
import type { DocumentKindDefinition } from "./kind";

export interface TransactionDoc {
  id: string;
  txNumber?: string | null;
  txType: string;
  txDate: string;
  partyName?: string | null;
  partyCode?: string | null;
  amount: string;
  method?: string | null;
  notes?: string | null;
  allocations?: { referenceNumber?: string | null; amount: string }[];
}

export interface PaymentSource {
  kind: "payment";
  tx: TransactionDoc;
}

/** A transaction's number: its own, else "TX-" and the id's first eight characters. */
export const transactionNumber = (tx: TransactionDoc) =>
  tx.txNumber?.trim() || `TX-${tx.id.slice(0, 8).toUpperCase()}`;

const titleKey = (tx: TransactionDoc) =>
  tx.txType === "in" ? "titles.paymentReceipt" : "titles.paymentVoucher";

export const payment: DocumentKindDefinition<PaymentSource> = {
  async load(id, call) {
    return { kind: "payment", tx: await call<TransactionDoc>("finance_get_transaction", { id }) };
  },
  brandingLocation: () => null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const tx = source.tx;
    const number = transactionNumber(tx);
    const model = startModel(
      ctx,
      branding,
      titleKey(tx),
      [
        ["labels.ref", number],
        ["labels.date", documentDate(tx.txDate)],
      ],
      { code: t("columns.code"), amounts: [currencyHeader(ctx, "columns.amount")] },
    );
    model.partyLabel = t("labels.billTo");
    model.party = partyBlock(tx.partyName, [tx.partyCode]);
    model.secondary = {
      label: t("labels.paymentMethod"),
      party: partyBlock(tx.method || "other", []),
    };
    const allocations = list(tx.allocations);
    model.groups = [
      {
        items:
          allocations.length > 0
            ? allocations.map((a) => ({
                code: orMissing(a.referenceNumber),
                amounts: [formatMoney(normalizeDecimal(a.amount))],
              }))
            : [{ code: number, amounts: [formatMoney(normalizeDecimal(tx.amount))] }],
      },
    ];
    model.totals = [grandTotal(ctx, tx.amount)];
    if (tx.notes?.trim()) model.note = { label: t("labels.note"), value: tx.notes.trim() };
    return model;
  },
  receipt(source, ctx, b): ReceiptNode[] {
    const { t } = ctx;
    const tx = source.tx;
    const allocations = tx.allocations ?? [];
    const amount = (text: string) => ({ text, width: 14, align: "right" as const });
    return [
      ...head(t(titleKey(tx)), ctx, b),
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
                amount(currencyHeader(ctx, "columns.amount")),
              ],
              true,
            ),
            ...allocations.map((a) =>
              columns([
                { text: orMissing(a.referenceNumber), width: 0 },
                amount(formatMoney(normalizeDecimal(a.amount))),
              ]),
            ),
          ]
        : []),
      divider(),
      grandTotalRow(ctx, tx.amount),
      ...foot(b.footerNote),
    ];
  },
};
