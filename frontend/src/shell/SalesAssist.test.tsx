// The calculator's Sales Assist mode in the running application.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../test/appHarness";
import { pickRecord } from "../test/productPicker";

beforeEach(resetApp);
afterEach(cleanupApp);

const product = {
  id: "p1",
  sku: "NAIL-2",
  name: "Steel nails",
  status: "active",
  sellPrice: "10.0000",
  costPrice: "6.0000",
  weightValue: "0.0500",
  version: 1,
};

const edge = (unitId: string, code: string, factor: string, isStock = false) => ({
  id: `e-${unitId}`,
  unitId,
  unitCode: code,
  unitName: "",
  toStockFactor: factor,
  isStock,
  isSales: !isStock,
  isPurchase: false,
  isLoose: false,
  isReporting: false,
  sortOrder: 0,
});

const unit = (id: string, code: string, name: string) => ({
  id,
  code,
  name,
  symbol: "",
  dimensionKind: "count",
  status: "active",
  precisionScale: 4,
  baseFactor: "1",
  version: 1,
});

describe("Sales Assist", () => {
  it("converts 2 boxes to stock units, prices them and saves the summary", async () => {
    startApp("/", {
      auth_restore_session: () => signedIn(["tenant:read", "product:list", "inventory:list"]),
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", currencyCode: "PKR" }),
      catalog_list_products: () => [product],
      catalog_list_uom_units: () => [
        unit("pc", "PC", "Piece"),
        unit("box", "BOX", "Box"),
        unit("x", "X", "Gone"),
      ],
      catalog_get_product_uom: () => ({
        profile: {
          productId: "p1",
          stockUnitId: "pc",
          stockUnitCode: "PC",
          defaultPurchaseUnitId: "pc",
          defaultSalesUnitId: "box",
        },
        edges: [
          edge("pc", "PC", "1.000000000000", true),
          edge("x", "X", "0"),
          edge("box", "BOX", "12.000000000000"),
        ],
      }),
      inv_list_snapshots: () => [
        {
          id: "s1",
          productId: "p1",
          productName: "Steel nails",
          sku: "NAIL-2",
          locationId: "l2",
          locationName: "Depot",
          locationType: "warehouse",
          onHand: "30",
          reserved: "0",
          available: "30",
          lastUpdatedAt: "",
        },
      ],
    });
    await screen.findByRole("heading", { name: "Dashboard" });
    fireEvent.click(screen.getByRole("button", { name: "Open calculator (Ctrl+Shift+C)" }));
    const dialog = await screen.findByRole("dialog", { name: "Calculator" });
    await pickRecord(within(dialog).getByRole("combobox", { name: "Search product…" }), "nails");

    const boxes = await within(dialog).findByRole("textbox", { name: "Quantity BOX" });
    // The unit with factor 0 has no row.
    expect(within(dialog).queryByRole("textbox", { name: "Quantity X" })).toBeNull();
    expect(within(dialog).getByText("1 BOX = 12 PC")).toBeTruthy();
    // The stock-unit price starts at the sell price; a box is priced at twelve of it.
    expect(
      within(dialog).getByRole<HTMLInputElement>("textbox", { name: "Price (PKR) BOX" }).value,
    ).toBe("120");

    fireEvent.change(boxes, { target: { value: "2" } });
    expect(
      within(dialog).getByRole<HTMLInputElement>("textbox", { name: "Quantity PC" }).value,
    ).toBe("24");
    const summary = within(dialog).getByTestId("sales-assist-summary");
    await waitFor(() =>
      expect([...summary.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
        "2 box",
        "24 pc",
        "PKR 240",
        "Weight 1.20 kg",
      ]),
    );
    // Stock held elsewhere is offered.
    expect(await within(dialog).findByText("Depot 30")).toBeTruthy();

    fireEvent.keyDown(boxes, { key: "Enter" });
    const [entry] = JSON.parse(window.localStorage.getItem("ferrovane:calculator")!);
    expect(entry).toMatchObject({
      mode: "uom",
      inputs: { qty: "2 BOX" },
      outputs: { result: "2 box · 24 pc · PKR 240 · Weight 1.20 kg" },
      productId: "p1",
    });
  });
});
