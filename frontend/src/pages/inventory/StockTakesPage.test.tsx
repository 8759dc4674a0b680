// One stock take in the running application: completion waits for every
// edited row to be saved, a row saved leaves another row's typed count asked
// about, and the count's activity shows to audit readers only.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
import { answerUnsaved, holdsNothing } from "../../test/unsavedChanges";
import type { StockTakeLine, StockTakeRecord } from "./stockTakeApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./StockTakesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const ID = "0190a2b4-0000-7000-8000-0000000000d1";

const line = (id: string, productName: string, counted: string): StockTakeLine => ({
  id,
  productId: `p-${id}`,
  productName,
  sku: productName.toUpperCase(),
  systemQuantity: "5.0000",
  countedQuantity: counted,
  discrepancy: "0.0000",
  isCounted: true,
  version: 2,
});

const TAKE: StockTakeRecord = {
  id: ID,
  stockTakeNumber: "SKT-2026-00001",
  name: "Month end",
  locationId: "loc-1",
  locationName: "Main store",
  status: "in_progress",
  version: 3,
  startedAt: "2026-12-01T09:00:00Z",
  updatedAt: "2026-12-01T09:30:00Z",
  lines: [line("l1", "Tile", "5.0000"), line("l2", "Grout", "5.0000")],
};

const ENTRY = {
  id: "a1",
  occurredAt: "2026-12-01T09:00:00Z",
  actorName: "Sara Khan",
  actorInitials: "SK",
  actionCode: "stock_take:begin",
  actionLabel: "Started",
  entityType: "StockTake",
  recordReference: "SKT-2026-00001",
  fields: [],
};

const COUNTING = ["stock_take:list", "stock_take:read", "stock_take:update", "stock_take:complete"];

function start(permissions: string[]) {
  // A line saved is read again with its count; the others as they were.
  const saved = new Map<string, string>();
  return startApp(`/stock-takes/${ID}`, {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    inv_list_locations: () => [],
    inv_list_stock_takes: () => [TAKE],
    inv_get_stock_take: () => ({
      ...TAKE,
      lines: TAKE.lines?.map((l) =>
        saved.has(l.id) ? { ...l, countedQuantity: saved.get(l.id), version: 3 } : l,
      ),
    }),
    inv_update_stock_take_line: (args) => {
      const { lineId, req } = args as { lineId: string; req: { countedQuantity: string } };
      const counted = Number(req.countedQuantity).toFixed(4);
      saved.set(lineId, counted);
      const stored = TAKE.lines?.find((l) => l.id === lineId);
      return { ...stored, countedQuantity: counted, version: 3 };
    },
    list_audit_log: () => ({ apiPending: false, items: [ENTRY] }),
  });
}

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
});

describe("stock take", () => {
  it("holds completion back while a row has an unsaved edit", async () => {
    start(COUNTING);
    const complete = await screen.findByRole("button", { name: "Complete Count" });
    expect((complete as HTMLButtonElement).disabled).toBe(false);
    const hint =
      "Save each edited row and enter a counted quantity for every product to enable Complete Count.";
    expect(screen.queryByText(hint)).toBeNull();

    const count = screen.getByLabelText("Counted quantity of Tile");
    fireEvent.change(count, { target: { value: "7" } });
    await waitFor(() => expect((complete as HTMLButtonElement).disabled).toBe(true));
    expect(screen.getByText(hint)).toBeTruthy();

    // The same count written another way is no edit.
    fireEvent.change(count, { target: { value: "5" } });
    await waitFor(() => expect((complete as HTMLButtonElement).disabled).toBe(false));

    fireEvent.change(screen.getByLabelText("Note for Grout"), { target: { value: "broken box" } });
    await waitFor(() => expect((complete as HTMLButtonElement).disabled).toBe(true));
  });

  it("asks before leaving a row's typed count once another row was saved", async () => {
    start(COUNTING);
    await screen.findByRole("button", { name: "Complete Count" });
    fireEvent.change(screen.getByLabelText("Counted quantity of Tile"), { target: { value: "7" } });
    fireEvent.change(screen.getByLabelText("Counted quantity of Grout"), {
      target: { value: "9" },
    });
    const saveTile = screen.getByRole("button", { name: "Save the count of Tile" });
    fireEvent.pointerDown(saveTile);
    fireEvent.click(saveTile);
    await waitFor(() =>
      expect((screen.getByLabelText("Counted quantity of Tile") as HTMLInputElement).value).toBe(
        "7.0000",
      ),
    );

    // Grout's 9 is still typed and not saved: leaving asks, and Cancel keeps it.
    const back = () => fireEvent.click(screen.getByRole("link", { name: "Back to stock takes" }));
    const asked = () => screen.findByRole("dialog", { name: "Unsaved changes" });
    back();
    fireEvent.click(within(await asked()).getByRole("button", { name: "Cancel" }));
    await waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "Unsaved changes" })).toBeNull(),
    );
    expect((screen.getByLabelText("Counted quantity of Grout") as HTMLInputElement).value).toBe(
      "9",
    );

    // Once Grout is saved too, nothing typed is left and the page goes without a question.
    const saveGrout = screen.getByRole("button", { name: "Save the count of Grout" });
    fireEvent.pointerDown(saveGrout);
    fireEvent.click(saveGrout);
    await waitFor(() =>
      expect((screen.getByLabelText("Counted quantity of Grout") as HTMLInputElement).value).toBe(
        "9.0000",
      ),
    );
    back();
    await screen.findByTestId("stock-takes");
    expect(screen.queryByRole("dialog", { name: "Unsaved changes" })).toBeNull();
  });

  it("shows the count's activity to an audit reader only", async () => {
    const reader = start([...COUNTING, "audit:read"]);
    const activity = await screen.findByTestId("record-activity");
    expect(within(activity).getByText("Sara Khan")).toBeTruthy();
    expect(reader.calls).toContain("list_audit_log");
    await cleanupApp();

    resetApp();
    const clerk = start(COUNTING);
    await screen.findByRole("button", { name: "Complete Count" });
    expect(screen.queryByTestId("stock-take-activity")).toBeNull();
    expect(clerk.calls).not.toContain("list_audit_log");
  });
});

/**
 * The stock take open on its page over lines as stored: a line's save stores
 * its count and stamps its version, and its answer goes through `answer` (at
 * once unless told); `sync` changes a line as a sync would and has the page
 * read the stock take again.
 */
function startStored(answer: (saved: unknown) => unknown = (saved) => saved) {
  let lines = TAKE.lines!.map((l) => ({ ...l }));
  startApp(`/stock-takes/${ID}`, {
    auth_restore_session: () => signedIn(COUNTING),
    trigger_sync: () => null,
    inv_list_locations: () => [],
    inv_list_stock_takes: () => [TAKE],
    inv_get_stock_take: () => ({ ...TAKE, lines }),
    inv_update_stock_take_line: (args) => {
      const { lineId, req } = args as { lineId: string; req: { countedQuantity: string } };
      const counted = Number(req.countedQuantity).toFixed(4);
      lines = lines.map((l) =>
        l.id === lineId ? { ...l, countedQuantity: counted, version: l.version + 1 } : l,
      );
      return answer(lines.find((l) => l.id === lineId));
    },
  });
  const sync = async (id: string, change: (l: StockTakeLine) => StockTakeLine) => {
    lines = lines.map((l) => (l.id === id ? change(l) : l));
    await act(() => queryClient.invalidateQueries());
    // The reading is drawn on the next turn.
    await act(() => new Promise((drawn) => setTimeout(drawn, 0)));
  };
  return { sync };
}
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const saveLine = (product: string) => {
  const save = screen.getByRole("button", { name: `Save the count of ${product}` });
  fireEvent.pointerDown(save);
  fireEvent.click(save);
};

describe("a stock take's lines read again beneath the page (a sync's push or pull)", () => {
  it("keep a line's note typed after its count was saved, when the push stamps its version", async () => {
    const { sync } = startStored();
    await screen.findByRole("button", { name: "Complete Count" });
    fireEvent.change(field("Counted quantity of Tile"), { target: { value: "7" } });
    saveLine("Tile");
    await waitFor(() => expect(field("Counted quantity of Tile").value).toBe("7.0000"));
    fireEvent.change(field("Note for Tile"), { target: { value: "2 broken" } });
    await sync("l1", (l) => ({ ...l, version: l.version + 1 }));
    expect(field("Note for Tile").value).toBe("2 broken");
    expect(field("Counted quantity of Tile").value).toBe("7.0000");
    fireEvent.click(screen.getByRole("link", { name: "Back to stock takes" }));
    await answerUnsaved("Cancel");
  });

  it("keep a count typed when another device's count of its line is pulled, and show the other lines' as pulled", async () => {
    const { sync } = startStored();
    await screen.findByRole("button", { name: "Complete Count" });
    fireEvent.change(field("Counted quantity of Grout"), { target: { value: "9" } });
    await sync("l2", (l) => ({ ...l, countedQuantity: "8.0000", version: l.version + 1 }));
    await sync("l1", (l) => ({ ...l, note: "checked", version: l.version + 1 }));
    expect(field("Note for Tile").value).toBe("checked");
    expect(field("Counted quantity of Grout").value).toBe("9");
    fireEvent.click(screen.getByRole("link", { name: "Back to stock takes" }));
    await answerUnsaved("Cancel");

    // Saved, the row shows its count as stored.
    saveLine("Grout");
    await waitFor(() => expect(field("Counted quantity of Grout").value).toBe("9.0000"));
  });
});

describe("a line typed into while another line's save is on its way", () => {
  it("asks nothing once both are saved: each save is the line it was pressed on", async () => {
    const { answer, release } = heldBack();
    let held = true;
    // The first save's answer is held back; the others come at once.
    startStored((saved) => {
      if (!held) return saved;
      held = false;
      return answer(saved);
    });
    await screen.findByRole("button", { name: "Complete Count" });
    fireEvent.change(field("Counted quantity of Tile"), { target: { value: "7" } });
    saveLine("Tile");
    // Grout is typed into before Tile's save is answered.
    fireEvent.keyDown(field("Counted quantity of Grout"), { key: "9" });
    fireEvent.change(field("Counted quantity of Grout"), { target: { value: "9" } });
    release();
    await waitFor(() => expect(field("Counted quantity of Tile").value).toBe("7.0000"));
    saveLine("Grout");
    await waitFor(() => expect(field("Counted quantity of Grout").value).toBe("9.0000"));
    holdsNothing();
  });
});
