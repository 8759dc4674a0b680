import { describe, expect, it } from "vitest";
import {
  actionsFor,
  allowedActions,
  emptyCharge,
  emptyLine,
  expiringInDays,
  filterQuotations,
  formOf,
  quotationRequest,
  quotationTotals,
  statusCounts,
  validateQuotationForm,
  type ChargeForm,
  type LineForm,
  type QuotationForm,
} from "./quotationModel";
import type { QuotationRecord, QuotationStatus } from "./quotationsApi";

const line = (
  quantity: string,
  unitPrice: string,
  taxRate = "0",
  discountRate = "0",
): LineForm => ({
  ...emptyLine(),
  productId: "p1",
  quantity,
  unitPrice,
  taxRate,
  discountRate,
});
const charge = (
  chargeKind: ChargeForm["chargeKind"],
  amount: string,
  taxable = false,
  billedTo: ChargeForm["billedTo"] = "customer",
): ChargeForm => ({ ...emptyCharge(), chargeKind, amount, taxable, billedTo });

const form = (lines: LineForm[], charges: ChargeForm[] = []): QuotationForm => ({
  customerId: "c1",
  quoteDate: "2026-03-01",
  validUntil: "2026-03-31",
  terms: "",
  notes: "",
  customerNotes: "",
  lines,
  charges,
});

describe("quotation totals", () => {
  it.each([
    {
      name: "discount then tax, a taxable charge at the lines' rate, a round-off taken off, a company charge ignored",
      lines: [line("2", "10", "5", "10")],
      charges: [
        charge("loading", "10", true),
        charge("round_off", "0.40", true, "company"),
        charge("delivery", "75", false, "company"),
      ],
      expected: { subtotal: "20", discount: "2", tax: "1.4", total: "29" },
    },
    {
      name: "no goods: a taxable charge carries no tax",
      lines: [],
      charges: [charge("loading", "8", true)],
      expected: { subtotal: "0", discount: "0", tax: "0", total: "8" },
    },
    {
      name: "fully discounted lines",
      lines: [line("3", "10", "17", "100")],
      charges: [charge("shipping", "5", true), charge("other", "2")],
      expected: { subtotal: "30", discount: "30", tax: "0", total: "7" },
    },
    {
      name: "a line in boxes of 12 is worth its boxes times the box price, not 600 at 8.3333",
      lines: [{ ...line("50", "100"), unitId: "box12", factor: "12" }],
      charges: [],
      expected: { subtotal: "5000", discount: "0", tax: "0", total: "5000" },
    },
    {
      name: "1 box of 12 at 4,999",
      lines: [{ ...line("1", "4999"), unitId: "box12", factor: "12" }],
      charges: [],
      expected: { subtotal: "4999", discount: "0", tax: "0", total: "4999" },
    },
    {
      name: "a discount and a tax rounded once, at four places",
      lines: [line("1", "20.2499", "0", "0.5"), line("1", "20.2499", "0.5")],
      charges: [],
      expected: { subtotal: "40.4998", discount: "0.1012", tax: "0.1012", total: "40.4998" },
    },
  ])("$name", ({ lines, charges, expected }) => {
    const t = quotationTotals({ lines, charges });
    expect(Number(t.subtotal)).toBe(Number(expected.subtotal));
    expect(Number(t.discount)).toBe(Number(expected.discount));
    expect(Number(t.tax)).toBe(Number(expected.tax));
    expect(Number(t.total)).toBe(Number(expected.total));
  });
});

describe("quotation form", () => {
  it("names the first problem of each line and the missing customer", () => {
    const bad = form([
      { ...emptyLine(), key: "a" },
      { ...line("0", "1"), key: "b" },
      { ...line("1", "1", "100.5"), key: "c" },
      { ...line("1", "-1"), key: "d" },
      { ...line("2", "3", "100", "0"), key: "e" },
    ]);
    bad.customerId = "";
    expect(validateQuotationForm(form([]))).toMatchObject({
      lines: "quotations.errors.linesRequired",
    });
    expect(validateQuotationForm(bad)).toEqual({
      customerId: "quotations.errors.customer",
      "line.a": "quotations.errors.product",
      "line.b": "quotations.errors.quantity",
      "line.c": "quotations.errors.rate",
      "line.d": "quotations.errors.price",
    });
  });

  it("sends a round-off as the customer's, untaxed, and keeps stored charge ids", () => {
    const stored = { ...charge("shipping", "5", true), id: "ch1" };
    const req = quotationRequest(
      form([line(" 2 ", "10")], [stored, charge("round_off", "0.5", true, "company")]),
    );
    expect(req.items).toEqual([
      {
        productId: "p1",
        unitId: null,
        quantity: "2",
        unitPrice: "10",
        taxRate: "0",
        discountRate: "0",
      },
    ]);
    expect(req.charges).toEqual([
      {
        id: "ch1",
        chargeKind: "shipping",
        label: null,
        amount: "5",
        taxable: true,
        billedTo: "customer",
      },
      { chargeKind: "round_off", label: null, amount: "0.5", taxable: false, billedTo: "customer" },
    ]);
    expect(req.terms).toBeNull();
  });
});

describe("quotation steps", () => {
  it.each<[QuotationStatus, string | null, string[]]>([
    ["draft", null, ["edit", "send", "cancel", "convert"]],
    ["sent", null, ["accept", "reject", "cancel", "convert"]],
    ["accepted", null, ["convert"]],
    ["accepted", "so-1", []],
    ["rejected", null, []],
    ["expired", null, []],
    ["converted", "so-1", []],
    ["cancelled", null, []],
  ])("%s (order %s) offers %j", (status, convertedToSoId, expected) => {
    expect(actionsFor({ status, convertedToSoId })).toEqual(expected);
  });

  it("offers conversion only with the codes the back end checks", () => {
    const draft = { status: "draft" as const, convertedToSoId: null };
    expect(allowedActions(draft, (c) => c === "quotation:update")).toEqual([
      "edit",
      "send",
      "cancel",
    ]);
    expect(
      allowedActions(draft, (c) => c === "quotation:update" || c === "sales_order:create"),
    ).toContain("convert");
    expect(allowedActions(draft, (c) => c === "quotation:convert")).toEqual([]);
  });
});

describe("quotation list", () => {
  const q = (id: string, status: QuotationStatus, quoteNumber: string, customerName: string) =>
    ({ id, status, quoteNumber, customerName }) as QuotationRecord;
  const list = [
    q("1", "draft", "QT-2026-00001", "Bilal Traders"),
    q("2", "sent", "QT-2026-00002", "Ahmed Steel"),
    q("3", "draft", "QT-2026-00003", "bilal sons"),
  ];

  // Today is 2026-03-10: a sent quotation valid 0 to 7 days more is expiring soon.
  it.each([
    ["sent, valid until today", "sent", "2026-03-10", 0],
    ["sent, seven days left", "sent", "2026-03-17", 7],
    ["sent, eight days left", "sent", "2026-03-18", null],
    ["sent, already past", "sent", "2026-03-09", null],
    ["a draft with three days left", "draft", "2026-03-13", null],
    ["across a month's end", "sent", "2026-04-01", null],
  ] as const)("expiring soon: %s", (_what, status, validUntil, days) => {
    const q = { status, validUntil } as QuotationRecord;
    expect(expiringInDays(q, "2026-03-10")).toBe(days);
    expect(filterQuotations([q], "expiring", "", "2026-03-10")).toHaveLength(days === null ? 0 : 1);
  });

  it("counts by status and narrows by status and a search in any case", () => {
    expect(statusCounts(list)).toMatchObject({ all: 3, draft: 2, sent: 1, accepted: 0 });
    expect(filterQuotations(list, "", "BILAL").map((x) => x.id)).toEqual(["1", "3"]);
    expect(filterQuotations(list, "draft", "00003").map((x) => x.id)).toEqual(["3"]);
    expect(filterQuotations(list, "sent", "bilal")).toEqual([]);
  });
});

describe("a saved quotation in the form", () => {
  it("shows amounts as a person writes them, not with the four stored places", () => {
    const saved = {
      customerId: "c1",
      quoteDate: "2026-03-01",
      validUntil: "2026-03-31",
      items: [
        {
          productId: "p1",
          unitId: "u1",
          quantity: "12.0000",
          unitPrice: "275.5000",
          taxRate: "0",
          discountRate: "0",
        },
      ],
      charges: [
        {
          id: "ch1",
          chargeKind: "loading",
          label: "Loading",
          amount: "500.0000",
          taxable: false,
          billedTo: "customer",
        },
      ],
    } as unknown as QuotationRecord;
    const f = formOf(saved);
    expect(f.lines[0]).toMatchObject({ quantity: "12", unitPrice: "275.5" });
    expect(f.charges[0].amount).toBe("500");
  });
});

describe("a saved quotation saved again", () => {
  // 10 pieces kept without a unit read back in the default box of 3: 3.3333333333333333333333333333
  // boxes at 7.5, shown as 3.3333.
  const saved = {
    customerId: "c1",
    quoteDate: "2026-03-01",
    validUntil: "2026-03-31",
    items: [
      {
        productId: "p1",
        unitId: "box3",
        quantity: "10.0000",
        unitPrice: "2.5000",
        displayQuantity: "3.3333333333333333333333333333",
        displayUnitPrice: "7.5000",
        taxRate: "0",
        discountRate: "0",
      },
    ],
    charges: [],
  } as unknown as QuotationRecord;

  it("sends an untouched line as stored, and a changed one from what is typed", () => {
    const f = formOf(saved);
    expect(f.lines[0]).toMatchObject({ quantity: "3.3333", unitPrice: "7.5" });
    expect(quotationRequest(f).items).toMatchObject([{ quantity: "10.0000", unitPrice: "2.5000" }]);

    const typed = { ...f, lines: [{ ...f.lines[0], quantity: "4" }] };
    expect(quotationRequest(typed).items).toMatchObject([
      { quantity: "12.0000", unitPrice: "2.5000" },
    ]);
  });
});

describe("a line in a unit smaller than the stock unit", () => {
  it("is sent per stock unit with the unit's factor at its twelve places", () => {
    // Eggs kept by the dozen, quoted by the piece.
    const pieces = { ...line("12", "10"), unitId: "piece", factor: "0.083333333333" };
    expect(quotationRequest(form([pieces])).items).toMatchObject([
      { unitId: "piece", quantity: "1.0000", unitPrice: "120.0000" },
    ]);
  });
});
