// The products page's "Commission Rules" dialog in the running application,
// against a fake back end that keeps the rules in memory and answers like the
// commission rule commands. A save or deletion on its way keeps the dialog open
// until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  heldBack,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import type { CommissionRuleInput, CommissionRuleRecord } from "./commissionRulesApi";
import { ruleProblem, type RuleDraft } from "./commissionRuleModel";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./ProductsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const PCS = "0190a2b4-0000-7000-8000-000000000001";
const BOX = "0190a2b4-0000-7000-8000-000000000002";
type Args = Record<string, unknown>;

const unit = (id: string, code: string, name: string) => ({
  id,
  code,
  name,
  symbol: code.toLowerCase(),
  dimensionKind: "count",
  status: "active",
  precisionScale: 4,
  baseFactor: "1",
  version: 0,
});

function backend(permissions: string[], overrides: Record<string, Handler> = {}) {
  const rules = new Map<string, CommissionRuleRecord>([
    [
      "c1",
      {
        id: "c1",
        name: "Tiles",
        unitId: PCS,
        unitName: "Pieces",
        unitSymbol: "pcs",
        notes: null,
        productCount: 2,
        version: 3,
        tiers: [
          { id: "t1", minPrice: "0", maxPrice: "100", amountPerUnit: "1.5" },
          { id: "t2", minPrice: "100", maxPrice: null, amountPerUnit: "2" },
        ],
      },
    ],
    [
      "c2",
      {
        id: "c2",
        name: "Boxes",
        unitId: BOX,
        unitName: "Boxes",
        unitSymbol: null,
        notes: "per carton",
        productCount: 0,
        version: 0,
        tiers: [{ id: "t3", minPrice: "0", maxPrice: null, amountPerUnit: "5" }],
      },
    ],
  ]);
  let next = 10;
  const stored = (id: string, req: CommissionRuleInput, version: number): CommissionRuleRecord => ({
    id,
    name: req.name,
    unitId: req.unitId,
    unitName: req.unitId === PCS ? "Pieces" : "Boxes",
    unitSymbol: null,
    notes: req.notes,
    productCount: rules.get(id)?.productCount ?? 0,
    version,
    tiers: req.tiers.map((t) => ({
      id: t.id ?? `t${++next}`,
      minPrice: t.minPrice,
      maxPrice: t.maxPrice,
      amountPerUnit: t.amountPerUnit,
    })),
  });
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    catalog_list_products: () => [],
    catalog_list_uom_units: () => [unit(PCS, "PCS", "Pieces"), unit(BOX, "BOX", "Boxes")],
    catalog_list_commission_rules: () =>
      [...rules.values()].sort((a, b) => a.name.localeCompare(b.name)),
    catalog_create_commission_rule: ({ req }) => {
      const r = req as CommissionRuleInput;
      if ([...rules.values()].some((x) => x.name === r.name)) {
        throw {
          code: "VALIDATION",
          message: "Validation error: Commission rule name already exists",
        };
      }
      const rule = stored(`c${++next}`, r, 0);
      rules.set(rule.id, rule);
      return rule;
    },
    catalog_update_commission_rule: ({ id, version, req }) => {
      const cur = rules.get(id as string);
      if (!cur || cur.version !== version)
        throw {
          code: "CONFLICT",
          message: "An unexpected error occurred. Please contact support if this persists.",
        };
      const rule = stored(cur.id, req as CommissionRuleInput, cur.version + 1);
      rules.set(rule.id, rule);
      return rule;
    },
    catalog_delete_commission_rule: ({ id }) => {
      rules.delete(id as string);
      return null;
    },
    ...overrides,
  };
  return { rules, calls: startApp("/products", handlers).invocations };
}

const EDIT = ["product:list", "product:read", "product:update"];

async function openDialog() {
  fireEvent.click(await screen.findByRole("button", { name: "Commission Rules" }));
  return within(await screen.findByTestId("commission-rules"));
}

function typeInto(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("commission rules dialog", () => {
  it("lists the rules with their ranges and the products that use them", async () => {
    backend(EDIT);
    const dialog = await openDialog();
    expect(
      dialog.getByText(
        "Price from (inclusive) up to price to (exclusive). Below the first range earns nothing; above the last range earns the top rate.",
      ),
    ).toBeTruthy();
    const rows = await dialog.findAllByTestId("commission-rule");
    expect(rows.map((r) => r.querySelector(".font-medium")?.textContent)).toEqual([
      "Boxes",
      "Tiles",
    ]);
    expect(within(rows[1]).getByText("pcs · Used by 2 products")).toBeTruthy();
    expect(within(rows[1]).getByText("0 – 100: 1.5 per unit")).toBeTruthy();
    expect(within(rows[1]).getByText("100 and above: 2 per unit")).toBeTruthy();
    expect(within(rows[0]).getByText("Boxes · Used by 0 products")).toBeTruthy();
    // A rule in use cannot be deleted.
    expect(
      (dialog.getByRole("button", { name: "Delete Tiles" }) as HTMLButtonElement).disabled,
    ).toBe(true);
  });

  it("creates a rule from its ranges and refreshes the rules and the products", async () => {
    const { calls } = backend(EDIT);
    const dialog = await openDialog();
    await dialog.findAllByTestId("commission-rule");
    fireEvent.click(dialog.getByRole("button", { name: "New rule" }));
    typeInto("Rule name", "  Wire  ");
    await screen.findByRole("option", { name: "PCS · Pieces" });
    fireEvent.change(screen.getByLabelText("Unit"), { target: { value: PCS } });
    typeInto("Price to, range 1", "10");
    typeInto("Commission per unit, range 1", "1.5");
    fireEvent.click(dialog.getByRole("button", { name: "Add range" }));
    // The new range starts where the last one ends.
    expect((screen.getByLabelText("Price from, range 2") as HTMLInputElement).value).toBe("10");
    typeInto("Commission per unit, range 2", "2");
    const productReads = calls.filter((c) => c.command === "catalog_list_products").length;
    fireEvent.click(dialog.getByRole("button", { name: "Save rule" }));

    await waitFor(() => expect(dialog.getAllByTestId("commission-rule")).toHaveLength(3));
    const create = calls.find((c) => c.command === "catalog_create_commission_rule")!;
    expect(create.args.req).toEqual({
      name: "Wire",
      unitId: PCS,
      notes: null,
      tiers: [
        { id: null, minPrice: "0", maxPrice: "10", amountPerUnit: "1.5" },
        { id: null, minPrice: "10", maxPrice: null, amountPerUnit: "2" },
      ],
    });
    await waitFor(() =>
      expect(calls.filter((c) => c.command === "catalog_list_products").length).toBeGreaterThan(
        productReads,
      ),
    );

    // The same name again: the back end's refusal is shown in the dialog.
    fireEvent.click(dialog.getByRole("button", { name: "New rule" }));
    typeInto("Rule name", "Wire");
    fireEvent.change(screen.getByLabelText("Unit"), { target: { value: BOX } });
    typeInto("Commission per unit, range 1", "1");
    fireEvent.click(dialog.getByRole("button", { name: "Save rule" }));
    expect(await dialog.findByText("Commission rule name already exists")).toBeTruthy();
  });

  it("edits a rule with its tier ids and version, and checks the ranges before sending", async () => {
    const { calls } = backend(EDIT);
    const dialog = await openDialog();
    fireEvent.click(await dialog.findByRole("button", { name: "Edit Tiles" }));
    expect((screen.getByLabelText("Rule name") as HTMLInputElement).value).toBe("Tiles");

    typeInto("Price from, range 2", "50");
    fireEvent.click(dialog.getByRole("button", { name: "Save rule" }));
    expect(await dialog.findByText("Range 2: Commission tiers overlap")).toBeTruthy();
    typeInto("Price from, range 2", "100");
    typeInto("Commission per unit, range 1", "-1");
    fireEvent.click(dialog.getByRole("button", { name: "Save rule" }));
    expect(await dialog.findByText("Range 1: Tier amount cannot be negative")).toBeTruthy();
    expect(calls.some((c) => c.command === "catalog_update_commission_rule")).toBe(false);

    typeInto("Commission per unit, range 1", "1.75");
    fireEvent.click(dialog.getByRole("button", { name: "Remove range 2" }));
    typeInto("Price to, range 1", "");
    fireEvent.click(dialog.getByRole("button", { name: "Save rule" }));
    await dialog.findByRole("button", { name: "New rule" });
    const update = calls.find((c) => c.command === "catalog_update_commission_rule")!;
    expect(update.args).toEqual({
      id: "c1",
      version: 3,
      req: {
        name: "Tiles",
        unitId: PCS,
        notes: null,
        tiers: [{ id: "t1", minPrice: "0", maxPrice: null, amountPerUnit: "1.75" }],
      },
    });
    expect(await dialog.findByText("0 and above: 1.75 per unit")).toBeTruthy();
  });

  it("deletes a free rule after confirmation", async () => {
    const { calls } = backend(EDIT);
    const dialog = await openDialog();
    fireEvent.click(await dialog.findByRole("button", { name: "Delete Boxes" }));
    fireEvent.click(dialog.getByRole("button", { name: "Delete rule" }));
    await waitFor(() => expect(dialog.getAllByTestId("commission-rule")).toHaveLength(1));
    expect(calls.find((c) => c.command === "catalog_delete_commission_rule")!.args).toEqual({
      id: "c2",
      version: 0,
    });
  });

  it("is read-only without product:update, and speaks Urdu", async () => {
    backend(["product:list", "product:read"]);
    const dialog = await openDialog();
    await dialog.findAllByTestId("commission-rule");
    expect(dialog.queryByRole("button", { name: "New rule" })).toBeNull();
    expect(dialog.queryByRole("button", { name: "Edit Tiles" })).toBeNull();
    await act(() => changeLanguage("ur"));
    expect(await dialog.findByText(/پہلی حد سے کم قیمت پر کوئی کمیشن نہیں/)).toBeTruthy();
    expect(dialog.getByText("0 – 100: فی یونٹ 1.5")).toBeTruthy();
  });
});

describe("a rule whose save or deletion is on its way", () => {
  // Both commands raise no toast on a refusal: closed while the write is on its way, the
  // dialog would take the refusal along and the user would never learn nothing changed.
  it.each([
    {
      write: "save",
      command: "catalog_update_commission_rule",
      refusal: "Validation error: Commission rule name already exists",
      shown: "Commission rule name already exists",
      start: async (dialog: ReturnType<typeof within>) => {
        fireEvent.click(await dialog.findByRole("button", { name: "Edit Tiles" }));
        typeInto("Rule name", "Boxes");
        return dialog.getByRole("button", { name: "Save rule" });
      },
      leave: ["Back to rules"],
    },
    {
      write: "deletion",
      command: "catalog_delete_commission_rule",
      // Another device gave the rule to a product since the list was read.
      refusal: "Validation error: Commission rule is referenced by products",
      shown: "Commission rule is referenced by products",
      start: async (dialog: ReturnType<typeof within>) => {
        fireEvent.click(await dialog.findByRole("button", { name: "Delete Boxes" }));
        return dialog.getByRole("button", { name: "Delete rule" });
      },
      leave: ["Cancel", "Close"],
    },
  ])(
    "keeps the dialog open on a $write and shows its refusal, whether left or escaped",
    async ({ command, refusal, shown, start, leave }) => {
      const held = heldBack();
      const { calls } = backend(EDIT, {
        [command]: async () => {
          await held.answer(null);
          throw { code: "VALIDATION", message: refusal };
        },
      });
      const dialog = await openDialog();
      const send = await start(dialog);
      fireEvent.click(send);
      await waitFor(() => expect(send.getAttribute("aria-busy")).toBe("true"));
      for (const name of leave) fireEvent.click(dialog.getByRole("button", { name }));
      const modal = screen.getByRole("dialog", { name: "Commission Rules" });
      fireEvent(modal, new Event("cancel", { cancelable: true }));

      act(() => held.release());
      expect(await dialog.findByText(shown)).toBeTruthy();
      expect(screen.getByRole("dialog", { name: "Commission Rules" })).toBe(modal);
      expect(calls.filter((c) => c.command === command)).toHaveLength(1);
    },
  );
});

describe("rule checks", () => {
  const draft = (tiers: [string, string, string][], name = "R"): RuleDraft => ({
    name,
    unitId: PCS,
    notes: "",
    tiers: tiers.map(([minPrice, maxPrice, amountPerUnit], i) => ({
      key: `k${i}`,
      minPrice,
      maxPrice,
      amountPerUnit,
    })),
  });
  it.each([
    [draft([["0", "", "1"]], " "), { key: "name" }],
    [draft([["0", "", "1"]], "م".repeat(128)), null],
    [draft([["0", "", "1"]], "م".repeat(129)), { key: "name" }],
    [draft([]), { key: "empty" }],
    [draft([["0", "x", "1"]]), { key: "number", tier: 1 }],
    [
      draft([
        ["20", "", "1"],
        ["0", "10", "1"],
        ["10", "20", "0"],
      ]),
      null,
    ],
    [
      draft([
        ["0", "10", "1"],
        ["5", "20", "1"],
      ]),
      { key: "overlap", tier: 2 },
    ],
    [
      draft([
        ["0", "", "1"],
        ["0", "", "1"],
      ]),
      { key: "overlap", tier: 2 },
    ],
    [draft([["10", "10", "1"]]), { key: "minBelowMax", tier: 1 }],
    [
      draft([
        ["10", "5", "1"],
        ["0", "20", "-1"],
      ]),
      { key: "negativeAmount", tier: 2 },
    ],
    [draft([["-5", "0", "0"]]), null],
  ])("%#", (d, expected) => {
    expect(ruleProblem(d)).toEqual(expected);
  });
});
