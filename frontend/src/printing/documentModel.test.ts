import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { i18next } from "../i18n";
import { setFormattingLocale } from "../lib/format";
import {
  brandingForLocation,
  buildDocumentModel,
  loadPrintSource,
  paymentStatus,
  type DocumentContext,
  type PrintSource,
  type Translate,
} from "./documentModel";
import {
  LOCATION,
  boxProfile,
  branding,
  customer,
  delivery,
  line,
  order,
  salesSource,
} from "./documentFixtures";
import { PAPER_80MM, layoutReceipt } from "./escpos";
import type { PurchaseSource } from "./kinds/purchaseOrder";
import { buildReceipt } from "./receiptTemplates";

let t: Translate;
beforeAll(async () => {
  await i18next.loadNamespaces("printing");
  t = i18next.getFixedT("en", "printing") as unknown as Translate;
});
afterEach(() => {
  setFormattingLocale("en-PK", null);
  window.localStorage.clear();
});

const ctx = (change: Partial<DocumentContext> = {}): DocumentContext => ({
  tenantName: "Ravi Hardware",
  currencyCode: "PKR",
  branding: branding(),
  t,
  ...change,
});

const total = (m: ReturnType<typeof buildDocumentModel>, label: string) =>
  m.totals.find((r) => r.label === label)?.value;

describe("branding of a document", () => {
  it("lets a location replace only a non-empty address or phone", () => {
    const b = branding({
      companyAddress: "Head office",
      companyPhone: "042-1",
      companyEmail: "a@b.pk",
      locationOverrides: { [LOCATION]: { companyAddress: "Branch 2", companyPhone: "  " } },
    });
    expect(brandingForLocation(b, LOCATION)).toMatchObject({
      companyAddress: "Branch 2",
      companyPhone: "042-1",
      companyEmail: "a@b.pk",
    });
    expect(brandingForLocation(b, "other")).toBe(b);
    const m = buildDocumentModel(salesSource(order([line({ id: "l1" })])), ctx({ branding: b }));
    expect(m.company).toEqual({
      name: "Ravi Hardware",
      lines: ["Branch 2", "042-1", "a@b.pk"],
      logoDataUrl: null,
    });
  });
});

describe("sales invoice", () => {
  it.each([
    ["0", "0", "Unpaid", "danger"],
    ["100", "100", "Paid", "success"],
    ["100", "40", "Partially Paid", "warning"],
    ["100", "0", "Unpaid", "danger"],
  ])("total %s paid %s is %s", (totalAmount, paid, label, variant) => {
    const s = paymentStatus(totalAmount, paid);
    expect(s.variant).toBe(variant);
    const m = buildDocumentModel(
      salesSource(
        order([line({ id: "l1" })], {
          amounts: { total_amount: totalAmount, paid_amount: paid, subtotal: totalAmount },
        }),
      ),
      ctx(),
    );
    expect(m.statusBadge).toEqual({ label, variant });
  });

  it("never shows a negative amount due once credit passes the balance", () => {
    const m = buildDocumentModel(
      salesSource(
        order([line({ id: "l1", lineTotal: "500" })], {
          amounts: { subtotal: "500", total_amount: "500", paid_amount: "0" },
          creditApplied: "700",
        }),
      ),
      ctx(),
    );
    expect(total(m, "Amount Due")).toBe("Rs. 0");
    expect(total(m, "Credit applied")).toBe("Rs. 700");
    expect(m.totals.find((r) => r.label === "Amount Due")?.emphasis).toBe("highlight");
  });

  it("fills header, party and columns; hides the status when branding says so", () => {
    const m = buildDocumentModel(
      salesSource(
        order([
          line({ id: "l1", billReference: " B-2 " }),
          line({ id: "l2", billReference: "B-1" }),
          line({ id: "l3", billReference: "B-2" }),
        ]),
      ),
      ctx({ branding: branding({ showPaymentStatus: false, showDeliveryGrouping: false }) }),
    );
    expect(m.title).toBe("SALES ORDER");
    expect(m.metaRows).toEqual([
      { label: "Order #", value: "SO-2026-000001" },
      { label: "Bill #", value: "B-2, B-1" },
      { label: "Date", value: expect.stringContaining("2026") },
    ]);
    expect(m.party).toEqual({
      name: "Hamid Traders",
      lines: ["042-1111111", "12 Mall Road", "Lahore, Punjab"],
    });
    expect(m.sharePhone).toBe("0300-1234567");
    expect(m.statusBadge).toBeUndefined();
    expect(m.columns).toMatchObject({ billNo: "Bill #", unitPrice: "Unit Price (Rs.)" });
    expect(m.groups).toHaveLength(1);
    expect(m.groups[0].items.map((i) => i.billNo)).toEqual(["B-2", "B-1", "B-2"]);
  });

  it("writes charges, discount and round off as the order adds them up from the screen's lines", () => {
    const lines = [
      line({
        id: "l1",
        quantity: "2",
        unitPrice: "500",
        discountRate: "10",
        taxRate: "10",
        lineTotal: "900",
      }),
    ];
    const o = order(lines, {
      charges: [
        { chargeKind: "delivery", amount: "100", taxable: true, billedTo: "customer" },
        { chargeKind: "loading", amount: "50", taxable: false, billedTo: "company" },
        { chargeKind: "round_off", amount: "0.5", taxable: false, billedTo: "customer" },
      ],
      amounts: { paid_amount: "200", shipping_amount: "0" },
    });
    const m = buildDocumentModel(salesSource(o), ctx(), { lines });
    // 1000 - 100 + tax (90 + 10) + 100 - 0.5
    expect(m.totals.filter((r) => r.section === "charges").map((r) => [r.label, r.value])).toEqual([
      ["Subtotal", "Rs. 1,000"],
      ["Discount", "- Rs. 100"],
      ["Tax", "Rs. 100"],
      ["Charges", "Rs. 100"],
      ["Round off", "- Rs. 0.50"],
      ["Grand Total", "Rs. 1,099.50"],
    ]);
    expect(total(m, "Amount Due")).toBe("Rs. 899.50");
  });

  it("taxes a taxable charge as the order is saved: at the lines' tax over their net", () => {
    // A taxed line and an exempt one: the lines' tax is 170 of a net of 2,000, so the delivery
    // charge of 100 carries 8.50 of tax (the order is saved at 2,278.50), whatever line is first.
    for (const rates of [
      ["17", "0"],
      ["0", "17"],
    ]) {
      const lines = rates.map((taxRate, i) =>
        line({ id: `l${i}`, quantity: "1", unitPrice: "1000", taxRate, lineTotal: "1000" }),
      );
      const o = order(lines, {
        charges: [{ chargeKind: "delivery", amount: "100", taxable: true, billedTo: "customer" }],
        amounts: { paid_amount: "0", shipping_amount: "0" },
      });
      const m = buildDocumentModel(salesSource(o), ctx(), { lines });
      expect(total(m, "Tax")).toBe("Rs. 178.50");
      expect(total(m, "Grand Total")).toBe("Rs. 2,278.50");
      expect(total(m, "Amount Due")).toBe("Rs. 2,278.50");
    }
  });

  it("spreads a line over its deliveries, the unassigned rest first, totals in proportion", () => {
    const o = order([line({ id: "l1", quantity: "10", displayQuantity: "10", lineTotal: "1000" })]);
    const m = buildDocumentModel(
      salesSource(o, [
        delivery("d1", "DN-1", [{ orderLine: "l1", quantity: "4" }]),
        delivery("d2", "DN-2", [{ orderLine: "l1", quantity: "4" }], { reference: "Truck A" }),
        delivery("d3", "DN-3", [{ orderLine: "l1", quantity: "9" }], { status: "cancelled" }),
      ]),
      ctx(),
    );
    expect(
      m.groups.map((g) => [
        g.heading,
        g.headingRight,
        g.items.map((i) => [i.qtyDisplay, i.lineTotal]),
      ]),
    ).toEqual([
      ["Unassigned", "Rs. 200", [["2 pcs", "200"]]],
      ["DN-1", "Rs. 400", [["4 pcs", "400"]]],
      ["DN-2 (Truck A)", "Rs. 400", [["4 pcs", "400"]]],
    ]);
  });

  it("prints the parts of split lines in their display unit at their unit's price", () => {
    // As the order commands answer: salesUom and baseUom are the units' names.
    const names = { salesUom: "Box", baseUom: "Piece" };
    const o = order([
      line({ id: "l1", quantity: "36", unitId: "u-box", lineTotal: "3600", ...names }),
      line({ id: "l2", quantity: "5", unitId: "u-pcs", lineTotal: "500", ...names }),
    ]);
    const m = buildDocumentModel(
      salesSource(
        o,
        [
          delivery("d1", "DN-1", [
            { orderLine: "l1", quantity: "12" },
            { orderLine: "l2", quantity: "2" },
          ]),
        ],
        [boxProfile("p-l1"), boxProfile("p-l2")],
      ),
      ctx(),
    );
    expect(
      m.groups.map((g) => [
        g.heading,
        g.items.map((i) => [i.qtyDisplay, i.unitPrice, i.lineTotal]),
      ]),
    ).toEqual([
      [
        "Unassigned",
        [
          ["2 box", "1,200", "2,400"],
          ["3 pcs", "1,200 / box", "300"],
        ],
      ],
      [
        "DN-1",
        [
          ["1 box", "1,200", "1,200"],
          ["2 pcs", "1,200 / box", "200"],
        ],
      ],
    ]);
    expect(m.totals.filter((r) => r.section === "qty").map((r) => r.value)).toEqual([
      "3.4167 box",
      "41 pcs",
    ]);
  });

  it("puts a zero-quantity line into the delivery named by its bill, in any case", () => {
    const o = order([
      line({
        id: "l1",
        quantity: "0",
        displayQuantity: "0",
        lineTotal: "0",
        billReference: " D-7 ",
      }),
      line({
        id: "l2",
        quantity: "3",
        displayQuantity: "3",
        lineTotal: "300",
        billReference: "D-7",
      }),
    ]);
    const m = buildDocumentModel(salesSource(o, [delivery("d1", "d-7", [])]), ctx());
    expect(m.groups).toHaveLength(1);
    expect(m.groups[0].heading).toBe("d-7");
    expect(m.groups[0].items).toHaveLength(2);
  });

  it("prints a bill: its lines only, the bill date, one group, both totals the bill's sum", () => {
    const o = order([
      line({ id: "l1", billReference: "B-1", lineTotal: "300", billDate: "2026-07-02" }),
      line({ id: "l2", billReference: "B-2", lineTotal: "700" }),
      line({ id: "l3", billReference: " B-1", lineTotal: "200" }),
    ]);
    const m = buildDocumentModel(salesSource(o), ctx(), { billReference: "B-1" });
    expect(m.title).toBe("BILL");
    expect(m.metaRows.map((r) => r.value)).toEqual([
      "SO-2026-000001",
      "B-1",
      expect.stringContaining("Jul"),
    ]);
    expect(m.columns.billNo).toBeUndefined();
    expect(m.statusBadge).toBeUndefined();
    expect(m.groups[0].items).toHaveLength(2);
    expect([total(m, "Subtotal"), total(m, "Grand Total")]).toEqual(["Rs. 500", "Rs. 500"]);
  });

  it("shows lines in the chosen unit and totals every unit of the product", () => {
    const l = line({
      id: "l1",
      quantity: "24",
      unitPrice: "10",
      lineTotal: "240",
      unitId: "u-pcs",
    });
    const source = salesSource(order([l]), [], [boxProfile("p-l1")]);
    const inPieces = buildDocumentModel(source, ctx());
    expect(inPieces.groups[0].items[0]).toMatchObject({
      qtyDisplay: "24 pcs",
      unitPrice: "120 / box",
    });
    const inBoxes = buildDocumentModel(source, ctx(), { lineUnits: { l1: "u-box" } });
    expect(inBoxes.groups[0].items[0]).toMatchObject({ qtyDisplay: "2 box", unitPrice: "120" });
    expect(
      inBoxes.totals.filter((r) => r.section === "qty").map((r) => [r.label, r.value]),
    ).toEqual([
      ["Total box", "2 box"],
      ["Total pcs", "24 pcs"],
    ]);
  });

  it("names custom lines by their own name", () => {
    const m = buildDocumentModel(
      salesSource(
        order([
          line({ id: "l1", productId: null, productSku: "CUSTOM", customName: "Fitting labour" }),
          line({ id: "l2", productId: null, productSku: "CUSTOM", productName: "" }),
        ]),
      ),
      ctx(),
    );
    expect(m.groups[0].items.map((i) => [i.code, i.description])).toEqual([
      ["Fitting labour", "Custom (Non-inventory)"],
      ["Custom item", "Custom (Non-inventory)"],
    ]);
  });
});

describe("other trading documents", () => {
  const po = (items: ReturnType<typeof line>[]): PrintSource => ({
    kind: "purchase_order",
    order: {
      id: "po-1",
      poNumber: "PO-1",
      supplierId: "s1",
      locationId: LOCATION,
      orderDate: "2026-06-28",
      amounts: { subtotal: "1000", total_amount: "1000", discount_amount: "0", tax_amount: "0" },
      items,
    },
    supplier: { id: "s1", name: "Karachi Pipes", contact: { mobile: "0321-0000000" } },
    profiles: new Map(),
  });

  it("adds a damaged-items group and its note only when a line has damage", () => {
    const clean = buildDocumentModel(po([line({ id: "l1" })]), ctx());
    expect(clean.groups).toHaveLength(1);
    expect(clean.note).toBeUndefined();
    expect(clean.sharePhone).toBe("0321-0000000");
    const damaged = buildDocumentModel(po([line({ id: "l1", damagedQuantity: "2" })]), ctx());
    expect(damaged.groups[1]).toMatchObject({
      heading: "Damaged Items",
      headingRight: "Rs. 200",
      items: [{ qtyDisplay: "2 pcs", unitPrice: "100", lineTotal: "200" }],
    });
    expect(damaged.note?.label).toBe("Note:");
  });

  it("prints a received note's quantities, kept in stock units, in the unit of the order's line", () => {
    const names = { salesUom: "Box", baseUom: "Piece" };
    const source: PurchaseSource = {
      ...(po([
        // 5 boxes ordered, 18 pieces received and 6 damaged: 1.5 and 0.5 boxes.
        line({
          id: "l1",
          quantity: "60",
          unitId: "u-box",
          receivedQuantity: "18",
          damagedQuantity: "6",
          ...names,
        }),
        // 7 pieces are no whole number of boxes at four places: the stock unit.
        line({ id: "l2", quantity: "24", unitId: "u-box", receivedQuantity: "7", ...names }),
        // No unit set-up: the stock quantity with the stock unit's name.
        line({ id: "l3", quantity: "10", receivedQuantity: "4", ...names }),
      ]) as PurchaseSource),
      kind: "purchase_order_grn",
      profiles: new Map([
        ["p-l1", boxProfile("p-l1")],
        ["p-l2", boxProfile("p-l2")],
      ]),
    };
    const m = buildDocumentModel(source, ctx());
    expect(m.groups[0].items.map((i) => [i.qtyDisplay, i.description])).toEqual([
      ["1.5 box", "Mixer tap · Damaged: 0.5 box"],
      ["7 pcs", "Mixer tap"],
      ["4 Piece", "Mixer tap"],
    ]);
  });

  it("numbers a delivery's trip among the active ones and counts its progress", () => {
    const d1 = delivery("d1", "DN-1", [{ orderLine: "l1", quantity: "3" }], {
      createdAt: "2026-06-01T00:00:00Z",
    });
    const d2 = delivery("d2", "DN-2", [{ orderLine: "l1", quantity: "4" }], {
      createdAt: "2026-06-02T00:00:00Z",
    });
    const gone = delivery("d3", "DN-3", [{ orderLine: "l1", quantity: "5" }], {
      createdAt: "2026-06-03T00:00:00Z",
      status: "cancelled",
    });
    const src = (printed: typeof d1): PrintSource => ({
      kind: "delivery",
      delivery: printed,
      customer,
      deliveries: [d1, d2, gone],
      order: order([line({ id: "l1", quantity: "10" })]),
      profiles: new Map(),
    });
    const trip = (m: ReturnType<typeof buildDocumentModel>) =>
      m.metaRows.find((r) => r.label === "Trip")?.value;
    expect(trip(buildDocumentModel(src(d2), ctx()))).toBe("2 of 2");
    const cancelled = buildDocumentModel(src(gone), ctx());
    expect(trip(cancelled)).toBe("3 of 3");
    expect(cancelled.groups[0].items[0].progress).toEqual({
      ordered: "10 pcs",
      prev: "7 pcs",
      thisQty: "5 pcs",
      remaining: "0 pcs",
    });
    expect(cancelled.signatureLabels).toEqual(["Loader", "Driver", "Customer / Receiver"]);
  });

  it("ends a return slip with the inspection note when branding has no footer", () => {
    const src: PrintSource = {
      kind: "sales_return",
      units: [{ id: "u-pcs", code: "PCS", symbol: "pc" }],
      profiles: new Map(),
      doc: {
        id: "r1",
        number: null,
        orderNumber: "SO-9",
        party: { name: "Hamid Traders", phone: "042-1" },
        returnDate: "2026-06-28",
        reason: " Broken seal ",
        value: "250",
        items: [
          {
            id: "i1",
            productSku: "TAP-1",
            unitId: "u-pcs",
            stockQuantity: "2.5",
            lineTotal: "250",
          },
        ],
      },
    };
    const m = buildDocumentModel(src, ctx());
    expect(m.metaRows[0]).toEqual({ label: "Ref", value: "SO-9" });
    expect(m.footerNote).toBe("Items returned are subject to inspection.");
    expect(m.note).toEqual({ label: "Reason:", value: "Broken seal" });
    expect(m.groups[0].items[0].qtyDisplay).toBe("2.5 PCS");
    expect(m.totals.at(-1)).toMatchObject({ label: "Return Value", value: "Rs. 250" });
    const withFooter = buildDocumentModel(
      src,
      ctx({ branding: branding({ footerNote: "Thanks" }) }),
    );
    expect(withFooter.footerNote).toBe("Thanks");
  });
});

describe("finance and stock documents", () => {
  it("prints a payment's allocations but its own amount as the grand total", () => {
    const tx = {
      id: "0a1b2c3d-0000-4000-8000-000000000000",
      txType: "in",
      txDate: "2026-06-28",
      partyName: "Hamid Traders",
      amount: "1000",
    };
    const bare = buildDocumentModel({ kind: "payment", tx }, ctx());
    expect(bare.title).toBe("PAYMENT RECEIPT");
    expect(bare.groups[0].items).toEqual([{ code: "TX-0A1B2C3D", amounts: ["1,000"] }]);
    const split = buildDocumentModel(
      {
        kind: "payment",
        tx: {
          ...tx,
          txType: "out",
          allocations: [
            { referenceNumber: "SO-1", amount: "100" },
            { referenceNumber: "SO-2", amount: "200" },
            { referenceNumber: "SO-3", amount: "300" },
          ],
        },
      },
      ctx(),
    );
    expect(split.title).toBe("PAYMENT VOUCHER");
    expect(split.groups[0].items).toHaveLength(3);
    expect(split.totals).toEqual([{ label: "Grand Total", value: "Rs. 1,000", emphasis: "grand" }]);
  });

  it("names an expense without description or category by its number", () => {
    const m = buildDocumentModel(
      {
        kind: "expense",
        expense: { id: "e1", expenseNumber: "EXP-7", expenseDate: "2026-06-28", totalAmount: "50" },
      },
      ctx(),
    );
    expect(m.groups[0].items[0].code).toBe("EXP-7");
    expect(m.secondary?.party.name).toBe("cash");
    expect(m.metaRows.map((r) => r.label)).toEqual(["Ref", "Date"]);
  });

  it("writes a removal as a minus and the payroll register on a landscape sheet", () => {
    const adj = buildDocumentModel(
      {
        kind: "adjustment_voucher",
        adjustment: {
          id: "adj-1",
          adjustmentType: "remove",
          stockQuantity: "5",
          createdAt: "2026-06-28T08:00:00Z",
          sku: "TAP-1",
        },
      },
      ctx(),
    );
    expect(adj.groups[0].items[0].qtyDisplay).toBe("- 5");
    expect(adj.totals).toEqual([]);
    const run = buildDocumentModel(
      {
        kind: "payroll_register",
        employees: [{ id: "e1", employeeCode: "EMP-1", fullName: "Sara Khan" }],
        run: {
          id: "r1",
          runNumber: "PR-1",
          periodStart: "2026-06-01",
          periodEnd: "2026-06-30",
          payDate: "2026-07-01",
          items: [
            {
              id: "i1",
              userId: "e1",
              grossAmount: "30000",
              allowancesAmount: "2000",
              overtimeAmount: "0",
              deductionsAmount: "500",
              advanceDeductionAmount: "1000",
              netAmount: "30500",
              notes: "Eid bonus · Late twice",
            },
          ],
        },
      },
      ctx(),
    );
    expect(run.landscape).toBe(true);
    expect(run.groups[0].items[0]).toMatchObject({
      code: "Sara Khan",
      description: "EMP-1",
      notes: ["Eid bonus", "Late twice"],
    });
    expect(run.totals.at(-1)).toEqual({ label: "Net Pay", value: "Rs. 30,500", emphasis: "grand" });
  });
});

describe("stock lines", () => {
  // Two boxes of 12: stored as 24 pieces, entered in boxes.
  const profiles = new Map([["p", boxProfile("p")]]);
  const units = [
    { id: "u-box", code: "BOX", symbol: "box" },
    { id: "u-pcs", code: "PCS", symbol: "pcs" },
  ];
  const stockLine = { id: "i1", productId: "p", productSku: "TAP-1", unitId: "u-box" };
  const returned = { ...stockLine, stockQuantity: "24", lineTotal: "28800", unitCost: "900" };
  const doc = { id: "d", returnDate: "2026-06-28", damageDate: "2026-06-28", value: "28800" };
  const sources: PrintSource[] = [
    {
      kind: "stock_transfer",
      profiles,
      transfer: {
        id: "t",
        transferNumber: "TR-1",
        createdAt: "2026-06-28T09:00:00Z",
        lineItems: [{ ...stockLine, sku: "TAP-1", unitName: "BOX", stockQuantity: "24" }],
      },
    },
    { kind: "sales_return", units, profiles, doc: { ...doc, items: [returned] } },
    { kind: "purchase_return", units, profiles, doc: { ...doc, items: [returned] } },
    {
      kind: "damage_case",
      units,
      profiles,
      doc: { ...doc, kind: "supplier", items: [returned] },
    },
  ];

  it.each(sources.map((s) => [s.kind, s] as const))(
    "prints a %s line in the unit it was entered in, on A4 and on the receipt",
    (_kind, source) => {
      const m = buildDocumentModel(source, ctx());
      expect(m.groups[0].items[0].qtyDisplay).toBe("2 box");
      expect(total(m, "Total box")).toBe("2 box");
      const receipt = layoutReceipt(buildReceipt(source, ctx())!, PAPER_80MM).map((l) => l.text);
      expect(receipt.find((l) => l.startsWith("TAP-1"))).toMatch(/ 2 box\b/);
    },
  );

  it("keeps the stock quantity and the line's unit for a product without a unit set-up", () => {
    const m = buildDocumentModel(
      { kind: "sales_return", units, profiles: new Map(), doc: { ...doc, items: [returned] } },
      ctx(),
    );
    expect(m.groups[0].items[0].qtyDisplay).toBe("24 BOX");
  });

  it("writes a quotation's lines in the units and form of an invoice, on A4 and the receipt", () => {
    const quoted = line({ id: "l1", productId: "p", unitId: "u-box", quantity: "24" });
    const invoice = buildDocumentModel(salesSource(order([quoted]), [], [boxProfile("p")]), ctx());
    const source: PrintSource = {
      kind: "quotation",
      customer: null,
      profiles,
      quotation: {
        id: "q",
        quoteNumber: "QT-1",
        quoteDate: "2026-06-28",
        amounts: { total_amount: "28800" },
        items: [quoted],
      },
    };
    const m = buildDocumentModel(source, ctx());
    const { qtyDisplay, unitPrice } = invoice.groups[0].items[0];
    expect(m.groups[0].items[0]).toMatchObject({ qtyDisplay, unitPrice });
    expect(qtyDisplay).toBe("2 box");
    expect(m.totals.filter((r) => r.section === "qty")).toEqual(
      invoice.totals.filter((r) => r.section === "qty"),
    );
    const receipt = layoutReceipt(buildReceipt(source, ctx())!, PAPER_80MM).map((l) => l.text);
    expect(receipt.find((l) => l.startsWith("TAP-1"))).toMatch(/ 2 box\b/);
  });
});

describe("loading", () => {
  it("loads an order with its customer, deliveries and unit set-ups", async () => {
    const calls: [string, unknown][] = [];
    const call = async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
      calls.push([command, args]);
      if (command === "trading_get_sales_order")
        return { ...order([line({ id: "l1" })]), charges: undefined } as T;
      if (command === "trading_get_customer") return customer as T;
      if (command === "logistics_list_deliveries") return [] as T;
      if (command === "catalog_get_product_uoms") throw new Error("offline");
      throw new Error(command);
    };
    const source = await loadPrintSource("sales_order", "so-1", call);
    expect(source.kind === "sales_order" && source.order.charges).toEqual([]);
    expect(calls).toEqual(
      expect.arrayContaining([
        ["trading_get_customer", { id: "cust-1", locationId: null }],
        ["logistics_list_deliveries", { salesOrderId: "so-1", locationId: null }],
        ["catalog_get_product_uoms", { productIds: ["p-l1"] }],
      ]),
    );
  });

  it("refuses a kind it does not know, and statements and payslips", async () => {
    const call = async <T>(): Promise<T> => undefined as T;
    for (const kind of ["invoice", "party_statement", "payslip"])
      await expect(loadPrintSource(kind, "x", call)).rejects.toThrow(
        `Printing not yet implemented for document kind: ${kind}`,
      );
  });
});
