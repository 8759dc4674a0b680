import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { DocumentSheet, DocumentSheets } from "./DocumentSheet";
import type { PrintDocumentModel } from "./documentModel";

const model = (change: Partial<PrintDocumentModel> = {}): PrintDocumentModel => ({
  company: { name: "Ravi Hardware", lines: ["5 Main Bazar"], logoDataUrl: null },
  title: "DELIVERY NOTE",
  metaRows: [{ label: "Delivery #", value: "DN-1" }],
  partyLabel: "Deliver To",
  party: { name: "Hamid Traders", lines: ["12 Mall Road"] },
  columns: {
    code: "Code",
    progressColumns: {
      ordered: "Ordered",
      prev: "Prev. Sent",
      thisQty: "This Trip",
      remaining: "Remaining",
    },
  },
  groups: [
    {
      heading: "DN-1",
      headingRight: "Rs. 400",
      items: [
        {
          code: "TAP-1",
          description: "Mixer tap",
          progress: { ordered: "10", prev: "0", thisQty: "4", remaining: "6" },
        },
      ],
    },
  ],
  totals: [
    { label: "Total pcs", value: "4 pcs", section: "qty" },
    { label: "Subtotal", value: "Rs. 400", section: "charges" },
    { label: "Amount Paid", value: "Rs. 0", section: "payment" },
  ],
  signatureLabels: ["Loader", "Driver"],
  footerNote: "Thank you",
  landscape: false,
  ...change,
});

afterEach(cleanup);

describe("document sheet", () => {
  it("draws the progress columns in place of quantity and price, and every block", () => {
    render(<DocumentSheet model={model()} paper="a4" />);
    const sheet = screen.getByTestId("document-sheet");
    expect(sheet.className).toBe("ferrovane-doc-sheet ferrovane-doc-sheet--a4");
    const headers = within(sheet)
      .getAllByRole("columnheader")
      .map((h) => h.textContent);
    expect(headers).toEqual(["Code", "Ordered", "Prev. Sent", "This Trip", "Remaining"]);
    const row = screen.getByTestId("document-row");
    expect(
      within(row)
        .getAllByRole("cell")
        .map((c) => c.textContent),
    ).toEqual(["TAP-1Mixer tap", "10", "0", "4", "6"]);
    for (const text of [
      "Ravi Hardware",
      "DN-1",
      "Rs. 400",
      "Loader",
      "Driver",
      "Thank you",
      "Hamid Traders",
    ])
      expect(within(sheet).getAllByText(text).length).toBeGreaterThan(0);
    // A rule between the charges and the payment rows.
    const paid = sheet.querySelector('[data-total="Amount Paid"]')!.parentElement!;
    expect(paid.style.borderTop).toContain("1px solid");
  });

  it("keeps a code whole on its line, where a long word or a text with spaces may break", () => {
    // [text, kept on one line]
    const cases: [string, boolean][] = [
      ["EMP-2027-00001", true],
      ["URD-S", true],
      ["ثنا", true],
      ["X".repeat(24), true],
      ["X".repeat(25), false],
      [`BILL${"7".repeat(96)}`, false],
      ["Item 001 finish", false],
      ["سیمنٹ کی بوری", false],
    ];
    render(
      <DocumentSheet
        model={model({
          columns: { code: "Code", billNo: "Bill", quantity: "Qty" },
          groups: [
            {
              items: cases.map(([text]) => ({
                code: text,
                description: text,
                billNo: text,
                qtyDisplay: "1",
              })),
            },
          ],
        })}
        paper="a4"
      />,
    );
    const rows = screen.getAllByTestId("document-row");
    cases.forEach(([text, whole], i) => {
      const [code, description] = within(rows[i]).getAllByText(text);
      const bill = within(rows[i]).getAllByRole("cell")[1];
      for (const e of [code.closest("div")!, description.closest("div")!, bill])
        expect([text, e.style.whiteSpace]).toEqual([text, whole ? "nowrap" : ""]);
    });
  });

  it("draws each model of a batch on its own sheet in its orientation", () => {
    render(
      <DocumentSheets
        models={[model(), model({ landscape: true, title: "PAYROLL REGISTER" })]}
        paper="letter"
      />,
    );
    expect(screen.getAllByTestId("document-sheet").map((s) => s.className)).toEqual([
      "ferrovane-doc-sheet ferrovane-doc-sheet--letter",
      "ferrovane-doc-sheet ferrovane-doc-sheet--letter ferrovane-doc-sheet--landscape",
    ]);
  });
});
