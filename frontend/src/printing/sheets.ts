/**
 * The two roads of an A4 or Letter document out of the application: the web view's print dialog
 * (`printDocument`) and a PDF prepared by the back end for sharing (`preparePdf`, through the
 * hidden render page). Both take the print root element that holds the document's sheets.
 */
import { invoke } from "../ipc/client";

export type PaperKey = "a4" | "letter";

export interface PageSize {
  widthMm: number;
  heightMm: number;
}

export const PAPER_SIZES: Record<PaperKey, PageSize> = {
  a4: { widthMm: 210, heightMm: 297 },
  letter: { widthMm: 216, heightMm: 279 },
};

export const PRINT_ROOT_CLASS = "ferrovane-print-root";
export const PRINT_CLONE_ATTRIBUTE = "data-ferrovane-print-clone";

/** The page as printed: the paper's row, swapped when landscape. */
export function pageSize(paper: PaperKey, landscape = false): PageSize {
  const { widthMm, heightMm } = PAPER_SIZES[paper];
  return landscape ? { widthMm: heightMm, heightMm: widthMm } : { widthMm, heightMm };
}

export function pageRule(size: PageSize): string {
  return `@page { size: ${Math.round(size.widthMm)}mm ${Math.round(size.heightMm)}mm; margin: 0; }`;
}

/** The sheet classes of a paper and orientation. */
export function sheetClass(paper: PaperKey, landscape = false): string {
  return `ferrovane-doc-sheet ferrovane-doc-sheet--${paper}${landscape ? " ferrovane-doc-sheet--landscape" : ""}`;
}

/**
 * Prints the print root through the web view's print dialog: the orientation is announced (its
 * failure ignored), the root is cloned to the end of the body with a print style that hides the
 * rest, and both go away with the title restored once printing has ended.
 */
export async function printDocument(
  root: HTMLElement | null,
  paper: PaperKey,
  title?: string,
  landscape = false,
  win: Window = window,
): Promise<void> {
  if (!root) return;
  try {
    await invoke("printing_set_orientation", { landscape });
  } catch {
    // The print goes on: the page rule fixes the orientation anyway.
  }
  const { document } = win;
  const previousTitle = document.title;
  if (title) document.title = title;
  const clone = root.cloneNode(true) as HTMLElement;
  clone.setAttribute(PRINT_CLONE_ATTRIBUTE, "");
  document.body.appendChild(clone);
  const style = document.createElement("style");
  style.textContent = [
    "@media print {",
    `body > *:not([${PRINT_CLONE_ATTRIBUTE}]) { display: none !important; }`,
    `[${PRINT_CLONE_ATTRIBUTE}] { display: block !important; }`,
    "}",
    pageRule(pageSize(paper, landscape)),
  ].join("\n");
  document.head.appendChild(style);
  win.addEventListener(
    "afterprint",
    () => {
      if (clone.isConnected) clone.remove();
      if (style.isConnected) style.remove();
      document.title = previousTitle;
    },
    { once: true },
  );
  win.print();
}

/**
 * The document as the render page takes it: the page's style sheets and the sheets' markup. The
 * body keeps the page's width: a sheet prints as wide as its paper, never only as wide as its
 * content.
 */
export function pdfDocument(root: HTMLElement, size: PageSize, doc: Document = document) {
  const sheets = Array.from(doc.querySelectorAll('link[rel="stylesheet"], style')).map(
    (el) => el.outerHTML,
  );
  const extra = `<style>${[
    pageRule(size),
    "body { margin: 0; }",
    ".ferrovane-doc-sheet { margin: 0 !important; }",
  ].join("\n")}</style>`;
  return { styles: `${sheets.join("\n")}\n${extra}`, body: root.outerHTML };
}

export class DocumentNotReadyError extends Error {
  constructor() {
    super("The document is not ready yet.");
    this.name = "DocumentNotReadyError";
  }
}

/**
 * Prepares the PDF of the print root in the back end; resolves with its token. `title` is the
 * PDF's own title (the document's kind and number), which viewers show; without one the PDF is
 * titled with its file name.
 */
export async function preparePdf(
  root: HTMLElement | null,
  fileName: string | undefined,
  paper: PaperKey,
  landscape = false,
  title?: string,
): Promise<string> {
  if (!root) throw new DocumentNotReadyError();
  const page = pageSize(paper, landscape);
  const document = pdfDocument(root, page);
  return invoke<string>("printing_prepare_pdf", {
    fileName: fileName || "document",
    document: title ? { ...document, title } : document,
    page,
  });
}

// The preview frame's zoom: from 0.7 in steps of 0.1 within 0.4 and 1.5.
export const ZOOM_START = 0.7;
const ZOOM_MIN = 0.4;
const ZOOM_MAX = 1.5;
const round2 = (n: number) => Math.round(n * 100) / 100;
export const zoomOut = (z: number) => Math.max(ZOOM_MIN, round2(z - 0.1));
export const zoomIn = (z: number) => Math.min(ZOOM_MAX, round2(z + 0.1));
export const zoomPercent = (z: number) => `${Math.round(z * 100)}%`;
