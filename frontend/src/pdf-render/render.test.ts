import { afterEach, describe, expect, it } from "vitest";
import { READY_TITLE, renderDocument } from "./render";

const noPause = () => Promise.resolve();

describe("the PDF render page", () => {
  afterEach(() => {
    delete window.__FERROVANE_PDF_DOC__;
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
