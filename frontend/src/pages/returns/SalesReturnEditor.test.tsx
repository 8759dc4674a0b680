// The sales return editor in the running application against a fake back
// end: the customer's returnable lines come grouped by their order, two
// orders until the user asks for all; scrapping a line and changing the
// customer of a return that holds lines are each asked first.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { piecesAndBoxes, unitEdge } from "../../test/uomFixture";
import { pickRecord } from "../../test/productPicker";
import { groupByOrder } from "./SalesReturnEditor";
import "./SalesReturnsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const id = (n: number) => `0190f5a2-6c1e-7a3b-9c4d-5e6f708300${String(n).padStart(2, "0")}`;
const AMNA = id(1);
const BILAL = id(2);
const LOCATION = id(3);

// Three orders of Amna's, the first with two lines; Bilal has one.
const line = (n: number, order: number, customer: string, product: string) => ({
  orderItemId: id(20 + n),
  orderId: id(10 + order),
  orderNumber: `SO-2026-0000${order}`,
  orderDate: `2026-03-0${order}`,
  productId: id(40 + n),
  productName: product,
  productSku: `P-${n}`,
  billReference: order === 1 ? "B-1" : undefined,
  unitPrice: "100.0000",
  fulfilledQuantity: "5.0000",
  returnedQuantity: "0",
  remainingQuantity: "5.0000",
  customer,
});
const LINES = [
  line(1, 1, AMNA, "Mixer tap"),
  line(2, 1, AMNA, "Shower head"),
  line(3, 2, AMNA, "Basin"),
  line(4, 3, AMNA, "Towel rail"),
  line(5, 4, BILAL, "Geyser"),
];

// The sales returns page, at `route`, for a user who may `write` returns.
function start(
  overrides: Record<string, Handler> = {},
  { route = "/sales-returns", write = "sales_return:create" } = {},
) {
  return startApp(route, {
    auth_restore_session: () =>
      signedIn([
        "sales_return:list",
        "sales_return:read",
        write,
        "customer:list",
        "location:list",
        "product:list",
      ]),
    trigger_sync: () => null,
    returns_list_sales_returns: () => [],
    trading_list_customers: () => [
      { id: AMNA, code: "C-1", name: "Amna Traders", status: "active", contact: {} },
      { id: BILAL, code: "C-2", name: "Bilal Stores", status: "active", contact: {} },
    ],
    inv_list_locations: () => [
      { id: LOCATION, name: "Main", code: "M", locationType: "store", isActive: true },
    ],
    catalog_get_product_uoms: () => [],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    returns_list_returnable_sales_lines: (args) =>
      LINES.filter((l) => l.customer === args.customerId),
    ...overrides,
  });
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the sales return editor", () => {
  it("groups the lines by order with their count and bills", () => {
    const groups = groupByOrder(LINES.filter((l) => l.customer === AMNA));
    expect(groups.map((g) => [g.orderNumber, g.lines.length, g.bills])).toEqual([
      ["SO-2026-00001", 2, ["B-1"]],
      ["SO-2026-00002", 1, []],
      ["SO-2026-00003", 1, []],
    ]);
  });

  it("shows two orders until asked for all, and asks before scrapping or changing the customer", async () => {
    start();
    fireEvent.click(await screen.findByRole("button", { name: "New sales return" }));
    const dialog = await screen.findByRole("dialog");
    await pickRecord(within(dialog).getByLabelText("Customer"), "Amna");
    const orders = async () =>
      (await within(dialog).findAllByTestId("returnable-order")).map((o) => o.textContent);
    await within(dialog).findByLabelText("Quantity returned of Basin");
    expect(await orders()).toEqual([
      expect.stringMatching(/^SO-2026-00001 · 2 items · .* · Bill #: B-1$/),
      expect.stringMatching(/^SO-2026-00002 · 1 item · /),
    ]);
    expect(within(dialog).queryByLabelText("Quantity returned of Towel rail")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Show all orders (1 more)" }));
    await within(dialog).findByLabelText("Quantity returned of Towel rail");
    expect(await orders()).toHaveLength(3);

    // Scrap is asked for; declined, the line keeps going back to stock.
    const where = within(dialog).getByLabelText("Where Mixer tap goes") as HTMLSelectElement;
    fireEvent.change(where, { target: { value: "scrap" } });
    const ask = await screen.findByRole("dialog", { name: "Mark this line as scrap?" });
    within(ask).getByText("This keeps the quantity out of sellable stock.");
    fireEvent.click(within(ask).getByRole("button", { name: "Cancel" }));
    expect(where.value).toBe("restock");
    fireEvent.change(where, { target: { value: "scrap" } });
    const again = await screen.findByRole("dialog", { name: "Mark this line as scrap?" });
    fireEvent.click(within(again).getByRole("button", { name: "Scrap" }));
    expect((within(dialog).getByLabelText("Where Mixer tap goes") as HTMLSelectElement).value).toBe(
      "scrap",
    );

    // With a quantity typed, another customer is asked for; confirmed, his lines replace them.
    fireEvent.change(within(dialog).getByLabelText("Quantity returned of Mixer tap"), {
      target: { value: "2" },
    });
    await pickRecord(within(dialog).getByLabelText("Customer"), "Bilal");
    const change = await screen.findByRole("dialog", { name: "Change customer?" });
    expect(within(dialog).getByLabelText("Quantity returned of Mixer tap")).toBeTruthy();
    fireEvent.click(within(change).getByRole("button", { name: "Change customer" }));
    await within(dialog).findByLabelText("Quantity returned of Geyser");
    expect(within(dialog).queryByLabelText("Quantity returned of Mixer tap")).toBeNull();
  });
  it("takes a line's quantity and price only once its units are read: 2 boxes are 24 pieces", async () => {
    const PIECE = id(60);
    const BOX = id(61);
    const geyser = LINES[4]!;
    const uom = piecesAndBoxes(geyser.productId, PIECE, BOX);
    const { answer, release } = heldBack();
    const backend = start({
      catalog_get_product_uoms: () => answer([uom]),
      catalog_get_product_uom: () => answer(uom),
      returns_list_returnable_sales_lines: (args) =>
        LINES.filter((l) => l.customer === args.customerId).map((l) => ({
          ...l,
          unitId: BOX,
          remainingQuantity: "60.0000",
        })),
      returns_create_sales_return: (args) => ({
        id: id(90),
        srNumber: "SR-1",
        ...(args.req as object),
      }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "New sales return" }));
    const dialog = await screen.findByRole("dialog");
    await pickRecord(within(dialog).getByLabelText("Customer"), "Bilal");
    await pickRecord(within(dialog).getByLabelText("Location"), "Main");
    const quantity = (await within(dialog).findByLabelText(
      "Quantity returned of Geyser",
    )) as HTMLInputElement;
    const save = within(dialog).getByRole("button", { name: "Save draft" }) as HTMLButtonElement;
    expect([quantity.disabled, save.disabled]).toEqual([true, true]);

    release();
    await waitFor(() => expect(quantity.disabled).toBe(false));
    fireEvent.change(quantity, { target: { value: "2" } });
    expect((within(dialog).getByLabelText("Unit of Geyser") as HTMLSelectElement).value).toBe(BOX);
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("returns_create_sales_return"));
    const req = backend.invocations.find((i) => i.command === "returns_create_sales_return")!.args
      .req as { items: { stockQuantity: string; unitPrice: string; unitId?: string }[] };
    expect(req.items.map((i) => [i.unitId, i.stockQuantity, i.unitPrice])).toEqual([
      [BOX, "24.0000", "1200"],
    ]);
  });

  it("takes a unit smaller than the stock unit at its whole factor: 12 pieces are a dozen", async () => {
    const DOZEN = id(62);
    const PIECE = id(63);
    const eggs = LINES[4]!;
    const uom = {
      profile: {
        productId: eggs.productId,
        stockUnitId: DOZEN,
        stockUnitCode: "DOZ",
        defaultPurchaseUnitId: DOZEN,
        defaultSalesUnitId: PIECE,
      },
      edges: [
        { id: "e1", unitId: DOZEN, unitCode: "DOZ", unitName: "Dozen", toStockFactor: "1" },
        {
          id: "e2",
          unitId: PIECE,
          unitCode: "PCS",
          unitName: "Piece",
          toStockFactor: "0.083333333333",
        },
      ].map(unitEdge),
    };
    const backend = start({
      catalog_get_product_uoms: () => [uom],
      catalog_get_product_uom: () => uom,
      returns_list_returnable_sales_lines: (args) =>
        LINES.filter((l) => l.customer === args.customerId).map((l) => ({
          ...l,
          unitId: PIECE,
          unitPrice: "120.0000",
        })),
      returns_create_sales_return: (args) => ({
        id: id(90),
        srNumber: "SR-1",
        ...(args.req as object),
      }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "New sales return" }));
    const dialog = await screen.findByRole("dialog");
    await pickRecord(within(dialog).getByLabelText("Customer"), "Bilal");
    await pickRecord(within(dialog).getByLabelText("Location"), "Main");
    const quantity = (await within(dialog).findByLabelText(
      "Quantity returned of Geyser",
    )) as HTMLInputElement;
    await waitFor(() => expect(quantity.disabled).toBe(false));
    fireEvent.change(quantity, { target: { value: "12" } });
    expect((within(dialog).getByLabelText("Unit of Geyser") as HTMLSelectElement).value).toBe(
      PIECE,
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Save draft" }));
    await waitFor(() => expect(backend.calls).toContain("returns_create_sales_return"));
    const req = backend.invocations.find((i) => i.command === "returns_create_sales_return")!.args
      .req as { items: { stockQuantity: string; unitPrice: string; unitId?: string }[] };
    expect(req.items.map((i) => [i.unitId, i.stockQuantity, i.unitPrice])).toEqual([
      [PIECE, "1.0000", "10"],
    ]);
  });

  it("gives back the notes it does not show when a draft is edited", async () => {
    const tap = LINES[0]!;
    const stored = {
      id: id(90),
      srNumber: "SR-1",
      customer: { id: AMNA, code: "C-1", name: "Amna Traders" },
      location: { id: LOCATION, code: "M", name: "Main" },
      status: "draft",
      returnDate: "2026-03-05",
      reason: "Leaking",
      notes: "Collected by the van on Friday",
      refundTotal: "200.0000",
      creditAmount: "0",
      settledAmount: "0",
      openCredit: "0",
      createdAt: "2026-03-05T09:00:00Z",
      updatedAt: "2026-03-05T09:00:00Z",
      items: [
        {
          id: id(91),
          salesOrderItemId: tap.orderItemId,
          productId: tap.productId,
          productName: tap.productName,
          productSku: tap.productSku,
          unitId: id(60),
          stockQuantity: "2.0000",
          condition: "damaged",
          restockAction: "quarantine",
          unitPrice: "100.0000",
          lineTotal: "200.0000",
          notes: "Box torn",
        },
      ],
      version: 4,
    };
    const backend = start(
      {
        returns_list_sales_returns: () => [stored],
        returns_get_sales_return: () => stored,
        returns_update_sales_return: (args) => ({ ...stored, ...(args.req as object) }),
      },
      { route: `/sales-returns/${stored.id}`, write: "sales_return:update" },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog");
    const quantity = (await within(dialog).findByLabelText(
      "Quantity returned of Mixer tap",
    )) as HTMLInputElement;
    await waitFor(() => expect(quantity.value).toBe("2.0000"));
    fireEvent.change(quantity, { target: { value: "3" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save draft" }));
    await waitFor(() => expect(backend.calls).toContain("returns_update_sales_return"));
    const req = backend.invocations.find((i) => i.command === "returns_update_sales_return")!.args
      .req as {
      notes?: string;
      items: { salesOrderItemId: string; stockQuantity: string; notes?: string }[];
    };
    expect(req.notes).toBe("Collected by the van on Friday");
    expect(req.items.map((i) => [i.salesOrderItemId, i.stockQuantity, i.notes])).toEqual([
      [tap.orderItemId, "3.0000", "Box torn"],
    ]);
  });
});
