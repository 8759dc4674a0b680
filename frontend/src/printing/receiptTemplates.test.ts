import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { i18next } from "../i18n";
import { setFormattingLocale } from "../lib/format";
import type { DocumentContext, PrintSource, Translate } from "./documentModel";
import { branding, customer, delivery, line, order, salesSource } from "./documentFixtures";
import { PAPER_58MM, PAPER_80MM, layoutReceipt } from "./escpos";
import { buildReceipt, hasReceipt } from "./receiptTemplates";

let t: Translate;
beforeAll(async () => {
  await i18next.loadNamespaces("printing");
  t = i18next.getFixedT("en", "printing") as unknown as Translate;
});
afterEach(() => setFormattingLocale("en-PK", null));

const ctx = (change: Partial<DocumentContext> = {}): DocumentContext => ({
  tenantName: "Ravi Hardware",
  currencyCode: "PKR",
  branding: branding({ companyAddress: " 5 Main Bazar ", companyPhone: "" }),
  t,
  ...change,
});

/** The receipt as printed lines, trailing spaces cut. */
function printed(source: PrintSource, c = ctx(), bill?: string, width = PAPER_80MM) {
  const nodes = buildReceipt(source, c, { billReference: bill });
  if (!nodes) return null;
  return layoutReceipt(nodes, width).map((l) => (l.cut ? "<cut>" : l.text.trimEnd()));
}

describe("thermal receipts", () => {
  it("exist for the nine kinds only, a sales order only as a bill", () => {
    const kinds = [
      "delivery",
      "sales_return",
      "purchase_return",
      "damage_case",
      "payment",
      "expense",
      "quotation",
      "stock_transfer",
    ];
    for (const k of kinds) expect(hasReceipt(k)).toBe(true);
    for (const k of [
      "purchase_order",
      "purchase_order_grn",
      "payroll_register",
      "adjustment_voucher",
    ])
      expect(hasReceipt(k)).toBe(false);
    expect(hasReceipt("sales_order")).toBe(false);
    expect(hasReceipt("sales_order", " ")).toBe(false);
    expect(hasReceipt("sales_order", "B-1")).toBe(true);
    expect(printed(salesSource(order([line({ id: "l1" })])))).toBeNull();
  });

  it("prints a bill with the order date when its lines have no bill date", () => {
    const o = order([
      line({
        id: "l1",
        billReference: "B-1",
        quantity: "2",
        displayQuantity: "2",
        lineTotal: "200",
      }),
      line({ id: "l2", billReference: "B-2" }),
    ]);
    const lines = printed(salesSource(o), ctx(), "B-1")!;
    expect(lines.slice(0, 10)).toEqual([
      `${" ".repeat(26)}BILL`,
      "",
      `${" ".repeat(21)}Ravi Hardware`,
      `${" ".repeat(22)}5 Main Bazar`,
      "-".repeat(56),
      `Order #:${" ".repeat(34)}SO-2026-000001`,
      `Bill #:${" ".repeat(46)}B-1`,
      `Date:${" ".repeat(40)}28 Jun 2026`,
      "-".repeat(56),
      "Bill To",
    ]);
    expect(lines).toContain(`TAP-1${" ".repeat(32)}2 pcs${" ".repeat(11)}200`);
    expect(lines).toContain(`Group Total (Rs.):${" ".repeat(35)}200`);
    expect(lines.slice(-2)).toEqual(["", "<cut>"]);
  });

  it("heads a purchase return's supplier with Bill To", () => {
    const lines = printed({
      kind: "purchase_return",
      units: [{ id: "u", code: "PCS", symbol: "" }],
      profiles: new Map(),
      doc: {
        id: "r",
        number: "PR-1",
        party: { name: "Karachi Pipes" },
        returnDate: "2026-06-28",
        value: "90",
        items: [
          { id: "i", productSku: "PIPE-2", unitId: "u", stockQuantity: "3", lineTotal: "90" },
        ],
      },
    })!;
    const at = lines.indexOf("Bill To");
    expect(lines[at + 1]).toBe("Karachi Pipes");
    expect(lines).toContain(`PIPE-2${" ".repeat(33)}3 PCS${" ".repeat(10)}90`);
    expect(lines).toContain(`Return Value (Rs.)${" ".repeat(36)}90`);
    expect(lines.at(-3)).toBe(`${" ".repeat(7)}Items returned are subject to inspection.`);
  });

  it("goes from a driverless delivery's address straight to the item header", () => {
    const d = delivery("d1", "DN-1", [{ orderLine: "l1", quantity: "4" }]);
    const lines = printed(
      {
        kind: "delivery",
        delivery: d,
        customer,
        deliveries: [d],
        order: order([line({ id: "l1", quantity: "10" })]),
        profiles: new Map(),
      },
      ctx({ branding: branding({ showSignatureLine: false }) }),
    )!;
    const at = lines.indexOf("12 Mall Road");
    expect(lines.slice(at, at + 3)).toEqual([
      "12 Mall Road",
      "-".repeat(56),
      `Code${" ".repeat(44)}Quantity`,
    ]);
    expect(lines).toContain("  Ord:10 pcs Prev:0 pcs Rem:6 pcs");
    expect(lines).toContain("Trip:                                             1 of 1");
  });

  it("leaves out an expense's empty payer and category, and a footer of spaces", () => {
    const lines = printed(
      {
        kind: "expense",
        expense: { id: "e1", expenseNumber: "EXP-1", expenseDate: "2026-06-28", totalAmount: "75" },
      },
      ctx({ branding: branding({ footerNote: "   " }) }),
    )!;
    expect(lines.filter((l) => /^(Payer|Category):/.test(l))).toEqual([]);
    expect(lines.slice(-4)).toEqual([
      "-".repeat(56),
      `Grand Total (Rs.):${" ".repeat(36)}75`,
      "",
      "<cut>",
    ]);
  });

  it("cuts a quotation's code to the rest of a 58 mm line", () => {
    const lines = printed(
      {
        kind: "quotation",
        customer: null,
        profiles: new Map(),
        quotation: {
          id: "q",
          quoteNumber: "QT-1",
          quoteDate: "2026-06-28",
          amounts: { total_amount: "100" },
          items: [
            line({
              id: "l1",
              productSku: "LONGCODE-123",
              quantity: "1",
              displayQuantity: "1",
              lineTotal: "100",
            }),
          ],
        },
      },
      ctx(),
      undefined,
      PAPER_58MM,
    )!;
    expect(lines).toContain(`LONGCODE${" ".repeat(5)}1 pcs${" ".repeat(11)}100`);
  });

  it("signs a transfer note twice", () => {
    const lines = printed({
      kind: "stock_transfer",
      profiles: new Map(),
      transfer: {
        id: "t",
        transferNumber: "TR-1",
        createdAt: "2026-06-28T09:00:00Z",
        fromLocationName: "Main",
        toLocationName: "Branch",
        lineItems: [{ id: "x", productId: "p", sku: "TAP-1", unitName: "pcs", stockQuantity: "6" }],
      },
    })!;
    expect(lines.filter((l) => l.endsWith(": ______________"))).toEqual([
      "Warehouse Dispatch: ______________",
      "Warehouse Receipt: ______________",
    ]);
  });
});
