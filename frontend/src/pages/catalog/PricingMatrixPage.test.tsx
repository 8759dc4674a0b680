// The pricing matrix in the running application, against a fake back end
// that keeps the price rules in memory and answers like the price commands:
// a rule is keyed by product, level, unit and minimum quantity, and writing
// an existing key updates that rule in place. A save on its way keeps the rule's
// dialog open until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { pickProduct } from "../../test/productPicker";
import { useSession } from "../../state/session";
import type { ToastInput } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import { formatMoney } from "../../lib/format";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import type { ProductPriceRecord, ProductRecord } from "./productModel";
import type { PriceLevelRecord } from "./priceLevelsApi";
import type { ProductUomDetail, UomUnitRecord } from "./uomApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./PricingMatrixPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const ALL = [
  "product_price:read",
  "product_price:create",
  "product_price:update",
  "product_price:delete",
  "product:list",
  "price_level:list",
];

function unit(id: string, code: string, symbol: string): UomUnitRecord {
  return {
    id,
    code,
    name: code,
    symbol,
    dimensionKind: "custom",
    status: "active",
    precisionScale: 4,
    baseFactor: "1",
    version: 0,
  };
}

function product(
  id: string,
  name: string,
  sku: string,
  status = "active",
  stockUnitId: string | null = "u-pc",
): ProductRecord {
  return {
    id,
    sku,
    name,
    status,
    uom: { stockUnitId, stockUom: "PC", purchaseUom: "PC", salesUom: "PC" },
    sellPrice: "0",
    version: 1,
  };
}

function level(id: string, name: string, priority: number): PriceLevelRecord {
  return { id, name, slug: name.toLowerCase(), priority, isDefault: priority === 0, version: 0 };
}

function rule(
  id: string,
  productId: string,
  priceLevelId: string,
  unitId: string,
  price: string,
  minQuantity: string,
  extra: Partial<ProductPriceRecord> = {},
): ProductPriceRecord {
  return { id, productId, priceLevelId, unitId, price, minQuantity, version: 1, ...extra };
}

const UNITS = [unit("u-pc", "PC", "pcs"), unit("u-box", "BOX", "")];
const PRODUCTS = [
  product("p-tile", "Floor tile", "TILE-1"),
  product("p-grout", "Grout bag", "GRT-5"),
  product("p-old", "Old skirting", "SKRT-0", "archived"),
  product("p-bare", "Loose sand", "SAND-1", "active", null),
];
const LEVELS = [level("l-retail", "Retail", 0), level("l-trade", "Trade", 1)];
// The tile is priced per box by default; the grout has no profile and is priced in its stock unit.
const PROFILES: Record<string, ProductUomDetail | null> = {
  "p-tile": {
    profile: {
      productId: "p-tile",
      stockUnitId: "u-pc",
      stockUnitCode: "PC",
      defaultPurchaseUnitId: "u-pc",
      defaultSalesUnitId: "u-pc",
      defaultPriceUnitId: "u-box",
    },
    edges: [
      {
        id: "e-pc",
        unitId: "u-pc",
        unitCode: "PC",
        unitName: "Pieces",
        toStockFactor: "1",
        isStock: true,
        isSales: true,
        isPurchase: true,
        isLoose: false,
        isReporting: true,
        sortOrder: 0,
      },
      {
        id: "e-box",
        unitId: "u-box",
        unitCode: "BOX",
        unitName: "Box",
        toStockFactor: "12",
        isStock: false,
        isSales: true,
        isPurchase: true,
        isLoose: false,
        isReporting: false,
        sortOrder: 1,
      },
    ],
  },
};

const RULES = () => [
  rule("r1", "p-tile", "l-trade", "u-box", "2100.5", "10", {
    effectiveFrom: "2026-01-01T00:00:00Z",
    effectiveUntil: "2026-06-30T23:59:59Z",
  }),
  rule("r2", "p-tile", "l-retail", "u-box", "2400", "1"),
  rule("r3", "p-grout", "l-retail", "u-pc", "850", "1.0000", {
    effectiveFrom: "2026-03-01T00:00:00Z",
  }),
];

function priceHandlers(
  permissions: string[],
  initial: ProductPriceRecord[],
  overrides: Record<string, Handler>,
) {
  let rules = initial.map((r) => ({ ...r }));
  let seq = 0;
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    // Copies, as a real answer would be: the cache must see a new list.
    catalog_list_all_product_prices: () => rules.map((r) => ({ ...r })),
    catalog_list_products: () => PRODUCTS,
    catalog_list_price_levels: () => LEVELS,
    catalog_list_uom_units: () => UNITS,
    catalog_get_product_uom: ({ productId }) => PROFILES[productId as string] ?? null,
    catalog_upsert_product_price: ({ req }) => {
      const r = req as Omit<ProductPriceRecord, "id" | "version">;
      const same = rules.find(
        (x) =>
          x.productId === r.productId &&
          x.priceLevelId === r.priceLevelId &&
          x.unitId === r.unitId &&
          Number(x.minQuantity) === Number(r.minQuantity),
      );
      if (same) {
        Object.assign(same, {
          price: r.price,
          effectiveFrom: r.effectiveFrom ?? undefined,
          effectiveUntil: r.effectiveUntil ?? undefined,
          version: same.version + 1,
        });
        return { ...same };
      }
      const created = {
        ...r,
        id: `new${++seq}`,
        effectiveFrom: r.effectiveFrom ?? undefined,
        effectiveUntil: r.effectiveUntil ?? undefined,
        version: 1,
      };
      rules.push(created);
      return { ...created };
    },
    catalog_delete_product_price: ({ id }) => {
      rules = rules.filter((x) => x.id !== id);
      return null;
    },
    ...overrides,
  };
  return { handlers, current: () => rules };
}

function start(initial = RULES(), permissions = ALL, overrides: Record<string, Handler> = {}) {
  const { handlers, current } = priceHandlers(permissions, initial, overrides);
  const { invocations } = startApp("/prices", handlers);
  return { calls: invocations, current };
}

const rowTexts = () =>
  screen.getAllByTestId("price-rule-row").map((r) =>
    within(r)
      .getAllByRole("cell")
      .slice(0, 6)
      .map((c) => c.textContent),
  );
const dialogForm = () => screen.getByRole("form");
/** Chooses a product in the form's picker by typing its SKU and taking the first match. */
const chooseProduct = (form: HTMLElement, id: string) =>
  pickProduct(within(form).getByLabelText("Product"), PRODUCTS.find((p) => p.id === id)!.sku);
/** Fills the form's fields by label; "Product" is chosen in its picker. */
const fillForm = async (form: HTMLElement, fill: Record<string, string>) => {
  for (const [label, value] of Object.entries(fill)) {
    if (label === "Product") await chooseProduct(form, value);
    else fireEvent.change(within(form).getByLabelText(label), { target: { value } });
  }
};
/** Saves once the chosen product's price unit is known (the button waits for it). */
const save = async () => {
  const button = within(dialogForm()).getByRole("button", {
    name: "Save price rule",
  }) as HTMLButtonElement;
  await waitFor(() => expect(button.disabled).toBe(false));
  fireEvent.click(button);
};

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(cleanupApp);

describe("pricing matrix list", () => {
  it("shows every rule with product, SKU, level, unit, price, minimum and validity, and filters by search", async () => {
    start();
    await screen.findAllByTestId("price-rule-row");
    await waitFor(() => expect(rowTexts()[0][1]).toBe("Retail"));
    // By product name, then level priority.
    expect(rowTexts().map((r) => r.slice(0, 3))).toEqual([
      ["Floor tileTILE-1", "Retail", "BOX"],
      ["Floor tileTILE-1", "Trade", "BOX"],
      ["Grout bagGRT-5", "Retail", "pcs"],
    ]);
    const [retailTile, tradeTile, grout] = rowTexts();
    expect(retailTile[5]).toBe("Always");
    expect(tradeTile[4]).toBe("10");
    // Whole rupees are shown, but never at the cost of a price's own places.
    expect(tradeTile[3]).toBe("2,100.5");
    expect(retailTile[3]).toBe(formatMoney("2400"));
    expect(tradeTile[5]).toBe("1 Jan 2026 – 30 Jun 2026");
    expect(grout[4]).toBe("1");
    expect(grout[5]).toBe("From 1 Mar 2026");

    fireEvent.change(screen.getByLabelText("Search price rules"), { target: { value: "grt" } });
    expect(rowTexts()).toHaveLength(1);
    fireEvent.change(screen.getByLabelText("Search price rules"), { target: { value: "trade" } });
    expect(rowTexts().map((r) => r[1])).toEqual(["Trade"]);
    fireEvent.change(screen.getByLabelText("Search price rules"), { target: { value: "nothing" } });
    expect(screen.getByText("No price rules match your search.")).toBeTruthy();
  });

  it("exports the rules the search leaves, with the texts the table shows", async () => {
    const { calls } = start(RULES(), ALL, { export_table: () => true });
    await screen.findAllByTestId("price-rule-row");
    await waitFor(() => expect(rowTexts()[0][1]).toBe("Retail"));
    fireEvent.change(screen.getByLabelText("Search price rules"), { target: { value: "tile" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Export as CSV" }));
    await waitFor(() => expect(calls.some((c) => c.command === "export_table")).toBe(true));
    expect(calls.find((c) => c.command === "export_table")!.args).toEqual({
      input: {
        name: "Product prices",
        format: "csv",
        columns: ["Product", "SKU", "Price level", "Unit", "Price", "Min. quantity", "Valid"],
        rows: [
          ["Floor tile", "TILE-1", "Retail", "BOX", formatMoney("2400"), "1", "Always"],
          ["Floor tile", "TILE-1", "Trade", "BOX", "2,100.5", "10", "1 Jan 2026 – 30 Jun 2026"],
        ],
      },
    });
  });

  it("shows a load failure with its decoded text and retries", async () => {
    let fail = true;
    start(RULES(), ALL, {
      catalog_list_all_product_prices: () => {
        if (fail)
          throw {
            code: "INTERNAL",
            message: "An unexpected database error occurred. Please try again or contact support.",
          };
        return RULES();
      },
    });
    expect(
      await screen.findByText(
        "An unexpected error occurred. Please contact support if this persists.",
      ),
    ).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findAllByTestId("price-rule-row")).toHaveLength(3);
  });

  it("is read-only offline and for a user who may only read", async () => {
    start(RULES(), ["product_price:read", "product:list", "price_level:list"]);
    await screen.findAllByTestId("price-rule-row");
    expect(screen.queryByRole("button", { name: "New price rule" })).toBeNull();
    expect(screen.queryByRole("button", { name: /^Edit / })).toBeNull();
    expect(screen.queryByRole("button", { name: /^Delete / })).toBeNull();
    await cleanupApp();

    resetApp();
    start();
    await screen.findAllByTestId("price-rule-row");
    act(() => useSession.getState().setOnline(false));
    expect(await screen.findByText("Pricing matrix is read-only while offline.")).toBeTruthy();
    expect(
      (screen.getByRole("button", { name: "New price rule" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    for (const b of screen.getAllByRole("button", { name: /^(Edit|Delete) / }))
      expect((b as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("price rule form", () => {
  const cases: { name: string; fill: Record<string, string>; field: string; message: string }[] = [
    { name: "no product", fill: { Price: "10" }, field: "Product", message: "Product is required" },
    {
      name: "no level",
      fill: { Product: "p-grout", "Price level": "", Price: "10" },
      field: "Price level",
      message: "Price level is required",
    },
    {
      name: "blank price",
      fill: { Product: "p-grout", Price: "  " },
      field: "Price",
      message: "Price is required",
    },
    {
      name: "the starting zero price",
      fill: { Product: "p-grout" },
      field: "Price",
      message: "Price must be greater than zero",
    },
    {
      name: "negative price",
      fill: { Product: "p-grout", Price: "-5" },
      field: "Price",
      message: "Price must be greater than zero",
    },
    {
      name: "price not a number",
      fill: { Product: "p-grout", Price: "12abc" },
      field: "Price",
      message: "Price must be greater than zero",
    },
    {
      name: "price below the fourth place",
      fill: { Product: "p-grout", Price: "0.00001" },
      field: "Price",
      message: "Price must be greater than zero",
    },
    {
      name: "blank minimum",
      fill: { Product: "p-grout", Price: "10", "Minimum quantity": "" },
      field: "Minimum quantity",
      message: "Minimum quantity is required",
    },
    {
      name: "zero minimum",
      fill: { Product: "p-grout", Price: "10", "Minimum quantity": "0" },
      field: "Minimum quantity",
      message: "Minimum quantity must be a whole number greater than zero",
    },
    {
      name: "fractional minimum",
      fill: { Product: "p-grout", Price: "10", "Minimum quantity": "2.5" },
      field: "Minimum quantity",
      message: "Minimum quantity must be a whole number greater than zero",
    },
    {
      name: "negative minimum",
      fill: { Product: "p-grout", Price: "10", "Minimum quantity": "-3" },
      field: "Minimum quantity",
      message: "Minimum quantity must be a whole number greater than zero",
    },
    {
      name: "end before start",
      fill: {
        Product: "p-grout",
        Price: "10",
        "Valid from": "2026-05-02",
        "Valid until": "2026-05-01",
      },
      field: "Valid until",
      message: "End date must be on or after the start date",
    },
  ];

  it.each(cases)(
    "refuses $name with its message and sends nothing",
    async ({ fill, field, message }) => {
      const { calls } = start();
      fireEvent.click(await screen.findByRole("button", { name: "New price rule" }));
      const form = dialogForm();
      await fillForm(form, fill);
      await save();
      const input = within(form).getByLabelText(field);
      await waitFor(() =>
        expect(document.getElementById(`${input.id}-error`)?.textContent).toBe(message),
      );
      expect(calls.map((c) => c.command)).not.toContain("catalog_upsert_product_price");
    },
  );

  it("starts a new rule at price 0 and minimum 1, without archived products, and prices it in the default price unit", async () => {
    const { calls, current } = start();
    fireEvent.click(await screen.findByRole("button", { name: "New price rule" }));
    const form = dialogForm();
    expect((within(form).getByLabelText("Price") as HTMLInputElement).value).toBe("0");
    expect((within(form).getByLabelText("Minimum quantity") as HTMLInputElement).value).toBe("1");
    // The levels and the products arrive by their own reads; wait for them as a user would.
    await waitFor(() =>
      expect((within(form).getByLabelText("Price level") as HTMLSelectElement).value).toBe(
        "l-retail",
      ),
    );
    fireEvent.focus(within(form).getByLabelText("Product"));
    await waitFor(() =>
      expect(
        within(within(form).getByRole("listbox"))
          .getAllByRole("option")
          .map((o) => o.textContent),
      ).toEqual(["Floor tileTILE-1", "Grout bagGRT-5", "Loose sandSAND-1"]),
    );

    await chooseProduct(form, "p-tile");
    expect((within(form).getByLabelText("Product") as HTMLInputElement).value).toBe(
      "Floor tile (TILE-1)",
    );
    expect(await within(form).findByText("Price per BOX")).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Price level"), { target: { value: "l-trade" } });
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "1,950.25" } });
    fireEvent.change(within(form).getByLabelText("Minimum quantity"), {
      target: { value: " 50 " },
    });
    fireEvent.change(within(form).getByLabelText("Valid from"), {
      target: { value: "2026-02-01" },
    });
    fireEvent.change(within(form).getByLabelText("Valid until"), {
      target: { value: "2026-02-01" },
    });
    await save();
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Price rule saved"));
    expect(calls.find((c) => c.command === "catalog_upsert_product_price")!.args).toEqual({
      req: {
        productId: "p-tile",
        priceLevelId: "l-trade",
        unitId: "u-box",
        price: "1950.25",
        minQuantity: "50",
        effectiveFrom: "2026-02-01T00:00:00Z",
        effectiveUntil: "2026-02-01T23:59:59Z",
      },
    });
    expect(calls.map((c) => c.command)).not.toContain("catalog_delete_product_price");
    expect(current()).toHaveLength(4);
    await waitFor(() => expect(screen.getAllByTestId("price-rule-row")).toHaveLength(4));
    expect(screen.queryByRole("form")).toBeNull();

    // Without a profile the stock unit prices the rule; without either nothing can be priced.
    fireEvent.click(screen.getByRole("button", { name: "New price rule" }));
    await chooseProduct(dialogForm(), "p-bare");
    fireEvent.change(within(dialogForm()).getByLabelText("Price"), { target: { value: "5" } });
    await save();
    expect(
      await within(dialogForm()).findByText(
        "This product has no unit to price in. Set up its units first.",
      ),
    ).toBeTruthy();
    await chooseProduct(dialogForm(), "p-grout");
    expect(await within(dialogForm()).findByText("Price per pcs")).toBeTruthy();
  });

  it("refuses a rule whose key another rule holds, and shows the back end's duplicate on the form and as a toast", async () => {
    const { calls } = start(RULES(), ALL, {
      catalog_upsert_product_price: () => {
        throw { code: "PRODUCT_PRICE_DUPLICATE", message: "Duplicate product price rule" };
      },
    });
    await screen.findAllByTestId("price-rule-row");
    fireEvent.click(screen.getByRole("button", { name: "New price rule" }));
    let form = dialogForm();
    // Grout, Retail, pcs, minimum 1 is rule r3 (stored as 1.0000): refused before sending.
    await chooseProduct(form, "p-grout");
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "900" } });
    await save();
    expect(
      await within(form).findByText("A price for this product, level, and tier already exists."),
    ).toBeTruthy();
    expect(calls.map((c) => c.command)).not.toContain("catalog_upsert_product_price");

    fireEvent.change(within(form).getByLabelText("Minimum quantity"), { target: { value: "20" } });
    await save();
    await waitFor(() =>
      expect(shown.at(-1)?.description).toBe(
        "A price for this product, level, and tier already exists.",
      ),
    );
    form = dialogForm();
    expect(
      within(form).getByText("A price for this product, level, and tier already exists."),
    ).toBeTruthy();
    expect((within(form).getByLabelText("Price") as HTMLInputElement).value).toBe("900");
  });
});

describe("price rule changes", () => {
  it("edits a rule in place, and moves it when its key changes", async () => {
    const { calls, current } = start();
    await screen.findAllByTestId("price-rule-row");
    fireEvent.click(await screen.findByRole("button", { name: "Edit Floor tile · Trade" }));
    let form = dialogForm();
    expect((within(form).getByLabelText("Product") as HTMLInputElement).disabled).toBe(true);
    expect((within(form).getByLabelText("Minimum quantity") as HTMLInputElement).value).toBe("10");
    expect((within(form).getByLabelText("Valid from") as HTMLInputElement).value).toBe(
      "2026-01-01",
    );
    expect((within(form).getByLabelText("Valid until") as HTMLInputElement).value).toBe(
      "2026-06-30",
    );
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "1999" } });
    fireEvent.change(within(form).getByLabelText("Valid until"), { target: { value: "" } });
    await save();
    await waitFor(() => expect(current().find((r) => r.id === "r1")?.price).toBe("1999"));
    expect(current().find((r) => r.id === "r1")?.effectiveUntil).toBeUndefined();
    expect(calls.map((c) => c.command)).not.toContain("catalog_delete_product_price");

    // A new minimum is a new key: written under it, the old rule removed.
    await waitFor(() => expect(screen.queryByRole("form")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Edit Grout bag · Retail" }));
    form = dialogForm();
    expect((within(form).getByLabelText("Minimum quantity") as HTMLInputElement).value).toBe("1");
    fireEvent.change(within(form).getByLabelText("Minimum quantity"), { target: { value: "5" } });
    await save();
    await waitFor(() =>
      expect(calls.find((c) => c.command === "catalog_delete_product_price")?.args).toEqual({
        id: "r3",
      }),
    );
    const grout = current().filter((r) => r.productId === "p-grout");
    expect(grout.map((r) => [r.unitId, r.minQuantity, r.price])).toEqual([["u-pc", "5", "850"]]);
  });

  it("deletes a rule after confirmation", async () => {
    const { calls, current } = start();
    await screen.findAllByTestId("price-rule-row");
    fireEvent.click(screen.getByRole("button", { name: "Delete Grout bag · Retail" }));
    let dialog = await screen.findByRole("dialog");
    expect(
      within(dialog).getByText('The price rule "Grout bag · Retail" will be removed.'),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(calls.map((c) => c.command)).not.toContain("catalog_delete_product_price");

    fireEvent.click(screen.getByRole("button", { name: "Delete Grout bag · Retail" }));
    dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.getAllByTestId("price-rule-row")).toHaveLength(2));
    expect(current().map((r) => r.id)).toEqual(["r1", "r2"]);
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Price rule deleted"));
  });
});

describe("a price rule whose save is on its way", () => {
  it("keeps its dialog open and shows the refusal, whether cancelled or escaped", async () => {
    // The refusal's toast is raised by the dialog itself: closed while the save is on its way,
    // the dialog would take it along and the user would never learn the price stayed as it was.
    const held = heldBack();
    const { calls } = start(RULES(), ALL, {
      catalog_upsert_product_price: async () => {
        await held.answer(null);
        throw { code: "PRODUCT_PRICE_DUPLICATE", message: "Duplicate product price rule" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit Floor tile · Trade" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.change(within(dialogForm()).getByLabelText("Price"), { target: { value: "1999" } });
    await save();
    const button = within(dialog).getByRole("button", { name: "Save price rule" });
    await waitFor(() => expect(button.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.at(-1)?.description).toBe(
        "A price for this product, level, and tier already exists.",
      ),
    );
    expect(screen.getByRole("dialog")).toBe(dialog);
    expect((within(dialog).getByLabelText("Price") as HTMLInputElement).value).toBe("1999");
    expect(calls.filter((c) => c.command === "catalog_upsert_product_price")).toHaveLength(1);
  });
});

describe("pricing matrix in Urdu", () => {
  it("shows the page's texts in Urdu", async () => {
    start();
    await screen.findAllByTestId("price-rule-row");
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "پروڈکٹ کی قیمتیں" })).toBeTruthy();
    act(() => useSession.getState().setOnline(false));
    expect(
      await screen.findByText("آف لائن ہونے پر قیمتوں کا جدول صرف دیکھنے کے لیے ہے۔"),
    ).toBeTruthy();
  });
});
