// The customer and supplier commands behind the parties pages, with their
// cache families "customers" and "suppliers", and the customer purge through
// the cloud.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { createEntityStore, familyKeys } from "../../ipc/entityStore";

export type PartyKind = "customer" | "supplier";
export type PartyStatus = "active" | "inactive" | "blocked";
export type CustomerType = "retail" | "wholesale" | "contractor" | "distributor";

export interface Address {
  line1?: string | null;
  line2?: string | null;
  city?: string | null;
  state?: string | null;
  postalCode?: string | null;
  country: string;
}

export interface PartyContact {
  email?: string | null;
  phone?: string | null;
  mobile?: string | null;
  fax?: string | null;
}

export interface CustomerRecord {
  id: string;
  tenantId: string;
  code: string;
  name: string;
  customerType: CustomerType;
  priceLevelId?: string | null;
  contact: PartyContact;
  address?: Address | null;
  taxId?: string | null;
  invoiceNumbers: string[];
  creditLimit: string;
  currentBalance: string;
  notes?: string | null;
  status: PartyStatus;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface SupplierRecord {
  id: string;
  tenantId: string;
  code: string;
  name: string;
  contactPerson?: string;
  contact: PartyContact;
  website?: string;
  taxId?: string;
  address?: Address;
  paymentTermsDays: number;
  currencyCode: string;
  currentBalance: string;
  notes?: string;
  status: PartyStatus;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export type PartyRecord = CustomerRecord | SupplierRecord;

/** The twenty counts of a purge, or of its preview, as the cloud reports them. */
export type CustomerPurgeSummary = Record<string, number>;

// The lists take every live party (page size 0: no page), as the page's figures
// (receivables, advances, credit alerts) add up every party; the page narrows
// the rows itself.
const ALL = { page: 1, pageSize: 0 };

export const customerKeys = familyKeys("customers");
export const supplierKeys = familyKeys("suppliers");

export const customerStore = createEntityStore<
  CustomerRecord,
  undefined,
  Record<string, unknown>,
  { id: string; req: Record<string, unknown>; version: number }
>({
  queryKeys: customerKeys,
  kind: "customer",
  entityLabel: "Customer",
  listPermission: "customer:list",
  listFn: () => invoke<CustomerRecord[]>("trading_list_customers", { filter: ALL }),
  getFn: (id) => invoke<CustomerRecord>("trading_get_customer", { id }),
  createFn: (req) => invoke<CustomerRecord>("trading_create_customer", { req }),
  updateFn: ({ id, req, version }) =>
    invoke<CustomerRecord>("trading_update_customer", { id, req: { ...req, version } }),
  deleteFn: (id) => invoke("trading_delete_customer", { id }),
  // The page says why a delete was refused (a party with documents); the
  // query client would call it a record changed elsewhere.
  mutationOptions: {
    create: { suppressErrorToast: true },
    update: { suppressErrorToast: true },
    delete: { suppressErrorToast: true },
  },
  toastKeys: {
    created: "parties:customers.toasts.created",
    updated: "parties:customers.toasts.updated",
    deleted: "parties:customers.toasts.deleted",
  },
});

export const supplierStore = createEntityStore<
  SupplierRecord,
  undefined,
  Record<string, unknown>,
  { id: string; req: Record<string, unknown>; version: number }
>({
  queryKeys: supplierKeys,
  kind: "supplier",
  entityLabel: "Supplier",
  listPermission: "supplier:list",
  listFn: () => invoke<SupplierRecord[]>("trading_list_suppliers", { filter: ALL }),
  getFn: (id) => invoke<SupplierRecord>("trading_get_supplier", { id }),
  createFn: (req) => invoke<SupplierRecord>("trading_create_supplier", { req }),
  updateFn: ({ id, req, version }) =>
    invoke<SupplierRecord>("trading_update_supplier", { id, req: { ...req, version } }),
  deleteFn: (id) => invoke("trading_delete_supplier", { id }),
  // The page says why a delete was refused (a party with documents); the
  // query client would call it a record changed elsewhere.
  mutationOptions: {
    create: { suppressErrorToast: true },
    update: { suppressErrorToast: true },
    delete: { suppressErrorToast: true },
  },
  toastKeys: {
    created: "parties:suppliers.toasts.created",
    updated: "parties:suppliers.toasts.updated",
    deleted: "parties:suppliers.toasts.deleted",
  },
});

export function storeOf(kind: PartyKind) {
  return kind === "customer" ? customerStore : supplierStore;
}

/** What a purge of the customer would remove, read when the dialog opens. */
export function usePurgePreview(id: string | null) {
  return useQuery({
    queryKey: ["customers", "purgePreview", id],
    queryFn: () => invoke<CustomerPurgeSummary>("trading_customer_purge_preview", { id }),
    enabled: id !== null,
    gcTime: 0,
    staleTime: 0,
  });
}

export function usePurgeCustomer() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => invoke<CustomerPurgeSummary>("trading_purge_customer", { id }),
    meta: { errorFallbackKey: "parties:purge.failed" },
    onSuccess: () => void client.invalidateQueries({ queryKey: customerKeys.all }),
  });
}
