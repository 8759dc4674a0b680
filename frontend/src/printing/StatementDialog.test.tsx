// The statement dialog against a fake back end: what it asks for, the location rule of a user
// locked to one branch, the sheets on the tenant's paper, and a failed load.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../ipc/queryClient";
import { setTransport } from "../ipc/client";
import { fakeBackend, type Handler } from "../test/appHarness";
import { useSession } from "../state/session";
import { StatementDialog } from "./StatementDialog";
import type { StatementPartyType } from "./statement";

const settings = {
  id: "t1",
  name: "Khan Steel",
  version: 3,
  settings: {
    tenantName: "Khan Steel",
    currencyCode: "PKR",
    documentBranding: { companyAddress: "Circular Road, Lahore", defaultPaperSize: "letter" },
  },
  locationOptions: [
    { value: "l1", label: "Main shop" },
    { value: "l2", label: "Godown" },
  ],
};

const statement = {
  partyType: "customer",
  partyName: "Acme Traders",
  partyPhone: "0300 1234567",
  partyAddress: "Mall Road",
  dateFrom: "2026-01-01",
  dateTo: "2026-06-28",
  openingBalance: "0",
  closingBalance: "374000",
  lines: [
    {
      date: "2026-06-01",
      kind: "sale",
      reference: "SO-2606-001",
      locationId: "l1",
      debit: "374000",
      balanceAfter: "374000",
    },
  ],
};

function show(
  partyType: StatementPartyType,
  handlers: Record<string, Handler> = {},
  partyName?: string,
) {
  const backend = fakeBackend({
    foundation_get_tenant_settings: () => settings,
    reporting_get_party_statement: () => statement,
    ...handlers,
  });
  setTransport(backend.transport);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <StatementDialog
        open
        onClose={() => undefined}
        partyType={partyType}
        partyId="c1"
        partyName={partyName}
      />
    </QueryClientProvider>,
  );
  return backend.invocations;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 5, 28, 12, 0, 0) });
  useSession.setState({ allLocations: true, homeBranchId: null });
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
});

describe("StatementDialog", () => {
  it("asks for this year to today over all branches, then for the chosen branch", async () => {
    const calls = show("customer");
    const sheet = await screen.findByTestId("statement-sheet");
    expect(sheet.className).toContain("ferrovane-doc-sheet--letter");
    expect(sheet.textContent).toContain("Circular Road, Lahore");
    expect(sheet.textContent).toContain("Rs. 374,000");
    const asked = () => calls.filter((c) => c.command === "reporting_get_party_statement");
    expect(asked()[0].args).toEqual({
      input: {
        partyType: "customer",
        partyId: "c1",
        dateFrom: "2026-01-01",
        dateTo: "2026-06-28",
        locationId: null,
      },
    });
    // The line has a location: no branch mark even over all branches.
    expect(sheet.textContent).not.toContain("Unassigned branch");

    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "l2" } });
    // Clearing a date keeps the one before.
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "" } });
    await waitFor(() => expect(asked()).toHaveLength(2));
    expect((asked()[1].args.input as Record<string, unknown>).locationId).toBe("l2");
    expect((asked()[1].args.input as Record<string, unknown>).dateFrom).toBe("2026-01-01");
  });

  it("keeps a user locked to one branch on it, without All branches", async () => {
    useSession.setState({ allLocations: false, homeBranchId: "l1" });
    const calls = show("supplier");
    await screen.findByTestId("statement-sheet");
    const choice = screen.getByLabelText("Location") as HTMLSelectElement;
    expect(choice.disabled).toBe(true);
    expect(choice.value).toBe("l1");
    expect(screen.queryByRole("option", { name: "All branches" })).toBeNull();
    const input = calls.find((c) => c.command === "reporting_get_party_statement")!.args
      .input as Record<string, unknown>;
    expect(input).toMatchObject({ partyType: "supplier", locationId: "l1" });
  });

  it("shows a failed load with the error text and offers no print", async () => {
    show("customer", {
      reporting_get_party_statement: () => {
        throw { code: "VALIDATION_ERROR", message: "dateFrom is after dateTo" };
      },
    });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Could not load the document for printing.");
    expect(alert.textContent).toContain("dateFrom is after dateTo");
    expect((screen.getByRole("button", { name: "Print" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it("prints an investor's own entries from the ledger, with no location choice", async () => {
    show(
      "investor",
      {
        investment_ledger_list: () => [
          {
            investorId: "c1",
            investorName: "Ali Khan",
            occurredAt: "2026-02-01T09:00:00Z",
            entryType: "principal_in",
            reference: "INV-1",
            amountIn: "5000",
            balanceAfter: "5000",
          },
          {
            investorId: "c2",
            investorName: "Ali Khan",
            occurredAt: "2026-02-02T09:00:00Z",
            entryType: "principal_in",
            reference: "INV-2",
            amountIn: "9000",
            balanceAfter: "9000",
          },
        ],
      },
      "Ali Khan",
    );
    const sheet = await screen.findByTestId("statement-sheet");
    expect(screen.queryByLabelText("Location")).toBeNull();
    expect(sheet.textContent).toContain("INV-1");
    expect(sheet.textContent).not.toContain("INV-2");
  });
});
