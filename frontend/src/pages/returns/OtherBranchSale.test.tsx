// A sale returns at any branch: a return taken at the clerk's branch of a
// sale made at another shows its own figures, and the sale the clerk may not
// open is left out of them quietly, with no refusal shown for a page whose
// every step succeeded; the customer's balance says it is the branch's.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { configure, screen } from "@testing-library/react";
import { cleanupApp, recordToasts, resetApp, signedIn, startApp } from "../../test/appHarness";
import "./SalesReturnsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const id = (n: number) => `0190f5a2-6c1e-7a3b-9c4d-5e6f708301${String(n).padStart(2, "0")}`;
const RETURN = id(1);
const CUSTOMER = id(2);
const OTHER_BRANCH_SALE = id(3);
const BRANCH = id(4);

const record = {
  id: RETURN,
  srNumber: "SR-2026-00001",
  salesOrderId: OTHER_BRANCH_SALE,
  salesOrderNumber: "SO-2026-00009",
  customer: { id: CUSTOMER, code: "C-1", name: "Amna Traders" },
  location: { id: BRANCH, code: "S", name: "Saddar Branch" },
  status: "completed",
  returnDate: "2026-03-05",
  refundTotal: "1427.4000",
  creditAmount: "1427.4000",
  settledAmount: "0",
  openCredit: "1427.4000",
  createdAt: "2026-03-05T10:00:00Z",
  updatedAt: "2026-03-05T10:00:00Z",
  items: [],
  activity: [],
  version: 3,
};

beforeEach(resetApp);
afterEach(cleanupApp);

it("shows a return of another branch's sale without a refusal", async () => {
  const toasts = recordToasts();
  const backend = startApp(`/sales-returns/${RETURN}`, {
    auth_restore_session: () =>
      signedIn(["sales_return:list", "sales_return:read", "sales_order:read", "customer:read"]),
    trigger_sync: () => null,
    returns_list_sales_returns: () => [record],
    returns_get_sales_return: () => record,
    trading_get_customer: () => ({
      id: CUSTOMER,
      code: "C-1",
      name: "Amna Traders",
      status: "active",
      contact: {},
      currentBalance: "-1427.4000",
    }),
    trading_get_sales_order: () => {
      throw { code: "FORBIDDEN", message: "You can only create records for your own branch." };
    },
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
  });
  await screen.findByTestId("customer-balance");
  expect(screen.getByTestId("customer-balance-covers").textContent).toBe("At your branch");
  await vi.waitFor(() => expect(backend.calls).toContain("trading_get_sales_order"));
  expect(screen.queryByTestId("order-paid")).toBeNull();
  expect(toasts.filter((t) => t.variant === "danger" || t.variant === "warning")).toEqual([]);
});
