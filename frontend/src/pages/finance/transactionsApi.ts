// The transaction commands behind the transactions page, with their cache
// family "transactions", and the documents a payment can settle: the
// customer's sales orders, the supplier's purchase orders and the payroll
// runs. A document list whose command is not available yet reads as empty.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { usePagedList } from "../../ipc/pagedList";
import { decSub, normalizeDecimal } from "../../lib/decimal";
import { everySalesOrderOf } from "../trading/salesOrdersApi";
import type {
  CandidateDocument,
  PartyType,
  TransactionRecord,
  TransactionSummary,
} from "./transactionModel";

export const transactionKeys = familyKeys("transactions");

/**
 * The transactions of one direction (all of them with none), newest first, read a
 * page at a time: the program narrows the whole list and answers the page.
 */
export function useTransactions(direction: "" | TransactionRecord["txType"]) {
  return usePagedList<TransactionRecord>({
    queryKey: transactionKeys.list({ direction }),
    fetchPage: (window) =>
      invoke<TransactionRecord[]>("finance_list_transactions", {
        ...(direction ? { txType: direction } : {}),
        ...window,
      }),
  });
}

export function useTransactionSummary() {
  return useQuery({
    queryKey: [...transactionKeys.all, "summary"],
    queryFn: () => invoke<TransactionSummary>("finance_get_transaction_summary"),
  });
}

function useTransactionMutation<Input>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<TransactionRecord | null>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: transactionKeys.all });
      void client.invalidateQueries({ queryKey: ["transactionDocuments"] });
    },
  });
}

export const useCreateTransaction = () =>
  useTransactionMutation("finance_create_transaction", (req: Record<string, unknown>) => ({ req }));
export const useUpdateTransaction = () =>
  useTransactionMutation("finance_update_transaction", (req: Record<string, unknown>) => ({ req }));
export const useAllocateTransaction = () =>
  useTransactionMutation("finance_allocate_transaction", (req: Record<string, unknown>) => ({
    req,
  }));
export const useReverseTransaction = () =>
  useTransactionMutation("finance_reverse_transaction", (req: Record<string, unknown>) => ({
    req,
  }));
export const useDeleteTransaction = () =>
  useTransactionMutation("finance_delete_transaction", (v: { id: string; version: number }) => v);

interface OrderAmounts {
  total_amount: string;
  paid_amount: string;
}
interface SalesOrderRow {
  id: string;
  soNumber?: string | null;
  orderDate?: string;
  status: string;
  locationId?: string | null;
  customerId: string;
  amounts: OrderAmounts;
}
interface PurchaseOrderRow {
  id: string;
  poNumber?: string | null;
  orderDate?: string;
  status: string;
  locationId?: string | null;
  supplierId: string;
  totalAmount?: string;
  paidAmount?: string;
  amounts?: OrderAmounts;
}
interface PayrollRunRow {
  id: string;
  runNumber?: string | null;
  payDate?: string;
  status: string;
  locationId?: string | null;
  totalNet?: string;
  paidAmount?: string;
}

function document(
  type: CandidateDocument["type"],
  id: string,
  number: string | null | undefined,
  locationId: string | null | undefined,
  direction: "in" | "out",
  total: unknown,
  paid: unknown,
): CandidateDocument {
  const t = normalizeDecimal(total);
  const p = normalizeDecimal(paid);
  return {
    type,
    id,
    number: number || id.slice(0, 8),
    locationId,
    direction,
    total: t,
    paid: p,
    balanceDue: decSub(t, p),
  };
}

async function orElseEmpty<T>(read: () => Promise<T[]>): Promise<T[]> {
  try {
    return await read();
  } catch {
    return [];
  }
}

const OPEN = (status: string) => status !== "draft" && status !== "cancelled";

/**
 * The rows oldest first, by their day and then their number: a payment
 * settles what has been owed longest, as a return's credit does. The lists
 * answer with the most recently changed first.
 */
function oldestFirst<T>(
  rows: T[],
  day: (row: T) => string | undefined,
  number: (row: T) => string,
) {
  return [...rows].sort(
    (a, b) => (day(a) ?? "").localeCompare(day(b) ?? "") || number(a).localeCompare(number(b)),
  );
}

/** The documents of a party a payment may settle, in the order the page spreads over them. */
export async function partyDocuments(
  partyType: PartyType,
  partyId: string,
): Promise<CandidateDocument[]> {
  if (partyType === "customer" && partyId) {
    const page = await orElseEmpty(() => everySalesOrderOf<SalesOrderRow>(partyId));
    return oldestFirst(
      page,
      (o) => o.orderDate,
      (o) => o.soNumber ?? "",
    )
      .filter((o) => OPEN(o.status))
      .map((o) =>
        document(
          "sales_order",
          o.id,
          o.soNumber,
          o.locationId,
          "in",
          o.amounts.total_amount,
          o.amounts.paid_amount,
        ),
      );
  }
  if (partyType === "supplier" && partyId) {
    const orders = await orElseEmpty(() =>
      invoke<PurchaseOrderRow[]>("trading_list_purchase_orders", {
        filter: { supplierId: partyId, page: 1, pageSize: 100 },
      }),
    );
    return oldestFirst(
      orders,
      (o) => o.orderDate,
      (o) => o.poNumber ?? "",
    )
      .filter((o) => OPEN(o.status))
      .map((o) =>
        document(
          "purchase_order",
          o.id,
          o.poNumber,
          o.locationId,
          "out",
          o.amounts?.total_amount ?? o.totalAmount,
          o.amounts?.paid_amount ?? o.paidAmount,
        ),
      );
  }
  if (partyType === "other") {
    const runs = await orElseEmpty(() => invoke<PayrollRunRow[]>("finance_list_payroll_runs"));
    return oldestFirst(
      runs,
      (r) => r.payDate,
      (r) => r.runNumber ?? "",
    )
      .filter((r) => r.status === "approved" || r.status === "paid")
      .map((r) =>
        document("payroll", r.id, r.runNumber, r.locationId, "out", r.totalNet, r.paidAmount),
      );
  }
  return [];
}

export function usePartyDocuments(partyType: PartyType, partyId: string) {
  return useQuery({
    queryKey: ["transactionDocuments", partyType, partyId],
    queryFn: () => partyDocuments(partyType, partyId),
  });
}
