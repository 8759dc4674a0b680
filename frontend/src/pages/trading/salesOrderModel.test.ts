import { describe, expect, it } from "vitest";
import {
  availableForOrder,
  billColumn,
  clampRate,
  creditExceeded,
  deliveryState,
  linesNeedingConfirmation,
  minimumPrices,
  minimumStatus,
  netRate,
  orderFigures,
  orderRequest,
  roundOffCap,
  roundOffSetting,
  refusalTarget,
  saveProblem,
  stockLine,
  suggestedRoundOff,
  type ChargeDraft,
  type LineDraft,
  type OrderDraft,
} from "./salesOrderModel";

const ID = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819207";

function line(over: Partial<LineDraft> = {}): LineDraft {
  return {
    key: "k",
    id: "",
    productId: "p1",
    customName: "",
    customUnit: "",
    unitId: "",
    factor: "1",
    quantity: "1",
    unitPrice: "100",
    taxRate: "0",
    discountRate: "0",
    billReference: "",
    ...over,
  };
}

function charge(over: Partial<ChargeDraft> = {}): ChargeDraft {
  return {
    key: "c",
    id: "",
    chargeKind: "loading",
    label: "",
    amount: "0",
    taxable: false,
    billedTo: "customer",
    ...over,
  };
}

describe("rates, lines and units", () => {
  it.each([
    ["120", "100"],
    ["-5", "0"],
    ["12.5", "12.5"],
    ["abc", "0"],
  ])("holds the rate %s at %s", (typed, held) => {
    expect(clampRate(typed)).toBe(held);
  });

  it("sends a line entered in boxes in stock units, and a saved line's figures untouched", () => {
    expect(stockLine({ quantity: "2", unitPrice: "14400", factor: "12" })).toEqual({
      quantity: "24.0000",
      unitPrice: "1200.0000",
    });
    // A piece of a stock unit of a dozen: its factor has twelve places.
    expect(stockLine({ quantity: "12", unitPrice: "10", factor: "0.083333333333" })).toEqual({
      quantity: "1.0000",
      unitPrice: "120.0000",
    });
    const stored = { quantity: "7", unitPrice: "3.3333", shownQuantity: "1", shownPrice: "10" };
    // A factor that divides unevenly would move a re-saved line; the stored figures go back.
    expect(stockLine({ quantity: "1", unitPrice: "10", factor: "3", stored })).toEqual({
      quantity: "7",
      unitPrice: "3.3333",
    });
    expect(stockLine({ quantity: "2", unitPrice: "10", factor: "3", stored }).quantity).toBe(
      "6.0000",
    );
  });
});

describe("order figures", () => {
  it.each([
    {
      name: "a taxable charge takes the lines' average tax rate",
      lines: [line({ taxRate: "10" }), line({ taxRate: "0" })],
      charges: [charge({ amount: "10", taxable: true })],
      tax: "10.5000",
      total: "220.5000",
    },
    {
      name: "company charges add nothing; a round-off is taken off",
      lines: [line({ quantity: "3", unitPrice: "33.5", discountRate: "10" })],
      charges: [
        charge({ amount: "50", billedTo: "company" }),
        charge({ chargeKind: "round_off", amount: "0.45" }),
      ],
      tax: "0.0000",
      total: "90.0000",
    },
    {
      // Sent with its entry: 50 boxes at 100 are 5,000, not 600 pieces at 8.3333.
      name: "a line in boxes of 12 is worth its boxes times the box price",
      lines: [line({ quantity: "50", unitPrice: "100", factor: "12", unitId: "box12" })],
      charges: [],
      tax: "0.0000",
      total: "5000.0000",
    },
    {
      name: "1 box of 12 at 2,300 and 1 at 4,999",
      lines: [
        line({ quantity: "1", unitPrice: "2300", factor: "12", unitId: "box12" }),
        line({ quantity: "1", unitPrice: "4999", factor: "12", unitId: "box12" }),
      ],
      charges: [],
      tax: "0.0000",
      total: "7299.0000",
    },
    {
      // A line saved without an entry goes back as stored: 2 boxes at 141.6667 a piece.
      name: "a saved line without an entry keeps its stored figures",
      lines: [
        line({
          quantity: "2",
          unitPrice: "1700.0004",
          factor: "12",
          unitId: "box12",
          stored: {
            quantity: "24.0000",
            unitPrice: "141.6667",
            shownQuantity: "2",
            shownPrice: "1700.0004",
          },
        }),
      ],
      charges: [],
      tax: "0.0000",
      total: "3400.0008",
    },
  ])("$name", ({ lines, charges, tax, total }) => {
    const f = orderFigures(lines, charges);
    expect(f.tax).toBe(tax);
    expect(f.total).toBe(total);
  });
});

describe("round-off", () => {
  it("caps by the tenant's setting", () => {
    expect(roundOffSetting({})).toEqual({ type: "fixed", value: "500" });
    expect(roundOffCap(roundOffSetting({}), "20000")).toBe("500.0000");
    const percent = roundOffSetting({ roundOffLimitType: "percentage", roundOffLimitValue: 1 });
    expect(roundOffCap(percent, "20000")).toBe("200.0000");
  });

  it("refuses a round-off above the cap before saving", () => {
    const draft: OrderDraft = {
      customerId: "c1",
      locationId: "l1",
      orderDate: "2026-03-01",
      notes: "",
      lines: [line({ unitPrice: "20000" })],
      charges: [charge({ chargeKind: "round_off", amount: "501" })],
    };
    expect(saveProblem(draft, roundOffSetting({}))).toEqual({
      key: "workspace.errors.roundOffCap",
      values: { max: "500.0000" },
      target: { field: "charges" },
    });
    draft.charges[0].amount = "500";
    expect(saveProblem(draft, roundOffSetting({}))).toBeNull();
  });

  it.each([
    ["no payment: the fraction, so the total is whole", "1234.5600", "0", "0.5600"],
    ["a payment and a balance: the balance", "1234.5600", "1000", "234.5600"],
    ["fully paid: the fraction", "1234.5600", "1234.56", "0.5600"],
  ])("suggests %s", (_name, total, paid, suggested) => {
    expect(suggestedRoundOff(total, paid)).toBe(suggested);
  });
});

describe("checks before saving", () => {
  const base: OrderDraft = {
    customerId: "c1",
    locationId: "l1",
    orderDate: "2026-03-01",
    notes: "",
    lines: [line()],
    charges: [],
  };
  // Each problem names where it is, so that the page can highlight that field.
  const k = line().key;
  it.each([
    ["no customer", { customerId: "" }, "workspace.errors.customerRequired", { field: "customer" }],
    ["no location", { locationId: "" }, "workspace.errors.locationRequired", { field: "location" }],
    ["no lines", { lines: [] }, "workspace.errors.linesRequired", { field: "lines" }],
    [
      "a zero quantity",
      { lines: [line({ quantity: "0" })] },
      "workspace.errors.quantityPositive",
      { lineKey: k, lineField: "quantity" },
    ],
    [
      "a negative price",
      { lines: [line({ unitPrice: "-1" })] },
      "workspace.errors.priceNotNegative",
      { lineKey: k, lineField: "price" },
    ],
    [
      "a negative charge",
      { charges: [charge({ amount: "-5" })] },
      "workspace.errors.chargeNotNegative",
      { field: "charges" },
    ],
  ])("%s", (_name, change, key, target) => {
    const found = saveProblem({ ...base, ...change }, roundOffSetting({}));
    expect(found?.key).toBe(key);
    expect(found?.target).toEqual(target);
  });

  // Available stock at the branch in stock units: a box holds 12 pieces.
  it.each([
    ["within the stock", [line({ quantity: "5" })], { p1: "5" }, null],
    ["above the stock", [line({ quantity: "5.5" })], { p1: "5" }, "k"],
    ["a product with no stock at the branch", [line()], {}, "k"],
    ["a box counted as its 12 pieces", [line({ quantity: "1", factor: "12" })], { p1: "11" }, "k"],
    [
      "two lines of one product counted together",
      [line({ key: "a", quantity: "3" }), line({ key: "b", quantity: "3" })],
      { p1: "5" },
      "b",
    ],
    ["a custom item holds no stock", [line({ productId: "", customName: "Fitting" })], {}, null],
  ])("refuses a quantity above the available stock: %s", (_name, lines, available, key) => {
    const found = saveProblem({ ...base, lines }, roundOffSetting({}), available);
    if (key === null) expect(found).toBeNull();
    else
      expect(found).toEqual({
        key: "workspace.errors.quantityOverAvailable",
        target: { lineKey: key, lineField: "quantity" },
      });
  });

  it("gives a confirmed order back what it already holds reserved, less what was shipped", () => {
    const snapshots = [
      { productId: "p1", locationId: "l1", available: "2.0000" },
      { productId: "p1", locationId: "l2", available: "50.0000" },
    ];
    const items = [{ productId: "p1", quantity: "10.0000", shippedQuantity: "4.0000" }];
    expect(availableForOrder(snapshots, "l1", items)).toEqual({ p1: "8.0000" });
    expect(availableForOrder(snapshots, "l1", [])).toEqual({ p1: "2.0000" });
  });

  it.each([
    ["Every line needs a Bill # before the sales order can be confirmed.", { bills: ["b"] }],
    ["Cannot change location on an active order", { target: { field: "location" } }],
    ["Credit limit exceeded for this customer", { target: { field: "customer" } }],
    ["Insufficient quantity available", { target: { lineKey: "a", lineField: "quantity" } }],
    ["Something else went wrong", {}],
  ])("points the refusal %j at its field", (message, where) => {
    const lines = [
      line({ key: "a", billReference: "B-1" }),
      line({ key: "b", billReference: " " }),
    ];
    expect(refusalTarget(message, { lines })).toEqual(where);
  });

  it("sends custom items without a product and a round-off billed to the customer untaxed", () => {
    const req = orderRequest(
      {
        ...base,
        lines: [line({ productId: "", customName: " Service ", customUnit: "" })],
        charges: [charge({ chargeKind: "round_off", taxable: true, billedTo: "company" })],
      },
      3,
    );
    expect(req.items[0]).toMatchObject({ customName: "Service", customUnit: "Each" });
    expect(req.items[0]).not.toHaveProperty("productId");
    expect(req.charges[0]).toMatchObject({ taxable: false, billedTo: "customer" });
    expect(req).toHaveProperty("version", 3);
  });

  it("names a saved line once, also when two draft lines hold its id", () => {
    const req = orderRequest(
      {
        ...base,
        lines: [
          line({ key: "a", id: ID, productId: "", customName: "Cutting" }),
          line({ key: "b", id: ID }),
          line({ key: "c" }),
        ],
      },
      1,
    );
    expect(req.items.map((i) => ("id" in i ? i.id : null))).toEqual([ID, null, null]);
  });
});

describe("minimum prices", () => {
  it.each([
    ["99.50", "below"],
    ["98.90", "blocked"],
    ["100", "ok"],
  ])("a net rate of %s against 100 is %s", (rate, status) => {
    expect(minimumStatus(rate, "100")).toBe(status);
  });

  it("takes the rule in force with the smallest minimum quantity, per stock unit", () => {
    const prices = minimumPrices(
      [
        { productId: "p1", minQuantity: "10", price: "90", factor: "1" },
        { productId: "p1", minQuantity: "1", price: "1200", factor: "12" },
        { productId: "p1", minQuantity: "0", price: "1", factor: "1", endsOn: "2026-02-01" },
      ],
      "2026-03-01",
    );
    expect(prices.get("p1")).toBe("100.0000");
    // A minimum of 10 a piece, for eggs kept by the dozen, is 120 a dozen.
    const eggs = minimumPrices(
      [{ productId: "p2", minQuantity: "0", price: "10", factor: "0.083333333333" }],
      "2026-03-01",
    );
    expect(eggs.get("p2")).toBe("120.0000");
  });

  it("asks about blocked lines that are new or changed, not about saved ones", () => {
    const minimums = new Map([["p1", "100"]]);
    const saved = [{ id: ID, productId: "p1", unitPrice: "98.9", discountRate: "0" }];
    const unchanged = line({ id: ID, unitPrice: "98.90" });
    const fresh = line({ key: "n", unitPrice: "98.90" });
    const warned = line({ key: "w", unitPrice: "99.50" });
    const asked = linesNeedingConfirmation([unchanged, fresh, warned], saved, minimums);
    expect(asked.map((a) => a.line.key)).toEqual(["n"]);
    expect(netRate("100", "5")).toBe("95.0000");
  });
});

describe("list and customer", () => {
  it.each([
    [{ deliverableLineCount: 2, deliveredLineCount: 2, anyShipped: true }, "delivered"],
    [{ deliverableLineCount: 2, deliveredLineCount: 1, anyShipped: true }, "partial"],
    [{ deliverableLineCount: 2, deliveredLineCount: 0, anyShipped: false }, "pending"],
    [{ deliverableLineCount: 0, deliveredLineCount: 0, anyShipped: false }, "pending"],
  ])("delivery state of %j is %s", (row, state) => {
    expect(deliveryState(row)).toBe(state);
  });

  it("shows two bills and counts the rest", () => {
    expect(billColumn(["B-1", "B-2", "B-3", "B-4"])).toEqual({
      text: "B-1, B-2 +2",
      title: "B-1, B-2, B-3, B-4",
    });
    expect(billColumn(["B-1"]).text).toBe("B-1");
  });

  it.each([
    ["0", "0", "100", false],
    ["900", "1000", "50", false],
    ["900", "1000", "150", true],
    ["1200", "1000", "0", true],
  ])("balance %s, limit %s, order %s: exceeded %s", (balance, limit, order, exceeded) => {
    expect(creditExceeded(balance, limit, order)).toBe(exceeded);
  });
});
