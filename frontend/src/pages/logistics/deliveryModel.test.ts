import { describe, expect, it } from "vitest";
import type { SalesOrderItem } from "../trading/salesOrdersApi";
import type { ProductUomDetail } from "../catalog/uomApi";
import type { DeliveryRecord } from "./deliveriesApi";
import {
  checkTyped,
  figuresOf,
  inLineUnit,
  isWebLink,
  takesProof,
  lineProblems,
  lineFactors,
  lineProgress,
  refusedLine,
  requestLines,
} from "./deliveryModel";

// A line of 24 pieces ordered as 2 boxes of 12.
const boxes: SalesOrderItem = {
  id: "L1",
  productId: "P1",
  productName: "Bolt",
  productSku: "B-1",
  quantity: "24.0000",
  shippedQuantity: "0",
  returnedStockQuantity: "0",
  unitPrice: "10",
  taxRate: "0",
  discountRate: "0",
  lineTotal: "240",
  unitId: "BOX",
  baseUom: "PC",
  salesUom: "BOX",
  displayQuantity: "2.0000",
  displayUnitPrice: "120",
};

const BOX_OF_12 = { L1: "12" };

const delivery = (
  id: string,
  status: DeliveryRecord["status"],
  quantity: string,
  scheduledDate?: string,
): DeliveryRecord =>
  ({
    id,
    status,
    scheduledDate,
    lineItems: [{ salesOrderItemId: "L1", stockQuantity: quantity }],
  }) as DeliveryRecord;

describe("delivery progress", () => {
  it("counts live deliveries, not cancelled ones or the one being edited", () => {
    const [p] = lineProgress(
      [boxes],
      [
        delivery("a", "planned", "6"),
        delivery("b", "cancelled", "12"),
        delivery("c", "delivered", "6"),
        delivery("d", "planned", "12"),
        delivery("e", "dispatched", "0.5"),
      ],
      "d",
    );
    expect(p.planned).toBe("12.5000");
    expect(p.shipped).toBe("6.5000");
    expect(p.delivered).toBe("6.0000");
    expect(p.remaining).toBe("11.5000");
  });

  it("checks typed quantities in the line's unit against what is left", () => {
    const progress = lineProgress([boxes], [delivery("a", "planned", "12")]);
    const cases: Array<[string, Record<string, string>, string]> = [
      ["nothing typed", {}, "empty"],
      ["zero only", { L1: "0" }, "empty"],
      ["the one box left", { L1: "1" }, "none"],
      ["more than is left", { L1: "1.5" }, "exceeds"],
      ["not a number", { L1: "x" }, "invalid"],
    ];
    for (const [what, typed, problem] of cases)
      expect(checkTyped(progress, typed, BOX_OF_12), what).toBe(problem);
    expect(requestLines(progress, { L1: "1" }, BOX_OF_12)).toEqual([
      { productId: "P1", unitId: "BOX", salesOrderItemId: "L1", stockQuantity: "12.0000" },
    ]);
  });

  it("marks the field at fault and shows what is left in boxes", () => {
    const progress = lineProgress([boxes], [delivery("a", "planned", "12")]);
    expect(lineProblems(progress, { L1: "2" }, BOX_OF_12)).toEqual({ L1: "exceeds" });
    expect(lineProblems(progress, { L1: "-1" }, BOX_OF_12)).toEqual({ L1: "invalid" });
    expect(lineProblems(progress, { L1: "1" }, BOX_OF_12)).toEqual({});
    expect(inLineUnit(boxes, progress[0].remaining, BOX_OF_12)).toBe("1.0000");
  });

  it("takes a box at the box's factor where the line's figures are cut, and what is left as shown", () => {
    // 10 pieces on a line in boxes of 12, shown as 0.8333 boxes (a ratio of 12.0005).
    const line = { ...boxes, quantity: "10.0000", displayQuantity: "0.8333" };
    const progress = lineProgress([line], []);
    const units = {
      profile: { productId: "P1", stockUnitId: "PC" },
      edges: [
        { unitId: "PC", toStockFactor: "1" },
        { unitId: "BOX", toStockFactor: "12.000000000000" },
      ],
    } as ProductUomDetail;
    const factors = lineFactors([line], (id) => (id === "P1" ? units : null));
    expect(factors).toEqual({ L1: "12.000000000000" });
    const sent = (typed: string) =>
      requestLines(progress, { L1: typed }, factors)[0]?.stockQuantity;
    expect(sent("0.5")).toBe("6.0000");
    expect(inLineUnit(line, "6", factors)).toBe("0.5000");
    // All that is left, typed as it is shown, is the 10 pieces.
    expect(inLineUnit(line, progress[0].remaining, factors)).toBe("0.8333");
    expect(sent("0.8333")).toBe("10.0000");
    expect(checkTyped(progress, { L1: "0.8333" }, factors)).toBe("none");
    expect(checkTyped(progress, { L1: "0.8334" }, factors)).toBe("exceeds");
    // A product whose units do not name the line's unit goes by the line's figures.
    expect(lineFactors([line], () => null)).toEqual({});
  });

  it("finds the line a refusal of the program names by its label", () => {
    const lines = [
      { id: "a", productName: "Bolt", productSku: "B-1" },
      { id: "b", productName: "Nut", productSku: "" },
    ];
    const refusal = (label: string) =>
      `"${label}": this delivery (24) plus other deliveries (12) would be 36, but only 24 is ordered.`;
    expect(refusedLine(refusal("Bolt (B-1)"), lines)?.id).toBe("a");
    expect(refusedLine(refusal("Nut"), lines)?.id).toBe("b");
    expect(refusedLine(refusal("A line"), lines)).toBeUndefined();
    expect(refusedLine("The delivery could not be saved.", lines)).toBeUndefined();
  });
});

describe("delivery figures", () => {
  it("counts planned, dispatched and overdue open deliveries", () => {
    expect(
      figuresOf(
        [
          delivery("a", "planned", "1", "2026-03-01"),
          delivery("b", "dispatched", "1", "2026-03-09"),
          delivery("c", "delivered", "1", "2026-03-01"),
        ],
        "2026-03-05",
      ),
    ).toEqual({ planned: 1, dispatched: 1, overdue: 1 });
  });

  it("takes a proof of delivery only once the goods have gone out", () => {
    const statuses = ["planned", "dispatched", "delivered", "cancelled"] as const;
    expect(statuses.filter(takesProof)).toEqual(["dispatched", "delivered"]);
  });

  it("accepts only web links for a proof of delivery", () => {
    expect(isWebLink("")).toBe(true);
    expect(isWebLink("https://files.example.com/pod/7")).toBe(true);
    expect(isWebLink("ftp://x")).toBe(false);
    expect(isWebLink("pod 7")).toBe(false);
  });
});
