// The order's salespeople in the workspace against a fake back end that keeps
// the assignments it is given: one button per bill and one for the order
// level, each with its count; assigning a salesperson to a bill through the
// dialog sends that bill's list and the count follows the back end's answer.
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../../ipc/queryClient";
import { setTransport } from "../../ipc/client";
import type { Transport } from "../../ipc/transport";
import { useSession } from "../../state/session";
import type { SalesmanAssignment } from "../commission/commissionApi";
import { pickRecord } from "../../test/productPicker";
import { OrderSalespeople } from "./OrderSalespeople";
import type { SalesOrderItem, SalesOrderRecord } from "./salesOrdersApi";

const ORDER = "0190a2b4-0000-7000-8000-0000000000b1";
const STAMP = "2026-01-01T00:00:00Z";

const line = (id: string, billReference: string | null): SalesOrderItem => ({
  id,
  productId: "p1",
  productName: "Pipe",
  productSku: "P-1",
  quantity: "2",
  billReference,
  shippedQuantity: "0",
  returnedStockQuantity: "0",
  unitPrice: "10",
  taxRate: "0",
  discountRate: "0",
  lineTotal: "20",
  baseUom: "pcs",
  displayQuantity: "2",
  displayUnitPrice: "10",
});

// Two lines on bill 7, one on bill 12 and one without a bill: the buttons are
// the order level and the bills once each, as the workspace lists them.
const order: SalesOrderRecord = {
  id: ORDER,
  soNumber: "SO-2026-00001",
  customerId: "c1",
  customerName: "Asad Traders",
  locationId: "l1",
  status: "confirmed",
  orderDate: "2026-01-02",
  amounts: {
    subtotal: "80",
    tax_amount: "0",
    discount_amount: "0",
    shipping_amount: "0",
    total_amount: "80",
    paid_amount: "0",
  },
  createdBy: { id: "u1", name: "Owner" },
  items: [line("i1", "7"), line("i2", "12"), line("i3", "7"), line("i4", null)],
  charges: [],
  version: 2,
  createdAt: STAMP,
  updatedAt: STAMP,
  estimatedWeightKg: "0",
  creditApplied: "0",
  stockWarnings: [],
};

function start(permissions: string[]) {
  let stored: SalesmanAssignment[] = [
    {
      id: "a1",
      tenantId: "t",
      salesOrderId: ORDER,
      employeeId: "e1",
      commissionType: "fixed_amount",
      commissionValue: "25.0000",
      version: 0,
      createdAt: STAMP,
      updatedAt: STAMP,
    },
  ];
  const requests: unknown[] = [];
  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    hr_list_employees: () =>
      [
        ["e1", "Sami"],
        ["e2", "Tariq"],
      ].map(([id, fullName]) => ({
        id,
        tenantId: "t",
        code: id,
        fullName,
        status: "active",
        payType: "monthly",
        createdAt: STAMP,
        updatedAt: STAMP,
        version: 0,
      })),
    trading_list_salesmen: () => stored,
    trading_estimate_commissions: () => [],
    trading_assign_salesmen: ({ req }) => {
      requests.push(req);
      const r = req as {
        billReference: string | null;
        assignments: { employeeId: string; commissionType: "product_based" }[];
      };
      stored = [
        ...stored.filter((a) => (a.billReference ?? null) !== r.billReference),
        ...r.assignments.map((a, i) => ({
          id: `n${i}`,
          tenantId: "t",
          salesOrderId: ORDER,
          employeeId: a.employeeId,
          commissionType: a.commissionType,
          ...(r.billReference ? { billReference: r.billReference } : {}),
          version: 0,
          createdAt: STAMP,
          updatedAt: STAMP,
        })),
      ];
      return stored.filter((a) => (a.billReference ?? null) === r.billReference);
    },
  };
  const transport: Transport = {
    kind: "socket",
    invoke: async (command, args) => {
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    listen: async () => () => undefined,
  };
  setTransport(transport);
  useSession.getState().seedPermissions(permissions);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <OrderSalespeople order={order} />
    </QueryClientProvider>,
  );
  return { requests };
}

afterEach(() => {
  cleanup();
  setTransport(null);
  useSession.getState().logout();
});

describe("OrderSalespeople", () => {
  it("assigns a salesperson to one bill through the dialog and shows the new count", async () => {
    const { requests } = start(["commission:assign", "employee:list"]);
    expect(
      await screen.findByRole("button", { name: "Order Default: 1 salesperson" }),
    ).toBeTruthy();
    const buttons = screen.getAllByRole("button").map((b) => b.textContent);
    expect(buttons).toEqual([
      "Order Default: 1 salesperson",
      "7: 0 salespeople",
      "12: 0 salespeople",
    ]);

    fireEvent.click(screen.getByRole("button", { name: "7: 0 salespeople" }));
    expect(await screen.findByText("Salespeople & Commission — 7")).toBeTruthy();
    expect(await screen.findByText("No salespeople yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add salesperson" }));
    await pickRecord(screen.getByLabelText("Salesperson 1"), "Tariq");
    fireEvent.click(screen.getByRole("button", { name: "Save salespeople" }));

    await waitFor(() => expect(screen.queryByTestId("salespeople-dialog")).toBeNull());
    expect(requests).toEqual([
      {
        salesOrderId: ORDER,
        billReference: "7",
        assignments: [{ employeeId: "e2", commissionType: "product_based" }],
      },
    ]);
    expect(await screen.findByRole("button", { name: "7: 1 salesperson" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Order Default: 1 salesperson" })).toBeTruthy();
  });

  it("is not shown to a user who may not assign salespeople", async () => {
    start(["sales_order:read"]);
    // Nothing renders at all, so there is nothing to wait for.
    expect(screen.queryByTestId("order-salespeople")).toBeNull();
    expect(screen.queryAllByRole("button")).toHaveLength(0);
  });
});
