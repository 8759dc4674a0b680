// The backend of a workspace holding nothing yet, for tests that walk every page: each page
// shows its empty list, its own settings or its form as a new workspace shows them.
import { ALL_PERMISSION_CODES } from "../lib/permissions";
import { signedIn, type Handler } from "./appHarness";

const TENANT = { id: "t1", name: "Acme Traders", settings: {}, version: 1, locationOptions: [] };
const LOYALTY = {
  id: "l1",
  tenantId: "t1",
  enabled: true,
  conversionMode: "fixed_value",
  conversionValue: "1",
  earnBasis: "post_discount_post_tax",
  version: 1,
  createdAt: "2027-01-01T00:00:00Z",
  updatedAt: "2027-01-01T00:00:00Z",
};

// The pages of a list, answered as the real commands answer them: the rows under `items`.
const PAGES: Record<string, unknown> = {
  trading_list_sales_orders_page: { items: [], page: 1, pageSize: 25, total: 0 },
  inv_list_ledger_page: { items: [], page: 1, pageSize: 25, total: 0 },
  list_audit_log: { apiPending: false, items: [] },
  get_recovery_state: {
    isActive: false,
    currentStep: "triggered",
    description: "No active recovery.",
    items: [],
  },
};

// Commands answering a list whose names do not say so, and one a name would mislead.
const LISTS = new Set([
  "auth_refresh_local_permissions",
  "catalog_reorder_price_levels",
  "hr_attendance_summary",
  "hr_bulk_upsert_attendance_day",
  "hr_get_active_employees",
  "investment_pool_periods",
  "trading_assign_salesmen",
  "trading_estimate_commissions",
  "trading_get_sales_orders_by_ids",
  "whatsapp_check_numbers",
  "whatsapp_contacts",
  "whatsapp_send_prepared",
]);
const NOT_LISTS = new Set(["retry_sync_queue_item"]);

/** Every command answered as by an empty workspace: lists empty, the tenant's settings its own. */
export const emptyWorkspace = new Proxy({} as Record<string, Handler>, {
  get: (_, command: string): Handler => {
    if (command === "auth_restore_session") return () => signedIn([...ALL_PERMISSION_CODES]);
    if (command === "foundation_get_tenant_settings") return () => TENANT;
    if (command === "customer_programs_loyalty_get_settings") return () => LOYALTY;
    if (command in PAGES) return () => structuredClone(PAGES[command]);
    if (
      LISTS.has(command) ||
      (!NOT_LISTS.has(command) && /list|search|history|lines|items|runs|queue/.test(command))
    )
      return () => [];
    return () => null;
  },
});

// A field a user types a record's value into: text or a number, not a type-ahead list or a date,
// nor a list's filter.
export const TYPED_FIELD =
  "input:is([type=text],[type=number],[type=email],[type=tel],:not([type])):not([role=combobox]), textarea";
