import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../ipc/queryClient";
import { setTransport } from "../ipc/client";
import type { Transport } from "../ipc/transport";
import { activityValueText, RecordActivity } from "./RecordActivity";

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
          occurredAt: "2026-12-01T10:00:00Z",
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

  it("writes recorded values as text", () => {
    expect([null, undefined, "x", 3, true, { a: 1 }].map(activityValueText)).toEqual([
      "—",
      "—",
      "x",
      "3",
      "true",
      '{"a":1}',
    ]);
  });
});
