// The document dialogs against a fake back end: a sales invoice built from its loaded records,
// a bill printed as a receipt, and a bulk print of three orders of which one fails to load.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../ipc/queryClient";
import { setTransport } from "../ipc/client";
import { fakeBackend, type Handler } from "../test/appHarness";
import { BulkPrintDialog, DocumentPrintDialog } from "./PrintButton";
import { customer, line, order } from "./documentFixtures";
import { PRINT_FORMAT_KEY, RECEIPT_PRINTER_KEY } from "./printerSettings";

const orders: Record<string, ReturnType<typeof order>> = {
  "so-1": order([line({ id: "l1", billReference: "B-1", lineTotal: "1000" })]),
  "so-2": { ...order([line({ id: "l2", lineTotal: "250" })]), id: "so-2", soNumber: "SO-2" },
};

function backend(extra: Record<string, Handler> = {}) {
  const b = fakeBackend({
    foundation_get_tenant_settings: () => ({
      id: "t1",
      name: "Ravi Hardware",
      currencyCode: "PKR",
      settings: { tenantName: "Ravi Hardware", documentBranding: { footerNote: "Thank you" } },
    }),
    trading_get_sales_order: (args) => {
      const found = orders[args.id as string];
      if (!found) throw { code: "NOT_FOUND", message: "Sales order not found" };
      return found;
    },
    trading_get_customer: () => customer,
    logistics_list_deliveries: () => [],
    catalog_get_product_uoms: () => [],
    printing_list_printers: () => [
      {
        name: "Counter",
        systemName: "Counter",
        isDefault: true,
        state: "READY",
        stateReasons: [],
        driverName: "Raw",
        connection: "usb://x",
      },
    ],
    printing_print_raw: () => null,
    whatsapp_status: () => ({ state: "unlinked", qr: null, phone: null, connected: false }),
    ...extra,
  });
  setTransport(b.transport);
  return b;
}

const wrap = (ui: React.ReactNode) =>
  render(<QueryClientProvider client={createQueryClient()}>{ui}</QueryClientProvider>);

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("document print dialog", () => {
  it("previews the invoice built from the order, its customer and the branding", async () => {
    const b = backend();
    wrap(<DocumentPrintDialog kind="sales_order" id="so-1" open onClose={() => undefined} />);
    const sheet = await screen.findByTestId("document-sheet");
    for (const text of ["SALES ORDER", "SO-2026-000001", "Hamid Traders", "Rs. 1,000", "Thank you"])
      expect(within(sheet).getAllByText(text).length).toBeGreaterThan(0);
    expect(screen.getByRole("heading", { name: "Print SO-2026-000001" })).toBeTruthy();
    // A whole order has no receipt to choose.
    expect(screen.queryByRole("radiogroup", { name: "Format" })).toBeNull();
    expect(b.invocations.find((i) => i.command === "trading_get_customer")?.args).toEqual({
      id: "cust-1",
      locationId: null,
    });
  });

  it("sends a bill's receipt to the chosen printer", async () => {
    localStorage.setItem(PRINT_FORMAT_KEY, JSON.stringify({ sales_order: "thermal" }));
    localStorage.setItem(
      RECEIPT_PRINTER_KEY,
      JSON.stringify({ printerName: "Counter", width: 56 }),
    );
    const b = backend();
    wrap(
      <DocumentPrintDialog
        kind="sales_order"
        id="so-1"
        billReference="B-1"
        open
        onClose={() => undefined}
      />,
    );
    const preview = await screen.findByTestId("receipt-preview");
    await waitFor(() => expect(preview.textContent).toContain("BILL"));
    const button = screen.getByRole("button", { name: "Print receipt" });
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(button);
    await waitFor(() =>
      expect(b.invocations.some((i) => i.command === "printing_print_raw")).toBe(true),
    );
    const sent = b.invocations.find((i) => i.command === "printing_print_raw")!.args;
    const text = String.fromCharCode(...(sent.data as number[]));
    expect(sent.printerName).toBe("Counter");
    expect(text).toContain("Bill #:");
    expect(text).toContain("Group Total (Rs.):");
  });
});

describe("bulk print", () => {
  it("lists the orders that failed and shows the others as sheets in the ids' order", async () => {
    backend();
    wrap(
      <BulkPrintDialog
        kind="sales_order"
        ids={["so-2", "gone", "so-1"]}
        open
        onClose={() => undefined}
      />,
    );
    await waitFor(() => expect(screen.getAllByTestId("document-sheet")).toHaveLength(2));
    expect(screen.getByTestId("bulk-failed").textContent).toBe(
      "These documents failed to load: gone. Only loaded documents will print.",
    );
    const numbers = screen
      .getAllByTestId("document-sheet")
      .map((s) => (within(s).getAllByText(/^SO-/)[0] as HTMLElement).textContent);
    expect(numbers).toEqual(["SO-2", "SO-2026-000001"]);
    expect(screen.getByText("3 orders selected")).toBeTruthy();
    expect((screen.getByTestId("bulk-print") as HTMLButtonElement).disabled).toBe(false);
  });
});
