// The transaction form's own rules: the checks before saving, the candidate
// documents a payment can settle, the automatic spreading of the amount over
// them, and the request the form sends. Amounts are decimal texts, computed
// exactly (lib/decimal).
import { decAdd, decCompare, decSub, isPlainDecimal } from "../../lib/decimal";
import { todayText } from "../../lib/format";

export type TxType = "in" | "out";
export type TxStatus = "draft" | "posted" | "reversed";
export type PartyType = "customer" | "supplier" | "investor" | "other";
export type PaymentMethod = "cash" | "bank" | "card" | "credit" | "other";
export const PAYMENT_METHODS: readonly PaymentMethod[] = [
  "cash",
  "bank",
  "card",
  "credit",
  "other",
];

/**
 * The methods that record money. "credit" is a credit note's settlement and
 * moves none: the dialogs that take a payment offer only these, and a
 * transaction takes "credit" only as a supplier's credit (money out to a
 * supplier), as the program does.
 */
export const MONEY_METHODS: readonly PaymentMethod[] = PAYMENT_METHODS.filter(
  (m) => m !== "credit",
);

/** The methods a transaction of this type and party may be recorded with. */
export function methodsFor(form: Pick<TransactionForm, "txType" | "partyType">) {
  return form.txType === "out" && form.partyType === "supplier" ? PAYMENT_METHODS : MONEY_METHODS;
}

/**
 * The method a payment taken at a document opens on: cash, the counter's
 * usual. Every dialog that records a payment against an order opens on it, so
 * a clerk who types only the amount of a cash payment records cash.
 */
export const DEFAULT_PAYMENT_METHOD: PaymentMethod = "cash";

/**
 * The documents that write their own money (a return's credit note and
 * refunds, an expense's payment, ...): what they wrote is changed through
 * the document, never reversed on its own.
 */
export const SOURCE_DOCUMENTS: readonly string[] = [
  "expense",
  "payroll",
  "damage_case",
  "investment",
  "salary_advance",
  "sales_return",
  "purchase_return",
  "delivery",
];

/** True when a document wrote the transaction (see SOURCE_DOCUMENTS). */
export function writtenByDocument(r: {
  referenceType?: string | null;
  referenceId?: string | null;
}) {
  return !!r.referenceId && !!r.referenceType && SOURCE_DOCUMENTS.includes(r.referenceType);
}

/**
 * What a transaction is to a reader: money received or paid, or a credit
 * (a credit note, a supplier's credit) that moves no cash.
 */
export function transactionKind(r: { txType: TxType; method?: string | null }) {
  if (r.method === "credit") return r.txType === "in" ? "creditIn" : "creditOut";
  return r.txType;
}

export interface AllocationRecord {
  id: string;
  appliesToType: string;
  appliesToId: string;
  referenceNumber?: string;
  amount: string;
  notes?: string;
  version: number;
}

export interface TransactionRecord {
  id: string;
  txNumber?: string;
  txType: TxType;
  txDate: string;
  partyType?: PartyType;
  partyId?: string;
  locationId?: string;
  partyName?: string;
  partyCode?: string;
  amount: string;
  method?: PaymentMethod;
  referenceType?: string;
  referenceId?: string;
  notes?: string;
  status: TxStatus;
  createdBy: string;
  version: number;
  createdAt: string;
  updatedAt: string;
  allocations?: AllocationRecord[];
}

export interface TransactionSummary {
  receivedTotal: string;
  paidTotal: string;
  unallocatedTotal: string;
}

/** A document a payment may settle, with what is still due on it. */
export interface CandidateDocument {
  type: "sales_order" | "purchase_order" | "expense" | "payroll";
  id: string;
  number: string;
  locationId?: string | null;
  direction: TxType;
  total: string;
  paid: string;
  balanceDue: string;
}

export interface AllocationLine {
  type: CandidateDocument["type"];
  id: string;
  amount: string;
}

export interface TransactionForm {
  txType: TxType;
  partyType: PartyType;
  partyId: string;
  locationId: string;
  amount: string;
  method: PaymentMethod;
  txDate: string;
  referenceType: string;
  notes: string;
  allocations: AllocationLine[];
}

export type TransactionFormErrors = Partial<Record<keyof TransactionForm, string>> & {
  lines?: Record<string, string>;
};

/** Today, the workspace's business day. */
export function today(): string {
  return todayText();
}

export function emptyTransactionForm(branch: string): TransactionForm {
  return {
    txType: "in",
    partyType: "customer",
    partyId: "",
    locationId: branch,
    amount: "",
    method: "cash",
    txDate: today(),
    referenceType: "",
    notes: "",
    allocations: [],
  };
}

/** The form of a stored transaction, for editing. */
export function formOf(t: TransactionRecord): TransactionForm {
  return {
    txType: t.txType,
    partyType: t.partyType ?? "other",
    partyId: t.partyId ?? "",
    locationId: t.locationId ?? "",
    amount: t.amount,
    method: t.method ?? "cash",
    txDate: t.txDate.slice(0, 10),
    referenceType: t.referenceType ?? "",
    notes: t.notes ?? "",
    allocations: (t.allocations ?? []).map((a) => ({
      type: a.appliesToType as AllocationLine["type"],
      id: a.appliesToId,
      amount: a.amount,
    })),
  };
}

const isPositive = (text: string) => isPlainDecimal(text) && decCompare(text, "0") > 0;

/**
 * The documents of the party the transaction may settle: of its branch (or
 * without one), of its direction, with a balance due above zero unless this
 * transaction already allocates to them. A document's balance counts back
 * what this transaction allocated to it before (`already`).
 */
export function candidateDocuments(
  documents: CandidateDocument[],
  txType: TxType,
  branch: string,
  already: Record<string, string> = {},
): CandidateDocument[] {
  return documents
    .map((d) => {
      const before = already[d.id];
      return before
        ? { ...d, balanceDue: decAdd(d.balanceDue, before), paid: decSub(d.paid, before) }
        : d;
    })
    .filter(
      (d) =>
        d.direction === txType &&
        (!d.locationId || !branch || d.locationId === branch) &&
        (decCompare(d.balanceDue, "0") > 0 || already[d.id] !== undefined),
    );
}

/**
 * What a stored transaction gives back to each document it allocates to,
 * for `candidateDocuments`: a posted transaction's allocations are in the
 * documents' paid amounts and count back; a draft's are in none (a draft
 * pays nothing), so its documents stay listed with nothing counted back.
 */
export function allocatedBefore(record: TransactionRecord | null): Record<string, string> {
  const out: Record<string, string> = {};
  for (const a of record?.allocations ?? [])
    out[a.appliesToId] = record?.status === "posted" ? a.amount : "0";
  return out;
}

/** The one branch all the documents carry, when there is exactly one. */
export function soleBranch(documents: CandidateDocument[]): string | null {
  const branches = new Set(documents.map((d) => d.locationId).filter(Boolean));
  return branches.size === 1 ? ([...branches][0] as string) : null;
}

/**
 * The amount given to the documents in their order, each taking the smaller
 * of its balance due and what is left; the rest get 0.
 */
export function spreadAmount(amount: string, documents: CandidateDocument[]): AllocationLine[] {
  let left = isPositive(amount) ? amount : "0";
  return documents.map((d) => {
    const take = decCompare(d.balanceDue, left) <= 0 ? d.balanceDue : left;
    left = decSub(left, take);
    return { type: d.type, id: d.id, amount: take };
  });
}

export function validateTransactionForm(
  form: TransactionForm,
  documents: CandidateDocument[],
): TransactionFormErrors {
  const errors: TransactionFormErrors = {};
  if (!form.amount.trim()) errors.amount = "finance:transactions.errors.amountRequired";
  else if (!isPositive(form.amount.trim()))
    errors.amount = "finance:transactions.errors.amountPositive";
  if (!form.txDate) errors.txDate = "finance:transactions.errors.dateRequired";
  if (!methodsFor(form).includes(form.method))
    errors.method = "finance:transactions.errors.creditRecordsNoMoney";
  if (form.partyType !== "other" && !form.partyId)
    errors.partyId = "finance:transactions.errors.partyRequired";
  if (form.partyType !== "investor" && form.partyType !== "other" && !form.locationId)
    errors.locationId = "finance:transactions.errors.branchRequired";
  const lines: Record<string, string> = {};
  let total = "0";
  for (const line of form.allocations) {
    if (!line.amount.trim() || decCompare(line.amount, "0") === 0) continue;
    if (!isPlainDecimal(line.amount.trim()) || decCompare(line.amount, "0") < 0) {
      lines[line.id] = "finance:transactions.errors.amountPositive";
      continue;
    }
    const doc = documents.find((d) => d.id === line.id);
    if (doc && decCompare(line.amount, doc.balanceDue) > 0)
      lines[line.id] = "finance:transactions.errors.overBalance";
    total = decAdd(total, line.amount);
  }
  if (Object.keys(lines).length > 0) errors.lines = lines;
  if (isPositive(form.amount.trim()) && decCompare(total, form.amount.trim()) > 0)
    errors.allocations = "finance:transactions.errors.overAmount";
  return errors;
}

export function hasErrors(errors: TransactionFormErrors): boolean {
  return Object.keys(errors).length > 0;
}

/** The lines the request carries: those with an amount above zero. */
export function requestAllocations(form: TransactionForm) {
  return form.allocations
    .filter((l) => isPositive(l.amount.trim()))
    .map((l) => ({ appliesToType: l.type, appliesToId: l.id, amount: l.amount.trim() }));
}

export function createRequest(form: TransactionForm, post: boolean) {
  return {
    txType: form.txType,
    txDate: form.txDate,
    partyType: form.partyType,
    partyId: form.partyType === "other" ? null : form.partyId || null,
    locationId: form.locationId || null,
    amount: form.amount.trim(),
    method: form.method,
    referenceType: form.referenceType.trim() || null,
    notes: form.notes.trim() || null,
    allocations: requestAllocations(form),
    post,
  };
}

/**
 * The update of a stored transaction. The allocations are replaced whole, so
 * one kept on a document keeps its stored notes, which the form does not show.
 */
export function updateRequest(
  form: TransactionForm,
  t: TransactionRecord,
  status: "draft" | "posted",
) {
  const { post: _post, txType: _type, ...rest } = createRequest(form, false);
  const stored = new Map(
    (t.allocations ?? []).map((a) => [`${a.appliesToType}:${a.appliesToId}`, a.notes]),
  );
  const allocations = rest.allocations.map((a) => {
    const notes = stored.get(`${a.appliesToType}:${a.appliesToId}`);
    return notes ? { ...a, notes } : a;
  });
  return {
    ...rest,
    allocations,
    id: t.id,
    referenceId: t.referenceId ?? null,
    status,
    version: t.version,
  };
}
