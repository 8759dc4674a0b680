/**
 * The PDF render page: the host window sets `window.__FERROVANE_PDF_DOC__` ({styles, body}) before
 * this script runs; the page lays the document out and then sets its title to the ready text, which
 * is the only thing the host watches. The page calls no command and receives no event.
 *
 * A long document is printed in parts: the host then also sets `window.__FERROVANE_PDF_SHEETS__`
 * ({from, to}), the page lays out only the document's sheets (`.ferrovane-doc-sheet`, one page
 * each) from `from` up to but not including `to`, and its ready title is followed by a space and
 * the number of sheets in the whole document.
 */
export const READY_TITLE = "ferrovane-pdf-ready";
const SHEET_SELECTOR = ".ferrovane-doc-sheet";

export interface PdfDocument {
  styles: string;
  body: string;
}

export interface SheetRange {
  from: number;
  to: number;
}

declare global {
  interface Window {
    __FERROVANE_PDF_DOC__?: PdfDocument;
    __FERROVANE_PDF_SHEETS__?: SheetRange;
  }
}

function linkSettled(link: HTMLLinkElement): Promise<void> {
  return new Promise((resolve) => {
    link.addEventListener("load", () => resolve(), { once: true });
    link.addEventListener("error", () => resolve(), { once: true });
  });
}

/** Lays out the handed-over document and reports ready; does nothing without one. */
export async function renderDocument(
  win: Window = window,
  pause: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<boolean> {
  const doc = win.__FERROVANE_PDF_DOC__;
  if (!doc) return false;
  const { document } = win;
  const template = document.createElement("template");
  template.innerHTML = doc.styles;
  const nodes = Array.from(template.content.childNodes);
  const waits = nodes.filter((n): n is HTMLLinkElement => n.nodeName === "LINK").map(linkSettled);
  for (const node of nodes) document.head.appendChild(node);
  await Promise.all(waits);
  const range = win.__FERROVANE_PDF_SHEETS__;
  let sheetCount = 0;
  if (range) {
    // The sheets outside the range are dropped before anything is laid out.
    const body = document.createElement("template");
    body.innerHTML = doc.body;
    const sheets = Array.from(body.content.querySelectorAll(SHEET_SELECTOR)).filter(
      (sheet) => !sheet.parentElement?.closest(SHEET_SELECTOR),
    );
    sheetCount = sheets.length;
    sheets.forEach((sheet, i) => {
      if (i < range.from || i >= range.to) sheet.remove();
    });
    document.body.replaceChildren(body.content);
  } else {
    document.body.innerHTML = doc.body;
  }
  if (document.fonts?.ready) await document.fonts.ready;
  await Promise.all(Array.from(document.images).map((img) => img.decode().catch(() => undefined)));
  // A hidden page may never get animation frames: force the layout and give it a moment.
  void document.body.offsetHeight;
  await pause(50);
  document.title = range ? `${READY_TITLE} ${sheetCount}` : READY_TITLE;
  return true;
}
