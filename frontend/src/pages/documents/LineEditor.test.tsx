import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";
import { setTransport } from "../../ipc/client";
import { changeLanguage } from "../../i18n";
import { fakeBackend, heldBack } from "../../test/appHarness";
import { pickProduct } from "../../test/productPicker";
import type { ProductRecord } from "../catalog/productModel";
import type { ProductUomDetail } from "../catalog/uomApi";
import { editedLineOf, stockLine as orderStockLine } from "../purchasing/purchaseOrderModel";
import type { PurchaseOrderItem } from "../purchasing/purchaseOrdersApi";
import { formOf, stockLine as quotationStockLine } from "../selling/quotationModel";
import type { QuotationRecord } from "../selling/quotationsApi";
import { LineEditor, type EditorLine, type LineError, type LinePatch } from "./LineEditor";
import { priceInUnit, quantityInUnit, stockEquivalent, unitsFor } from "./lineEditorModel";

const TILE = {
  id: "p-tile",
  sku: "TL-60",
  name: "Floor tile 60x60",
  sellPrice: "1200",
} as ProductRecord;
const GROUT = { id: "p-grout", sku: "GR-5", name: "Grout bag", sellPrice: "450" } as ProductRecord;

const edge = (
  unitId: string,
  code: string,
  name: string,
  factor: string,
  roles: Partial<Record<"isStock" | "isSales" | "isPurchase", boolean>>,
) => ({
  id: `e-${unitId}`,
  unitId,
  unitCode: code,
  unitName: name,
  unitSymbol: code.toLowerCase(),
  toStockFactor: factor,
  isStock: false,
  isSales: false,
  isPurchase: false,
  isLoose: false,
  isReporting: false,
  sortOrder: 0,
  ...roles,
});

// Tiles are kept by the piece and sold by the box of 12 (the default sales unit); a pallet of
// 480 is only bought.
const TILE_UNITS: ProductUomDetail = {
  profile: {
    productId: TILE.id,
    stockUnitId: "u-pcs",
    stockUnitCode: "PCS",
    defaultPurchaseUnitId: "u-pal",
    defaultSalesUnitId: "u-box",
  },
  edges: [
    edge("u-pcs", "PCS", "Piece", "1", { isStock: true, isSales: true, isPurchase: true }),
    edge("u-box", "BOX", "Box", "12", { isSales: true, isPurchase: true }),
    edge("u-pal", "PAL", "Pallet", "480", { isPurchase: true }),
  ],
};

describe("line editor rules", () => {
  it.each([
    ["sales", ["BOX", "PCS"]],
    ["purchase", ["PAL", "BOX", "PCS"]],
    ["stock", ["PAL", "BOX", "PCS"]],
  ] as const)("offers a %s document the units %j, largest first", (role, codes) => {
    expect(unitsFor(TILE_UNITS, role).map((u) => u.unitCode)).toEqual(codes);
  });

  it("keeps a line's unit on offer even when the document's role leaves it out", () => {
    expect(unitsFor(TILE_UNITS, "sales", "u-pal").map((u) => u.unitCode)).toEqual([
      "PAL",
      "BOX",
      "PCS",
    ]);
  });

  it.each([
    ["a piece price to the box", "1200", "1", "12", "14400"],
    ["a box price to the piece", "14400", "12", "1", "1200"],
    ["a price that does not divide evenly", "1000", "12", "1", "83.3333"],
    // A piece of a stock unit of a dozen: its factor has twelve places.
    ["a dozen price to the piece", "120", "1", "0.083333333333", "10"],
    ["a piece price to the dozen", "10", "0.083333333333", "1", "120"],
    ["an unreadable price", "abc", "1", "12", "abc"],
    ["to a unit without factor", "1200", "1", "0", "1200"],
  ])("carries %s", (_what, price, from, to, carried) => {
    expect(priceInUnit(price, from, to)).toBe(carried);
  });

  it("shows a stored stock quantity in the line's unit, and the stock equivalent of an entry", () => {
    expect(quantityInUnit("120.0000", "12")).toBe("10");
    expect(quantityInUnit("30", "12")).toBe("2.5");
    expect(stockEquivalent("10", "12")).toBe("120");
    expect(stockEquivalent("12", "0.083333333333")).toBe("1");
    expect(stockEquivalent("10", "1")).toBeNull();
    expect(stockEquivalent("", "12")).toBeNull();
  });
});

function Harness({ start, errors }: { start: EditorLine[]; errors?: Record<string, LineError> }) {
  const [lines, setLines] = useState(start);
  let seed = lines.length;
  return (
    <>
      <LineEditor
        lines={lines}
        columns={["price", "discount"]}
        unitRole="sales"
        products={[TILE, GROUT]}
        onChange={(key: string, patch: LinePatch) =>
          setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)))
        }
        onRemove={(key) => setLines((ls) => ls.filter((l) => l.key !== key))}
        onAdd={() =>
          setLines((ls) => [
            ...ls,
            {
              key: `n${++seed}`,
              productId: "",
              unitId: "",
              factor: "1",
              quantity: "1",
              unitPrice: "0",
            },
          ])
        }
        onPick={(_l, p) => ({ unitPrice: p?.sellPrice ?? "0" })}
        lineTotal={(l) => String(Number(l.quantity) * Number(l.unitPrice))}
        errors={errors}
        rowTestId="row"
      />
      <output data-testid="state">{JSON.stringify(lines)}</output>
    </>
  );
}

const state = () => JSON.parse(screen.getByTestId("state").textContent ?? "[]") as EditorLine[];

let client: QueryClient;
beforeEach(async () => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const backend = fakeBackend({
    catalog_get_product_uom: (args) => (args.productId === TILE.id ? TILE_UNITS : null),
  });
  setTransport(backend.transport);
  await changeLanguage("en");
});
afterEach(cleanup);

const renderEditor = (start: EditorLine[], errors?: Record<string, LineError>) =>
  render(
    <QueryClientProvider client={client}>
      <Harness start={start} errors={errors} />
    </QueryClientProvider>,
  );

const blank = (key: string): EditorLine => ({
  key,
  productId: "",
  unitId: "",
  factor: "1",
  quantity: "1",
  unitPrice: "0",
});

describe("line editor", () => {
  it("labels every column, and a product chosen starts in its sales unit at the unit's price", async () => {
    renderEditor([blank("a")]);
    const heads = screen.getAllByRole("columnheader").map((h) => h.textContent);
    expect(heads).toEqual([
      "Product",
      "Unit",
      "Quantity",
      "Unit price",
      "Discount %",
      "Line total",
      "Line actions",
    ]);
    await pickProduct(screen.getByLabelText("Product of line 1"), "tl-60");
    // The box is the default sales unit: 1,200 a piece is 14,400 a box.
    await waitFor(() => expect(state()[0]).toMatchObject({ unitId: "u-box", unitPrice: "14400" }));
    expect(Number(state()[0]!.factor)).toBe(12);
    // Focus went to the quantity of the line.
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByLabelText("Quantity of line 1")),
    );
    fireEvent.change(screen.getByLabelText("Quantity of line 1"), { target: { value: "10" } });
    expect(
      within(screen.getByTestId("row")).getByTestId("line-stock-equivalent").textContent,
    ).toMatch(/= 120 pcs/);
    expect(within(screen.getByTestId("row")).getByTestId("line-total").textContent).toMatch(
      /144,000/,
    );
  });

  it("carries the price to a unit chosen afterwards", async () => {
    renderEditor([blank("a")]);
    await pickProduct(screen.getByLabelText("Product of line 1"), "tl-60");
    await waitFor(() => expect(state()[0]?.unitId).toBe("u-box"));
    const unit = screen.getByLabelText("Unit of line 1") as HTMLSelectElement;
    expect([...unit.options].map((o) => o.textContent)).toEqual(["Box (BOX)", "Piece (PCS)"]);
    fireEvent.change(unit, { target: { value: "u-pcs" } });
    expect(state()[0]).toMatchObject({ unitId: "u-pcs", factor: "1", unitPrice: "1200" });
    // A price filled in follows the unit, and the line says so.
    const row = within(screen.getByTestId("row"));
    expect(row.getByTestId("line-price-note").textContent).toBe(
      "Price converted with the unit: 14400 per box is 1200 per pcs.",
    );
  });

  it("keeps a typed price for the unit chosen afterwards, saying so, so the total never moves unseen", async () => {
    renderEditor([blank("a")]);
    await pickProduct(screen.getByLabelText("Product of line 1"), "tl-60");
    await waitFor(() => expect(state()[0]?.unitId).toBe("u-box"));
    fireEvent.change(screen.getByLabelText("Unit price of line 1"), { target: { value: "1100" } });
    fireEvent.change(screen.getByLabelText("Unit of line 1"), { target: { value: "u-pcs" } });
    expect(state()[0]).toMatchObject({ unitId: "u-pcs", factor: "1", unitPrice: "1100" });
    expect(within(screen.getByTestId("row")).getByTestId("line-price-note").textContent).toBe(
      "The price stays 1100 as typed, now per pcs.",
    );
  });

  it("keeps a price typed while the product's units are still read as typed once they come", async () => {
    const { answer, release } = heldBack();
    setTransport(
      fakeBackend({
        catalog_get_product_uom: (args) => answer(args.productId === TILE.id ? TILE_UNITS : null),
      }).transport,
    );
    renderEditor([blank("a")]);
    await pickProduct(screen.getByLabelText("Product of line 1"), "tl-60");
    fireEvent.change(screen.getByLabelText("Unit price of line 1"), { target: { value: "1100" } });
    release();
    await waitFor(() => expect(state()[0]?.unitId).toBe("u-box"));
    // Not taken for a piece's price and made 13,200 a box.
    expect(state()[0]).toMatchObject({ unitPrice: "1100" });
  });

  it("shows a stored line in the unit it was entered in", async () => {
    renderEditor([
      {
        key: "a",
        productId: TILE.id,
        unitId: "u-box",
        factor: "1",
        quantity: "120",
        stockQuantity: "120.0000",
        unitPrice: "14400",
      },
    ]);
    await waitFor(() =>
      expect((screen.getByLabelText("Quantity of line 1") as HTMLInputElement).value).toBe("10"),
    );
    expect(Number(state()[0]!.factor)).toBe(12);
  });

  it("moves down with Enter and adds a line from the last one", async () => {
    renderEditor([blank("a"), blank("b")]);
    const first = screen.getByLabelText("Unit price of line 1");
    first.focus();
    fireEvent.keyDown(first, { key: "Enter" });
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByLabelText("Unit price of line 2")),
    );
    fireEvent.keyDown(screen.getByLabelText("Unit price of line 2"), { key: "Enter" });
    await waitFor(() => expect(state()).toHaveLength(3));
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByLabelText("Product of line 3")),
    );
  });

  it("highlights the field a refusal names and says what to do under its line", () => {
    renderEditor([blank("a"), blank("b")], {
      b: { field: "quantity", message: "Enter a quantity above zero." },
    });
    expect(screen.getByLabelText("Quantity of line 2").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByLabelText("Quantity of line 1").getAttribute("aria-invalid")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Enter a quantity above zero.");
  });

  it("reads in Urdu", async () => {
    await changeLanguage("ur");
    renderEditor([blank("a")]);
    expect(screen.getAllByRole("columnheader")[0]!.textContent).toBe("پروڈکٹ");
    expect(screen.getByLabelText("سطر 1 کی مقدار")).toBeTruthy();
    await changeLanguage("en");
  });
});

describe("a saved line opened in the editor", () => {
  // 10 tiles kept in boxes of 12 at 1,200 a piece, as the back end reads them back: 0.8333 boxes
  // at 14,400. The figures give a factor of 12.0005; the editor takes the box's own 12 once the
  // product's units are read.
  const saved = {
    productId: TILE.id,
    unitId: "u-box",
    quantity: "10.0000",
    unitPrice: "1200.0000",
    displayQuantity: "0.8333",
    displayUnitPrice: "14400.0000",
    taxRate: "0",
    discountRate: "0",
  };
  const purchaseLine = (): EditorLine => ({
    key: "a",
    ...editedLineOf(saved as PurchaseOrderItem),
  });
  const quotationLine = (): EditorLine =>
    formOf({
      customerId: "c1",
      quoteDate: "2026-03-01",
      validUntil: "2026-03-31",
      items: [saved],
      charges: [],
    } as unknown as QuotationRecord).lines[0]!;
  type Shown = Parameters<typeof orderStockLine>[0];

  it.each([
    ["a purchase order", purchaseLine, orderStockLine],
    ["a quotation", quotationLine, quotationStockLine],
  ] as const)(
    "of %s goes back as stored while untouched, not as 0.8333 boxes of 12",
    async (_kind, line, send) => {
      renderEditor([line()]);
      await waitFor(() => expect(state()[0]!.factor).toBe("12"));
      const shown = state()[0] as Shown;
      expect(send(shown)).toEqual({ quantity: "10.0000", unitPrice: "1200.0000" });
      // A quantity typed anew goes at the box's factor, with the boxes and box price as typed.
      expect(send({ ...shown, quantity: "2" })).toEqual({
        quantity: "24.0000",
        unitPrice: "1200.0000",
        entered: { enteredQuantity: "2", enteredPrice: "14400" },
      });
    },
  );
});
