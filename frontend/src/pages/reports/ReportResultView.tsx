// One report's result: its summary tiles, its chart (bars or a line, each
// series in the colour its token names) and its table, the cells in the
// order of "columns". Headings, tiles and cells are shown in the page's
// language and by the kinds reportColumns.ts declares for the report.
import { useTranslation } from "react-i18next";
import {
  Bar,
  BarChart,
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { Card } from "../../components/ui";
import type { ReportChart, ReportRunResult } from "./reportsApi";
import {
  type CellKind,
  cellText,
  columnKind,
  columnLabel,
  rowCellText,
  tileKind,
  tileLabel,
} from "./reportColumns";

/** One entry a chart's legend lists: its series' name and colour. */
export interface ChartLegendEntry {
  value?: unknown;
  color?: string;
}

// The chart's legend as a list of its own: each series a separate entry, its
// colour beside its name, so that neither the eye nor a screen reader runs
// the names together.
export function ChartLegend({ payload }: { payload?: readonly ChartLegendEntry[] }) {
  if (!payload?.length) return null;
  return (
    <ul
      className="flex flex-wrap justify-center gap-x-4 gap-y-1 pt-2 text-xs"
      data-testid="report-chart-legend"
    >
      {payload.map((entry, i) => (
        <li key={i} className="flex items-center gap-1.5" data-testid="report-chart-legend-entry">
          <span
            aria-hidden="true"
            className="inline-block h-2.5 w-2.5 rounded-sm"
            style={{ background: entry.color }}
          />
          <span>{String(entry.value ?? "")}</span>
        </li>
      ))}
    </ul>
  );
}

export function ReportChartView({
  chart,
  report,
  categoryKind = "text",
}: {
  chart: ReportChart;
  report?: string;
  /** The kind of the report's first column, whose values label the chart's points. */
  categoryKind?: CellKind;
}) {
  const { t } = useTranslation("reports");
  const seriesName = (key: string, label: string) => (report ? columnLabel(t, key, label) : label);
  // The points are labelled by the first column's values ("2026-12-29",
  // "net_sales"): shown as the table shows them.
  const category = (value: unknown) => cellText(t, categoryKind, value);
  if (chart.series.length === 0 || chart.data.length === 0) return null;
  const axes = (
    <>
      <CartesianGrid strokeDasharray="3 3" />
      <XAxis dataKey="label" tickFormatter={category} />
      <YAxis />
      <Tooltip labelFormatter={category} />
      <Legend content={ChartLegend} />
    </>
  );
  return (
    <div
      className="h-72 rounded-xl border border-line bg-surface p-4 shadow-sm"
      data-testid="report-chart"
    >
      <div className="h-full" role="img" aria-label={t("run.chart")}>
        {/* Drawn at a first size until the box is measured (and where it never is). */}
        <ResponsiveContainer
          width="100%"
          height="100%"
          initialDimension={{ width: 640, height: 256 }}
        >
          {chart.kind === "line" ? (
            <LineChart data={chart.data}>
              {axes}
              {chart.series.map((s) => (
                <Line
                  key={s.key}
                  dataKey={s.key}
                  name={seriesName(s.key, s.label)}
                  stroke={`var(${s.colorToken})`}
                  isAnimationActive={false}
                />
              ))}
            </LineChart>
          ) : (
            <BarChart data={chart.data}>
              {axes}
              {chart.series.map((s) => (
                <Bar
                  key={s.key}
                  dataKey={s.key}
                  name={seriesName(s.key, s.label)}
                  fill={`var(${s.colorToken})`}
                  isAnimationActive={false}
                />
              ))}
            </BarChart>
          )}
        </ResponsiveContainer>
      </div>
    </div>
  );
}

export function ReportResultView({
  result,
  report,
}: {
  result: ReportRunResult;
  /** The report's code: how its figures are shown. */
  report?: string;
}) {
  const { t } = useTranslation("reports");
  const columns = result.columns.filter((c) => columnKind(report, c.key) !== "hidden");
  const cell = (row: Record<string, unknown>, key: string) => rowCellText(t, report, row, key);
  return (
    <div className="flex flex-col gap-4" data-testid="report-result">
      {result.summary.length > 0 && (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
          {result.summary.map((tile) => (
            <Card key={tile.id}>
              <div className="text-xs uppercase text-muted">
                {tileLabel(t, tile.id, tile.label, report)}
              </div>
              <div className="mt-1 font-mono text-lg ltr-field" data-testid={`tile-${tile.id}`}>
                {cellText(t, tileKind(report, tile.id), tile.value)}
              </div>
            </Card>
          ))}
        </div>
      )}
      {result.chart && (
        <ReportChartView
          chart={result.chart}
          report={report}
          categoryKind={result.columns[0] ? columnKind(report, result.columns[0].key) : undefined}
        />
      )}
      {result.capped && (
        <Card className="text-sm text-warning">
          <span data-testid="report-capped">{t("run.capped")}</span>
        </Card>
      )}
      {result.rows.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("run.noRows")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {columns.map((c) => (
                  <th key={c.key} scope="col" className="px-3 py-2 text-start font-medium">
                    {columnLabel(t, c.key, c.label)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {result.rows.map((row, i) => (
                <tr key={i} className="border-t border-line" data-testid="report-row">
                  {columns.map((c) => (
                    <td key={c.key} className="px-3 py-2 font-mono ltr-field">
                      {cell(row, c.key)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
