import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../ipc/queryClient";
import { setTransport } from "../ipc/client";
import type { Transport } from "../ipc/transport";
import { changeLanguage } from "../i18n";
import { setDisplayLanguage } from "../lib/format";
import { RecordActivity } from "./RecordActivity";

function renderWith(answer: (args: Record<string, unknown>) => unknown) {
  const seen: Record<string, unknown>[] = [];
  const transport: Transport = {
    kind: "socket",
    invoke: async (command, args) => {
      if (command !== "list_audit_log") throw `Command ${command} not found`;
      seen.push(args);
      return answer(args);
    },
    listen: async () => () => undefined,
  };
  setTransport(transport);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RecordActivity recordType="product" recordId="p-1" />
    </QueryClientProvider>,
  );
  return seen;
}

afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("RecordActivity", () => {
  it("asks for the record's own entries and shows who did what with the recorded values", async () => {
    const seen = renderWith(() => ({
      apiPending: false,
      items: [
        {
          id: "a1",
          occurredAt: "2026-12-15T10:00:00Z",
          actorName: "Sara Khan",
          actorInitials: "SK",
          actorRole: "Manager",
          actionCode: "product:update",
          actionLabel: "Updated",
          entityType: "Product",
          recordReference: "SKU-1",
          fields: [
            {
              changed: false,
              label: "name",
              localValue: null,
              serverValue: "Bolt M8",
              type: "string",
            },
          ],
        },
      ],
    }));
    expect(await screen.findByText("Sara Khan")).toBeTruthy();
    expect(screen.getByText("Updated")).toBeTruthy();
    expect(screen.getByText("Bolt M8")).toBeTruthy();
    expect(seen).toEqual([{ filter: { resourceId: "p-1", limit: 100 } }]);
  });

  it("says so when nothing was recorded and when the log cannot be read", async () => {
    renderWith(() => ({ apiPending: false, items: [] }));
    expect(await screen.findByText("No activity recorded for this record yet.")).toBeTruthy();
    cleanup();
    renderWith(() => {
      throw { code: "FORBIDDEN", message: "Unauthorized: audit:read" };
    });
    expect(await screen.findByText("Activity could not be loaded.")).toBeTruthy();
  });

  it("labels the recorded values and writes them as the program does, in English and Urdu", async () => {
    const answer = () => ({
      apiPending: false,
      items: [
        {
          id: "a2",
          occurredAt: "2026-12-15 10:00:00 UTC",
          actorName: "Sara Khan",
          actorInitials: "SK",
          actorRole: null,
          actionCode: "sales_order:confirm",
          actionLabel: "Confirm",
          entityType: "Sales Order",
          recordReference: "SO-2026-0007",
          fields: [
            { label: "customerId", serverValue: "0190b7a2-6c1e-7a3b-9c4d-5e6f70810a01" },
            { label: "contact", serverValue: { phone: "0300-1234567", email: null } },
            { label: "items", serverValue: [{ quantity: "72.0000" }, { quantity: "3.0000" }] },
            { label: "status", serverValue: "confirmed" },
            { label: "tenant_id", serverValue: "0190b7a2-6c1e-7a3b-9c4d-5e6f70810a02" },
            { label: "totalAmount", serverValue: "43200.0000" },
          ],
        },
      ],
    });
    renderWith(answer);
    const fields = await screen.findByTestId("activity-fields");
    // The action and the status it left.
    expect(screen.getAllByText("Confirmed")).toHaveLength(2);
    expect(screen.getByText("Total")).toBeTruthy();
    expect(fields.textContent).toBe(
      "ContactPhone: 0300-1234567Lines2 linesStatusConfirmedTotal43,200",
    );
    // The entry's own time: a chart of another test may leave its measuring
    // text in the page's body.
    const shownAt = () =>
      within(screen.getByTestId("record-activity")).getByText(/2026/, { selector: "time" });
    expect(shownAt().textContent).toMatch(/Dec/);

    cleanup();
    await changeLanguage("ur");
    try {
      renderWith(answer);
      const urdu = await screen.findByTestId("activity-fields");
      expect(urdu.textContent).toBe(
        "رابطہفون: 0300-1234567لائنیں2 لائنیںحالتتصدیق شدہکل رقم43,200",
      );
      expect(shownAt().textContent).toMatch(/دسمبر/);
    } finally {
      await changeLanguage("en");
      setDisplayLanguage("en");
    }
  });
});
