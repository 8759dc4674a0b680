import { afterEach, describe, expect, it } from "vitest";
import { READY_TITLE, arabicRuns, renderDocument } from "./render";

const noPause = () => Promise.resolve();
const LONG = Array.from({ length: 10 }, () => "سیمنٹ").join(" ");

describe("the PDF render page", () => {
  afterEach(() => {
    delete window.__FERROVANE_PDF_DOC__;
    delete window.__FERROVANE_PDF_SHEETS__;
    document.head.innerHTML = "";
    document.body.innerHTML = "";
    document.title = "Ferrovane PDF";
  });

  it("lays the handed-over document out and then reports ready", async () => {
    window.__FERROVANE_PDF_DOC__ = {
      styles: "<style>.sheet { color: red; }</style>",
      body: '<div class="ferrovane-print-root"><div class="sheet">Invoice INV-2041</div></div>',
    };
    expect(await renderDocument(window, noPause)).toBe(true);
    expect(document.head.querySelector("style")?.textContent).toContain(".sheet");
    expect(document.body.textContent).toBe("Invoice INV-2041");
    expect(document.title).toBe(READY_TITLE);
  });

  it("lays out only the sheets of a part and reports how many the document has", async () => {
    const sheet = (n: number) => `<div class="ferrovane-doc-sheet">Sheet ${n}</div>`;
    window.__FERROVANE_PDF_DOC__ = {
      styles: "",
      body: `<div class="ferrovane-print-root">${[0, 1, 2, 3, 4].map(sheet).join("")}</div>`,
    };
    for (const [range, shown] of [
      [{ from: 2, to: 4 }, "Sheet 2Sheet 3"],
      [{ from: 4, to: 8 }, "Sheet 4"],
      [{ from: 0, to: 5 }, "Sheet 0Sheet 1Sheet 2Sheet 3Sheet 4"],
    ] as const) {
      window.__FERROVANE_PDF_SHEETS__ = range;
      document.body.innerHTML = "";
      expect(await renderDocument(window, noPause)).toBe(true);
      expect(document.body.textContent).toBe(shown);
      expect(document.body.querySelector(".ferrovane-print-root")).not.toBeNull();
      expect(document.title).toBe(`${READY_TITLE} 5`);
    }
    // A document without sheets is laid out whole.
    window.__FERROVANE_PDF_DOC__ = { styles: "", body: "<p>Receipt</p>" };
    window.__FERROVANE_PDF_SHEETS__ = { from: 0, to: 40 };
    expect(await renderDocument(window, noPause)).toBe(true);
    expect(document.body.textContent).toBe("Receipt");
    expect(document.title).toBe(`${READY_TITLE} 0`);
  });

  it("reports where each text holding Urdu stands on its sheet, and what it says", async () => {
    // jsdom lays nothing out: every text takes two lines, the first in two pieces (as a line of
    // both directions is laid out), 100 px apart per character offset; its characters stand on
    // the second line from its last line feed on.
    const own = Object.getOwnPropertyDescriptor(Range.prototype, "getClientRects");
    Object.defineProperty(Range.prototype, "getClientRects", {
      configurable: true,
      value: function (this: Range) {
        const x = this.startOffset * 100;
        if (this.endOffset - this.startOffset === 1) {
          const data = (this.startContainer as Text).data;
          const second = data.includes("\n") && this.startOffset > data.lastIndexOf("\n");
          return [new DOMRect(x, second ? 40 : 12, 8, 16)];
        }
        return [
          new DOMRect(x + 30, 10, 40, 20),
          new DOMRect(x, 12, 25, 16),
          new DOMRect(x, 40, 30, 20),
        ];
      },
    });
    try {
      const sheet = (text: string) => `<div class="ferrovane-doc-sheet"><p>${text}</p></div>`;
      window.__FERROVANE_PDF_DOC__ = {
        styles: "",
        body: `<div class="ferrovane-print-root">${sheet("Invoice 12")}${sheet(" لکڑی کا تختہ  2x4\nفٹ")}${sheet(`${LONG}\nبوری`)}</div>`,
      };
      window.__FERROVANE_PDF_SHEETS__ = { from: 0, to: 3 };
      expect(await renderDocument(window, noPause)).toBe(true);
      // The title only says ready: the runs wait in the page for the host to read them.
      expect(document.title).toBe(`${READY_TITLE} 3`);
      const runs = JSON.parse(window.__FERROVANE_PDF_TEXT_RUNS__ ?? "");
      // The whole text, digits and Latin letters with its Urdu, white space made single, in the
      // first line's box; a text too long for one line's box to hold its letters apart (50
      // letters and more in 70 px of a line 20 px high) gives each line the text laid on it.
      expect(runs.runs).toEqual([
        [1, 100, 10, 70, 20, "لکڑی کا تختہ 2x4 فٹ"],
        [1, 100, 40, 30, 20, ""],
        [2, 0, 10, 70, 20, LONG],
        [2, 0, 40, 30, 20, "بوری"],
      ]);
      // The first sheet reads left to right (7 Latin letters), the others right to left (12
      // Arabic-script characters against 1 Latin letter; 54 against none).
      expect(runs.directions).toEqual([7, -11, -54]);
      // Measured in the print's layout, the style that lays it out taken away again.
      expect(runs.width).toBe(Math.round(window.innerWidth * 0.9375 * 100) / 100);
      expect(document.head.querySelector("style")).toBeNull();
      const plain = document.createElement("div");
      plain.innerHTML = sheet("Name: Amna");
      expect(arabicRuns([plain], 744, document).runs).toEqual([]);
    } finally {
      if (own) Object.defineProperty(Range.prototype, "getClientRects", own);
      else delete (Range.prototype as Partial<Range>).getClientRects;
      delete window.__FERROVANE_PDF_SHEETS__;
      delete window.__FERROVANE_PDF_TEXT_RUNS__;
    }
  });

  it("weighs a sheet's direction by its letters, a mark on a letter none", () => {
    const own = Object.getOwnPropertyDescriptor(Range.prototype, "getClientRects");
    Object.defineProperty(Range.prototype, "getClientRects", {
      configurable: true,
      value: () => [new DOMRect(0, 0, 200, 20)],
    });
    try {
      // "Invoice Cement" (13 Latin letters) against "مُحَمَّد عَبْدُاللّٰہ" (11 letters and 10
      // marks), and the same name without its marks: both sheets read left to right.
      const sheets = ["مُحَمَّد عَبْدُاللّٰہ", "محمد عبداللہ"].map((name) => {
        const sheet = document.createElement("div");
        sheet.className = "ferrovane-doc-sheet";
        sheet.innerHTML = `<p>Invoice Cement</p><p>${name}</p>`;
        document.body.appendChild(sheet);
        return sheet;
      });
      expect(arabicRuns(sheets, 744, document).directions).toEqual([2, 2]);
    } finally {
      if (own) Object.defineProperty(Range.prototype, "getClientRects", own);
      else delete (Range.prototype as Partial<Range>).getClientRects;
    }
  });

  it("never reports ready without a document", async () => {
    expect(await renderDocument(window, noPause)).toBe(false);
    expect(document.title).toBe("Ferrovane PDF");
  });

  it("goes on when a style link fails to load", async () => {
    window.__FERROVANE_PDF_DOC__ = {
      styles: '<link rel="stylesheet" href="/missing.css">',
      body: "<p>x</p>",
    };
    const done = renderDocument(window, noPause);
    const link = document.head.querySelector("link");
    link?.dispatchEvent(new Event("error"));
    expect(await done).toBe(true);
    expect(document.title).toBe(READY_TITLE);
  });
});
