import { lineBoxes, lineStarts, type LineBox } from "../printing/textLines";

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
 * PDF cannot give such glyphs back as text. So the page tells the host where each text holding
 * Arabic script stands on its sheet and what it says (the whole text: Urdu with the digits, Latin
 * words and signs written with it, which a reader must give in one logical order): the JSON of
 * `TextRuns` in `window.__FERROVANE_PDF_TEXT_RUNS__`, set before the ready title, which the host
 * reads by evaluating a script in the page once the title says ready (a title is cut at 1,000
 * characters, far shorter than a document's Urdu). The host writes each text into the PDF as
 * the text of the glyphs drawn there (platform/printing/pdf_text_runs.cpp). The runs are
 * measured in the print's own layout: WebKit lays a printed page out 1.25 CSS pixels to the point
 * wide, and every sheet fills it.
 */
// Letters, marks, digits and signs of the Arabic script, and the joiners Urdu writes with.
const ARABIC = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;
const PRINT_PX_PER_PT = 1.25;

/**
 * The text runs of a document: the sheets' width in CSS pixels, per run [sheet, x, y, w, h,
 * text], and per sheet the direction its text mostly reads in (its Latin letters less its
 * Arabic-script ones, a mark on a letter none: 0 or more, left to right), which decides how
 * readers of the PDF order a line that holds both.
 */
export interface TextRuns {
  width: number;
  runs: [number, number, number, number, number, string][];
  directions: number[];
}
const LATIN_LETTERS = /[A-Za-z\u00C0-\u024F]/g;
const ARABIC_ALL = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/g;
// The marks of the script (vowel marks, a shadda, the small letters above and below), read with
// the letter they stand on: a page's direction counts letters, and a mark is none.
const ARABIC_MARKS =
  /[\u0610-\u061A\u064B-\u065F\u0670\u06D6-\u06DC\u06DF-\u06E4\u06E7\u06E8\u06EA-\u06ED\u08D3-\u08E1\u08E3-\u08FF]/g;

/**
 * The text laid on each line of a text node, per line in the order of `lines`: the characters
 * from `start` to `end` cut where the lines break, white space made single spaces.
 */
function lineTexts(
  text: Text,
  start: number,
  end: number,
  lines: readonly LineBox[],
  document: Document,
): string[] {
  const starts = lineStarts(text, start, end, lines, document);
  const fromTop = [...lines].sort((a, b) => a.top - b.top);
  return lines.map((l) => {
    const k = fromTop.indexOf(l);
    return text.data
      .slice(starts[k], starts[k + 1])
      .replace(/\s+/g, " ")
      .trim();
  });
}

/**
 * The part of the page where a text inside `sheet` shows: the boxes of its ancestors that cut
 * off what overflows them (a cell that ends a long reference with an ellipsis, notes held to
 * three lines), met; none when nothing cuts it off.
 */
function visibleBox(text: Text, sheet: Element, view: Window): LineBox | null {
  let box: LineBox | null = null;
  for (let e = text.parentElement; e && e !== sheet; e = e.parentElement) {
    const style = view.getComputedStyle(e);
    const acrossCut = style.overflowX !== "visible";
    const downCut = style.overflowY !== "visible";
    if (!acrossCut && !downCut) continue;
    const r = e.getBoundingClientRect();
    const cut = {
      left: acrossCut ? r.left : -Infinity,
      right: acrossCut ? r.right : Infinity,
      top: downCut ? r.top : -Infinity,
      bottom: downCut ? r.bottom : Infinity,
    };
    box = box
      ? {
          left: Math.max(box.left, cut.left),
          right: Math.min(box.right, cut.right),
          top: Math.max(box.top, cut.top),
          bottom: Math.min(box.bottom, cut.bottom),
        }
      : cut;
  }
  return box;
}

/**
 * Where every text holding Arabic script stands on the sheets, in CSS pixels from its sheet's
 * top left corner, the sheets laid out `width` pixels wide: one box per line it takes (its
 * pieces on one line, which each direction lays out apart, joined), with the text as written
 * (white space made single spaces); of a text that an ancestor cuts off, only the lines that
 * show, each box ending where it is cut. The host writes a box's text letter by letter across the
 * box, and a reader tells two letters apart only when they stand far enough apart (poppler
 * drops the second of two like letters closer than a tenth of their size: "100" reads "10"). So
 * the first box carries the whole text, the others "" (one place keeps a wrapped name together
 * for every reader), while it leaves each letter an eighth of the line's height; a longer text
 * (terms, a note of several lines) gives each box the text laid on its line.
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
  const directions: number[] = [];
  const view = document.defaultView ?? window;
  const at = (v: number) => Math.round(v * 100) / 100;
  try {
    sheets.forEach((sheet, index) => {
      const origin = sheet.getBoundingClientRect();
      const walker = document.createTreeWalker(sheet, NodeFilter.SHOW_TEXT);
      let direction = 0;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const text = n as Text;
        if (text.parentElement?.closest("style, script")) continue;
        // The letters a reader of the page finds: a text's own, or what shows of it.
        const count = (t: string) =>
          (t.match(LATIN_LETTERS)?.length ?? 0) -
          (t.match(ARABIC_ALL)?.length ?? 0) +
          (t.match(ARABIC_MARKS)?.length ?? 0);
        if (!ARABIC.test(text.data)) {
          direction += count(text.data);
          continue;
        }
        const start = text.data.search(/\S/);
        const end = text.data.trimEnd().length;
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, end);
        const all = lineBoxes(range);
        // Only what shows is the page's text: the lines of a text that an ancestor cuts off
        // go, and a line's box ends where the ancestor cuts it, so that its letters hide none
        // of the texts around it.
        const shown = visibleBox(text, sheet, view);
        const kept = shown
          ? all.filter((l) => {
              const middle = (l.top + l.bottom) / 2;
              return (
                middle >= shown.top &&
                middle <= shown.bottom &&
                l.left < shown.right &&
                l.right > shown.left
              );
            })
          : all;
        if (kept.length === 0) continue;
        let laid: string[] | null = null;
        const onLines = () => (laid ??= lineTexts(text, start, end, all, document));
        const whole =
          kept.length === all.length
            ? text.data.replace(/\s+/g, " ").trim()
            : [...kept]
                .sort((a, b) => a.top - b.top)
                .map((l) => onLines()[all.indexOf(l)])
                .join(" ")
                .trim();
        direction += count(whole);
        const lines = kept.map((l) =>
          shown
            ? {
                left: Math.max(l.left, shown.left),
                right: Math.min(l.right, shown.right),
                top: Math.max(l.top, shown.top),
                bottom: Math.min(l.bottom, shown.bottom),
              }
            : l,
        );
        const first = lines[0];
        const written =
          (first.right - first.left) / whole.length >= (first.bottom - first.top) / 8
            ? lines.map((_, k) => (k === 0 ? whole : ""))
            : kept.map((l) => onLines()[all.indexOf(l)]);
        lines.forEach((l, k) => {
          runs.push([
            index,
            at(l.left - origin.left),
            at(l.top - origin.top),
            at(l.right - l.left),
            at(l.bottom - l.top),
            written[k],
          ]);
        });
      }
      directions.push(direction);
    });
  } finally {
    style.remove();
  }
  return { width, runs, directions };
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
