// The report commands behind the reports pages: the catalogue, one run, an
// export (the back end asks where to save) and the run history.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
import { monthEnd, monthStart, todayText } from "../../lib/format";

export interface ReportParameter {
  key: string;
  label: string;
  type: "select" | "multi_select" | "boolean" | "date" | "date_range" | "text";
  required: boolean;
  description?: string;
  options: { value: string; label: string }[];
}

export interface ReportDefinition {
  id: string;
  tenantId: string;
  code: string;
  name: string;
  description?: string;
  parametersSchema: unknown;
  exportFormats: unknown;
  requiredPermission?: string;
  status: string;
  version: number;
}

export interface ReportTile {
  id: string;
  label: string;
  value: string;
}

export interface ReportChartSeries {
  key: string;
  label: string;
  colorToken: string;
}

export interface ReportChart {
  kind: "line" | "bar";
  series: ReportChartSeries[];
  data: Record<string, string | number | null>[];
}

export interface ReportRunResult {
  reportId: string;
  summary: ReportTile[];
  chart: ReportChart | null;
  rows: Record<string, unknown>[];
  columns: { key: string; label: string }[];
  /** The rows stopped at the row cap (the figures still count every row). */
  capped?: boolean;
}

export interface ReportRunRecord {
  id: string;
  reportId: string;
  format: string;
  rowCount: number | null;
  status: string;
  actorUserId: string;
  createdAt: string;
}

/** The schema as an object: given as one, or as its JSON text (unreadable text is empty). */
export function schemaOf(def: Pick<ReportDefinition, "parametersSchema">): Record<string, unknown> {
  let s = def.parametersSchema;
  if (typeof s === "string") {
    try {
      s = JSON.parse(s);
    } catch {
      s = {};
    }
  }
  return s && typeof s === "object" && !Array.isArray(s) ? (s as Record<string, unknown>) : {};
}

/**
 * Whether a definition asks for a chart: its schema names a chart type other
 * than "table". A report set up as a table (or with no type) shows its table
 * alone, whatever chart the run carries.
 */
export function declaresChart(def: Pick<ReportDefinition, "parametersSchema">): boolean {
  const type = schemaOf(def).chartType;
  return typeof type === "string" && type !== "" && type !== "table";
}

/** The result as its definition shows it: without a chart unless one is declared. */
export function asDeclared(
  def: Pick<ReportDefinition, "parametersSchema">,
  result: ReportRunResult,
): ReportRunResult {
  return declaresChart(def) ? result : { ...result, chart: null };
}

const capitalised = (v: string) => (v ? v[0]!.toUpperCase() + v.slice(1) : v);

/** The form's parameters of a definition: "enum" is a select, unknown types are texts. */
export function parametersOf(def: ReportDefinition): ReportParameter[] {
  const raw = schemaOf(def).parameters;
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((p): ReportParameter[] => {
    if (!p || typeof p !== "object") return [];
    const o = p as Record<string, unknown>;
    const key = String(o.key ?? o.name ?? "");
    if (!key) return [];
    const rawType = String(o.type ?? "text");
    const type = (
      rawType === "enum"
        ? "select"
        : ["select", "multi_select", "boolean", "date", "date_range", "text"].includes(rawType)
          ? rawType
          : "text"
    ) as ReportParameter["type"];
    const values = Array.isArray(o.values) ? o.values.map(String) : [];
    const options = Array.isArray(o.options)
      ? (o.options as { value: unknown; label?: unknown }[]).map((x) => ({
          value: String(x.value),
          label: String(x.label ?? x.value),
        }))
      : values.map((v) => ({ value: v, label: capitalised(v) }));
    return [
      {
        key,
        label: String(o.label ?? key.split("_").map(capitalised).join(" ")),
        type,
        required: o.required === true,
        description: typeof o.description === "string" ? o.description : undefined,
        options,
      },
    ];
  });
}

export function exportFormatsOf(def: ReportDefinition): string[] {
  let f = def.exportFormats;
  if (typeof f === "string") {
    try {
      f = JSON.parse(f);
    } catch {
      f = [];
    }
  }
  return Array.isArray(f) ? f.map(String).filter((x) => ["csv", "xlsx", "pdf"].includes(x)) : [];
}

export function categoryOf(def: ReportDefinition): string {
  const c = schemaOf(def).category;
  return typeof c === "string" && c ? c : "other";
}

export function useReportDefinitions() {
  return useQuery({
    queryKey: ["reports", "definitions"],
    queryFn: () => invoke<ReportDefinition[]>("customer_programs_report_definition_list"),
    meta: { suppressErrorToast: true },
  });
}

export function runReport(reportId: string, parameters: Record<string, unknown>) {
  return invoke<ReportRunResult>("reporting_run_report", { input: { reportId, parameters } });
}

/** The report's table as the page shows it, which a PDF export prints (reportColumns.ts). */
export interface ShownReportTable {
  title: string;
  columns: string[];
  rows: string[][];
}

export function exportReport(
  reportId: string,
  format: string,
  parameters: Record<string, unknown>,
  shown?: ShownReportTable,
) {
  return invoke<boolean>("reporting_export_report", {
    input: { reportId, format, parameters, ...(shown ? { shown } : {}) },
  });
}

export const RUNS_PAGE = 50;

export function useReportRuns(page: number) {
  return useQuery({
    queryKey: ["reports", "runs", page],
    queryFn: () =>
      invoke<ReportRunRecord[]>("reporting_list_report_runs", {
        limit: RUNS_PAGE,
        offset: page * RUNS_PAGE,
      }),
    meta: { suppressErrorToast: true },
  });
}

/** The first and last day of the month of the "YYYY-MM-DD" day `day` (the business day by default). */
export function monthOf(day: string = todayText()): { from: string; to: string } {
  return { from: monthStart(day), to: monthEnd(day) };
}
