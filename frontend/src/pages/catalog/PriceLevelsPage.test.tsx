// The price levels page in the running application, against a fake back end
// that keeps the levels in memory and answers like the price level commands
// (slug duplicates, the default moving to the level that takes it, positions
// by list order on reorder).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useSession } from "../../state/session";
import type { ToastInput } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { answerUnsaved, asksNothing, holdsNothing } from "../../test/unsavedChanges";
import type { PriceLevelRecord } from "./priceLevelsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./PriceLevelsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const ALL = [
  "price_level:list",
  "price_level:read",
  "price_level:create",
  "price_level:update",
  "price_level:delete",
];

function level(id: string, slug: string, priority: number, isDefault = false): PriceLevelRecord {
  return {
    id,
    tenantId: "t1",
    name: slug[0].toUpperCase() + slug.slice(1),
    slug,
    priority,
    isDefault,
    version: 0,
  };
}

function levelHandlers(
  permissions: string[],
  initial: PriceLevelRecord[],
  overrides: Record<string, Handler>,
) {
  let levels = initial.map((l) => ({ ...l }));
  const sorted = () => [...levels].sort((a, b) => a.priority - b.priority);
  const clearOthers = (keep: string) => {
    levels = levels.map((l) =>
      l.id !== keep && l.isDefault ? { ...l, isDefault: false, version: l.version + 1 } : l,
    );
  };
  const duplicate = (slug: string, own?: string) => {
    if (levels.some((l) => l.slug === slug && l.id !== own)) {
      throw {
        code: "PRICE_LEVEL_SLUG_DUPLICATE",
        message: `A price level with slug '${slug}' already exists.`,
      };
    }
  };
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    catalog_list_price_levels: () => sorted(),
    catalog_get_price_level: ({ id }) => levels.find((l) => l.id === id),
    catalog_create_price_level: ({ req }) => {
      const r = req as Omit<PriceLevelRecord, "id" | "version">;
      duplicate(r.slug);
      const created = { ...r, id: `l${levels.length + 1}`, tenantId: "t1", version: 0 };
      if (created.isDefault) clearOthers(created.id);
      levels.push(created);
      return created;
    },
    catalog_update_price_level: ({ id, req }) => {
      const r = req as Partial<PriceLevelRecord> & { version: number };
      const cur = levels.find((l) => l.id === id)!;
      if (r.version !== cur.version)
        throw {
          code: "CONFLICT",
          message: "An unexpected error occurred. Please contact support if this persists.",
        };
      if (r.slug) duplicate(r.slug, cur.id);
      if (r.isDefault) clearOthers(cur.id);
      const next = { ...cur, ...r, version: cur.version + 1 };
      levels = levels.map((l) => (l.id === cur.id ? next : l));
      return next;
    },
    catalog_delete_price_level: ({ id }) => {
      levels = levels.filter((l) => l.id !== id);
      return null;
    },
    catalog_reorder_price_levels: ({ req }) => {
      const ids = (req as { ids: string[] }).ids;
      ids.forEach((id, i) => {
        levels = levels.map((l) =>
          l.id === id ? { ...l, priority: i, version: l.version + 1 } : l,
        );
      });
      return sorted();
    },
    ...overrides,
  };
  return { handlers, current: () => sorted() };
}

function start(
  initial: PriceLevelRecord[],
  permissions = ALL,
  overrides: Record<string, Handler> = {},
) {
  const { handlers, current } = levelHandlers(permissions, initial, overrides);
  const { invocations } = startApp("/price-levels", handlers);
  return { calls: invocations, current };
}

const rowNames = () =>
  screen
    .getAllByTestId("price-level-row")
    .map((r) => within(r).getAllByRole("cell")[1].textContent);
const THREE = () => [
  level("a", "retail", 0, true),
  level("b", "wholesale", 1),
  level("c", "vip", 2),
];

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(cleanupApp);

describe("price levels list", () => {
  it("shows the levels by priority and filters them by search, pausing the reorder", async () => {
    start([level("b", "wholesale", 1), level("c", "vip", 2), level("a", "retail", 0, true)]);
    await screen.findAllByTestId("price-level-row");
    expect(rowNames()).toEqual(["Retail", "Wholesale", "Vip"]);
    expect(within(screen.getAllByTestId("price-level-row")[0]).getByText("Default")).toBeTruthy();
    expect(screen.queryByText("Reorder paused")).toBeNull();

    fireEvent.change(screen.getByLabelText("Search price levels"), { target: { value: "WHOLE" } });
    expect(rowNames()).toEqual(["Wholesale"]);
    expect(screen.getByText("Reorder paused")).toBeTruthy();
    expect((screen.getByLabelText("Move Wholesale") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByTestId("price-level-row")[0].getAttribute("draggable")).toBe("false");

    fireEvent.change(screen.getByLabelText("Search price levels"), { target: { value: "none" } });
    expect(screen.getByText("No price levels match your search.")).toBeTruthy();
  });

  it("shows a load failure with its decoded text and retries", async () => {
    let fail = true;
    start([], ALL, {
      catalog_list_price_levels: () => {
        if (fail)
          throw {
            code: "INTERNAL",
            message: "An unexpected database error occurred. Please try again or contact support.",
          };
        return [level("a", "retail", 0, true)];
      },
    });
    expect(
      await screen.findByText(
        "An unexpected error occurred. Please contact support if this persists.",
      ),
    ).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Retail")).toBeTruthy();
  });

  it("is read-only offline and for a user who may only list", async () => {
    start(THREE(), ["price_level:list"]);
    await screen.findAllByTestId("price-level-row");
    expect(screen.queryByRole("button", { name: "New price level" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Edit Retail" })).toBeNull();
    expect(screen.queryByLabelText("Move Retail")).toBeNull();
    await cleanupApp();

    resetApp();
    start(THREE());
    await screen.findAllByTestId("price-level-row");
    act(() => useSession.getState().setOnline(false));
    expect(
      await screen.findByText("Price levels workspace is read-only while offline."),
    ).toBeTruthy();
    expect(
      (screen.getByRole("button", { name: "New price level" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    for (const name of ["Edit Wholesale", "Delete Wholesale", "Move Wholesale"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled, name).toBe(true);
    }
    expect(
      screen
        .getAllByRole("button", { name: "Make default" })
        .every((b) => (b as HTMLButtonElement).disabled),
    ).toBe(true);
    expect(
      screen
        .getAllByTestId("price-level-row")
        .every((r) => r.getAttribute("draggable") === "false"),
    ).toBe(true);
  });
});

describe("price level form", () => {
  it("checks name and slug, fills the slug from the name and creates the level last", async () => {
    const { calls, current } = start(THREE());
    fireEvent.click(await screen.findByRole("button", { name: "New price level" }));
    const form = await screen.findByRole("form", { name: "New price level" });
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    expect(await within(form).findByText("Name is required")).toBeTruthy();
    expect(within(form).getByText("Slug is required")).toBeTruthy();

    const slug = within(form).getByLabelText("Slug") as HTMLInputElement;
    fireEvent.change(slug, { target: { value: "Bad Slug" } });
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    expect(
      await within(form).findByText("Slug must use lowercase letters, numbers, and hyphens"),
    ).toBeTruthy();
    for (const bad of ["-lead", "trail-", "dou--ble", "under_score"]) {
      fireEvent.change(slug, { target: { value: bad } });
      fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
      expect(
        within(form).getByText("Slug must use lowercase letters, numbers, and hyphens"),
      ).toBeTruthy();
    }
    fireEvent.change(slug, { target: { value: "vip" } });
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    expect(
      await within(form).findByText("This slug is already in use by another price level"),
    ).toBeTruthy();

    // Leaving the name fills an empty slug only.
    fireEvent.change(slug, { target: { value: "" } });
    const name = within(form).getByLabelText("Name");
    fireEvent.change(name, { target: { value: "  Walk-in Trade (Cash) " } });
    fireEvent.blur(name);
    expect(slug.value).toBe("walk-in-trade-cash");
    fireEvent.change(slug, { target: { value: "walk-in" } });
    fireEvent.blur(name);
    expect(slug.value).toBe("walk-in");

    expect(calls.map((c) => c.command)).not.toContain("catalog_create_price_level");
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Price level created"));
    const create = calls.find((c) => c.command === "catalog_create_price_level")!;
    expect(create.args.req).toEqual({
      name: "Walk-in Trade (Cash)",
      slug: "walk-in",
      priority: 3,
      isDefault: false,
    });
    expect(current().map((l) => l.slug)).toEqual(["retail", "wholesale", "vip", "walk-in"]);
    expect(await screen.findByText("Walk-in Trade (Cash)")).toBeTruthy();
    expect(screen.queryByRole("form", { name: "New price level" })).toBeNull();
  });

  it("makes the first level the default, and a level marked so takes the flag", async () => {
    const { calls } = start([]);
    expect(await screen.findByText("No price levels yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New price level" }));
    let form = await screen.findByRole("form", { name: "New price level" });
    expect((within(form).getByLabelText("Default price level") as HTMLInputElement).checked).toBe(
      true,
    );
    fireEvent.change(within(form).getByLabelText("Name"), { target: { value: "Retail" } });
    fireEvent.blur(within(form).getByLabelText("Name"));
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    await screen.findAllByTestId("price-level-row");
    expect(calls.find((c) => c.command === "catalog_create_price_level")!.args.req).toMatchObject({
      slug: "retail",
      priority: 0,
      isDefault: true,
    });

    fireEvent.click(screen.getByRole("button", { name: "New price level" }));
    form = await screen.findByRole("form", { name: "New price level" });
    const box = within(form).getByLabelText("Default price level") as HTMLInputElement;
    expect(box.checked).toBe(false);
    fireEvent.click(box);
    fireEvent.change(within(form).getByLabelText("Name"), { target: { value: "Trade" } });
    fireEvent.change(within(form).getByLabelText("Slug"), { target: { value: "trade" } });
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    // The list is read again: the flag moved.
    await waitFor(() => expect(screen.getAllByTestId("price-level-row")).toHaveLength(2));
    await waitFor(() => {
      const rows = screen.getAllByTestId("price-level-row");
      expect(within(rows[0]).queryByText("Default")).toBeNull();
      expect(within(rows[1]).getByText("Default")).toBeTruthy();
    });
  });

  it("puts the back end's duplicate slug on the field", async () => {
    start(THREE(), ALL, {
      catalog_create_price_level: () => {
        throw {
          code: "PRICE_LEVEL_SLUG_DUPLICATE",
          message: "A price level with slug 'bulk' already exists.",
        };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "New price level" }));
    const form = await screen.findByRole("form", { name: "New price level" });
    fireEvent.change(within(form).getByLabelText("Name"), { target: { value: "Bulk" } });
    fireEvent.change(within(form).getByLabelText("Slug"), { target: { value: "bulk" } });
    fireEvent.click(within(form).getByRole("button", { name: "Create price level" }));
    expect(
      await within(form).findByText("This slug is already in use by another price level"),
    ).toBeTruthy();
    expect((within(form).getByLabelText("Name") as HTMLInputElement).value).toBe("Bulk");
    expect(shown).toEqual([]);
  });
});

describe("price level changes", () => {
  it("edits a level inline with its version and its own slug allowed", async () => {
    const { calls } = start(THREE());
    fireEvent.click(await screen.findByRole("button", { name: "Edit Wholesale" }));
    const form = await screen.findByRole("form", { name: "Edit Wholesale" });
    const slug = within(form).getByLabelText("Slug");
    fireEvent.change(slug, { target: { value: "retail" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save" }));
    expect(
      await within(form).findByText("This slug is already in use by another price level"),
    ).toBeTruthy();
    fireEvent.change(slug, { target: { value: "wholesale" } });
    fireEvent.change(within(form).getByLabelText("Name"), { target: { value: "Trade buyers" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Trade buyers")).toBeTruthy();
    expect(screen.queryByTestId("price-level-edit-row")).toBeNull();
    expect(calls.find((c) => c.command === "catalog_update_price_level")!.args).toEqual({
      id: "b",
      req: { name: "Trade buyers", slug: "wholesale", version: 0 },
    });
  });

  it("moves the default with Make default, and toasts a lost version race", async () => {
    const { current } = start(THREE());
    // The first "Make default" is the first level that is not the default: Wholesale.
    fireEvent.click((await screen.findAllByRole("button", { name: "Make default" }))[0]);
    await waitFor(() =>
      expect(
        current()
          .filter((l) => l.isDefault)
          .map((l) => l.slug),
      ).toEqual(["wholesale"]),
    );
    await waitFor(() =>
      expect(within(screen.getAllByTestId("price-level-row")[1]).getByText("Default")).toBeTruthy(),
    );
    await cleanupApp();

    resetApp();
    shown = recordToasts();
    start(THREE(), ALL, {
      catalog_update_price_level: () => {
        throw {
          code: "CONFLICT",
          message: "An unexpected error occurred. Please contact support if this persists.",
        };
      },
    });
    fireEvent.click((await screen.findAllByRole("button", { name: "Make default" }))[0]);
    await waitFor(() =>
      expect(shown.at(-1)?.description).toBe(
        "This record was changed elsewhere. It has been reloaded: check it and try again.",
      ),
    );
  });

  it("deletes after confirmation, never the default level", async () => {
    const { calls, current } = start(THREE());
    await screen.findAllByTestId("price-level-row");
    expect(
      (screen.getByRole("button", { name: "Delete Retail" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Delete Vip" }));
    const dialog = await screen.findByRole("dialog");
    expect(
      within(dialog).getByText('"Vip" will no longer be offered for prices and customers.'),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(calls.map((c) => c.command)).not.toContain("catalog_delete_price_level");

    fireEvent.click(screen.getByRole("button", { name: "Delete Vip" }));
    fireEvent.click(
      within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }),
    );
    await waitFor(() => expect(rowNames()).toEqual(["Retail", "Wholesale"]));
    expect(calls.find((c) => c.command === "catalog_delete_price_level")!.args).toEqual({
      id: "c",
    });
    expect(current().map((l) => l.slug)).toEqual(["retail", "wholesale"]);
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Price level deleted"));
  });

  it("reorders by drag and drop and by the arrow keys, sending every id in the new order", async () => {
    const { calls } = start(THREE());
    await screen.findAllByTestId("price-level-row");
    const rows = screen.getAllByTestId("price-level-row");
    fireEvent.dragStart(rows[2]);
    fireEvent.dragOver(rows[0]);
    fireEvent.drop(rows[0]);
    await waitFor(() => expect(rowNames()).toEqual(["Vip", "Retail", "Wholesale"]));
    await waitFor(() =>
      expect(calls.filter((c) => c.command === "catalog_reorder_price_levels")).toHaveLength(1),
    );
    expect(calls.find((c) => c.command === "catalog_reorder_price_levels")!.args).toEqual({
      req: { ids: ["c", "a", "b"] },
    });

    await waitFor(() =>
      expect((screen.getByLabelText("Move Wholesale") as HTMLButtonElement).disabled).toBe(false),
    );
    fireEvent.keyDown(screen.getByLabelText("Move Wholesale"), { key: "ArrowUp" });
    await waitFor(() => expect(rowNames()).toEqual(["Vip", "Wholesale", "Retail"]));
    expect(calls.filter((c) => c.command === "catalog_reorder_price_levels").at(-1)!.args).toEqual({
      req: { ids: ["c", "b", "a"] },
    });
  });

  it("puts the stored order back when a reorder fails", async () => {
    start(THREE(), ALL, {
      catalog_reorder_price_levels: () => {
        throw {
          code: "INTERNAL",
          message: "An unexpected database error occurred. Please try again or contact support.",
        };
      },
    });
    await screen.findAllByTestId("price-level-row");
    fireEvent.keyDown(screen.getByLabelText("Move Vip"), { key: "ArrowUp" });
    await waitFor(() => expect(shown.length).toBeGreaterThan(0));
    await waitFor(() => expect(rowNames()).toEqual(["Retail", "Wholesale", "Vip"]));
  });
});

describe("price levels in Urdu", () => {
  it("shows the page's texts in Urdu", async () => {
    start(THREE());
    await screen.findAllByTestId("price-level-row");
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "قیمت کے درجے" })).toBeTruthy();
    act(() => useSession.getState().setOnline(false));
    expect(
      await screen.findByText("آف لائن ہونے پر قیمت درجوں کا ورک اسپیس صرف دیکھنے کے لیے ہے۔"),
    ).toBeTruthy();
  });
});

describe("a price level typed into", () => {
  const name = (form: HTMLElement) => within(form).getByLabelText("Name") as HTMLInputElement;
  const press = (label: string, inside?: HTMLElement) =>
    fireEvent.click((inside ? within(inside) : screen).getByRole("button", { name: label }));

  it.each([
    {
      editor: "the new level",
      open: () => press("New price level"),
      form: "New price level",
      // Each way the typed values would go, pressed inside or beside the form.
      leaves: [(form: HTMLElement) => press("Cancel", form)],
    },
    {
      editor: "a level in its row",
      open: () => press("Edit Wholesale"),
      form: "Edit Wholesale",
      leaves: [(form: HTMLElement) => press("Cancel", form), () => press("Edit Retail")],
    },
  ])(
    "asks before what was typed into $editor goes, by its cancel or another level opened",
    async ({ open, form, leaves }) => {
      start(THREE());
      await screen.findAllByTestId("price-level-row");
      open();
      const editor = await screen.findByRole("form", { name: form });
      fireEvent.change(name(editor), { target: { value: "Trade" } });
      for (const leave of leaves) {
        leave(editor);
        await answerUnsaved("Cancel");
        expect(name(screen.getByRole("form", { name: form })).value).toBe("Trade");
      }
      leaves[0](editor);
      await answerUnsaved("Leave");
      expect(screen.queryByRole("form", { name: form })).toBeNull();
      holdsNothing();

      // Opened and left untouched, it goes without a question.
      open();
      leaves[leaves.length - 1](await screen.findByRole("form", { name: form }));
      asksNothing();
    },
  );

  it("keeps what is typed into a level's row through Make default pressed on another", async () => {
    // The level edited is the default, so the step writes it too (its version moves on).
    const { calls, current } = start(THREE());
    await screen.findAllByTestId("price-level-row");
    press("Edit Retail");
    const editor = await screen.findByRole("form", { name: "Edit Retail" });
    fireEvent.change(name(editor), { target: { value: "Trade" } });
    press("Make default", screen.getAllByTestId("price-level-row")[0]);
    await waitFor(() =>
      expect(within(screen.getAllByTestId("price-level-row")[0]).getByText("Default")).toBeTruthy(),
    );
    expect(current().find((l) => l.isDefault)?.slug).toBe("wholesale");
    const typed = () => name(screen.getByRole("form", { name: "Edit Retail" })).value;
    expect(typed()).toBe("Trade");

    // Still asked about, whichever way it would go.
    press("Edit Wholesale");
    await answerUnsaved("Cancel");
    press("Cancel", screen.getByRole("form", { name: "Edit Retail" }));
    await answerUnsaved("Cancel");
    expect(typed()).toBe("Trade");

    // Saved on the version the step left, it holds nothing.
    press("Save", screen.getByRole("form", { name: "Edit Retail" }));
    await waitFor(() => expect(screen.queryByTestId("price-level-edit-row")).toBeNull());
    expect(calls.filter((c) => c.command === "catalog_update_price_level").at(-1)!.args).toEqual({
      id: "a",
      req: { name: "Trade", slug: "retail", version: 1 },
    });
    expect(current().map((l) => [l.name, l.isDefault])).toEqual([
      ["Trade", false],
      ["Wholesale", true],
      ["Vip", false],
    ]);
    holdsNothing();
  });
});
