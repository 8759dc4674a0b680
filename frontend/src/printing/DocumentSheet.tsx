// One document model drawn on sheets of one page each: the issuer and title header, the party
// row, the item table (with group headings), the totals in two columns, the note, the signature
// lines and the footer. A document longer than a page is laid out whole once, measured, and drawn
// again spread over as many sheets as it needs (sheetPages.ts): every sheet repeats the table's
// header within the sheet's margins, and the totals and footer close the last one. The columns
// take the widths the whole table gives them, fixed on every sheet: a table left to size its
// columns from its own rows would lay a sheet's rows out otherwise than they were measured.
// `DocumentSheets` draws several models as consecutive sheets, each in its orientation.
// The sheet is always left to right (documents print in the tenant's layout, not the screen's);
// every text on it is isolated and takes its own direction (`<bdi>`), so that an Urdu address
// keeps its house number at its start and "2x4" inside an Urdu name stays whole.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import type {
  BadgeVariant,
  DocumentGroup,
  DocumentItem,
  PrintDocumentModel,
  TotalRow,
} from "./sheetModel";
import { titleSpacing } from "./format";
import { noteParts, pageRows, pageRoom, useFaceLoads } from "./sheetPages";
import { pageSize, sheetClass, type PaperKey } from "./sheets";
import { lineBoxes, lineStarts, type LineBox } from "./textLines";

const BADGE: Record<BadgeVariant, CSSProperties> = {
  success: { background: "var(--c-success-tint)", color: "#166534" },
  warning: { background: "var(--c-warning-tint)", color: "#92400e" },
  danger: { background: "var(--c-danger-tint)", color: "#991b1b" },
  info: { background: "var(--c-info-tint)", color: "#1e40af" },
  neutral: { background: "var(--c-border)", color: "var(--c-text)" },
};

const num = "ferrovane-num";

function Party({ label, name, lines }: { label?: string; name: string; lines: string[] }) {
  return (
    <div>
      {label && (
        <div
          className="text-[10px] font-semibold uppercase tracking-wide"
          style={{ color: "var(--c-brand)" }}
        >
          {label}
        </div>
      )}
      <div className="font-semibold" style={{ color: "var(--c-strong)" }}>
        <bdi>{name}</bdi>
      </div>
      {lines.map((l, i) => (
        <div key={i} className="text-xs" style={{ color: "var(--c-muted)" }}>
          <bdi>{l}</bdi>
        </div>
      ))}
    </div>
  );
}

function Cell({ children, right }: { children: React.ReactNode; right?: boolean }) {
  return (
    <td className={`px-2 py-1 align-top ${right ? `text-right ${num}` : ""}`}>
      <bdi>{children}</bdi>
    </td>
  );
}

/**
 * The longest text without a space that is read as a code (a SKU, an employee's or a bill's
 * number) and kept on one line, its column laid out at least as wide as it. A longer word still
 * breaks anywhere inside its cell, so that it cannot push the figures past the sheet's edge.
 */
const CODE_MAX = 24;

/** The style of a text in the code or bill column: a code stays whole on its line. */
const codeStyle = (text: string | undefined): CSSProperties | undefined =>
  text && text.length <= CODE_MAX && !/\s/.test(text) ? { whiteSpace: "nowrap" } : undefined;

function TotalLine({ row }: { row: TotalRow }) {
  const grand = row.emphasis === "grand";
  const highlight = row.emphasis === "highlight";
  return (
    <div
      className="flex justify-between gap-4 px-2 py-0.5"
      style={highlight ? { background: "var(--c-info-tint)" } : undefined}
      data-total={row.label}
    >
      <bdi style={{ color: grand ? "var(--c-strong)" : undefined }}>{row.label}</bdi>
      <span
        className={`${num} ${grand || highlight ? "font-bold" : ""} ${grand ? "text-base" : ""}`}
        style={{
          color: grand ? "var(--c-strong)" : highlight ? "var(--c-brand)" : undefined,
        }}
      >
        <bdi>{row.value}</bdi>
      </span>
    </div>
  );
}

/** The table body's rows in order: each group's heading (when it has one), then its items. */
type BodyRow =
  { key: string; group: DocumentGroup; item?: undefined } | { key: string; item: DocumentItem };

function bodyRows(model: PrintDocumentModel): BodyRow[] {
  return model.groups.flatMap((g, gi) => [
    ...(g.heading ? [{ key: `g${gi}`, group: g }] : []),
    ...g.items.map((item, ii) => ({ key: `${gi}-${ii}`, item })),
  ]);
}

const MM_PX = 96 / 25.4;

/**
 * How a document is spread over its sheets: the rows of each page and, for a note too tall to
 * stand below the last rows, where each of its parts begins in its text (followed by its end):
 * the first part stands below the totals, each further one on a sheet of its own.
 */
interface Pages {
  rows: number[][];
  note: number[] | null;
}

/**
 * The share of the item table's width each column takes in the sheet laid out whole, from its
 * header's cells; null where nothing is laid out.
 */
function measureColumns(sheet: HTMLElement): number[] | null {
  const head = sheet.querySelector<HTMLTableElement>("table[data-document-items]")?.tHead?.rows[0];
  if (!head) return null;
  const widths = [...head.cells].map((c) => c.getBoundingClientRect().width);
  const sum = widths.reduce((a, b) => a + b, 0);
  return sum > 0 && widths.every((w) => w > 0) ? widths.map((w) => w / sum) : null;
}

/**
 * How much taller a paragraph prints than the screen lays it out: the print lays a page out
 * 90 CSS pixels to the inch (1.25 to the point) where the screen has 96, its text at the same
 * size, so a line holds a sixteenth fewer letters and takes a sixteenth more of the page.
 */
const PRINTED_TEXT_GROWTH = (96 / 90) ** 2;

/** The text of the sheet's note and its lines from the top down; null for a sheet without one. */
function noteLines(sheet: HTMLElement): { text: Text; lines: LineBox[] } | null {
  const text = sheet.querySelector("[data-document-note-text]")?.firstChild;
  if (!(text instanceof Text) || text.data.length === 0) return null;
  const range = document.createRange();
  range.selectNodeContents(text);
  const lines = lineBoxes(range).sort((a, b) => a.top - b.top);
  return lines.length > 0 ? { text, lines } : null;
}

/**
 * Where the parts of the sheet's note begin in its text, followed by its end; null when the
 * block below the table fits beside the `used` height of the last page's rows.
 */
function measureNote(
  sheet: HTMLElement,
  table: HTMLTableElement,
  capacity: number,
  used: number,
  scale: number,
): number[] | null {
  const note = noteLines(sheet);
  const last = sheet.lastElementChild;
  if (!note || !last) return null;
  const { text, lines } = note;
  const tableBottom = table.getBoundingClientRect().bottom;
  const parts = noteParts(capacity, used, {
    before: (lines[0].top - tableBottom) / scale,
    lines: lines.map((l) => ({
      top: (l.top / scale) * PRINTED_TEXT_GROWTH,
      bottom: (l.bottom / scale) * PRINTED_TEXT_GROWTH,
    })),
    after: (last.getBoundingClientRect().bottom - lines[lines.length - 1].bottom) / scale,
  });
  if (parts.length === 1) return null;
  const starts = lineStarts(text, 0, text.data.length, lines, document);
  return [...parts.map((k) => starts[k]), text.data.length];
}

/** The rows of each page, from the sheet laid out whole (one page where nothing is laid out). */
function measurePages(sheet: HTMLElement, heightMm: number, rows: readonly BodyRow[]): Pages {
  const whole = { rows: [rows.map((_, i) => i)], note: null };
  const table = sheet.querySelector<HTMLTableElement>("table[data-document-items]");
  if (!table || !table.tHead || !sheet.offsetWidth) return whole;
  // The preview may scale the sheet: heights are taken back to the sheet's own pixels.
  const box = sheet.getBoundingClientRect();
  const scale = box.width / sheet.offsetWidth || 1;
  const height = (e: Element) => e.getBoundingClientRect().height / scale;
  const style = window.getComputedStyle(sheet);
  const padTop = parseFloat(style.paddingTop) || 0;
  const padBottom = parseFloat(style.paddingBottom) || 0;
  const tableBox = table.getBoundingClientRect();
  const last = sheet.lastElementChild;
  const rowHeights = [...(table.tBodies[0]?.rows ?? [])].map(height);
  if (rowHeights.length !== rows.length) return whole;
  const capacity = heightMm * MM_PX - padTop - padBottom;
  const top = (tableBox.top - box.top) / scale - padTop;
  const head = height(table.tHead);
  const tail =
    last && last !== table ? (last.getBoundingClientRect().bottom - tableBox.bottom) / scale : 0;
  // A note too tall to stand whole below a single row on a page goes on over sheets of its own
  // whatever the rows do: the last rows keep only the totals and the note's first line with
  // them, and never leave for a page of their own on its account.
  const note = noteLines(sheet);
  const alone = head + (rowHeights[rowHeights.length - 1] ?? 0) + tail;
  const keptTail =
    note && alone > pageRoom(capacity) ? (note.lines[0].bottom - tableBox.bottom) / scale : tail;
  const pages = pageRows({
    capacity,
    top,
    head,
    rows: rowHeights,
    keepWithNext: rows.map((r) => r.item === undefined),
    tail: keptTail,
  });
  const lastRows = pages[pages.length - 1];
  const used =
    (pages.length === 1 ? top : 0) + head + lastRows.reduce((sum, i) => sum + rowHeights[i], 0);
  if (used + tail <= pageRoom(capacity)) return { rows: pages, note: null };
  return { rows: pages, note: measureNote(sheet, table, capacity, used, scale) };
}

/**
 * How a model is laid out: its columns' shares (null where nothing is laid out) and the rows of
 * each page, null until measured.
 */
interface Layout {
  columns: number[] | null;
  pages: Pages | null;
}

/**
 * A model's layout, measured afresh whenever the model, the paper or the loaded faces change:
 * the whole sheet is laid out with its table sizing its columns from all its rows, whose shares
 * are kept; then again with those columns fixed, and its rows are spread over pages. Every
 * sheet takes the same columns, so its rows stand as tall as they were measured.
 */
function usePages(model: PrintDocumentModel, paper: PaperKey, rows: readonly BodyRow[]) {
  const whole = useRef<HTMLDivElement>(null);
  const [layout, setLayout] = useState<Layout | null>(null);
  const faces = useFaceLoads();
  useLayoutEffect(() => setLayout(null), [model, paper, faces]);
  useLayoutEffect(() => {
    if (!whole.current || layout?.pages) return;
    if (layout === null) setLayout({ columns: measureColumns(whole.current), pages: null });
    else
      setLayout({
        ...layout,
        pages: measurePages(whole.current, pageSize(paper, model.landscape).heightMm, rows),
      });
  });
  return { whole, columns: layout?.columns ?? null, pages: layout?.pages ?? null };
}

export function DocumentSheet({ model, paper }: { model: PrintDocumentModel; paper: PaperKey }) {
  const c = model.columns;
  const headers: { label: string; right?: boolean }[] = [
    { label: c.code },
    ...(c.billNo ? [{ label: c.billNo }] : []),
    ...(c.progressColumns
      ? [
          { label: c.progressColumns.ordered, right: true },
          { label: c.progressColumns.prev, right: true },
          { label: c.progressColumns.thisQty, right: true },
          { label: c.progressColumns.remaining, right: true },
        ]
      : [
          ...(c.quantity ? [{ label: c.quantity, right: true }] : []),
          ...(c.unitPrice ? [{ label: c.unitPrice, right: true }] : []),
          ...(c.amounts ?? []).map((label) => ({ label, right: true })),
          ...(c.total ? [{ label: c.total, right: true }] : []),
          ...(c.notes ? [{ label: c.notes }] : []),
        ]),
  ];
  const cells = (item: DocumentItem) => [
    <td key="code" className="px-2 py-1 align-top">
      <div style={{ color: "var(--c-strong)", ...codeStyle(item.code) }}>
        <bdi>{item.code}</bdi>
      </div>
      {item.description && (
        <div
          className="text-[10px]"
          style={{ color: "var(--c-muted)", ...codeStyle(item.description) }}
        >
          <bdi>{item.description}</bdi>
        </div>
      )}
    </td>,
    ...(c.billNo
      ? [
          <td key="bill" className="px-2 py-1 align-top" style={codeStyle(item.billNo)}>
            <bdi>{item.billNo ?? ""}</bdi>
          </td>,
        ]
      : []),
    ...(c.progressColumns
      ? (["ordered", "prev", "thisQty", "remaining"] as const).map((k) => (
          <Cell key={k} right>
            {item.progress?.[k] ?? ""}
          </Cell>
        ))
      : [
          ...(c.quantity
            ? [
                <Cell key="qty" right>
                  {item.qtyDisplay ?? ""}
                </Cell>,
              ]
            : []),
          ...(c.unitPrice
            ? [
                <Cell key="price" right>
                  {item.unitPrice ?? ""}
                </Cell>,
              ]
            : []),
          ...(c.amounts ?? []).map((_, k) => (
            <Cell key={`a${k}`} right>
              {item.amounts?.[k] ?? ""}
            </Cell>
          )),
          ...(c.total
            ? [
                <Cell key="total" right>
                  {item.lineTotal ?? ""}
                </Cell>,
              ]
            : []),
          ...(c.notes
            ? [
                <Cell key="notes">
                  {(item.notes ?? []).map((n, k) => (
                    <div key={k}>
                      <bdi>{n}</bdi>
                    </div>
                  ))}
                </Cell>,
              ]
            : []),
        ]),
  ];
  const qty = model.totals.filter((r) => r.section === "qty");
  const others = model.totals.filter((r) => r.section !== "qty");
  const logoHeight = Math.min(180, Math.max(48, 16.25 + 13.65 * model.company.lines.length));
  const row = (r: BodyRow) =>
    r.item === undefined ? (
      <tr key={r.key} style={{ background: "var(--c-surface)" }}>
        <td
          colSpan={headers.length}
          className="px-2 pt-2 pb-1 font-semibold"
          style={{
            borderBottom: "1px solid var(--c-border)",
            color: "var(--c-strong)",
          }}
        >
          <div className="flex justify-between">
            <bdi>{r.group.heading}</bdi>
            <bdi className={num}>{r.group.headingRight ?? ""}</bdi>
          </div>
        </td>
      </tr>
    ) : (
      <tr
        key={r.key}
        style={{ borderBottom: "1px solid var(--c-border)" }}
        data-testid="document-row"
      >
        {cells(r.item)}
      </tr>
    );
  const rows = bodyRows(model);
  const { whole, columns, pages } = usePages(model, paper, rows);
  // What a sheet holds below its header: the table with its rows (none on a sheet that goes on
  // with the note alone), the totals, the note or the part of it on this sheet (its label with
  // the first part), and the signatures and footer that close the document.
  const sheet = (
    key: number,
    pageRowIndexes: number[],
    first: boolean,
    {
      table = true,
      totals = false,
      note = null,
      closing = false,
    }: {
      table?: boolean;
      totals?: boolean;
      note?: { text: string; label: boolean } | null;
      closing?: boolean;
    },
  ) => (
    <div
      key={key}
      ref={pages === null ? whole : undefined}
      className={sheetClass(paper, model.landscape)}
      dir="ltr"
      data-testid="document-sheet"
      style={{ color: "var(--c-text)", fontSize: 12 }}
    >
      {first && (
        <>
          <header className="flex items-start justify-between gap-6">
            <div className="flex items-start gap-3">
              {model.company.logoDataUrl && (
                <img
                  src={model.company.logoDataUrl}
                  alt=""
                  style={{ height: logoHeight, maxWidth: 180, objectFit: "contain" }}
                />
              )}
              <div>
                <div className="text-lg font-bold" style={{ color: "var(--c-brand)" }}>
                  <bdi>{model.company.name}</bdi>
                </div>
                {model.company.lines.map((l, i) => (
                  <div key={i} className="text-xs" style={{ color: "var(--c-muted)" }}>
                    <bdi>{l}</bdi>
                  </div>
                ))}
              </div>
            </div>
            <div className="text-right">
              <div
                className="text-2xl font-light uppercase"
                style={{
                  color: "var(--c-strong)",
                  letterSpacing: titleSpacing(model.title, "0.15em"),
                }}
                data-document-title=""
              >
                <bdi>{model.title}</bdi>
              </div>
              {model.metaRows.map((r, i) => (
                <div key={i} className="text-xs">
                  <bdi>{r.label}</bdi> <bdi className={`${num} font-bold`}>{r.value}</bdi>
                </div>
              ))}
            </div>
          </header>
          <div className="my-3" style={{ borderTop: "1.5px solid var(--c-strong)" }} />
          {(model.party || model.statusBadge) && (
            <div className="mb-3 flex items-start justify-between gap-6">
              {model.party ? (
                <Party label={model.partyLabel} name={model.party.name} lines={model.party.lines} />
              ) : (
                <div />
              )}
              {model.statusBadge && (
                <div className="text-right text-xs">
                  <div style={{ color: "var(--c-muted)" }}>
                    <bdi>{model.statusLabel}</bdi>
                  </div>
                  <span
                    className="mt-1 inline-block rounded-full px-3 py-0.5 font-semibold"
                    style={BADGE[model.statusBadge.variant]}
                  >
                    <bdi>{model.statusBadge.label}</bdi>
                  </span>
                </div>
              )}
            </div>
          )}
          {model.secondary && (
            <div className="mb-3">
              <Party
                label={model.secondary.label}
                name={model.secondary.party.name}
                lines={model.secondary.party.lines}
              />
            </div>
          )}
        </>
      )}
      {table && (
        <table
          className="w-full border-collapse text-xs"
          style={columns ? { tableLayout: "fixed" } : undefined}
          data-document-items=""
        >
          {columns && (
            <colgroup>
              {columns.map((w, i) => (
                <col key={i} style={{ width: `${(w * 100).toFixed(4)}%` }} />
              ))}
            </colgroup>
          )}
          <thead>
            <tr style={{ background: "var(--c-brand)", color: "#ffffff" }}>
              {headers.map((h, i) => (
                <th
                  key={i}
                  className={`px-2 py-1.5 font-semibold uppercase ${h.right ? "text-right" : "text-left"}`}
                >
                  <bdi>{h.label}</bdi>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{pageRowIndexes.map((i) => row(rows[i]))}</tbody>
        </table>
      )}
      {totals && model.totals.length > 0 && (
        <div className="mt-3 flex items-start justify-between gap-6 text-xs">
          <div style={{ minWidth: "28%" }}>
            {qty.map((r, i) => (
              <TotalLine key={i} row={r} />
            ))}
          </div>
          <div style={{ minWidth: "32%" }}>
            {others.map((r, i) => {
              const prev = others[i - 1];
              const rule = prev && prev.section && r.section && prev.section !== r.section;
              return (
                <div key={i} style={rule ? { borderTop: "1px solid var(--c-border)" } : undefined}>
                  <TotalLine row={r} />
                </div>
              );
            })}
          </div>
        </div>
      )}
      {model.note && note && note.text !== "" && (
        <p className={`${note.label ? "mt-3" : ""} text-xs`}>
          {note.label && (
            <>
              <bdi className="font-semibold">{model.note.label}</bdi>{" "}
            </>
          )}
          <bdi data-document-note-text="">{note.text}</bdi>
        </p>
      )}
      {closing && (
        <>
          {model.signatureLabels && model.signatureLabels.length > 0 && (
            <div
              className={`mt-12 flex gap-6 text-xs ${model.signatureLabels.length === 1 ? "justify-end" : "justify-between"}`}
            >
              {model.signatureLabels.map((label, i) => (
                <div
                  key={i}
                  className="pt-1 text-center"
                  style={{
                    width: model.signatureLabels!.length === 1 ? "35%" : undefined,
                    flex: model.signatureLabels!.length === 1 ? undefined : 1,
                    borderTop: "1px dashed var(--c-strong)",
                  }}
                >
                  <bdi>{label}</bdi>
                </div>
              ))}
            </div>
          )}
          {model.footerNote && (
            <div
              className="mt-6 pt-2 text-center text-xs"
              style={{ borderTop: "1px solid var(--c-border)", color: "var(--c-muted)" }}
            >
              <bdi>{model.footerNote}</bdi>
            </div>
          )}
        </>
      )}
    </div>
  );
  const wholeNote = model.note ? { text: model.note.value, label: true } : null;
  if (pages === null)
    return sheet(
      0,
      rows.map((_, i) => i),
      true,
      { totals: true, note: wholeNote, closing: true },
    );
  const parts = pages.note;
  const noteSheets = parts ? parts.length - 2 : 0;
  // The note's part from its k-th start to the next, its label with the first that holds text
  // (the first part is empty when no line of the note fits below the totals).
  const partText = (k: number) =>
    parts && model.note ? model.note.value.slice(parts[k], parts[k + 1]).trim() : "";
  const labelled = Math.max(
    0,
    Array.from({ length: noteSheets + 1 }, (_, k) => partText(k)).findIndex((t) => t !== ""),
  );
  const notePart = (k: number) =>
    parts && model.note ? { text: partText(k), label: k === labelled } : wholeNote;
  return (
    <>
      {pages.rows.map((p, i) => {
        const lastRows = i === pages.rows.length - 1;
        return sheet(i, p, i === 0, {
          totals: lastRows,
          note: lastRows ? notePart(0) : null,
          closing: lastRows && noteSheets === 0,
        });
      })}
      {Array.from({ length: noteSheets }, (_, k) =>
        sheet(pages.rows.length + k, [], false, {
          table: false,
          note: notePart(k + 1),
          closing: k === noteSheets - 1,
        }),
      )}
    </>
  );
}

export function DocumentSheets({
  models,
  paper,
}: {
  models: readonly PrintDocumentModel[];
  paper: PaperKey;
}) {
  return (
    <>
      {models.map((m, i) => (
        <DocumentSheet key={i} model={m} paper={paper} />
      ))}
    </>
  );
}
