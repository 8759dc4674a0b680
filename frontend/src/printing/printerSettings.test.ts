import { beforeEach, describe, expect, it } from "vitest";
import {
  PRINT_FORMAT_KEY,
  RECEIPT_PRINTER_KEY,
  readPrintFormat,
  readReceiptPrinter,
  writePrintFormat,
  writeReceiptPrinter,
} from "./printerSettings";

describe("the stored printer choices", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["absent", null, { printerName: null, width: 56 }],
    ["broken JSON", "{not json", { printerName: null, width: 56 }],
    [
      "width 40",
      JSON.stringify({ printerName: "POS-80", width: 40 }),
      { printerName: "POS-80", width: 56 },
    ],
    [
      "58 mm",
      JSON.stringify({ printerName: "POS-58", width: 32 }),
      { printerName: "POS-58", width: 32 },
    ],
    [
      "a number as name",
      JSON.stringify({ printerName: 7, width: 32 }),
      { printerName: null, width: 32 },
    ],
  ])("reads an entry that is %s", (_name, raw, expected) => {
    if (raw !== null) localStorage.setItem(RECEIPT_PRINTER_KEY, raw);
    expect(readReceiptPrinter()).toEqual(expected);
  });

  it("keeps the other field when one changes", () => {
    writeReceiptPrinter({ printerName: "POS-80" });
    writeReceiptPrinter({ width: 32 });
    expect(JSON.parse(localStorage.getItem(RECEIPT_PRINTER_KEY)!)).toEqual({
      printerName: "POS-80",
      width: 32,
    });
  });

  it("keeps a format per kind, a4 unless thermal was chosen", () => {
    expect(readPrintFormat("delivery")).toBe("a4");
    writePrintFormat("delivery", "thermal");
    writePrintFormat("expense", "a4");
    expect(readPrintFormat("delivery")).toBe("thermal");
    expect(readPrintFormat("expense")).toBe("a4");
    localStorage.setItem(PRINT_FORMAT_KEY, JSON.stringify({ delivery: "roll" }));
    expect(readPrintFormat("delivery")).toBe("a4");
  });
});
