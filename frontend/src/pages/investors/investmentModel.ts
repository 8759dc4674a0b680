// What the investor pages compute from the ledger lines (balances per
// investment, payouts per investor, the investments a payout may draw on)
// and the record and payout forms with their checks (each a message key of
// the "investors" catalogue) and requests. Amounts stay decimal texts.
import { decAdd, decCompare, decSub, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import type {
  InvestmentKind,
  InvestmentLedgerLine,
  InvestmentRecord,
  PayoutMethod,
  PayoutRequest,
  RecordInvestmentRequest,
} from "./investmentsApi";

/** Each investment's number by its id ("" for one that has none yet). */
export function investmentNumbersOf(investments: readonly InvestmentRecord[]): Map<string, string> {
  return new Map(investments.map((i) => [i.id, i.investmentNumber ?? ""]));
}

/** Each investment's outstanding balance: its money in less its money out. */
export function investmentBalances(lines: readonly InvestmentLedgerLine[]): Map<string, string> {
  const balances = new Map<string, string>();
  for (const line of lines) {
    const before = balances.get(line.investmentId) ?? "0";
    balances.set(line.investmentId, decSub(decAdd(before, line.amountIn), line.amountOut));
  }
  return balances;
}

/** Each investor's payouts over all time. */
export function lifetimePayouts(lines: readonly InvestmentLedgerLine[]): Map<string, string> {
  const paid = new Map<string, string>();
  for (const line of lines) {
    if (line.entryType !== "payout") continue;
    paid.set(line.investorId, decAdd(paid.get(line.investorId) ?? "0", line.amountOut));
  }
  return paid;
}

export interface PayoutChoice {
  investmentId: string;
  investorId: string;
  investorName: string;
  balance: string;
}

/** The investments with a balance above zero, by investor name, then investment. */
export function payoutChoices(lines: readonly InvestmentLedgerLine[]): PayoutChoice[] {
  const owners = new Map<string, InvestmentLedgerLine>();
  for (const line of lines) owners.set(line.investmentId, line);
  const choices: PayoutChoice[] = [];
  for (const [investmentId, balance] of investmentBalances(lines)) {
    const owner = owners.get(investmentId);
    if (owner && decCompare(balance, "0") > 0)
      choices.push({
        investmentId,
        investorId: owner.investorId,
        investorName: owner.investorName,
        balance,
      });
  }
  return choices.sort(
    (a, b) =>
      a.investorName.localeCompare(b.investorName) || a.investmentId.localeCompare(b.investmentId),
  );
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

function positive(text: string): string | null {
  const value = normalizeDecimal(text.trim(), "");
  return value !== "" && isPlainDecimal(value) && decCompare(value, "0") > 0 ? value : null;
}

export interface RecordForm {
  investmentKind: InvestmentKind;
  principalAmount: string;
  startDate: string;
  endDate: string;
  notes: string;
}

export type RecordFormErrors = Partial<Record<keyof RecordForm, string>>;

export function recordFormOf(today: string): RecordForm {
  return {
    investmentKind: "equity",
    principalAmount: "",
    startDate: today,
    endDate: "",
    notes: "",
  };
}

export function validateRecordForm(form: RecordForm): RecordFormErrors {
  const errors: RecordFormErrors = {};
  if (!form.principalAmount.trim()) errors.principalAmount = "investments.errors.amountRequired";
  else if (positive(form.principalAmount) === null)
    errors.principalAmount = "investments.errors.amountPositive";
  if (!DATE.test(form.startDate)) errors.startDate = "investments.errors.dateRequired";
  if (form.endDate && !DATE.test(form.endDate))
    errors.endDate = "investments.errors.endDateInvalid";
  else if (form.endDate && form.endDate < form.startDate)
    errors.endDate = "investments.errors.endBeforeStart";
  return errors;
}

const optional = (text: string) => (text.trim() ? text.trim() : undefined);

export function recordRequest(investorId: string, form: RecordForm): RecordInvestmentRequest {
  return {
    investorId,
    investmentKind: form.investmentKind,
    principalAmount: normalizeDecimal(form.principalAmount.trim()),
    startDate: form.startDate,
    endDate: optional(form.endDate),
    notes: optional(form.notes),
  };
}

/**
 * The update of an investment's end date and notes, every other field as
 * stored (an active investment changes in nothing else).
 */
export function investmentUpdateRequest(
  investment: InvestmentRecord,
  change: { endDate: string; notes: string },
) {
  return {
    id: investment.id,
    investorId: investment.investorId,
    investmentKind: investment.investmentKind,
    principalAmount: investment.principalAmount,
    startDate: investment.startDate,
    endDate: optional(change.endDate),
    notes: optional(change.notes),
    version: investment.version,
    equityHolderId: investment.equityHolderId ?? undefined,
    shareClassId: investment.shareClassId ?? undefined,
    shares: investment.shares ?? undefined,
  };
}

export interface PayoutForm {
  investmentId: string;
  amount: string;
  date: string;
  method: PayoutMethod;
  notes: string;
}

export type PayoutFormErrors = Partial<Record<keyof PayoutForm, string>>;

export function validatePayoutForm(
  form: PayoutForm,
  balance: string | undefined,
): PayoutFormErrors {
  const errors: PayoutFormErrors = {};
  if (!form.investmentId) errors.investmentId = "payouts.errors.investmentRequired";
  const amount = positive(form.amount);
  if (!form.amount.trim()) errors.amount = "investments.errors.amountRequired";
  else if (amount === null) errors.amount = "investments.errors.amountPositive";
  else if (balance !== undefined && decCompare(amount, balance) > 0)
    errors.amount = "payouts.errors.exceedsBalance";
  if (!DATE.test(form.date)) errors.date = "investments.errors.dateRequired";
  return errors;
}

export function payoutRequest(form: PayoutForm): PayoutRequest {
  return {
    investmentId: form.investmentId,
    amount: normalizeDecimal(form.amount.trim()),
    date: form.date,
    method: form.method,
    notes: optional(form.notes),
  };
}
