import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../ipc/client";
import {
  PRINT_CLONE_ATTRIBUTE,
  ZOOM_START,
  pageRule,
  pageSize,
  preparePdf,
  printDocument,
  sheetClass,
  zoomIn,
  zoomOut,
  zoomPercent,
} from "./sheets";

type Call = { command: string; args: unknown };

// The test files of this worker share one page: what a test adds is taken away again.
const added: Element[] = [];

function fakeBackEnd(answer: (command: string) => unknown = () => null) {
  const calls: Call[] = [];
  setTransport({
    kind: "socket",
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const value = answer(command);
      if (value instanceof Error) throw value;
      return value;
    },
    listen: async () => () => undefined,
  });
  return calls;
}

function printRoot(sheets: number) {
  const root = document.createElement("div");
  root.className = "ferrovane-print-root";
  for (let i = 0; i < sheets; i += 1) {
    const sheet = document.createElement("div");
    sheet.className = sheetClass("a4");
    sheet.textContent = `Sheet ${i + 1}`;
    root.appendChild(sheet);
  }
  document.body.appendChild(root);
  added.push(root);
  return root;
}

const title = document.title;
afterEach(() => {
  setTransport(null);
  for (const el of added.splice(0)) el.remove();
  document.title = title;
});

describe("document sheets", () => {
  it.each([
    ["a4", false, { widthMm: 210, heightMm: 297 }, "@page { size: 210mm 297mm; margin: 0; }"],
    ["a4", true, { widthMm: 297, heightMm: 210 }, "@page { size: 297mm 210mm; margin: 0; }"],
    ["letter", false, { widthMm: 216, heightMm: 279 }, "@page { size: 216mm 279mm; margin: 0; }"],
  ] as const)("gives %s landscape=%s its page size and rule", (paper, landscape, size, rule) => {
    expect(pageSize(paper, landscape)).toEqual(size);
    expect(pageRule(pageSize(paper, landscape))).toBe(rule);
  });

  it("zooms in steps of a tenth within 40% and 150%", () => {
    expect(zoomOut(0.4)).toBe(0.4);
    expect(zoomIn(1.5)).toBe(1.5);
    let z = ZOOM_START;
    for (let i = 0; i < 5; i += 1) z = zoomIn(z);
    expect(z).toBe(1.2);
    expect(zoomPercent(ZOOM_START)).toBe("70%");
  });

  it("prepares the PDF from the page's styles and the print root, 'document' without a name", async () => {
    const calls = fakeBackEnd(() => "token-1");
    const style = document.createElement("style");
    style.textContent = ".sheet { color: black; }";
    document.head.appendChild(style);
    added.push(style);
    const root = printRoot(3);
    expect(await preparePdf(root, undefined, "a4", true)).toBe("token-1");
    const args = calls[0].args as {
      fileName: string;
      document: { styles: string; body: string };
      page: unknown;
    };
    expect(calls[0].command).toBe("printing_prepare_pdf");
    expect(args.fileName).toBe("document");
    expect(args.page).toEqual({ widthMm: 297, heightMm: 210 });
    expect(args.document.styles).toContain("<style>.sheet { color: black; }</style>");
    expect(args.document.styles).toContain("@page { size: 297mm 210mm; margin: 0; }");
    expect(args.document.styles).toContain("body { margin: 0; }");
    expect(args.document.styles).not.toContain("fit-content");
    expect(args.document.body).toBe(root.outerHTML);
    // The document's own title, when it has one, goes with it for the PDF's title.
    expect(args.document).not.toHaveProperty("title");
    await preparePdf(root, "SO-0042", "a4", false, "Sales invoice SO-0042");
    expect((calls[1].args as { document: { title?: string } }).document.title).toBe(
      "Sales invoice SO-0042",
    );
    await expect(preparePdf(null, "x", "a4")).rejects.toThrow("The document is not ready yet.");
  });

  it("prints a clone with its print style and takes both away afterwards", async () => {
    const calls = fakeBackEnd((command) =>
      command === "printing_set_orientation" ? new Error("refused") : null,
    );
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    document.title = "Ferrovane";
    const root = printRoot(1);
    const stylesBefore = document.head.querySelectorAll("style").length;
    await printDocument(root, "a4", "INV-2041", false);
    expect(calls.map((c) => c.command)).toEqual(["printing_set_orientation"]);
    expect(print).toHaveBeenCalledOnce();
    expect(document.title).toBe("INV-2041");
    expect(document.querySelectorAll(`[${PRINT_CLONE_ATTRIBUTE}]`)).toHaveLength(1);
    const printStyle = Array.from(document.head.querySelectorAll("style")).at(-1);
    expect(printStyle?.textContent).toContain("@page { size: 210mm 297mm; margin: 0; }");
    window.dispatchEvent(new Event("afterprint"));
    expect(document.querySelectorAll(`[${PRINT_CLONE_ATTRIBUTE}]`)).toHaveLength(0);
    expect(document.head.querySelectorAll("style")).toHaveLength(stylesBefore);
    expect(document.title).toBe("Ferrovane");
    print.mockRestore();
  });
});
