/**
 * The printed account statement of a customer, supplier or investor: the model (every value
 * already formatted) and its pages. Customers and suppliers come from the party statement
 * record; an investor's statement is cut from the investment ledger.
 */
import { decAdd, decCompare, decSub, normalizeDecimal } from "../lib/decimal";
import { formatDateTime } from "../lib/format";
import type { CompanyBlock } from "./branding";
import { documentDate, formatAmount, headerWithCurrency, MISSING, orMissing } from "./format";
import { formatMoney } from "../lib/format";
import { pageRoom } from "./sheetPages";

export type Translate = (key: string, options?: Record<string, unknown>) => string;
export type BadgeVariant = "info" | "success" | "warning" | "neutral" | "primary";
export type StatementPartyType = "customer" | "supplier" | "investor";

export interface StatementLine {
  date: string;
  type: { label: string; variant: BadgeVariant };
  bill?: string;
  reference: string;
  notes?: string;
  debit: string;
  credit: string;
  balanceAfter: string;
}

export interface StatementModel {
  company: CompanyBlock;
  title: string;
  partyName: string;
  partyDetails: { label: string; value: string }[];
  sharePhone: string | null;
  periodLabel: string;
  openingLabel: string;
  openingValue: string;
  netLabel: string;
  netValue: string;
  columns: {
    date: string;
    type: string;
    bill?: string;
    reference: string;
    debit: string;
    credit: string;
    balance: string;
    notes?: string;
  };
  lines: StatementLine[];
  closingLabel: string;
  closingValue: string;
  generatedAtNote: string;
  /** "Page {{current}} of {{total}}". */
  pageLabel: (current: number, total: number) => string;
}

/** The party statement record (customers and suppliers). */
export interface PartyStatementRecord {
  partyType: "customer" | "supplier";
  partyName?: string | null;
  partyPhone?: string | null;
  partyAddress?: string | null;
  dateFrom: string;
  dateTo: string;
  openingBalance: string | number;
  closingBalance: string | number;
  lines: {
    date: string;
    kind: string;
    billReference?: string | null;
    reference?: string | null;
    locationId?: string | null;
    notes?: string | null;
    debit?: string | number | null;
    credit?: string | number | null;
    balanceAfter: string | number;
  }[];
}

/** One entry of the investment ledger, as the investor statement reads it. */
export interface InvestorLedgerEntry {
  investorId?: string | null;
  investorName?: string | null;
  occurredAt: string;
  entryType: string;
  reference?: string | null;
  amountIn?: string | number | null;
  amountOut?: string | number | null;
  balanceAfter: string | number;
}

const PARTY_KIND_VARIANTS: Record<string, BadgeVariant> = {
  sale: "info",
  purchase: "info",
  payment_in: "success",
  payment_out: "success",
  opening_balance: "warning",
  manual_charge: "warning",
  sales_return: "success",
  refund: "warning",
  deduction: "neutral",
  sale_tax: "neutral",
  sale_shipping: "neutral",
  charge_shipping: "neutral",
  charge_loading: "neutral",
  charge_unloading: "neutral",
  charge_delivery: "neutral",
  charge_other: "neutral",
  round_off: "success",
  sale_adjustment: "warning",
};

const INVESTOR_KIND_VARIANTS: Record<string, BadgeVariant> = {
  principal_in: "primary",
  accrual: "info",
  payout: "success",
  offset: "neutral",
  credit: "success",
  adjustment: "warning",
};

// Two kinds share the "Shipping" text.
const KIND_KEY: Record<string, string> = { charge_shipping: "sale_shipping" };

export function partyKindType(kind: string, t: Translate): StatementLine["type"] {
  return {
    label: t(`statement.kind.${KIND_KEY[kind] ?? kind}`),
    variant: PARTY_KIND_VARIANTS[kind] ?? "neutral",
  };
}

export function investorKindType(kind: string, t: Translate): StatementLine["type"] {
  const variant = INVESTOR_KIND_VARIANTS[kind];
  return variant
    ? { label: t(`statement.kind.${kind}`), variant }
    : { label: kind, variant: "neutral" };
}

const money = (v: string | number | null | undefined) =>
  v === null || v === undefined || v === "" ? "" : formatMoney(v);

export interface StatementContext {
  company: CompanyBlock;
  currencyCode: string;
  t: Translate;
  now?: Date;
}

function generatedNote(ctx: StatementContext) {
  return ctx.t("statement.generatedAt", { at: formatDateTime(ctx.now ?? new Date()) });
}

function pageLabelOf(ctx: StatementContext) {
  return (current: number, total: number) => ctx.t("statement.page", { current, total });
}

/** The statement of a customer or supplier; `allLocations` when no location was chosen. */
export function partyStatementModel(
  record: PartyStatementRecord,
  allLocations: boolean,
  ctx: StatementContext,
): StatementModel {
  const { t, currencyCode } = ctx;
  const supplier = record.partyType === "supplier";
  const name = orMissing(record.partyName);
  const closing = formatAmount(normalizeDecimal(record.closingBalance), currencyCode);
  return {
    company: ctx.company,
    title: t("statement.title"),
    partyName: (record.partyName ?? "").trim(),
    partyDetails: [
      { label: t("statement.name"), value: name },
      { label: t("statement.phone"), value: orMissing(record.partyPhone) },
      { label: t("statement.address"), value: orMissing(record.partyAddress) },
    ],
    sharePhone: record.partyPhone?.trim() || null,
    periodLabel: t("statement.period", {
      from: documentDate(record.dateFrom),
      to: documentDate(record.dateTo),
    }),
    openingLabel: t("statement.opening"),
    openingValue: formatAmount(normalizeDecimal(record.openingBalance), currencyCode),
    netLabel: t("statement.net"),
    netValue: closing,
    columns: {
      date: t("statement.columns.date"),
      type: t("statement.columns.type"),
      bill: t("statement.columns.bill"),
      reference: t("statement.columns.reference"),
      notes: t("statement.columns.notes"),
      debit: headerWithCurrency(
        supplier ? t("statement.columns.billed") : t("statement.columns.charged"),
        currencyCode,
      ),
      credit: headerWithCurrency(t("statement.columns.received"), currencyCode),
      balance: headerWithCurrency(
        supplier ? t("statement.columns.payable") : t("statement.columns.receivable"),
        currencyCode,
      ),
    },
    lines: record.lines.map((line) => {
      const reference = orMissing(line.reference);
      return {
        date: documentDate(line.date),
        type: partyKindType(line.kind, t),
        bill: orMissing(line.billReference),
        reference:
          allLocations && !line.locationId
            ? `${t("statement.unassignedBranch")}: ${reference}`
            : reference,
        notes: line.notes?.trim() ?? "",
        debit: money(line.debit),
        credit: money(line.credit),
        balanceAfter: formatMoney(normalizeDecimal(line.balanceAfter)),
      };
    }),
    closingLabel: supplier ? t("statement.totalPayable") : t("statement.totalReceivable"),
    closingValue: closing,
    generatedAtNote: generatedNote(ctx),
    pageLabel: pageLabelOf(ctx),
  };
}

/** The date part of a ledger time, so that an entry late on the last day stays inside. */
const dayOf = (time: string) => time.slice(0, 10);

/** An investor's entries between two dates ("YYYY-MM-DD", both days included), in list order. */
export function investorEntries(
  ledger: InvestorLedgerEntry[],
  investorId: string,
  dateFrom: string,
  dateTo: string,
): InvestorLedgerEntry[] {
  return ledger.filter(
    (e) =>
      e.investorId === investorId &&
      dayOf(e.occurredAt) >= dateFrom &&
      dayOf(e.occurredAt) <= dateTo,
  );
}

const nonZero = (v: string | number | null | undefined) => {
  if (v === null || v === undefined || v === "") return "";
  const n = normalizeDecimal(v);
  return decCompare(n, "0") === 0 ? "" : formatMoney(n);
};

export function investorStatementModel(
  investorName: string,
  entries: InvestorLedgerEntry[],
  period: { dateFrom: string; dateTo: string },
  ctx: StatementContext,
): StatementModel {
  const { t, currencyCode } = ctx;
  const first = entries[0];
  const last = entries[entries.length - 1];
  const opening = first
    ? formatAmount(
        decAdd(
          decSub(normalizeDecimal(first.balanceAfter), normalizeDecimal(first.amountIn)),
          normalizeDecimal(first.amountOut),
        ),
        currencyCode,
      )
    : "0";
  const net = last ? formatAmount(normalizeDecimal(last.balanceAfter), currencyCode) : "0";
  return {
    company: ctx.company,
    title: t("statement.title"),
    partyName: investorName.trim(),
    partyDetails: [{ label: t("statement.name"), value: orMissing(investorName) }],
    sharePhone: null,
    periodLabel: t("statement.period", {
      from: documentDate(period.dateFrom),
      to: documentDate(period.dateTo),
    }),
    openingLabel: t("statement.opening"),
    openingValue: opening,
    netLabel: t("statement.net"),
    netValue: net,
    columns: {
      date: t("statement.columns.date"),
      type: t("statement.columns.type"),
      reference: t("statement.columns.reference"),
      debit: t("statement.columns.withdrawn"),
      credit: t("statement.columns.invested"),
      balance: headerWithCurrency(t("statement.columns.balance"), currencyCode),
    },
    lines: entries.map((e) => ({
      date: e.occurredAt ? formatDateTime(e.occurredAt) : MISSING,
      type: investorKindType(e.entryType, t),
      reference: orMissing(e.reference),
      debit: nonZero(e.amountOut),
      credit: nonZero(e.amountIn),
      balanceAfter: formatMoney(normalizeDecimal(e.balanceAfter)),
    })),
    closingLabel: t("statement.net"),
    closingValue: net,
    generatedAtNote: generatedNote(ctx),
    pageLabel: pageLabelOf(ctx),
  };
}

// Page weights in tenths: a line is 10, and 6 more for each further line of its notes (22
// characters a line, at most 4 lines); a page holds 300.
const PAGE_WEIGHT = 300;
export function lineWeight(line: Pick<StatementLine, "notes">): number {
  const noteLines = Math.min(4, Math.max(1, Math.ceil((line.notes?.length ?? 0) / 22)));
  return 10 + 6 * (noteLines - 1);
}

/** Heights in CSS pixels of a statement laid out whole on one sheet. */
export interface StatementMeasure {
  /** Room for content on one page: the page's height less the sheet's top and bottom padding. */
  capacity: number;
  /** What stands above the table on the first page (header, party, period and the two boxes). */
  first: number;
  /** What stands above the table on every later page (the same without the boxes). */
  later: number;
  /** The table's header row, on every page. */
  head: number;
  /** Every line's row, in order. */
  rows: readonly number[];
  /** What stands below the table on every page (the generated note and page number). */
  foot: number;
  /** What stands below the table on the last page only (the closing total). */
  tail: number;
}

/**
 * The lines of each page, as indexes: a page takes lines while their weight stays within the
 * page's (above) and, when the statement was measured, while they fit its room beside the header,
 * the table's header and the foot; the closing total stays with the last lines. No lines give one
 * empty page.
 */
export function pageLines(
  lines: readonly Pick<StatementLine, "notes">[],
  m?: StatementMeasure,
): number[][] {
  const room = m ? pageRoom(m.capacity) : Infinity;
  const pages: number[][] = [[]];
  let weight = 0;
  let used = m ? m.first + m.head + m.foot : 0;
  lines.forEach((line, i) => {
    const w = lineWeight(line);
    const h = m?.rows[i] ?? 0;
    const page = pages[pages.length - 1];
    if (page.length > 0 && (weight + w > PAGE_WEIGHT || used + h > room)) {
      pages.push([i]);
      weight = w;
      used = (m ? m.later + m.head + m.foot : 0) + h;
    } else {
      page.push(i);
      weight += w;
      used += h;
    }
  });
  const last = pages[pages.length - 1];
  if (m && used + m.tail > room && last.length > 1) pages.push([last.pop()!]);
  return pages;
}

/** The lines cut into pages; no lines give one empty page. */
export function paginate<L extends Pick<StatementLine, "notes">>(lines: L[]): L[][] {
  const pages: L[][] = [[]];
  let weight = 0;
  for (const line of lines) {
    const w = lineWeight(line);
    const page = pages[pages.length - 1];
    if (page.length > 0 && weight + w > PAGE_WEIGHT) {
      pages.push([line]);
      weight = w;
    } else {
      page.push(line);
      weight += w;
    }
  }
  return pages;
}

/** The shared file's name: the party name's first two words and "-Statement", else the title. */
export function statementFileName(partyName: string, title: string): string {
  const words = partyName.trim().split(/\s+/).filter(Boolean).slice(0, 2);
  return words.length > 0 ? `${words.join("-")}-Statement` : title;
}
