import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import { i18next } from "../i18n";
import { setFormattingLocale } from "../lib/format";
import { StatementSheets } from "./StatementSheets";
import {
  investorEntries,
  investorStatementModel,
  paginate,
  partyStatementModel,
  statementFileName,
  type PartyStatementRecord,
} from "./statement";

const t = i18next.getFixedT("en", "printing") as unknown as (
  key: string,
  options?: Record<string, unknown>,
) => string;
const ctx = {
  company: { name: "Khan Steel", lines: ["Main road"], logoDataUrl: null },
  currencyCode: "PKR",
  t,
  now: new Date(2026, 5, 28, 10, 0, 0),
};

function record(lines: number, extra: Partial<PartyStatementRecord> = {}): PartyStatementRecord {
  return {
    partyType: "customer",
    partyName: "Acme Traders",
    partyPhone: "0300 1234567",
    partyAddress: null,
    dateFrom: "2026-01-01",
    dateTo: "2026-06-28",
    openingBalance: "1000",
    closingBalance: "46000",
    lines: Array.from({ length: lines }, (_, i) => ({
      date: "2026-03-01",
      kind: "sale",
      billReference: null,
      reference: `SO-${i + 1}`,
      locationId: "l1",
      notes: null,
      debit: "1000",
      credit: null,
      balanceAfter: String(2000 + i * 1000),
    })),
    ...extra,
  };
}

afterEach(cleanup);

describe("statement pages", () => {
  it("cuts lines by weight: 30 plain lines a page, 13 with 50-character notes", () => {
    const plain = Array.from({ length: 45 }, () => ({ notes: "" }));
    expect(paginate(plain).map((p) => p.length)).toEqual([30, 15]);
    const noted = Array.from({ length: 14 }, () => ({ notes: "x".repeat(50) }));
    expect(paginate(noted).map((p) => p.length)).toEqual([13, 1]);
    // Notes count at most four lines: a 200-character note weighs as much as a 88-character one.
    const long = Array.from({ length: 11 }, () => ({ notes: "x".repeat(200) }));
    expect(paginate(long).map((p) => p.length)).toEqual([10, 1]);
    expect(paginate([])).toEqual([[]]);
  });

  it("prints the boxes on the first page, the closing total on the last, a page number on each", () => {
    setFormattingLocale("en-PK", "PKR");
    render(<StatementSheets model={partyStatementModel(record(45), false, ctx)} paper="a4" />);
    const sheets = screen.getAllByTestId("statement-sheet");
    expect(sheets).toHaveLength(2);
    expect(within(sheets[0]).getAllByTestId("statement-line")).toHaveLength(30);
    expect(within(sheets[0]).queryByTestId("statement-boxes")).not.toBeNull();
    expect(within(sheets[0]).queryByTestId("statement-closing")).toBeNull();
    expect(within(sheets[1]).queryByTestId("statement-boxes")).toBeNull();
    expect(within(sheets[1]).getByTestId("statement-closing").textContent).toBe(
      "Total Receivable BalanceRs. 46,000",
    );
    expect(
      sheets.map((s) => s.textContent?.includes(`Page ${sheets.indexOf(s) + 1} of 2`)),
    ).toEqual([true, true]);
  });

  it("prints a statement without lines on one page with both boxes and the total", () => {
    render(<StatementSheets model={partyStatementModel(record(0), false, ctx)} paper="letter" />);
    const [sheet] = screen.getAllByTestId("statement-sheet");
    expect(sheet.className).toContain("ferrovane-doc-sheet--letter");
    expect(within(sheet).queryByTestId("statement-boxes")).not.toBeNull();
    expect(within(sheet).queryByTestId("statement-closing")).not.toBeNull();
    expect(sheet.textContent).toContain("Page 1 of 1");
  });
});

describe("customer and supplier statements", () => {
  it("names the columns and the total by the party type", () => {
    const supplier = partyStatementModel(record(1, { partyType: "supplier" }), false, ctx);
    expect([supplier.columns.debit, supplier.columns.credit, supplier.columns.balance]).toEqual([
      "Billed (Rs.)",
      "Received (Rs.)",
      "Payable (Rs.)",
    ]);
    expect(supplier.closingLabel).toBe("Total Payable Balance");
    const customer = partyStatementModel(record(1), false, ctx);
    expect(customer.columns.debit).toBe("Charged (Rs.)");
    expect(customer.columns.balance).toBe("Receivable (Rs.)");
    expect(customer.closingLabel).toBe("Total Receivable Balance");
    expect(customer.partyDetails).toEqual([
      { label: "Name", value: "Acme Traders" },
      { label: "Phone", value: "0300 1234567" },
      { label: "Address", value: "—" },
    ]);
    expect(customer.sharePhone).toBe("0300 1234567");
    expect(customer.generatedAtNote).toMatch(/^Report generated on .*2026/);
  });

  it("writes each line: kind badge, missing marks, unassigned branch over all locations", () => {
    setFormattingLocale("en-PK", "PKR");
    const r = record(0, {
      lines: [
        {
          date: "2026-03-01",
          kind: "charge_shipping",
          reference: null,
          locationId: null,
          debit: "1500",
          credit: null,
          balanceAfter: "2500",
        },
        {
          date: "2026-03-02",
          kind: "payment_in",
          billReference: "B-1",
          reference: "PMT-1",
          locationId: "l1",
          notes: " cash ",
          debit: null,
          credit: "2500",
          balanceAfter: "0",
        },
      ],
    });
    const [shipping, payment] = partyStatementModel(r, true, ctx).lines;
    expect(shipping).toMatchObject({
      type: { label: "Shipping", variant: "neutral" },
      bill: "—",
      reference: "Unassigned branch: —",
      debit: "1,500",
      credit: "",
      balanceAfter: "2,500",
    });
    expect(payment).toMatchObject({
      type: { label: "Payment-in", variant: "success" },
      bill: "B-1",
      reference: "PMT-1",
      notes: "cash",
      credit: "2,500",
    });
    // One location chosen: no branch mark.
    expect(partyStatementModel(r, false, ctx).lines[0].reference).toBe("—");
  });

  it.each([
    ["Acme   Traders Ltd", "Acme-Traders-Statement"],
    ["Bilal", "Bilal-Statement"],
    ["  ", "Party Statement"],
  ])("names the shared file of %j %s", (name, file) => {
    expect(statementFileName(name, "Party Statement")).toBe(file);
  });
});

describe("investor statements", () => {
  const ledger = [
    {
      investorId: "i1",
      investorName: "Ali Khan",
      occurredAt: "2025-12-31T10:00:00Z",
      entryType: "principal_in",
      amountIn: "100",
      balanceAfter: "100",
    },
    {
      investorId: "i1",
      investorName: "Ali Khan",
      occurredAt: "2026-02-01T09:00:00Z",
      entryType: "principal_in",
      reference: "INV-1",
      amountIn: "5000",
      amountOut: "0",
      balanceAfter: "5100",
    },
    {
      investorId: "i2",
      investorName: "Ali Khan",
      occurredAt: "2026-02-02T09:00:00Z",
      entryType: "principal_in",
      amountIn: "9000",
      balanceAfter: "9000",
    },
    {
      investorId: "i1",
      investorName: "Ali Khan",
      occurredAt: "2026-06-28T18:30:00Z",
      entryType: "payout",
      amountOut: "600",
      balanceAfter: "4500",
    },
    {
      investorId: "i1",
      investorName: "Ali Khan",
      occurredAt: "2026-06-29T08:00:00Z",
      entryType: "bonus",
      amountIn: "1",
      balanceAfter: "4501",
    },
  ];

  it("keeps one investor's entries within the period, the last day included", () => {
    const entries = investorEntries(ledger, "i1", "2026-01-01", "2026-06-28");
    expect(entries.map((e) => e.balanceAfter)).toEqual(["5100", "4500"]);
    // Two investors of one name never merge.
    expect(investorEntries(ledger, "i2", "2026-01-01", "2026-06-28")).toHaveLength(1);
  });

  it("opens at the balance before the first entry and closes at the last", () => {
    setFormattingLocale("en-PK", "PKR");
    const period = { dateFrom: "2026-01-01", dateTo: "2026-06-30" };
    const m = investorStatementModel(
      "Ali Khan",
      investorEntries(ledger, "i1", period.dateFrom, period.dateTo),
      period,
      ctx,
    );
    expect(m.openingValue).toBe("Rs. 100");
    expect(m.netValue).toBe("Rs. 4,501");
    expect(m.closingLabel).toBe("Net Balance");
    expect(m.closingValue).toBe("Rs. 4,501");
    expect(m.partyDetails).toEqual([{ label: "Name", value: "Ali Khan" }]);
    expect(m.sharePhone).toBeNull();
    expect(m.columns.bill).toBeUndefined();
    expect(m.columns.notes).toBeUndefined();
    expect([m.columns.debit, m.columns.credit, m.columns.balance]).toEqual([
      "Withdrawn",
      "Invested",
      "Balance (Rs.)",
    ]);
    expect(m.lines.map((l) => [l.type.label, l.type.variant, l.debit, l.credit])).toEqual([
      ["Investment", "primary", "", "5,000"],
      ["Payout", "success", "600", ""],
      ["bonus", "neutral", "", "1"],
    ]);
    const empty = investorStatementModel("Ali Khan", [], period, ctx);
    expect([empty.openingValue, empty.netValue]).toEqual(["0", "0"]);
  });
});
