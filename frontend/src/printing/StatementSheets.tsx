// The account statement drawn as portrait sheets, one per page: the opening and net boxes on the
// first page, the closing total on the last, and the generated note and page number on every one.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import type { CompanyBlock } from "./branding";
import { titleSpacing } from "./format";
import { useFaceLoads } from "./sheetPages";
import { pageSize, sheetClass, type PaperKey } from "./sheets";
import {
  pageLines,
  type BadgeVariant,
  type StatementMeasure,
  type StatementModel,
} from "./statement";

export const BADGE_COLOURS: Record<BadgeVariant, { background: string; color: string }> = {
  info: { background: "#e6f0fb", color: "#1d5fae" },
  success: { background: "#e7f6ee", color: "#1b7a46" },
  warning: { background: "#fdf3e1", color: "#a05a00" },
  neutral: { background: "#eef0f4", color: "#4b5563" },
  primary: { background: "#e8ebf8", color: "#2b3a8f" },
};

const BRAND = "#2b3a8f";
const MUTED = "#6b7280";
const STRONG = "#0f1117";

export function DocumentHeader({
  company,
  title,
  logoHeight,
}: {
  company: CompanyBlock;
  title: string;
  logoHeight: number;
}) {
  return (
    <header style={{ display: "flex", justifyContent: "space-between", alignItems: "flex-start" }}>
      <div style={{ display: "flex", gap: 12, alignItems: "flex-start" }}>
        {company.logoDataUrl && (
          <img
            src={company.logoDataUrl}
            alt=""
            style={{ height: logoHeight, maxWidth: 180, objectFit: "contain" }}
          />
        )}
        <div>
          <div style={{ color: BRAND, fontWeight: 700, fontSize: 18 }}>
            <bdi>{company.name}</bdi>
          </div>
          {company.lines.map((line, i) => (
            <div key={i} style={{ color: MUTED, fontSize: 11, whiteSpace: "pre-line" }}>
              <bdi>{line}</bdi>
            </div>
          ))}
        </div>
      </div>
      <div
        style={{
          background: BRAND,
          color: "#ffffff",
          borderRadius: 4,
          padding: "4px 12px",
          fontSize: 13,
          fontWeight: 600,
          letterSpacing: titleSpacing(title, "0.04em"),
        }}
      >
        {title}
      </div>
    </header>
  );
}

const rule: CSSProperties = { borderTop: `1.5px solid ${STRONG}`, margin: "10px 0" };
// A line is one row of text where its cells allow (dates, kinds and figures never wrap), so that
// a page of 30 lines fits its sheet; a long reference or note takes more rows, and the measured
// pages (below) make room for it.
const num: CSSProperties = { textAlign: "right", whiteSpace: "nowrap" };
const th: CSSProperties = {
  textTransform: "uppercase",
  textAlign: "left",
  color: MUTED,
  borderBottom: "1px solid #e2e4ee",
  padding: "4px 6px",
};
const td: CSSProperties = {
  padding: "3px 6px",
  borderBottom: "1px solid #f0f1f5",
  fontSize: 11,
  lineHeight: 1.35,
  verticalAlign: "top",
};

const MM_PX = 96 / 25.4;

/** The heights of a statement laid out whole on one sheet (none where nothing is laid out). */
function measure(
  sheet: HTMLElement,
  heightMm: number,
  lines: number,
): StatementMeasure | undefined {
  const table = sheet.querySelector("table");
  const boxes = sheet.querySelector('[data-testid="statement-boxes"]');
  const closing = sheet.querySelector('[data-testid="statement-closing"]');
  const footer = sheet.querySelector("footer");
  if (!table || !table.tHead || !footer || !sheet.offsetWidth) return undefined;
  // The preview may scale the sheet: heights are taken back to the sheet's own pixels.
  const box = sheet.getBoundingClientRect();
  const scale = box.width / sheet.offsetWidth || 1;
  const height = (e: Element | null) => (e ? e.getBoundingClientRect().height / scale : 0);
  const style = window.getComputedStyle(sheet);
  const padTop = parseFloat(style.paddingTop) || 0;
  const padBottom = parseFloat(style.paddingBottom) || 0;
  const tableBox = table.getBoundingClientRect();
  const rows = [...(table.tBodies[0]?.rows ?? [])].map(height);
  if (rows.length !== lines) return undefined;
  const first = (tableBox.top - box.top) / scale - padTop;
  return {
    capacity: heightMm * MM_PX - padTop - padBottom,
    first,
    // The boxes and their margins (10 px above and below) stand on the first page only.
    later: first - (boxes ? height(boxes) + 20 : 0),
    head: height(table.tHead),
    rows,
    // The footer's own height, and a little room above it.
    foot: height(footer) + 6,
    tail: closing ? (closing.getBoundingClientRect().bottom - tableBox.bottom) / scale : 0,
  };
}

export function StatementSheets({ model, paper }: { model: StatementModel; paper: PaperKey }) {
  const c = model.columns;
  const whole = useRef<HTMLElement>(null);
  const [pages, setPages] = useState<number[][] | null>(null);
  const faces = useFaceLoads();
  useLayoutEffect(() => setPages(null), [model, paper, faces]);
  useLayoutEffect(() => {
    if (pages !== null) return;
    const measured = whole.current
      ? measure(whole.current, pageSize(paper).heightMm, model.lines.length)
      : undefined;
    setPages(pageLines(model.lines, measured));
  });
  const sheet = (index: number, lineIndexes: number[], total: number, measuring = false) => {
    const first = index === 0;
    const last = index === total - 1;
    const lines = lineIndexes.map((i) => model.lines[i]);
    return (
      <section
        key={index}
        ref={measuring ? whole : undefined}
        className={sheetClass(paper)}
        data-testid="statement-sheet"
        dir="ltr"
        style={{ display: "flex", flexDirection: "column", fontSize: 12, color: "#2d3340" }}
      >
        <DocumentHeader company={model.company} title={model.title} logoHeight={48} />
        <div style={rule} />
        <div
          style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 8 }}
          data-testid="statement-party"
        >
          {model.partyDetails.map((d) => (
            <div key={d.label}>
              <div style={{ color: MUTED, fontSize: 10 }}>{d.label}</div>
              <div style={{ fontWeight: 700 }}>
                <bdi>{d.value}</bdi>
              </div>
            </div>
          ))}
        </div>
        <div style={{ marginTop: 6, color: MUTED }}>{model.periodLabel}</div>
        {first && (
          <div style={{ display: "flex", gap: 12, margin: "10px 0" }} data-testid="statement-boxes">
            <Box label={model.openingLabel} value={model.openingValue} />
            <Box label={model.netLabel} value={model.netValue} brand />
          </div>
        )}
        <table style={{ width: "100%", borderCollapse: "collapse", marginTop: 8 }}>
          <thead>
            <tr>
              <th style={th}>{c.date}</th>
              <th style={th}>{c.type}</th>
              {c.bill && <th style={th}>{c.bill}</th>}
              <th style={th}>{c.reference}</th>
              {c.notes && <th style={th}>{c.notes}</th>}
              <th style={{ ...th, textAlign: "right" }}>{c.debit}</th>
              <th style={{ ...th, textAlign: "right" }}>{c.credit}</th>
              <th style={{ ...th, textAlign: "right" }}>{c.balance}</th>
            </tr>
          </thead>
          <tbody>
            {lines.map((line, i) => (
              <tr key={i} data-testid="statement-line">
                <td style={{ ...td, whiteSpace: "nowrap" }}>{line.date}</td>
                <td style={td}>
                  <span
                    style={{
                      ...BADGE_COLOURS[line.type.variant],
                      borderRadius: 999,
                      padding: "1px 6px",
                      fontSize: 10,
                      whiteSpace: "nowrap",
                    }}
                  >
                    {line.type.label}
                  </span>
                </td>
                {c.bill && (
                  <td
                    style={{
                      ...td,
                      maxWidth: 90,
                      overflow: "hidden",
                      textOverflow: "ellipsis",
                      whiteSpace: "nowrap",
                    }}
                  >
                    <bdi>{line.bill}</bdi>
                  </td>
                )}
                {/* A reference of ordinary length stays on its line; a long one wraps. */}
                <td
                  style={{ ...td, whiteSpace: line.reference.length <= 24 ? "nowrap" : undefined }}
                >
                  <bdi>{line.reference}</bdi>
                </td>
                {c.notes && (
                  <td style={{ ...td, width: 150, maxWidth: 150 }}>
                    <div
                      style={{
                        display: "-webkit-box",
                        WebkitLineClamp: 3,
                        WebkitBoxOrient: "vertical",
                        overflow: "hidden",
                      }}
                    >
                      <bdi>{line.notes}</bdi>
                    </div>
                  </td>
                )}
                <td style={{ ...td, ...num, color: "#a05a00" }}>{line.debit}</td>
                <td style={{ ...td, ...num, color: "#1b7a46" }}>{line.credit}</td>
                <td style={{ ...td, ...num, fontWeight: 700 }}>{line.balanceAfter}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {last && (
          <div style={{ textAlign: "right", marginTop: 14 }} data-testid="statement-closing">
            <div style={{ color: MUTED }}>{model.closingLabel}</div>
            <div style={{ color: BRAND, fontSize: 20, fontWeight: 700 }}>{model.closingValue}</div>
          </div>
        )}
        <footer
          style={{
            marginTop: "auto",
            paddingTop: 8,
            borderTop: "1px solid #e2e4ee",
            display: "flex",
            justifyContent: "space-between",
            color: MUTED,
            fontSize: 10,
          }}
        >
          <span>{model.generatedAtNote}</span>
          <span>{model.pageLabel(index + 1, total)}</span>
        </footer>
      </section>
    );
  };
  if (pages === null)
    return sheet(
      0,
      model.lines.map((_, i) => i),
      1,
      true,
    );
  return <>{pages.map((p, i) => sheet(i, p, pages.length))}</>;
}

function Box({ label, value, brand = false }: { label: string; value: string; brand?: boolean }) {
  return (
    <div style={{ flex: 1, border: "1px solid #e2e4ee", borderRadius: 6, padding: "8px 10px" }}>
      <div style={{ color: MUTED, fontSize: 10 }}>{label}</div>
      <div style={{ fontWeight: 700, fontSize: 15, color: brand ? BRAND : STRONG }}>{value}</div>
    </div>
  );
}
