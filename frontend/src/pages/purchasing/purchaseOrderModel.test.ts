import { describe, expect, it } from "vitest";
import { exactlyInUnit } from "../../lib/uom";
import {
  editedLineFigures,
  editedLineOf,
  isQuantity,
  lineFigures,
  listFigures,
  orderTotal,
  orderedAndReceived,
  paidAndCredit,
  remaining,
  stockLine,
  toStockPrice,
  toStockQuantity,
} from "./purchaseOrderModel";
import type { PurchaseOrder, PurchaseOrderItem } from "./purchaseOrdersApi";

describe("purchase order arithmetic", () => {
  it("turns boxes into pieces and a box price into a piece price", () => {
    expect(toStockQuantity("2", "12")).toBe("24.0000");
    expect(toStockPrice("30", "12")).toBe("2.5000");
    expect(toStockPrice("30", "0")).toBe("30");
  });

  // Eggs kept by the dozen, bought by the piece: the piece's factor has twelve places.
  it("takes a unit smaller than the stock unit at its whole factor", () => {
    expect(toStockQuantity("12", "0.083333333333")).toBe("1.0000");
    expect(toStockPrice("10", "0.083333333333")).toBe("120.0000");
  });

  it.each([
    ["120", "12", "10.0000"],
    ["5", "0.083333333333", "60.0000"],
    ["7", "12", null],
    ["5", "0", null],
  ])("tells %s stock units in a unit of factor %s as %s", (stock, factor, shown) => {
    expect(exactlyInUnit(stock, factor)).toBe(shown);
  });

  it("figures a line as the back end does: discount first, then tax on the net", () => {
    const line = lineFigures("2", "50", "5", "10");
    expect(line).toEqual({
      gross: "100.0000",
      discount: "10.0000",
      net: "90.0000",
      tax: "4.5000",
    });
    expect(orderTotal([line], "7")).toBe("101.5000");
  });

  it.each([
    ["50 boxes of 12 at 100 (not 600 pieces at 8.3333)", "12", "50", "100", "0", "0", "5000.0000"],
    ["2 boxes of 12 at 1,700 (not 24 at 141.6667)", "12", "2", "1700", "0", "0", "3400.0000"],
    ["1 box of 12 at 2,300", "12", "1", "2300", "0", "0", "2300.0000"],
    ["1 box of 12 at 4,999", "12", "1", "4999", "0", "0", "4999.0000"],
    ["a half-percent discount rounded once", "1", "1", "20.2499", "0", "0.5", "20.1487"],
    ["a half-percent tax rounded once", "1", "1", "20.2499", "0.5", "0", "20.3511"],
  ])(
    "totals a line as it is saved: %s",
    (_, factor, quantity, unitPrice, taxRate, discountRate, total) => {
      const line = {
        productId: "p1",
        unitId: "u",
        factor,
        quantity,
        unitPrice,
        taxRate,
        discountRate,
      };
      expect(Number(orderTotal([editedLineFigures(line)], "0"))).toBe(Number(total));
    },
  );

  it("never shows a negative remainder and reads typed quantities strictly", () => {
    const item = { quantity: "10", receivedQuantity: "12" } as PurchaseOrderItem;
    expect(remaining(item)).toBe("0");
    expect(isQuantity("1.5")).toBe(true);
    expect(isQuantity("0")).toBe(false);
    expect(isQuantity("0", true)).toBe(true);
    expect(isQuantity("-1")).toBe(false);
    expect(isQuantity("1e3")).toBe(false);
  });

  it.each([
    ["18 of 5 boxes as boxes", "60", "5", "18", ["5", "1.5", "Box"]],
    ["nothing received yet", "60", "5", "0", ["5", "0", "Box"]],
    ["7 pieces, no exact number of boxes: both in pieces", "60", "5", "7", ["60", "7", "Piece"]],
    ["a line ordered in pieces", "7", "7", "3", ["7", "3", "Piece"]],
  ])("shows ordered and received in one unit: %s", (_, quantity, shown, received, want) => {
    const item = {
      quantity,
      displayQuantity: shown,
      receivedQuantity: received,
      salesUom: shown === quantity ? "Piece" : "Box",
      baseUom: "Piece",
    } as PurchaseOrderItem;
    const q = orderedAndReceived(item);
    const plain = (v: string) => (v.includes(".") ? v.replace(/\.?0+$/, "") : v);
    expect([plain(q.ordered), plain(q.received), q.unit]).toEqual(want);
  });

  it("counts open orders and what is unpaid, leaving cancelled orders out", () => {
    const order = (status: PurchaseOrder["status"], total: string, paid: string) =>
      ({ status, amounts: { total_amount: total, paid_amount: paid } }) as PurchaseOrder;
    expect(
      listFigures([
        order("draft", "10", "0"),
        order("confirmed", "20", "5"),
        order("received", "30", "30"),
        order("cancelled", "99", "0"),
      ]),
    ).toEqual({ open: 2, toReceive: 1, openValue: "30.0000", unpaid: "25.0000" });
  });
});

describe("paid and credit applied", () => {
  it("keeps the supplier's credits out of what was paid", () => {
    const tx = (method: string, status: string, allocations: [string, string][]) => ({
      method,
      status,
      allocations: allocations.map(([appliesToId, amount]) => ({ appliesToId, amount })),
    });
    const transactions = [
      tx("cash", "posted", [["PO1", "400.0000"]]),
      // A damage credit split over two orders: only this order's part counts.
      tx("credit", "posted", [
        ["PO1", "1080.0000"],
        ["PO2", "20.0000"],
      ]),
      // A reversed credit settles nothing.
      tx("credit", "reversed", [["PO1", "50.0000"]]),
    ];
    expect(paidAndCredit("PO1", "1480.0000", transactions)).toEqual({
      paid: "400.0000",
      credit: "1080.0000",
    });
    expect(paidAndCredit("PO1", "0", [])).toEqual({ paid: "0.0000", credit: "0" });
    // Never more credit than the order's paid amount holds.
    expect(paidAndCredit("PO1", "1000.0000", transactions)).toEqual({
      paid: "0.0000",
      credit: "1000.0000",
    });
  });
});

describe("a saved order's lines edited again", () => {
  // 10 pieces kept in boxes of 3, as the back end reads them back: 3.3333 boxes at 7.5.
  const item = {
    productId: "p1",
    unitId: "box3",
    quantity: "10.0000",
    unitPrice: "2.5000",
    displayQuantity: "3.3333",
    displayUnitPrice: "7.5000",
    taxRate: "0.0000",
    discountRate: "0.0000",
  } as PurchaseOrderItem;

  it("sends an untouched line as stored, and a changed one from what is typed", () => {
    const line = editedLineOf(item);
    expect(line).toMatchObject({ quantity: "3.3333", unitPrice: "7.5" });
    expect(stockLine(line)).toEqual({ quantity: "10.0000", unitPrice: "2.5000" });
    expect(stockLine({ ...line, quantity: "4" })).toEqual({
      quantity: "12.0000",
      unitPrice: "2.5000",
      entered: { enteredQuantity: "4", enteredPrice: "7.5" },
    });
  });

  // 2 boxes of 12 at 1,700 and 3 at 3,600, saved with their entries: 14,200 in all.
  const boxed = (quantity: string, price: string, pieces: string, piece: string) =>
    ({
      productId: "p1",
      unitId: "box12",
      quantity: pieces,
      unitPrice: piece,
      displayQuantity: quantity,
      displayUnitPrice: price,
      enteredQuantity: quantity,
      enteredPrice: price,
      taxRate: "0.0000",
      discountRate: "0.0000",
    }) as PurchaseOrderItem;

  it("keeps a saved line's entry, so the order it totals stays 14,200", () => {
    const lines = [
      editedLineOf(boxed("2.0000", "1700.0000", "24.0000", "141.6667")),
      editedLineOf(boxed("3.0000", "3600.0000", "36.0000", "300.0000")),
    ];
    expect(stockLine(lines[0])).toEqual({
      quantity: "24.0000",
      unitPrice: "141.6667",
      entered: { enteredQuantity: "2.0000", enteredPrice: "1700.0000" },
    });
    expect(orderTotal(lines.map(editedLineFigures), "0")).toBe("14200.0000");
  });

  it("sends a line saved without an entry as stored, with none", () => {
    const old = { ...item, displayQuantity: "2.0000", displayUnitPrice: "1700.0004" };
    const line = editedLineOf({ ...old, quantity: "24.0000", unitPrice: "141.6667" });
    expect(stockLine(line)).toEqual({ quantity: "24.0000", unitPrice: "141.6667" });
    expect(editedLineFigures(line).net).toBe("3400.0008");
  });
});
