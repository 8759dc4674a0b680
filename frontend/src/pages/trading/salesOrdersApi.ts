// The sales-order commands behind the sales orders page and the customer's
// tabs, with the cache family "salesOrders": the paged list (more rows on
// demand), the status counts, one order, the changes and actions, the line
// correction through the cloud, and the customer's summary and line items.
// Every change refreshes the trading documents (customers' balances, stock).
import { useInfiniteQuery, useQuery, useQueryClient } from "@tanstack/react-query";
import { storeAnswer, useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { isCommandError, type CommandError } from "../../ipc/errors";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";
import type { BilledTo, ChargeKind, SalesOrderStatus } from "./salesOrderModel";

const EVERY_ORDER_PAGE_SIZE = 100;

/**
 * Every order of a customer, page by page: the list goes by the latest
 * change, so an old open order may lie past the first page, and a payment
 * recorded from it, or a return's credit applied to it, must find it.
 */
export async function everySalesOrderOf<T>(customerId: string): Promise<T[]> {
  const rows: T[] = [];
  for (let page = 1; ; page += 1) {
    const answer = await invoke<{ items: T[]; total?: number }>("trading_list_sales_orders_page", {
      filter: { customerId, page, pageSize: EVERY_ORDER_PAGE_SIZE },
    });
    rows.push(...answer.items);
    if (answer.items.length < EVERY_ORDER_PAGE_SIZE || rows.length >= (answer.total ?? 0))
      return rows;
  }
}

export interface OrderAmounts {
  subtotal: string;
  tax_amount: string;
  discount_amount: string;
  shipping_amount: string;
  total_amount: string;
  paid_amount: string;
}

export interface SalesOrderPageRow {
  id: string;
  version: number;
  soNumber?: string | null;
  status: SalesOrderStatus;
  orderDate: string;
  updatedAt: string;
  customerId: string;
  customerName?: string | null;
  customerCode?: string | null;
  locationId: string;
  locationName?: string | null;
  amounts: OrderAmounts;
  creditApplied: string;
  createdByName: string;
  billReferences: string[];
  deliverableLineCount: number;
  deliveredLineCount: number;
  anyShipped: boolean;
}

export interface SalesOrderPage {
  items: SalesOrderPageRow[];
  page: number;
  pageSize: number;
  total: number;
}

export interface StatusCounts {
  total: number;
  draft: number;
  confirmed: number;
  completed: number;
  cancelled: number;
}

export interface SalesOrderItem {
  id: string;
  productId?: string | null;
  customName?: string | null;
  customUnit?: string | null;
  productName: string;
  productSku: string;
  quantity: string;
  billReference?: string | null;
  billDate?: string | null;
  shippedQuantity: string;
  returnedStockQuantity: string;
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  lineTotal: string;
  unitId?: string | null;
  baseUom: string;
  salesUom?: string | null;
  displayQuantity: string;
  displayUnitPrice: string;
  /** The line as entered in its unit, when it keeps it. */
  enteredQuantity?: string;
  enteredPrice?: string;
}

export interface SalesOrderCharge {
  id: string;
  chargeKind: ChargeKind;
  label?: string | null;
  amount: string;
  taxable: boolean;
  billedTo: BilledTo;
}

export interface SalesOrderRecord {
  id: string;
  soNumber?: string | null;
  customerId: string;
  customerName?: string | null;
  locationId: string;
  quotationId?: string | null;
  status: SalesOrderStatus;
  orderDate: string;
  deliveryDate?: string | null;
  amounts: OrderAmounts;
  badDebtAmount?: string | null;
  shippingAddress?: string | null;
  notes?: string | null;
  createdBy: { id: string; name: string };
  items: SalesOrderItem[];
  charges: SalesOrderCharge[];
  version: number;
  createdAt: string;
  updatedAt: string;
  estimatedWeightKg: string;
  creditApplied: string;
  stockWarnings: string[];
}

export interface ListFilter {
  search?: string;
  status?: SalesOrderStatus;
  customerId?: string;
  locationId?: string;
}

export interface CustomerSummary {
  orderCount: number;
  grossSales: string;
  lineItemCount: number;
}

export interface CustomerLineItem {
  id: string;
  documentId: string;
  documentNumber?: string | null;
  orderDate: string;
  productId?: string | null;
  productSku?: string | null;
  productName: string;
  stockQuantity: string;
  unitPrice: string;
  lineTotal: string;
}

/** The answer leaves its three lists out when empty; the workspace reads them as lists. */
export function withLists(o: SalesOrderRecord): SalesOrderRecord {
  return {
    ...o,
    items: o.items ?? [],
    charges: o.charges ?? [],
    stockWarnings: o.stockWarnings ?? [],
  };
}

export const salesOrderKeys = familyKeys<ListFilter>("salesOrders");
export const PAGE_SIZE = 25;

const clean = (filter: ListFilter): ListFilter =>
  Object.fromEntries(
    Object.entries(filter).filter(([, v]) => v !== undefined && v !== ""),
  ) as ListFilter;

/** The list, newest change first, PAGE_SIZE rows at a time. */
export function useSalesOrderPages(filter: ListFilter) {
  const f = clean(filter);
  return useInfiniteQuery({
    queryKey: salesOrderKeys.list(f),
    queryFn: ({ pageParam }) =>
      invoke<SalesOrderPage>("trading_list_sales_orders_page", {
        filter: { ...f, page: pageParam, pageSize: PAGE_SIZE },
      }),
    initialPageParam: 1,
    getNextPageParam: (last) =>
      last.page * last.pageSize < last.total ? last.page + 1 : undefined,
  });
}

export function useStatusCounts(filter: Pick<ListFilter, "customerId" | "locationId">) {
  const f = clean(filter);
  return useQuery({
    queryKey: [...salesOrderKeys.all, "counts", f],
    queryFn: () => invoke<StatusCounts>("trading_sales_order_status_counts", { filter: f }),
  });
}

/**
 * One sales order by id. `quiet`: a figure shown beside another record (a return's order,
 * which may be another branch's sale) is left out when the order cannot be read, without a
 * toast: the record on screen is not what failed.
 */
export function useSalesOrder(id: string | undefined, { quiet = false } = {}) {
  return useQuery({
    queryKey: salesOrderKeys.detail(id ?? ""),
    queryFn: () => invoke<SalesOrderRecord>("trading_get_sales_order", { id }).then(withLists),
    enabled: !!id,
    meta: quiet ? { suppressErrorToast: true } : undefined,
  });
}

export function useCustomerSummary(customerId: string) {
  return useQuery({
    queryKey: [...salesOrderKeys.all, "customerSummary", customerId],
    queryFn: () => invoke<CustomerSummary>("trading_customer_sales_summary", { customerId }),
  });
}

/** The most lines the program answers in one page of a customer's lines. */
const LINE_PAGE_SIZE = 200;

/**
 * A customer's lines a page at a time, newest first: a full page may have
 * more after it, a short one is the last.
 */
export function useCustomerLineItems(customerId: string, search: string) {
  return useInfiniteQuery({
    queryKey: [...salesOrderKeys.all, "customerLines", customerId, search],
    queryFn: ({ pageParam }) =>
      invoke<CustomerLineItem[]>("trading_list_customer_line_items", {
        filter: {
          partyId: customerId,
          search: search || undefined,
          page: pageParam,
          pageSize: LINE_PAGE_SIZE,
        },
      }),
    initialPageParam: 1,
    getNextPageParam: (last, all) => (last.length < LINE_PAGE_SIZE ? undefined : all.length + 1),
  });
}

function useRefresh() {
  const client = useQueryClient();
  return () => {
    invalidateGroup(client, "tradingDocument");
    void client.invalidateQueries({ queryKey: ["transactions"] });
    void client.invalidateQueries({ queryKey: ["transactionDocuments"] });
  };
}

export type OrderAction = "confirm" | "cancel" | "delete" | "reorder";

/**
 * The refusal of a save or a step of an order that is cancelled by now (in another window, or
 * on another PC and pulled since the order was opened). Its words name the status move the
 * program would not make ("Invalid status transition: from Cancelled to Draft"), not what
 * happened to the order.
 */
export function cancelledMeanwhile(error: unknown): error is CommandError {
  return (
    isCommandError(error) &&
    (error.code === "VALIDATION" || error.code === "VALIDATION_ERROR") &&
    error.message.startsWith("Invalid status transition: from Cancelled to ")
  );
}

/** Saving (create or update) and the status actions. */
export function useSalesOrderMutations() {
  const client = useQueryClient();
  const refresh = useRefresh();
  const stored = (record: SalesOrderRecord | null | undefined) => {
    if (record && typeof record === "object" && "id" in record)
      storeAnswer(client, salesOrderKeys.detail(record.id), record);
    refresh();
  };
  const save = useMutation({
    mutationFn: ({ id, req }: { id?: string; req: Record<string, unknown> }) =>
      id
        ? invoke<SalesOrderRecord>("trading_update_sales_order", { id, req }).then(withLists)
        : invoke<SalesOrderRecord>("trading_create_sales_order", { req }).then(withLists),
    meta: { suppressErrorToast: true },
    onSuccess: stored,
    // The order is read again, so the workspace shows it cancelled.
    onError: (error) => {
      if (cancelledMeanwhile(error)) refresh();
    },
  });
  const act = useMutation({
    mutationFn: ({ id, action }: { id: string; action: OrderAction }) =>
      invoke<SalesOrderRecord | null>(`trading_${action}_sales_order`, { id }).then((o) =>
        o ? withLists(o) : o,
      ),
    meta: { suppressErrorToast: true },
    onSuccess: (record, { action }) => (action === "delete" ? refresh() : stored(record)),
    onError: (error) => {
      if (cancelledMeanwhile(error)) refresh();
    },
  });
  const writeOff = useMutation({
    mutationFn: ({ id, version }: { id: string; version: number }) =>
      invoke<SalesOrderRecord>("trading_write_off_bad_debt", { salesOrderId: id, version }).then(
        withLists,
      ),
    meta: { suppressErrorToast: true },
    onSuccess: stored,
  });
  const correct = useMutation({
    mutationFn: ({ id, req }: { id: string; req: Record<string, unknown> }) =>
      invoke<SalesOrderRecord>("trading_correct_sales_order_line", { id, req }).then(withLists),
    meta: { suppressErrorToast: true },
    onSuccess: stored,
  });
  return { save, act, writeOff, correct };
}

export interface PaymentRecord {
  id: string;
  txNumber?: string | null;
  txDate: string;
  amount: string;
  method?: string | null;
  referenceType?: string | null;
  referenceId?: string | null;
  status: string;
  version: number;
  allocations?: { appliesToId: string; amount: string }[];
}

/** The customer's transactions allocated to the order. */
export function useOrderPayments(
  orderId: string | undefined,
  customerId: string | undefined,
  allowed = true,
) {
  return useQuery({
    queryKey: ["transactions", "order", orderId],
    queryFn: async () => {
      const all = await invoke<PaymentRecord[]>("finance_list_transactions", {
        partyType: "customer",
        partyId: customerId,
      });
      return all.filter((t) => (t.allocations ?? []).some((a) => a.appliesToId === orderId));
    },
    enabled: allowed && !!orderId && !!customerId,
  });
}
