// The salespeople dialog against a fake back end: it shows the bill's own
// salespeople with their estimates, refuses shares above 100 % and the same
// employee twice before asking the back end, and replaces the bill's
// salespeople on save. A save on its way keeps the dialog open until the
// program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../../ipc/queryClient";
import { setTransport } from "../../ipc/client";
import type { Transport } from "../../ipc/transport";
import { useSession } from "../../state/session";
import { useToastStore } from "../../state/toasts";
import { pickRecord } from "../../test/productPicker";
import { SalespeopleDialog } from "./SalespeopleDialog";
import type { SalesmanAssignment } from "./commissionApi";

const ORDER = "0190a2b4-0000-7000-8000-0000000000a1";
const employee = (id: string, fullName: string, status = "active") => ({
  id,
  tenantId: "t",
  code: id,
  fullName,
  status,
  payType: "monthly",
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  version: 0,
});
const assignment = (
  id: string,
  employeeId: string,
  commissionType: SalesmanAssignment["commissionType"],
  commissionValue?: string,
  billReference?: string,
): SalesmanAssignment => ({
  id,
  tenantId: "t",
  salesOrderId: ORDER,
  employeeId,
  commissionType,
  ...(commissionValue ? { commissionValue } : {}),
  ...(billReference ? { billReference } : {}),
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
});

function start(
  permissions: string[],
  bill: string | null = "B-1",
  overrides: Record<string, (args: Record<string, unknown>) => unknown> = {},
) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    hr_list_employees: () => [
      employee("e1", "Sami"),
      employee("e2", "Tariq"),
      employee("e3", "Uzma"),
      employee("e4", "Gone", "inactive"),
    ],
    trading_list_salesmen: () => [
      assignment("a1", "e1", "fixed_amount", "25.0000"),
      assignment("a2", "e2", "product_based", "60.0000", "B-1"),
    ],
    trading_estimate_commissions: () => [
      {
        salesOrderId: ORDER,
        assignmentId: "a2",
        employeeId: "e2",
        billReference: "B-1",
        effectiveSharePercent: "60",
        estimatedAmount: "2.25",
        earnedAmount: "0",
      },
    ],
    trading_assign_salesmen: ({ req }) => {
      const r = req as { assignments: { employeeId: string }[] };
      return r.assignments.map((a, i) =>
        assignment(`n${i}`, a.employeeId, "product_based", undefined, "B-1"),
      );
    },
    ...overrides,
  };
  const transport: Transport = {
    kind: "socket",
    invoke: async (command, args) => {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    listen: async () => () => undefined,
  };
  setTransport(transport);
  useSession.getState().seedPermissions(permissions);
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <SalespeopleDialog salesOrderId={ORDER} billReference={bill} onClose={onClose} />
    </QueryClientProvider>,
  );
  return { calls, onClose };
}

beforeEach(() => useToastStore.setState({ toasts: [] }));
afterEach(() => {
  cleanup();
  setTransport(null);
  useSession.getState().logout();
});

const assigned = (calls: { command: string; args: Record<string, unknown> }[]) =>
  calls.filter((c) => c.command === "trading_assign_salesmen");

describe("SalespeopleDialog", () => {
  it("shows the bill's own salespeople with the estimate to readers of commission", async () => {
    start(["commission:read", "commission:assign", "employee:list"]);
    expect(await screen.findByText("Salespeople & Commission — B-1")).toBeTruthy();
    const rows = await screen.findAllByTestId("salesperson");
    expect(rows).toHaveLength(1);
    await waitFor(() =>
      expect((screen.getByLabelText("Salesperson 1") as HTMLInputElement).value).toBe("Tariq (e2)"),
    );
    expect((screen.getByLabelText("Share % 1") as HTMLInputElement).value).toBe("60.0000");
    await waitFor(() =>
      expect(within(rows[0]).getByTestId("salesperson-estimate").textContent).not.toBe(""),
    );
    // Inactive employees are not offered.
    fireEvent.focus(screen.getByLabelText("Salesperson 1"));
    expect(screen.getByRole("option", { name: /Uzma/ })).toBeTruthy();
    expect(screen.queryByRole("option", { name: /Gone/ })).toBeNull();
  });

  it("asks nobody for the estimate without commission:read and titles the order level", async () => {
    const { calls } = start(["commission:assign", "employee:list"], null);
    expect(await screen.findByText("Salespeople & Commission — Order Default")).toBeTruthy();
    await screen.findAllByTestId("salesperson");
    expect((screen.getByLabelText("Amount 1") as HTMLInputElement).value).toBe("25.0000");
    expect(calls.some((c) => c.command === "trading_estimate_commissions")).toBe(false);
  });

  it("refuses shares above 100 % and the same employee twice before saving", async () => {
    const { calls } = start(["commission:assign", "employee:list"]);
    await screen.findAllByTestId("salesperson");
    fireEvent.click(screen.getByRole("button", { name: "Add salesperson" }));
    await waitFor(() =>
      expect((screen.getByLabelText("Salesperson 1") as HTMLInputElement).value).not.toBe(""),
    );
    await pickRecord(screen.getByLabelText("Salesperson 2"), "Uzma");
    fireEvent.change(screen.getByLabelText("Share % 2"), { target: { value: "50" } });
    fireEvent.click(screen.getByRole("button", { name: "Save salespeople" }));
    expect(
      await screen.findByText("Product shares total 110% — they cannot exceed 100%."),
    ).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Share % 2"), { target: { value: "40" } });
    await pickRecord(screen.getByLabelText("Salesperson 2"), "Tariq");
    fireEvent.click(screen.getByRole("button", { name: "Save salespeople" }));
    expect(await screen.findByText("This employee is already on this bill.")).toBeTruthy();
    expect(assigned(calls)).toHaveLength(0);
  });

  it("replaces the bill's salespeople and closes with the back end's confirmation", async () => {
    const { calls, onClose } = start(["commission:assign", "employee:list"]);
    await screen.findAllByTestId("salesperson");
    fireEvent.click(screen.getByRole("button", { name: "Add salesperson" }));
    await waitFor(() =>
      expect((screen.getByLabelText("Salesperson 1") as HTMLInputElement).value).not.toBe(""),
    );
    await pickRecord(screen.getByLabelText("Salesperson 2"), "Uzma");
    fireEvent.click(screen.getByRole("button", { name: "Save salespeople" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(assigned(calls)[0].args.req).toEqual({
      salesOrderId: ORDER,
      billReference: "B-1",
      assignments: [
        { employeeId: "e2", commissionType: "product_based", commissionValue: "60.0000" },
        { employeeId: "e3", commissionType: "product_based" },
      ],
    });
    expect(useToastStore.getState().toasts.map((t) => t.title)).toContain(
      "Salesmen assigned successfully",
    );
  });
});

describe("salespeople whose save is on its way", () => {
  it("keep the dialog open and show the refusal, whether cancelled or escaped", async () => {
    // The refusal's toast is raised by the dialog itself: closed while the save is on its way,
    // the dialog would take it along and the user would never learn the bill kept its salespeople.
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { onClose } = start(["commission:assign", "employee:list"], "B-1", {
      trading_assign_salesmen: async () => {
        await gate;
        throw { code: "VALIDATION", message: "The period of 2026-03 is closed" };
      },
    });
    await screen.findAllByTestId("salesperson");
    await waitFor(() =>
      expect((screen.getByLabelText("Salesperson 1") as HTMLInputElement).value).not.toBe(""),
    );
    const save = screen.getByRole("button", { name: "Save salespeople" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent(screen.getByRole("dialog"), new Event("cancel", { cancelable: true }));
    expect(onClose).not.toHaveBeenCalled();

    act(() => release());
    await waitFor(() =>
      expect(useToastStore.getState().toasts.map((t) => t.description)).toContain(
        "The period of 2026-03 is closed",
      ),
    );
    expect(onClose).not.toHaveBeenCalled();
  });
});
