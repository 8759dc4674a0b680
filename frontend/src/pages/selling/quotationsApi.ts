// The quotation commands behind the quotations page, with their cache family
// "quotations". Converting makes a sales order, so it also refreshes the
// family "salesOrders".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { storeAnswer, useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { usePagedList } from "../../ipc/pagedList";

export type QuotationStatus =
  "draft" | "sent" | "accepted" | "rejected" | "expired" | "converted" | "cancelled";
export type ChargeKind = "shipping" | "loading" | "unloading" | "delivery" | "round_off" | "other";
export type BilledTo = "customer" | "company";

export interface QuotationLineRecord {
  id: string;
  productId: string;
  productName: string;
  productSku: string;
  quantity: string;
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

export interface QuotationChargeRecord {
  id: string;
  chargeKind: ChargeKind;
  label?: string | null;
  amount: string;
  taxable: boolean;
  billedTo: BilledTo;
}

export interface QuotationRecord {
  id: string;
  tenantId: string;
  quoteNumber?: string | null;
  customerId: string;
  customerName?: string | null;
  status: QuotationStatus;
  quoteDate: string;
  validUntil: string;
  terms?: string | null;
  notes?: string | null;
  customerNotes?: string | null;
  convertedToSoId?: string | null;
  createdBy: string;
  version: number;
  createdAt: string;
  updatedAt: string;
  amounts: { subtotal: string; tax_amount: string; discount_amount: string; total_amount: string };
  items: QuotationLineRecord[];
  charges: QuotationChargeRecord[];
}

/** The answer leaves "items" and "charges" out when empty; the page reads them as lists. */
export function withLists(q: QuotationRecord): QuotationRecord {
  return { ...q, items: q.items ?? [], charges: q.charges ?? [] };
}

export const quotationKeys = familyKeys("quotations");
export const salesOrderFamily = ["salesOrders"] as const;

/** What the list asks the program for: a stored status, or the sent ones expiring soon on a day. */
export interface QuotationListFilter {
  status?: QuotationStatus;
  expiringOn?: string;
  search?: string;
}

/** The list a page at a time, narrowed and searched by the program over every quotation. */
export function useQuotationPages(filter: QuotationListFilter) {
  return usePagedList<QuotationRecord>({
    queryKey: [...quotationKeys.list(), "pages", filter],
    fetchPage: (window) =>
      invoke<QuotationRecord[]>("trading_list_quotations", {
        filter: { ...filter, ...window },
      }).then((list) => list.map(withLists)),
  });
}

export interface QuotationStatusCounts extends Record<QuotationStatus, number> {
  all: number;
  /** The sent quotations expiring soon on the day asked for. */
  expiring: number;
}

/** The list's figures over every quotation: by status, and those expiring soon on `today`. */
export function useQuotationCounts(today: string) {
  return useQuery({
    queryKey: [...quotationKeys.all, "counts", today],
    queryFn: () =>
      invoke<QuotationStatusCounts>("trading_quotation_status_counts", {
        filter: { expiringOn: today },
      }),
  });
}

/** One quotation; `read` false holds what was read of it without reading it (nor again). */
export function useQuotation(id: string | undefined, { read = true } = {}) {
  return useQuery({
    queryKey: quotationKeys.detail(id ?? ""),
    queryFn: () => invoke<QuotationRecord>("trading_get_quotation", { id }).then(withLists),
    enabled: !!id && read,
  });
}

function useQuotationMutation<Input>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<QuotationRecord>(command, wrap(input)).then(withLists),
    meta: { suppressErrorToast: true },
    onSuccess: (record) => {
      storeAnswer(client, quotationKeys.detail(record.id), record);
      void client.invalidateQueries({ queryKey: quotationKeys.all });
      if (record.convertedToSoId) void client.invalidateQueries({ queryKey: salesOrderFamily });
    },
  });
}

export const useCreateQuotation = () =>
  useQuotationMutation<Record<string, unknown>>("trading_create_quotation", (req) => ({ req }));
export const useUpdateQuotation = () =>
  useQuotationMutation<{ id: string; req: Record<string, unknown> }>(
    "trading_update_quotation",
    (v) => v,
  );

export type QuotationStep = "send" | "accept" | "reject" | "cancel" | "convert";
const STEP_COMMANDS: Record<QuotationStep, string> = {
  send: "trading_send_quotation",
  accept: "trading_accept_quotation",
  reject: "trading_reject_quotation",
  cancel: "trading_cancel_quotation",
  convert: "trading_convert_quotation_to_so",
};

export function useQuotationStep() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ step, id }: { step: QuotationStep; id: string }) =>
      invoke<QuotationRecord>(STEP_COMMANDS[step], { id }).then(withLists),
    meta: { suppressErrorToast: true },
    onSuccess: (record) => {
      storeAnswer(client, quotationKeys.detail(record.id), record);
      void client.invalidateQueries({ queryKey: quotationKeys.all });
      if (record.convertedToSoId) void client.invalidateQueries({ queryKey: salesOrderFamily });
    },
  });
}
