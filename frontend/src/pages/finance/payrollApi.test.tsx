import { afterEach, describe, expect, it } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createQueryClient } from "../../ipc/queryClient";
import { setTransport } from "../../ipc/client";
import { usePayrollRun, useUpdatePayrollItem, type PayrollRunRecord } from "./payrollApi";

const run = (version: number, net: string) =>
  ({
    id: "r1",
    version,
    status: "draft",
    totalNet: net,
    items: [{ id: "i1", version: 0 }],
  }) as unknown as PayrollRunRecord;

afterEach(() => setTransport(null));

describe("payroll run cache", () => {
  it("holds the run an item's edit answers, so the next step sends its version", async () => {
    let stored = run(3, "100");
    // Reads after the edit wait until the test lets them go: the page must
    // hold the answer's version before any re-read comes back.
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let edited = false;
    setTransport({
      kind: "socket",
      invoke: async (cmd) => {
        if (cmd === "finance_get_payroll_run") {
          if (edited) await held;
          return stored;
        }
        if (cmd === "finance_update_payroll_item") {
          edited = true;
          stored = run(4, "150");
          return stored;
        }
        return null;
      },
      listen: async () => () => undefined,
    });
    const client = createQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const page = renderHook(() => usePayrollRun("r1"), { wrapper });
    await waitFor(() => expect(page.result.current.data?.version).toBe(3), { timeout: 10_000 });
    const save = renderHook(() => useUpdatePayrollItem(), { wrapper });
    await act(() => save.result.current.mutateAsync({ payrollRunId: "r1", itemId: "i1" }));
    // The cache tells the page on its next tick; the re-read is still held.
    await waitFor(() => expect(page.result.current.data?.version).toBe(4), { timeout: 10_000 });
    expect(page.result.current.data?.totalNet).toBe("150");
    release();
  });
});
