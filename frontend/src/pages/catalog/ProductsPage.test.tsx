// The products page in the running application, against a fake back end that
// keeps products and prices in memory and answers like the catalogue commands.
// A save on its way keeps the product's workspace open until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useToastStore } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import { pickProduct } from "../../test/productPicker";
import {
  cleanupApp,
  heldBack,
  notBuilt,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import type { ProductPriceRecord, ProductRecord } from "./productModel";
import type { PriceLevelRecord } from "./priceLevelsApi";
import type { ProductUomDetail, UomUnitRecord } from "./uomApi";
import type { CommissionRuleRecord } from "./commissionRulesApi";
import type { AttributeTemplateRecord } from "./attributeTemplateModel";
import { readLineUnits } from "../../lib/lineUnits";
import { answerUnsaved, holdsNothing } from "../../test/unsavedChanges";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./ProductsPage";

// Every test renders the whole application; on a machine busy with the other
// suites a page may take long to settle, so the waits here are longer still.
configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const UNIT = "0190a2b4-0000-7000-8000-000000000001";
const LEVEL = "0190a2b4-0000-7000-8000-0000000000aa";
const WHOLESALE = "0190a2b4-0000-7000-8000-0000000000bb";
const BOX = "0190a2b4-0000-7000-8000-000000000002";

function unit(
  id: string,
  code: string,
  name: string,
  over: Partial<UomUnitRecord> = {},
): UomUnitRecord {
  return {
    id,
    tenantId: "t1",
    code,
    name,
    symbol: code.toLowerCase(),
    dimensionKind: "count",
    status: "active",
    precisionScale: 4,
    baseFactor: "1",
    version: 0,
    ...over,
  };
}

function level(id: string, name: string, priority: number): PriceLevelRecord {
  return {
    id,
    tenantId: "t1",
    name,
    slug: name.toLowerCase(),
    priority,
    isDefault: priority === 0,
    version: 0,
  };
}

type Args = Record<string, unknown>;

function product(id: string, over: Partial<ProductRecord> = {}): ProductRecord {
  return {
    id,
    tenantId: "t1",
    sku: `SKU-${id}`,
    name: `Product ${id}`,
    status: "active",
    uom: { stockUnitId: UNIT, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
    costPrice: "10.0000",
    sellPrice: "15.0000",
    commissionRuleId: null,
    lowStockThreshold: "2.0000",
    attributes: {},
    version: 0,
    ...over,
  };
}

function rule(id: string, name: string): CommissionRuleRecord {
  return {
    id,
    name,
    unitId: UNIT,
    unitName: "Pieces",
    unitSymbol: "pcs",
    notes: null,
    tiers: [],
    productCount: 0,
    version: 0,
  };
}

// Attribute templates: one with a field of every type, and another sharing its "colour" field.
const FASTENER: AttributeTemplateRecord = {
  id: "tpl-fastener",
  name: "Fastener",
  description: "Bolts, nuts and screws",
  schema: {
    fields: [
      {
        key: "thread",
        label: "Thread",
        type: "enum",
        required: true,
        enumOptions: ["M8", "M10"],
        sortOrder: 1,
      },
      { key: "colour", label: "Colour", type: "text", required: false, sortOrder: 0 },
      { key: "length_mm", label: "Length (mm)", type: "number", required: false, sortOrder: 2 },
      { key: "galvanised", label: "Galvanised", type: "boolean", required: false, sortOrder: 3 },
      { key: "certified_on", label: "Certified on", type: "date", required: false, sortOrder: 4 },
    ],
  },
  version: 0,
};
const CABLE: AttributeTemplateRecord = {
  id: "tpl-cable",
  name: "Cable",
  schema: {
    fields: [
      { key: "colour", label: "Colour", type: "text", sortOrder: 0 },
      { key: "gauge", label: "Gauge", type: "text", sortOrder: 1 },
    ],
  },
  version: 0,
};

/** A workspace with two products and one price rule, or an empty one. */
function catalogueHandlers(
  permissions: string[],
  overrides: Record<string, Handler>,
  { empty = false } = {},
) {
  const products = new Map<string, ProductRecord>(
    empty
      ? []
      : [
          ["p1", product("p1", { name: "Steel bolt", barcode: "8901" })],
          ["p2", product("p2", { name: "Copper wire", status: "draft" })],
        ],
  );
  const prices: ProductPriceRecord[] = empty
    ? []
    : [
        {
          id: "r1",
          productId: "p2",
          priceLevelId: LEVEL,
          unitId: UNIT,
          price: "14.0000",
          minQuantity: "10.0000",
          version: 0,
        },
      ];
  const units: UomUnitRecord[] = empty
    ? []
    : [
        unit(UNIT, "PCS", "Pieces"),
        unit(BOX, "BOX", "Box of 12"),
        unit("u-old", "DOZ", "Dozen", { status: "archived" }),
      ];
  // Each product's set-up: its stock unit, and for p2 also a box of 12 that is its default sales unit.
  const productUom = (id: string): ProductUomDetail | null => {
    const p = products.get(id);
    if (!p?.uom.stockUnitId) return null;
    const edge = (
      unitId: string,
      code: string,
      factor: string,
      sortOrder: number,
      isStock: boolean,
    ) => ({
      id: `e-${id}-${code}`,
      unitId,
      unitCode: code,
      unitName: code,
      toStockFactor: factor,
      isStock,
      isSales: true,
      isPurchase: true,
      isLoose: false,
      isReporting: isStock,
      sortOrder,
    });
    const edges = [edge(p.uom.stockUnitId, p.uom.stockUom, "1.000000000000", 0, true)];
    if (id === "p2") edges.push(edge(BOX, "BOX", "12.000000000000", 1, false));
    const stock = p.uom.stockUnitId;
    return {
      // p2 is priced by the box.
      profile: {
        productId: id,
        stockUnitId: stock,
        stockUnitCode: p.uom.stockUom,
        defaultPurchaseUnitId: stock,
        defaultSalesUnitId: id === "p2" ? BOX : stock,
        defaultPriceUnitId: id === "p2" ? BOX : null,
      },
      edges,
    };
  };
  const levels: PriceLevelRecord[] = empty
    ? []
    : [level(WHOLESALE, "Wholesale", 1), level(LEVEL, "Retail", 0)];
  const rules: CommissionRuleRecord[] = empty
    ? []
    : [rule("rule-a", "Hardware 2%"), rule("rule-b", "Cables")];
  const templates: AttributeTemplateRecord[] = empty ? [] : [FASTENER, CABLE];
  const canCost = permissions.includes("product:cost_read");
  const hideCost = (p: ProductRecord) => (canCost ? p : { ...p, costPrice: undefined });
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(permissions),
    catalog_list_products: () => [...products.values()].map(hideCost),
    catalog_get_product: ({ id }) => {
      const p = products.get(id as string);
      if (!p) throw { code: "NOT_FOUND", message: "An unexpected error occurred." };
      return { ...hideCost(p), formula: [] };
    },
    catalog_create_product: ({ req }) => {
      const r = req as Record<string, unknown>;
      if ([...products.values()].some((p) => p.sku === r.sku)) {
        throw {
          code: "PRODUCT_SKU_DUPLICATE",
          message: `A product with SKU '${String(r.sku)}' already exists.`,
        };
      }
      const id = `p${products.size + 1}`;
      const uom = r.uom as { stockUnitId: string; stockUom: string };
      const created = product(id, {
        sku: r.sku as string,
        name: r.name as string,
        uom: {
          stockUnitId: uom.stockUnitId,
          stockUom: uom.stockUom,
          purchaseUom: uom.stockUom,
          salesUom: uom.stockUom,
        },
        status: (r.status as string) ?? "draft",
        costPrice: r.costPrice as string,
        sellPrice: r.sellPrice as string,
      });
      products.set(id, created);
      return created;
    },
    catalog_update_product: ({ id, req }) => {
      const cur = products.get(id as string)!;
      const r = req as Record<string, unknown>;
      if (r.version !== cur.version)
        throw { code: "CONFLICT", message: "An unexpected error occurred." };
      const next = { ...cur, ...(r as Partial<ProductRecord>), version: cur.version + 1 };
      products.set(cur.id, next);
      return next;
    },
    catalog_list_product_prices: ({ productId }) => prices.filter((p) => p.productId === productId),
    // Each answer is a new array, as a decoded reply is.
    catalog_get_product_uom: ({ productId }) => productUom(productId as string),
    catalog_get_product_uoms: ({ productIds }) =>
      (productIds as string[]).map(productUom).filter((d) => d !== null),
    catalog_list_uom_units: () => units.map((u) => ({ ...u })),
    catalog_create_uom_unit: ({ req }) => {
      const r = req as Omit<UomUnitRecord, "id" | "version" | "baseFactor">;
      // Archived units keep their codes.
      if (units.some((u) => u.code === r.code))
        throw { code: "UOM_UNIT_CODE_DUPLICATE", message: "A unit with this code already exists." };
      const row: UomUnitRecord = { ...r, id: `u${units.length + 1}`, baseFactor: "1", version: 0 };
      units.push(row);
      return row;
    },
    catalog_list_price_levels: () => levels.map((l) => ({ ...l })),
    catalog_list_commission_rules: () => rules.map((r) => ({ ...r })),
    catalog_list_attribute_templates: () => templates.map((tpl) => ({ ...tpl })),
    catalog_upsert_product_price: ({ req }) => {
      const r = req as Omit<ProductPriceRecord, "id" | "version">;
      const row = { ...r, id: `r${prices.length + 1}`, version: 0 };
      prices.push(row);
      return row;
    },
    ...overrides,
  };
  return { handlers, products, prices, units };
}

function start(
  path: string,
  permissions: string[],
  overrides: Record<string, Handler> = {},
  options: { empty?: boolean } = {},
) {
  const { handlers, products, prices, units } = catalogueHandlers(permissions, overrides, options);
  const { invocations } = startApp(path, handlers);
  return { calls: invocations, products, prices, units };
}

/** Picks the stock unit once the catalogue's units are on offer. */
async function chooseStockUnit() {
  await screen.findByRole("option", { name: "PCS · Pieces" });
  fireEvent.change(screen.getByLabelText("Stock unit"), { target: { value: UNIT } });
}

const ALL = [
  "product:list",
  "product:read",
  "product:create",
  "product:update",
  "product:delete",
  "product:cost_read",
  "product_price:read",
  "product_price:create",
  "product_price:delete",
  "price_level:list",
  "attribute_template:list",
];

/** Whether a tab shows its unsaved marker. */
const tabIsUnsaved = (name: RegExp) =>
  within(screen.getByRole("tab", { name })).queryByLabelText("Unsaved changes") !== null;

// Every toast shown during a test (a toast may already have timed out when a slow run checks).
let shown: { title: string; description?: string }[] = [];
const toastTitles = () => shown.map((t) => t.title);
const originalPush = useToastStore.getState().push;

beforeEach(() => {
  resetApp();
  shown = [];
  useToastStore.setState({
    push: (input) => {
      shown.push(input);
      return originalPush(input);
    },
  });
});

afterEach(cleanupApp);

describe("products list", () => {
  it("shows the products with their metrics, and the cost column only with the cost permission", async () => {
    start("/products", ALL);
    const rows = await screen.findAllByTestId("product-row");
    expect(rows).toHaveLength(2);
    expect(screen.getByText("Showing 2 of 2")).toBeTruthy();
    expect(screen.getByRole("columnheader", { name: "Cost price" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "New product" })).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Search products"), { target: { value: "wire" } });
    expect(screen.getAllByTestId("product-row")).toHaveLength(1);
    expect(screen.getByText("Showing 1 of 2")).toBeTruthy();
  });

  it("hides cost and creation from a user without those permissions", async () => {
    start("/products", ["product:list", "product:read"]);
    await screen.findAllByTestId("product-row");
    expect(screen.queryByRole("columnheader", { name: "Cost price" })).toBeNull();
    expect(screen.queryByRole("button", { name: "New product" })).toBeNull();
  });

  it("is closed to a user without product:list", async () => {
    const { calls } = start("/products", ["customer:list"]);
    expect(
      await screen.findByText(
        "You need the product:list permission to open this workspace. Ask your admin to grant access.",
      ),
    ).toBeTruthy();
    expect(calls.map((c) => c.command)).not.toContain("catalog_list_products");
  });

  it("bulk-updates the selected products and clears the selection", async () => {
    const { calls, products } = start("/products", ALL);
    await screen.findAllByTestId("product-row");
    expect(screen.queryByRole("button", { name: "Bulk update" })).toBeNull();
    fireEvent.click(screen.getByLabelText("Select all shown products"));
    fireEvent.click(screen.getByRole("button", { name: "Bulk update" }));
    const apply = screen.getByRole("button", { name: "Update products" }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Sell price"), { target: { value: "18.75" } });
    fireEvent.click(apply);
    await waitFor(() => expect(toastTitles()).toContain("Updated 2 products"));
    expect(calls.filter((c) => c.command === "catalog_update_product")).toHaveLength(2);
    // p2 is priced by the box of 12: its stock-unit price is a twelfth.
    expect([...products.values()].map((p) => [p.sellPrice, p.lowStockThreshold])).toEqual([
      ["18.7500", "2.0000"],
      ["1.5625", "2.0000"],
    ]);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Bulk update" })).toBeNull());
  });

  it("bulk-sets prices in each product's price unit, the commission rule and merged attribute values", async () => {
    const { calls, products } = start("/products", ALL);
    products.set("p2", {
      ...products.get("p2")!,
      commissionRuleId: "rule-a",
      attributeTemplateId: "tpl-cable",
      attributes: { colour: "red", gauge: "2.5" },
    });
    products.set("p1", {
      ...products.get("p1")!,
      commissionRuleId: "rule-a",
      attributeTemplateId: "tpl-fastener",
      attributes: { thread: "M8" },
    });
    await screen.findAllByTestId("product-row");
    fireEvent.click(screen.getByLabelText("Select all shown products"));
    fireEvent.click(screen.getByRole("button", { name: "Bulk update" }));
    const apply = screen.getByRole("button", { name: "Update products" }) as HTMLButtonElement;
    // A choice of rule alone is something to apply.
    fireEvent.change(screen.getByLabelText("Commission rule"), { target: { value: "none" } });
    expect(apply.disabled).toBe(false);
    fireEvent.change(await screen.findByLabelText("Commission rule"), {
      target: { value: "rule-b" },
    });
    expect((screen.getByRole("option", { name: "Cables" }) as HTMLOptionElement).selected).toBe(
      true,
    );

    fireEvent.change(screen.getByLabelText("Sell price"), { target: { value: "120" } });
    fireEvent.change(screen.getByLabelText("Cost price"), { target: { value: "60" } });
    const units = await screen.findByTestId("bulk-price-units");
    await waitFor(() => expect(within(units).getByText("SKU-p2: per BOX")).toBeTruthy());
    expect(within(units).getByText("SKU-p1: per PCS")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Attribute template"), {
      target: { value: "tpl-cable" },
    });
    fireEvent.change(await screen.findByLabelText("Gauge"), { target: { value: "4" } });
    fireEvent.click(apply);
    await waitFor(() => expect(toastTitles()).toContain("Updated 2 products"));
    expect(
      calls.filter((c) => c.command === "catalog_update_product").map((c) => c.args.id),
    ).toEqual(["p1", "p2"]);
    const p1 = products.get("p1")!;
    const p2 = products.get("p2")!;
    // 120 a piece for p1; 120 a box of 12 is 10 a piece for p2.
    expect([p1.sellPrice, p1.costPrice, p2.sellPrice, p2.costPrice]).toEqual([
      "120.0000",
      "60.0000",
      "10.0000",
      "5.0000",
    ]);
    expect([p1.commissionRuleId, p2.commissionRuleId]).toEqual(["rule-b", "rule-b"]);
    // p2 already used the template: its colour stays; p1 moves to it with only the value entered.
    expect(p2).toMatchObject({
      attributeTemplateId: "tpl-cable",
      attributes: { colour: "red", gauge: "4" },
    });
    expect(p1).toMatchObject({ attributeTemplateId: "tpl-cable", attributes: { gauge: "4" } });
    expect(p1.lowStockThreshold).toBe("2.0000");
  });

  it("opens a product's workspace from its row, its checkbox still only selecting it", async () => {
    start("/products", ALL);
    const [first] = await screen.findAllByTestId("product-row");
    fireEvent.click(within(first!).getByRole("checkbox"));
    expect(window.location.pathname).toBe("/products");
    fireEvent.click(within(first!).getAllByRole("cell")[2]!);
    await waitFor(() => expect(window.location.pathname).toMatch(/^\/products\/p\d$/));
  });

  it("opens a product by barcode, and says so when none has it", async () => {
    start("/products", ALL);
    await screen.findAllByTestId("product-row");
    const field = screen.getByLabelText("Barcode look-up");
    fireEvent.change(field, { target: { value: "0000" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(shown.at(-1)).toMatchObject({
      title: "No results found",
      description: 'Product with barcode "0000" not found',
    });
    fireEvent.change(field, { target: { value: " 8901 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(window.location.pathname).toBe("/products/p1"));
    expect(await screen.findByRole("heading", { name: "Steel bolt" })).toBeTruthy();
  });

  it("shows a load failure with its decoded text and retries", async () => {
    let fail = true;
    start("/products", ALL, {
      catalog_list_products: () => {
        if (fail)
          throw {
            code: "INTERNAL",
            message: "An unexpected database error occurred. Please try again or contact support.",
          };
        return [product("p9", { name: "Recovered" })];
      },
    });
    expect(
      await screen.findByText(
        "An unexpected error occurred. Please contact support if this persists.",
      ),
    ).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Recovered")).toBeTruthy();
  });
});

describe("product workspace", () => {
  it("checks a new product before sending it, then creates it and opens it", async () => {
    const { calls } = start("/products", ALL);
    fireEvent.click(await screen.findByRole("button", { name: "New product" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Product Name and SKU are required.")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Product name"), { target: { value: "Hex nut" } });
    fireEvent.change(screen.getByLabelText("SKU"), { target: { value: "NUT-6" } });
    fireEvent.change(screen.getByLabelText("Sell price"), { target: { value: "1,250.50" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    // No stock unit yet: the pricing tab opens with the message on its field.
    expect(await screen.findByText("Select a stock unit before saving the product.")).toBeTruthy();
    expect(screen.getByRole("tab", { name: /Units & Pricing/ }).getAttribute("aria-selected")).toBe(
      "true",
    );
    expect(calls.map((c) => c.command)).not.toContain("catalog_create_product");

    await chooseStockUnit();
    // Archived units are not on offer.
    expect(screen.queryByRole("option", { name: "DOZ · Dozen" })).toBeNull();
    const form = await screen.findByTestId("tier-form");
    // Levels by priority, by name; the first is the default.
    const levelSelect = within(form).getByLabelText("Price level") as HTMLSelectElement;
    expect([...levelSelect.options].map((o) => o.text)).toEqual(["Retail", "Wholesale"]);
    expect(levelSelect.value).toBe(LEVEL);
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "0" } });
    fireEvent.click(within(form).getByRole("button", { name: "Add tier" }));
    expect(await screen.findByText("Price must be greater than zero")).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "1200" } });
    fireEvent.change(within(form).getByLabelText("Minimum quantity"), { target: { value: "12" } });
    fireEvent.click(within(form).getByRole("button", { name: "Add tier" }));
    expect(within(await screen.findByTestId("price-tiers")).getByText("Retail")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(window.location.pathname).toBe("/products/p3"));
    const create = calls.find((c) => c.command === "catalog_create_product")!;
    expect(create.args.req).toMatchObject({
      sku: "NUT-6",
      name: "Hex nut",
      sellPrice: "1250.50",
      costPrice: "0.0000",
      barcode: null,
      uom: { stockUnitId: UNIT, stockUom: "PCS", looseUom: null },
      draftPriceTiers: [{ priceLevelId: LEVEL, unitId: UNIT, price: "1200", minQuantity: "12" }],
    });
    expect(await screen.findByRole("heading", { name: "Hex nut" })).toBeTruthy();
    expect(toastTitles()).toContain("Product created");
  });

  it("keeps the tab chosen on a new product when its full read arrives after the save, and edits only after it", async () => {
    // The read that follows the save is held back until the tab has been chosen.
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    const backend = catalogueHandlers(ALL, {});
    const get = backend.handlers.catalog_get_product!;
    backend.handlers.catalog_get_product = async (args) => {
      await held;
      return get(args);
    };
    const { invocations } = startApp("/products", backend.handlers);
    fireEvent.click(await screen.findByRole("button", { name: "New product" }));
    fireEvent.change(screen.getByLabelText("Product name"), { target: { value: "Hex nut" } });
    fireEvent.change(screen.getByLabelText("SKU"), { target: { value: "NUT-6" } });
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    await chooseStockUnit();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("heading", { name: "Hex nut" })).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    // Edits begun now would be lost when the full read replaces the workspace.
    expect((screen.getByRole("button", { name: "Edit" }) as HTMLButtonElement).disabled).toBe(true);
    release();
    await waitFor(() =>
      expect(invocations.some((c) => c.command === "catalog_get_product")).toBe(true),
    );
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Edit" }) as HTMLButtonElement).disabled).toBe(
        false,
      ),
    );
    // Settled: the full record is on screen and the chosen tab is still open.
    await act(async () => {
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(screen.getByRole("tab", { name: /Units & Pricing/ }).getAttribute("aria-selected")).toBe(
      "true",
    );
  });

  it("creates a product in an empty workspace with units made on the page, without price levels in this build", async () => {
    const { calls } = start(
      "/products",
      ALL,
      { catalog_list_price_levels: notBuilt("catalog_list_price_levels") },
      { empty: true },
    );
    fireEvent.click(await screen.findByRole("button", { name: "New product" }));
    fireEvent.change(screen.getByLabelText("Product name"), { target: { value: "Floor tile" } });
    fireEvent.change(screen.getByLabelText("SKU"), { target: { value: "TILE-60" } });
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    expect(await screen.findByText("No units yet. Create one with “New unit”.")).toBeTruthy();
    // Without the price level commands the tiers section stays, with no level to offer.
    expect(await screen.findByText(/No price levels exist yet/)).toBeTruthy();
    expect(screen.queryByTestId("tier-form")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "New unit" }));
    fireEvent.click(screen.getByRole("button", { name: "Create unit" }));
    expect(await screen.findByText("Unit name is required")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Unit name"), { target: { value: "Square Meter" } });
    fireEvent.click(screen.getByRole("button", { name: "Create unit" }));
    // The first unit made becomes the stock unit.
    await waitFor(() =>
      expect((screen.getByLabelText("Stock unit") as HTMLSelectElement).value).toBe("u1"),
    );
    const stockSelect = screen.getByLabelText("Stock unit") as HTMLSelectElement;
    expect(stockSelect.selectedOptions[0].text).toBe("SQUAREMETER · Square Meter");
    expect(toastTitles()).toContain("Unit SQUAREMETER created");

    // A second unit whose symbol gives the same code gets the next free one and is offered as a further unit.
    fireEvent.click(screen.getByRole("button", { name: "New unit" }));
    fireEvent.change(screen.getByLabelText("Unit name"), { target: { value: "Tile box" } });
    fireEvent.change(screen.getByLabelText("Symbol"), { target: { value: "square meter" } });
    fireEvent.click(screen.getByRole("button", { name: "Create unit" }));
    await waitFor(() =>
      expect((screen.getByLabelText("Unit") as HTMLSelectElement).value).toBe("u2"),
    );
    fireEvent.change(screen.getByLabelText("SQUAREMETER in one"), { target: { value: "1.44" } });
    fireEvent.click(screen.getByRole("button", { name: "Add unit" }));
    expect(await screen.findByText("holds 1.44 SQUAREMETER")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(window.location.pathname).toBe("/products/p1"));
    expect(
      calls
        .filter((c) => c.command === "catalog_create_uom_unit")
        .map((c) => (c.args.req as { code: string }).code),
    ).toEqual(["SQUAREMETER", "SQUAREMETER", "SQUAREMETER2"]);
    expect(calls.filter((c) => c.command === "catalog_create_uom_unit").at(-1)!.args.req).toEqual({
      code: "SQUAREMETER2",
      name: "Tile box",
      symbol: "square meter",
      dimensionKind: "custom",
      status: "active",
      precisionScale: 4,
    });
    const create = calls.find((c) => c.command === "catalog_create_product")!;
    expect(create.args.req).toMatchObject({
      uom: { stockUnitId: "u1", stockUom: "SQUAREMETER" },
      draftUomProfile: {
        stockUnitId: "u1",
        edges: [{ unitId: "u1" }, { unitId: "u2", toStockFactor: "1.44" }],
      },
    });
    expect(await screen.findByRole("heading", { name: "Floor tile" })).toBeTruthy();
    expect(
      shown.filter(
        (t) => t.title === "Something went wrong. Please try again." || t.title === "Action failed",
      ),
    ).toEqual([]);
  });

  it("says so when no free unit code is left", async () => {
    const { calls } = start("/products", ALL, {
      catalog_create_uom_unit: () => {
        throw { code: "UOM_UNIT_CODE_DUPLICATE", message: "A unit with this code already exists." };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "New product" }));
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    fireEvent.click(await screen.findByRole("button", { name: "New unit" }));
    fireEvent.change(screen.getByLabelText("Unit name"), { target: { value: "Box" } });
    fireEvent.click(screen.getByRole("button", { name: "Create unit" }));
    expect(
      await screen.findByText('Could not generate a unique unit code for "Box"', {
        selector: "#new-unit-name-error",
      }),
    ).toBeTruthy();
    expect(calls.filter((c) => c.command === "catalog_create_uom_unit")).toHaveLength(25);
    expect((screen.getByLabelText("Stock unit") as HTMLSelectElement).value).toBe("");
  });

  it("puts a duplicate SKU on the SKU field and keeps the edits", async () => {
    start("/products", ALL);
    fireEvent.click(await screen.findByRole("button", { name: "New product" }));
    fireEvent.change(screen.getByLabelText("Product name"), { target: { value: "Another bolt" } });
    fireEvent.change(screen.getByLabelText("SKU"), { target: { value: "SKU-p1" } });
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    await chooseStockUnit();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    const skuError = await screen.findByText("A product with this SKU already exists.", {
      selector: "#product-sku-error",
    });
    expect(skuError).toBeTruthy();
    expect((screen.getByLabelText("Product name") as HTMLInputElement).value).toBe("Another bolt");
    expect(screen.getByTestId("product-workspace").dataset.mode).toBe("create");
  });

  it("keeps the workspace and its edits while the save is on its way, and shows the refusal there", async () => {
    // Left while the save is on its way, the workspace would throw away the typed product
    // and the refusal would name a SKU on a form no longer there.
    const held = heldBack();
    start("/products", ALL, {
      catalog_create_product: async ({ req }) => {
        await held.answer(null);
        throw {
          code: "PRODUCT_SKU_DUPLICATE",
          message: `A product with SKU '${String((req as Record<string, unknown>).sku)}' already exists.`,
        };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "New product" }));
    fireEvent.change(screen.getByLabelText("Product name"), { target: { value: "Another bolt" } });
    fireEvent.change(screen.getByLabelText("SKU"), { target: { value: "SKU-p1" } });
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    await chooseStockUnit();
    const save = screen.getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(screen.getByRole("button", { name: "Back to products" }));

    act(() => held.release());
    expect(
      await screen.findByText("A product with this SKU already exists.", {
        selector: "#product-sku-error",
      }),
    ).toBeTruthy();
    expect((screen.getByLabelText("Product name") as HTMLInputElement).value).toBe("Another bolt");
    expect(screen.getByTestId("product-workspace").dataset.mode).toBe("create");
  });

  it("edits a product without sending a cost price the user cannot see", async () => {
    const { calls, products } = start("/products/p1", [
      "product:list",
      "product:read",
      "product:update",
    ]);
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    expect(screen.queryByLabelText("Cost price")).toBeNull();
    fireEvent.change(screen.getByLabelText("Low-stock threshold"), { target: { value: "-2" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(
      await screen.findByText("Threshold must be zero or greater", {
        selector: "#product-threshold-error",
      }),
    ).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Low-stock threshold"), { target: { value: "4" } });
    fireEvent.change(screen.getByLabelText("Product name"), {
      target: { value: "Steel bolt M10" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(screen.getByTestId("product-workspace").dataset.mode).toBe("detail"),
    );
    const update = calls.find((c) => c.command === "catalog_update_product")!;
    expect(update.args.id).toBe("p1");
    expect(update.args.req).not.toHaveProperty("costPrice");
    expect(update.args.req).toMatchObject({
      name: "Steel bolt M10",
      lowStockThreshold: "4",
      version: 0,
    });
    expect(products.get("p1")!.costPrice).toBe("10.0000");
  });

  it("shows a lost version race as a conflict and keeps the workspace open", async () => {
    const { products } = start("/products/p2", ALL);
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    products.set("p2", { ...products.get("p2")!, version: 5 });
    fireEvent.change(screen.getByLabelText("Product name"), {
      target: { value: "Copper wire 2.5" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(shown.at(-1)?.description).toBe(
        "This record was changed elsewhere. It has been reloaded: check it and try again.",
      ),
    );
    expect(screen.getByTestId("product-workspace").dataset.mode).toBe("edit");
    expect((screen.getByLabelText("Product name") as HTMLInputElement).value).toBe(
      "Copper wire 2.5",
    );
  });

  it("writes a tier of a saved product at once and reports a failure with the tier texts", async () => {
    let refuse = false;
    const { calls } = start("/products/p2", ALL, {
      catalog_upsert_product_price: ({ req }) => {
        if (refuse)
          throw {
            code: "INTERNAL",
            message: "An unexpected database error occurred. Please try again or contact support.",
          };
        return { ...(req as object), id: "r9", version: 0 };
      },
    });
    await screen.findByRole("heading", { name: "Copper wire" });
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    expect(await screen.findByText("14")).toBeTruthy(); // the existing tier, money shown in the tenant's format
    expect(await within(screen.getByTestId("price-tiers")).findByText("Retail")).toBeTruthy();
    expect(within(await screen.findByTestId("saved-units")).getByText("holds 12 PCS")).toBeTruthy();
    const form = await screen.findByTestId("tier-form");
    // The product's units are on offer, its default sales unit first chosen.
    const unitSelect = within(form).getByLabelText("Unit") as HTMLSelectElement;
    expect([...unitSelect.options].map((o) => o.text)).toEqual(["PCS", "BOX"]);
    expect(unitSelect.value).toBe(BOX);
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "13.5" } });
    fireEvent.change(within(form).getByLabelText("Minimum quantity"), { target: { value: "50" } });
    fireEvent.click(within(form).getByRole("button", { name: "Add tier" }));
    await waitFor(() =>
      expect(calls.some((c) => c.command === "catalog_upsert_product_price")).toBe(true),
    );
    expect(calls.find((c) => c.command === "catalog_upsert_product_price")!.args.req).toEqual({
      productId: "p2",
      priceLevelId: LEVEL,
      unitId: BOX,
      price: "13.5",
      minQuantity: "50",
    });

    refuse = true;
    fireEvent.change(within(form).getByLabelText("Price"), { target: { value: "12" } });
    fireEvent.click(within(form).getByRole("button", { name: "Add tier" }));
    await waitFor(() => expect(toastTitles()).toContain("Price tier error"));
  });

  it("keeps a tier typed and not added through another tab, and asks before it goes", async () => {
    const { calls } = start("/products/p2", ALL, {
      catalog_upsert_product_price: ({ req }) => ({ ...(req as object), id: "r9", version: 0 }),
    });
    await screen.findByRole("heading", { name: "Copper wire" });
    const pricing = () => fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    pricing();
    const price = async () =>
      within(await screen.findByTestId("tier-form")).getByLabelText("Price") as HTMLInputElement;
    fireEvent.change(await price(), { target: { value: "13.5" } });
    fireEvent.click(screen.getByRole("tab", { name: /Details/ }));
    pricing();
    expect((await price()).value).toBe("13.5");

    fireEvent.click(screen.getByRole("button", { name: "Back to products" }));
    await answerUnsaved("Cancel");
    expect((await price()).value).toBe("13.5");
    // Added, the tier is saved and nothing typed is left.
    fireEvent.click(
      within(screen.getByTestId("tier-form")).getByRole("button", { name: "Add tier" }),
    );
    await waitFor(() =>
      expect(calls.some((c) => c.command === "catalog_upsert_product_price")).toBe(true),
    );
    await waitFor(async () => expect((await price()).value).toBe(""));
    holdsNothing();
  });

  it("blocks a recipe that repeats an input, then saves it per one output unit", async () => {
    const { calls } = start("/products/p2", ALL);
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    fireEvent.click(screen.getByRole("tab", { name: /Formula/ }));
    fireEvent.change(await screen.findByLabelText("Output quantity"), { target: { value: "4" } });
    for (let i = 0; i < 2; i++) fireEvent.click(screen.getByRole("button", { name: "Add input" }));
    // Each line finds its input by SKU or name; the product itself is not offered.
    fireEvent.focus(screen.getByLabelText("Input product 1"));
    expect(screen.queryByRole("option", { name: /SKU-p2/ })).toBeNull();
    await pickProduct(screen.getByLabelText("Input product 1"), "SKU-p1");
    fireEvent.change(screen.getByLabelText("Quantity 1"), { target: { value: "10" } });
    await pickProduct(screen.getByLabelText("Input product 2"), "steel");
    fireEvent.change(screen.getByLabelText("Quantity 2"), { target: { value: "1" } });
    fireEvent.click(screen.getByRole("tab", { name: /Details/ }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(
      await screen.findByText("Each input product may appear only once in the recipe", {
        selector: "[role=alert]",
      }),
    ).toBeTruthy();
    expect(screen.getByRole("tab", { name: /Formula/ }).getAttribute("aria-selected")).toBe("true");
    expect(calls.map((c) => c.command)).not.toContain("catalog_update_product");

    fireEvent.click(screen.getAllByRole("button", { name: "Remove line" })[1]);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(calls.map((c) => c.command)).toContain("catalog_update_product"));
    expect(calls.find((c) => c.command === "catalog_update_product")!.args.req).toMatchObject({
      draftFormula: [{ inputProductId: "p1", unitId: UNIT, quantityPerUnit: "2.5", sortOrder: 0 }],
    });
  });

  it("lets each row show its threshold in another of the product's units and remembers the choice", async () => {
    const backend = start("/products", ["product:list", "product:read"]);
    const box = await screen.findByRole("combobox", { name: "Unit of SKU-p2" });
    // The products' unit set-ups are read in one batch.
    expect(backend.calls.filter((c) => c.command === "catalog_get_product_uoms")).toHaveLength(1);
    expect(backend.calls.some((c) => c.command === "catalog_get_product_uom")).toBe(false);
    const row = box.closest("tr")!;
    expect(within(row).getByText("2 pcs")).toBeTruthy();
    fireEvent.change(box, { target: { value: BOX } });
    expect(within(row).getByText("0.1667 box")).toBeTruthy();
    // A product with only its stock unit offers no choice.
    expect(screen.queryByRole("combobox", { name: "Unit of SKU-p1" })).toBeNull();
    expect(readLineUnits("products")).toEqual({ p2: BOX });
    await cleanupApp();
    start("/products", ["product:list", "product:read"]);
    const again = await screen.findByRole("combobox", { name: "Unit of SKU-p2" });
    expect((again as HTMLSelectElement).value).toBe(BOX);
  });

  it("sets the commission rule and the attribute values, each tab with its own unsaved marker", async () => {
    const { calls, products } = start("/products/p1", ALL);
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const ruleSelect = screen.getByLabelText("Commission rule") as HTMLSelectElement;
    await screen.findByRole("option", { name: "Hardware 2%" });
    expect(ruleSelect.value).toBe("");
    fireEvent.change(ruleSelect, { target: { value: "rule-a" } });
    expect(tabIsUnsaved(/Details/)).toBe(true);
    expect(tabIsUnsaved(/Attributes/)).toBe(false);

    fireEvent.click(screen.getByRole("tab", { name: /Attributes/ }));
    expect(screen.getByText("Choose an attribute template to fill in its fields.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Attribute template"), {
      target: { value: "tpl-fastener" },
    });
    // The fields in the template's order; the required one is marked.
    const fields = await screen.findByTestId("product-fields");
    expect([...fields.querySelectorAll("label")].map((l) => l.textContent)).toEqual([
      "Colour",
      "Thread *",
      "Length (mm)",
      "Galvanised",
      "Certified on",
    ]);
    expect(
      [...(screen.getByLabelText("Thread *") as HTMLSelectElement).options].map((o) => o.text),
    ).toEqual(["Not set", "M8", "M10"]);
    fireEvent.change(screen.getByLabelText("Thread *"), { target: { value: "M10" } });
    fireEvent.change(screen.getByLabelText("Colour"), { target: { value: "zinc" } });
    fireEvent.change(screen.getByLabelText("Length (mm)"), { target: { value: "40" } });
    fireEvent.change(screen.getByLabelText("Galvanised"), { target: { value: "true" } });
    fireEvent.change(screen.getByLabelText("Certified on"), { target: { value: "2026-11-30" } });
    expect(tabIsUnsaved(/Attributes/)).toBe(true);
    expect(tabIsUnsaved(/Units & Pricing/)).toBe(false);

    // Another template keeps the values of the fields it shares.
    fireEvent.change(screen.getByLabelText("Attribute template"), {
      target: { value: "tpl-cable" },
    });
    expect((screen.getByLabelText("Colour") as HTMLInputElement).value).toBe("zinc");
    fireEvent.change(screen.getByLabelText("Attribute template"), {
      target: { value: "tpl-fastener" },
    });
    expect((screen.getByLabelText("Colour") as HTMLInputElement).value).toBe("zinc");
    expect((screen.getByLabelText("Thread *") as HTMLSelectElement).value).toBe("");
    fireEvent.change(screen.getByLabelText("Thread *"), { target: { value: "M10" } });

    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(screen.getByTestId("product-workspace").dataset.mode).toBe("detail"),
    );
    expect(calls.find((c) => c.command === "catalog_update_product")!.args.req).toMatchObject({
      commissionRuleId: "rule-a",
      attributeTemplateId: "tpl-fastener",
      attributes: { colour: "zinc", thread: "M10" },
    });
    expect(products.get("p1")!.commissionRuleId).toBe("rule-a");
  });

  it("refuses to save with an attribute template that no longer exists", async () => {
    const { calls, products } = start("/products/p2", ALL);
    products.set("p2", {
      ...products.get("p2")!,
      attributeTemplateId: "tpl-deleted",
      attributes: { colour: "red" },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    await screen.findByRole("option", { name: "Hardware 2%" });
    fireEvent.change(screen.getByLabelText("Product name"), { target: { value: "Copper wire 4" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(shown.at(-1)).toMatchObject({
        title: "Template unavailable",
        description: "Select an available attribute template before saving.",
      }),
    );
    expect(screen.getByRole("tab", { name: /Attributes/ }).getAttribute("aria-selected")).toBe(
      "true",
    );
    expect(
      screen.getByText("Select an available attribute template before saving.", {
        selector: "#product-template-error",
      }),
    ).toBeTruthy();
    expect(calls.map((c) => c.command)).not.toContain("catalog_update_product");
    // A saved product's template can be replaced but not removed.
    const select = screen.getByLabelText("Attribute template") as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual([
      "Template unavailable",
      "Fastener",
      "Cable",
    ]);
    fireEvent.change(select, { target: { value: "tpl-cable" } });
    expect((screen.getByLabelText("Colour") as HTMLInputElement).value).toBe("red");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(calls.map((c) => c.command)).toContain("catalog_update_product"));
    expect(calls.find((c) => c.command === "catalog_update_product")!.args.req).toMatchObject({
      name: "Copper wire 4",
      attributeTemplateId: "tpl-cable",
      attributes: { colour: "red" },
    });
  });

  it("offers edit, duplicate and archive only with their permissions", async () => {
    start("/products/p1", ["product:list", "product:read"]);
    expect(await screen.findByRole("heading", { name: "Steel bolt" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Edit" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Duplicate" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Archive" })).toBeNull();
  });

  it("shows a saved product's activity only with audit:read", async () => {
    const entry = {
      id: "a1",
      occurredAt: "2026-12-01T10:00:00Z",
      actorName: "Sara Khan",
      actorInitials: "SK",
      actionCode: "product:update",
      actionLabel: "Updated",
      entityType: "Product",
      recordReference: "SKU-1",
      fields: [
        {
          changed: false,
          label: "name",
          localValue: null,
          serverValue: "Steel bolt",
          type: "string",
        },
      ],
    };
    const backend = start("/products/p1", ["product:list", "product:read", "audit:read"], {
      list_audit_log: () => ({ apiPending: false, items: [entry] }),
    });
    fireEvent.click(await screen.findByRole("tab", { name: "Activity" }));
    const activity = await screen.findByRole("list", { name: "Activity" });
    expect(within(activity).getByText("Sara Khan")).toBeTruthy();
    expect(within(activity).getByText("Updated")).toBeTruthy();
    expect(backend.calls.find((i) => i.command === "list_audit_log")?.args).toEqual({
      filter: { resourceId: "p1", limit: 100 },
    });
    await cleanupApp();
    resetApp();
    start("/products/p1", ["product:list", "product:read"]);
    expect(await screen.findByRole("heading", { name: "Steel bolt" })).toBeTruthy();
    expect(screen.queryByRole("tab", { name: "Activity" })).toBeNull();
  });

  it("duplicates a product without its SKU, with its tiers and further units", async () => {
    const { calls } = start("/products/p2", ALL);
    fireEvent.click(await screen.findByRole("button", { name: "Duplicate" }));
    // The copy is made once the product's tiers have been read.
    await waitFor(() => expect(toastTitles()).toContain("Product duplicated"));
    expect(screen.getByTestId("product-workspace").dataset.mode).toBe("create");
    expect((screen.getByLabelText("SKU") as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText("Product name") as HTMLInputElement).value).toBe("Copper wire");
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    expect(within(screen.getByTestId("price-tiers")).getByText("14")).toBeTruthy();
    expect(within(screen.getByTestId("profile-units")).getByText("holds 12 PCS")).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: /Details/ }));
    fireEvent.change(screen.getByLabelText("SKU"), { target: { value: "WIRE-2" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(calls.map((c) => c.command)).toContain("catalog_create_product"));
    expect(calls.find((c) => c.command === "catalog_create_product")!.args.req).toMatchObject({
      sku: "WIRE-2",
      draftUomProfile: {
        stockUnitId: UNIT,
        edges: [{ unitId: UNIT }, { unitId: BOX, isStock: false, isSales: true }],
      },
      draftPriceTiers: [{ priceLevelId: LEVEL, unitId: UNIT, price: "14.0000" }],
    });
  });

  it("asks before the copy takes the place of a product with a tier typed and not added", async () => {
    start("/products/p2", ALL);
    await screen.findByRole("heading", { name: "Copper wire" });
    fireEvent.click(screen.getByRole("tab", { name: /Units & Pricing/ }));
    const price = async () =>
      within(await screen.findByTestId("tier-form")).getByLabelText("Price") as HTMLInputElement;
    fireEvent.change(await price(), { target: { value: "13.5" } });
    const duplicate = () => fireEvent.click(screen.getByRole("button", { name: "Duplicate" }));

    duplicate();
    await answerUnsaved("Cancel");
    expect(screen.getByTestId("product-workspace").dataset.mode).toBe("detail");
    expect((await price()).value).toBe("13.5");
    expect(toastTitles()).not.toContain("Product duplicated");

    duplicate();
    await answerUnsaved("Leave");
    await waitFor(() => expect(toastTitles()).toContain("Product duplicated"));
    expect(screen.getByTestId("product-workspace").dataset.mode).toBe("create");
    // The tier typed went with the product: the copy holds nothing typed.
    holdsNothing();
  });

  it.each([
    ["its tiers", "catalog_list_product_prices"],
    ["its units", "catalog_get_product_uom"],
  ])(
    "makes no copy when %s cannot be read (it would be saved without them)",
    async (_, failing) => {
      start("/products/p2", ALL, {
        [failing]: () => {
          throw { code: "DATABASE_ERROR", message: "The product could not be read." };
        },
      });
      fireEvent.click(await screen.findByRole("button", { name: "Duplicate" }));
      await waitFor(() => expect(toastTitles()).toContain("The product could not be duplicated"));
      expect(toastTitles()).not.toContain("Product duplicated");
      expect(screen.getByTestId("product-workspace").dataset.mode).toBe("detail");
    },
  );
});

describe("in Urdu", () => {
  it("shows the list right to left with the Urdu texts", async () => {
    await act(() => changeLanguage("ur"));
    start("/products", ALL);
    expect(await screen.findByRole("heading", { name: "مصنوعات" })).toBeTruthy();
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(screen.getByRole("button", { name: "نئی پروڈکٹ" })).toBeTruthy();
  });
});

describe("a product typed into", () => {
  it.each([
    {
      workspace: "a new product",
      path: "/products",
      open: async () => fireEvent.click(await screen.findByRole("button", { name: "New product" })),
      left: () => expect(screen.queryByTestId("product-workspace")).toBeNull(),
    },
    {
      workspace: "a product edited",
      path: "/products/p1",
      open: async () => fireEvent.click(await screen.findByRole("button", { name: "Edit" })),
      left: () => expect(screen.getByTestId("product-workspace").dataset.mode).toBe("detail"),
    },
  ])("asks before $workspace goes back with what was typed", async ({ path, open, left }) => {
    start(path, ALL);
    await open();
    const name = () => screen.getByLabelText("Product name") as HTMLInputElement;
    fireEvent.change(name(), { target: { value: "Brass hinge" } });
    const back = () => fireEvent.click(screen.getByRole("button", { name: "Back to products" }));
    back();
    await answerUnsaved("Cancel");
    expect(name().value).toBe("Brass hinge");
    back();
    await answerUnsaved("Leave");
    await waitFor(left);
    holdsNothing();
  });
});
