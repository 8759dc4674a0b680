// The display board in the running application against a fake back end: a
// position's save or a product's placing on its way keeps its dialog open
// until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
} from "../../test/appHarness";
import type { DisplayPosition } from "./displayApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./DisplayBoardPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const MAIN = "0190a2b4-0000-7000-8000-0000000000d1";
const TAP = "0190a2b4-0000-7000-8000-0000000000d2";
const STAND: DisplayPosition = {
  id: "0190a2b4-0000-7000-8000-0000000000d3",
  locationId: MAIN,
  columnLabel: "A",
  rowLabel: "1",
  code: "A-1",
  notes: null,
  zone: "showroom",
  version: 1,
};
// Twelve "Mixer tap" in stock that nobody has put out yet.
const SNAPSHOT = {
  id: "0190a2b4-0000-7000-8000-0000000000d4",
  productId: TAP,
  productName: "Mixer tap",
  sku: "MT-1",
  locationId: MAIN,
  locationName: "Main",
  locationType: "store",
  onHand: "12.0000",
  reserved: "0.0000",
  available: "12.0000",
  lastUpdatedAt: "2026-03-01T10:00:00Z",
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a display dialog whose write is on its way", () => {
  it.each([
    {
      dialog: "New position",
      command: "inv_create_display_position",
      refusal: "Position A-1 already exists at this location",
      open: async () => {
        fireEvent.click(await screen.findByRole("button", { name: "New position" }));
        const dialog = await screen.findByRole("dialog", { name: "New position" });
        fireEvent.change(within(dialog).getByLabelText("Column"), { target: { value: "A" } });
        fireEvent.change(within(dialog).getByLabelText("Row"), { target: { value: "1" } });
        return { dialog, go: within(dialog).getByRole("button", { name: "Save position" }) };
      },
    },
    {
      dialog: "Place product",
      command: "inv_set_product_display",
      refusal: "Mixer tap is already placed at A-1",
      open: async () => {
        const table = await screen.findByRole("table");
        fireEvent.click(await within(table).findByRole("button", { name: "Place product" }));
        const dialog = await screen.findByRole("dialog", { name: "Place product" });
        return { dialog, go: within(dialog).getByRole("button", { name: "Place" }) };
      },
    },
  ])(
    "keeps the $dialog dialog open and shows the program's refusal, whether cancelled or escaped",
    async ({ dialog: name, command, refusal, open }) => {
      // These commands raise no toast of their own: closed, the dialog would take the
      // write's listener with it and the user would never learn nothing was changed.
      const shown = recordToasts();
      const held = heldBack();
      const backend = startApp("/display?tab=notDisplayed", {
        auth_restore_session: () =>
          signedIn([
            "product_display:list",
            "product_display:update",
            "display_position:create",
            "location:list",
            "product:list",
          ]),
        trigger_sync: () => null,
        inv_list_locations: () => [
          {
            id: MAIN,
            name: "Main",
            code: "M",
            locationType: "store",
            isDefault: true,
            isActive: true,
          },
        ],
        inv_list_display_positions: () => [STAND],
        inv_list_product_display: () => [],
        inv_list_placement_insights: () => [],
        inv_list_snapshots: () => [SNAPSHOT],
        catalog_list_products: () => [],
        [command]: async () => {
          await held.answer(null);
          throw { code: "VALIDATION", message: refusal };
        },
      });
      const { dialog, go } = await open();
      fireEvent.click(go);
      await waitFor(() => expect(go.getAttribute("aria-busy")).toBe("true"));
      fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
      fireEvent(dialog, new Event("cancel", { cancelable: true }));

      act(() => held.release());
      await waitFor(() => expect(shown.map((x) => x.description)).toContain(refusal));
      expect(screen.getByRole("dialog", { name })).toBe(dialog);
      expect(backend.calls.filter((c) => c === command)).toHaveLength(1);
    },
  );
});
