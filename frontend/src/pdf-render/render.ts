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

/*
 * Urdu is drawn in the Nastaliq face, whose joined forms stand for no character of their own: a
 * PDF cannot give such glyphs back as text. So the page tells the host where each run of
 * Arabic-script text stands on its sheet and what it says: the JSON of `TextRuns` in
 * `window.__FERROVANE_PDF_TEXT_RUNS__`, set before the ready title, which the host reads by
 * evaluating a script in the page once the title says ready (a title is cut at 1,000 characters,
 * far shorter than a document's Urdu). The host writes each run's text into the PDF over the
 * glyphs drawn there (platform/printing/pdf_text_runs.cpp). The runs are
 * measured in the print's own layout: WebKit lays a printed page out 1.25 CSS pixels to the point
 * wide, and every sheet fills it.
 */
// Letters, marks, digits and signs of the Arabic script, and the joiners Urdu writes with.
const ARABIC =
  "\\u0600-\\u06FF\\u0750-\\u077F\\u08A0-\\u08FF\\uFB50-\\uFDFF\\uFE70-\\uFEFF\\u200C\\u200D";
// A run: Arabic-script characters, with the spaces between them.
const ARABIC_RUN = new RegExp(`[${ARABIC}]+(?:[ \\u00A0]+[${ARABIC}]+)*`, "g");
const PRINT_PX_PER_PT = 1.25;

/** The text runs of a document: the sheets' width in CSS pixels and, per run, [sheet, x, y, w, h, text]. */
export interface TextRuns {
  width: number;
  runs: [number, number, number, number, number, string][];
}

/**
 * Where every Arabic-script run of the sheets stands, in CSS pixels from its sheet's top left
 * corner, the sheets laid out `width` pixels wide. A run over several lines gives one box per
 * line; the first carries the text, the others "" (their glyphs are part of it).
 */
export function arabicRuns(
  sheets: readonly Element[],
  width: number,
  document: Document,
): TextRuns {
  const style = document.createElement("style");
  style.textContent = `.ferrovane-print-root { width: ${width}px !important; }
.ferrovane-doc-sheet { width: 100% !important; min-height: 0 !important; margin: 0 !important; }`;
  document.head.appendChild(style);
  const runs: TextRuns["runs"] = [];
  try {
    sheets.forEach((sheet, index) => {
      const origin = sheet.getBoundingClientRect();
      const walker = document.createTreeWalker(sheet, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const text = n as Text;
        if (text.parentElement?.closest("style, script")) continue;
        for (const run of text.data.matchAll(ARABIC_RUN)) {
          const range = document.createRange();
          range.setStart(text, run.index ?? 0);
          range.setEnd(text, (run.index ?? 0) + run[0].length);
          const boxes = Array.from(range.getClientRects?.() ?? []).filter((r) => r.width > 0);
          boxes.forEach((r, k) => {
            const at = (v: number) => Math.round(v * 100) / 100;
            runs.push([
              index,
              at(r.left - origin.left),
              at(r.top - origin.top),
              at(r.width),
              at(r.height),
              k === 0 ? run[0] : "",
            ]);
          });
        }
      }
    });
  } finally {
    style.remove();
  }
  return { width, runs };
}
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
    __FERROVANE_PDF_TEXT_RUNS__?: string;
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
  if (range) {
    const sheets = Array.from(document.querySelectorAll(SHEET_SELECTOR)).filter(
      (sheet) => !sheet.parentElement?.closest(SHEET_SELECTOR),
    );
    const width = Math.round(win.innerWidth * 0.75 * PRINT_PX_PER_PT * 100) / 100;
    const found = arabicRuns(sheets, width, document);
    win.__FERROVANE_PDF_TEXT_RUNS__ = found.runs.length > 0 ? JSON.stringify(found) : "";
  }
  document.title = range ? `${READY_TITLE} ${sheetCount}` : READY_TITLE;
  return true;
}
