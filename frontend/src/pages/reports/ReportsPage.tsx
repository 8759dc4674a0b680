// The report catalogue ("/reports"): the tenant's reports grouped by
// category and searchable; choosing one builds its parameter form, runs it
// (`reporting_run_report`) and shows the tiles, the chart and the table;
// exports offer the definition's formats through `reporting_export_report`,
// which asks where to save the file.
import { useEffect, useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { Download, Play } from "lucide-react";
import { Button, Card, Field, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorToast, showSuccess } from "../../ipc/errors";
import { todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import { KeptTablesNotice } from "./KeptTablesNotice";
import { ReportResultView } from "./ReportResultView";
import { useBranch, useBranchName } from "../inventory/StockDocumentParts";
import { reportDescription, reportName, shownTable } from "./reportColumns";
import { entityOf, useEntityOptions, type ReportEntity } from "./reportEntities";
import {
  asDeclared,
  categoryOf,
  exportFormatsOf,
  exportReport,
  monthOf,
  parametersOf,
  runReport,
  useReportDefinitions,
  type ReportDefinition,
  type ReportParameter,
  type ReportRunResult,
  type ShownReportTable,
} from "./reportsApi";

type Values = Record<string, string>;

// A range opens on this month; a day "as of" which a report is taken (an
// aging, a valuation) opens on today, as the run takes it when none is given:
// the month's last day would age every open order by the rest of the month.
function initialValues(params: ReportParameter[]): Values {
  const today = todayText();
  const month = monthOf(today);
  const out: Values = {};
  for (const p of params) {
    if (p.key === "date_from") out[p.key] = month.from;
    else if (p.key === "date_to") out[p.key] = month.to;
    else if (p.key === "as_of_date") out[p.key] = today;
    // A required choice starts on its first value: "Any" is no answer to it.
    else if (p.type === "select" && p.required && p.options.length > 0)
      out[p.key] = p.options[0]!.value;
    else out[p.key] = "";
  }
  return out;
}

export function ReportsPage() {
  const { t } = useTranslation(["reports", "common"]);
  const definitions = useReportDefinitions();
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<ReportDefinition | null>(null);
  const groups = useMemo(() => {
    const q = search.trim().toLowerCase();
    const byCategory = new Map<string, ReportDefinition[]>();
    for (const d of definitions.data ?? []) {
      const shown = `${reportName(t, d)} ${reportDescription(t, d)}`;
      if (q && !`${shown} ${d.name} ${d.description ?? ""} ${d.code}`.toLowerCase().includes(q))
        continue;
      const c = categoryOf(d);
      byCategory.set(c, [...(byCategory.get(c) ?? []), d]);
    }
    return [...byCategory.entries()].sort(([a], [b]) => a.localeCompare(b));
  }, [definitions.data, search, t]);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="reports">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("catalogue.title")}</h1>
          <p className="text-sm text-muted">{t("catalogue.subtitle")}</p>
        </div>
        <div className="flex gap-2">
          <Link className="text-sm text-accent underline" to="/reports/financial-overview">
            {t("overview.title")}
          </Link>
          <Link className="text-sm text-accent underline" to="/reports/product-insight">
            {t("insight.title")}
          </Link>
          <Link className="text-sm text-accent underline" to="/reports/history">
            {t("history.title")}
          </Link>
        </div>
      </div>
      <KeptTablesNotice />
      <div className="grid gap-4 lg:grid-cols-[18rem_1fr]">
        <div className="flex flex-col gap-3">
          <Input
            type="search"
            aria-label={t("catalogue.search")}
            placeholder={t("catalogue.search")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {definitions.isPending ? (
            <Spinner />
          ) : definitions.isError ? (
            <LoadFailure
              error={definitions.error}
              fallback={t("catalogue.loadFailed")}
              onRetry={() => void definitions.refetch()}
            />
          ) : groups.length === 0 ? (
            <Card className="text-center text-sm text-muted">{t("catalogue.empty")}</Card>
          ) : (
            <nav aria-label={t("catalogue.title")} className="flex flex-col gap-3">
              {groups.map(([category, defs]) => (
                <div key={category}>
                  <h2 className="mb-1 text-xs font-semibold uppercase text-muted">
                    {t(`catalogue.categories.${category}`, { defaultValue: category })}
                  </h2>
                  <ul className="flex flex-col">
                    {defs.map((d) => (
                      <li key={d.id}>
                        <button
                          type="button"
                          className={`w-full rounded px-2 py-1 text-start text-sm hover:bg-surface-2 ${
                            chosen?.id === d.id ? "bg-surface-2 font-medium" : ""
                          }`}
                          onClick={() => setChosen(d)}
                        >
                          {reportName(t, d)}
                        </button>
                      </li>
                    ))}
                  </ul>
                </div>
              ))}
            </nav>
          )}
        </div>
        <div className="min-w-0">
          {chosen ? (
            <ReportRunner key={chosen.id} definition={chosen} />
          ) : (
            <Card className="text-sm text-muted">{t("catalogue.pick")}</Card>
          )}
        </div>
      </div>
    </div>
  );
}

function ReportRunner({ definition }: { definition: ReportDefinition }) {
  const { t } = useTranslation(["reports", "common"]);
  const permissions = useSession((s) => s.permissions);
  const params = useMemo(() => parametersOf(definition), [definition]);
  const formats = exportFormatsOf(definition);
  const [values, setValues] = useState<Values>(() => initialValues(params));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [result, setResult] = useState<ReportRunResult | null>(null);
  const [busy, setBusy] = useState(false);

  const parameters = () => {
    const out: Record<string, unknown> = {};
    for (const p of params) {
      const v = values[p.key]?.trim() ?? "";
      if (v) out[p.key] = p.type === "boolean" ? v === "true" : v;
    }
    return out;
  };
  const check = () => {
    const missing: Record<string, string> = {};
    for (const p of params)
      if (p.required && !(values[p.key] ?? "").trim()) missing[p.key] = t("run.required");
    setErrors(missing);
    return Object.keys(missing).length === 0;
  };
  const run = async (e: FormEvent) => {
    e.preventDefault();
    if (!check()) return;
    setBusy(true);
    try {
      setResult(await runReport(definition.id, parameters()));
    } catch (err) {
      errorToast(err, { errorFallbackKey: "reports:run.failed" });
    } finally {
      setBusy(false);
    }
  };
  const exportAs = async (format: string) => {
    if (!check()) return;
    setBusy(true);
    try {
      // A PDF is read by a person: it prints the table as the page shows it, from a run made
      // now (and shown), while CSV and Excel keep the exact values.
      let shown: ShownReportTable | undefined;
      if (format === "pdf") {
        const fresh = await runReport(definition.id, parameters());
        setResult(fresh);
        shown = { title: reportName(t, definition), ...shownTable(t, definition.code, fresh) };
      }
      if ((await exportReport(definition.id, format, parameters(), shown)) === true)
        showSuccess(t("export.saved"), t("export.savedAs", { format: format.toUpperCase() }));
    } catch (err) {
      errorToast(err, { errorFallbackKey: "reports:export.failed" });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <Card>
        <h2 className="text-lg font-semibold">{reportName(t, definition)}</h2>
        {definition.description && (
          <p className="text-sm text-muted">{reportDescription(t, definition)}</p>
        )}
        <form
          // A report's parameters choose what it shows: nothing to save.
          data-ferrovane-no-edit
          className="mt-4 grid gap-3 md:grid-cols-3"
          aria-label={t("run.form", { name: reportName(t, definition) })}
          onSubmit={(e) => void run(e)}
        >
          {params.map((p) => {
            const id = `report-param-${p.key}`;
            const set = (v: string) => setValues((old) => ({ ...old, [p.key]: v }));
            return (
              <Field key={p.key} id={id} label={p.label} hint={p.description} error={errors[p.key]}>
                {entityOf(p.key) ? (
                  <EntitySelect
                    id={id}
                    entity={entityOf(p.key)!}
                    value={values[p.key] ?? ""}
                    onChange={set}
                  />
                ) : p.type === "select" || p.type === "boolean" ? (
                  <Select id={id} value={values[p.key] ?? ""} onChange={(e) => set(e.target.value)}>
                    {!(p.type === "select" && p.required && p.options.length > 0) && (
                      <option value="">{t("run.any")}</option>
                    )}
                    {(p.type === "boolean"
                      ? [
                          { value: "true", label: t("run.yes") },
                          { value: "false", label: t("run.no") },
                        ]
                      : p.options
                    ).map((o) => (
                      <option key={o.value} value={o.value}>
                        {o.label}
                      </option>
                    ))}
                  </Select>
                ) : (
                  <Input
                    id={id}
                    type={p.type === "date" ? "date" : "text"}
                    value={values[p.key] ?? ""}
                    onChange={(e) => set(e.target.value)}
                  />
                )}
              </Field>
            );
          })}
          <div className="flex flex-wrap items-end gap-2 md:col-span-3">
            <Button type="submit" disabled={busy}>
              <Play className="h-4 w-4" aria-hidden />
              {t("run.run")}
            </Button>
            {permissions.has("report:export") &&
              formats.map((f) => (
                <Button
                  key={f}
                  type="button"
                  variant="secondary"
                  disabled={busy}
                  onClick={() => void exportAs(f)}
                >
                  <Download className="h-4 w-4" aria-hidden />
                  {t(`export.as.${f}`)}
                </Button>
              ))}
          </div>
        </form>
      </Card>
      {busy && <Spinner />}
      {result && (
        <ReportResultView result={asDeclared(definition, result)} report={definition.code} />
      )}
    </div>
  );
}

// A branch, customer, supplier, product or driver parameter: a picker of the
// whole list, or every one of them when none is chosen. A user whose role may
// not list the branches is never sent the list: a branch-bound user is offered
// his own branch (all his reports may cover), anyone else every branch.
function EntitySelect(props: {
  id: string;
  entity: ReportEntity;
  value: string;
  onChange: (value: string) => void;
}) {
  const { t } = useTranslation(["reports", "common"]);
  const mayListBranches = useSession((s) => s.permissions.has("location:list"));
  const branch = useBranch();
  const branchName = useBranchName();
  const ownBranchOnly = props.entity === "branch" && !mayListBranches;
  const options = useEntityOptions(props.entity, !ownBranchOnly);
  const { value, onChange } = props;
  useEffect(() => {
    if (ownBranchOnly && branch && value !== branch) onChange(branch);
  }, [ownBranchOnly, branch, value, onChange]);
  if (ownBranchOnly)
    return (
      <Select id={props.id} value={branch} onChange={() => undefined}>
        {branch ? (
          <option value={branch}>{branchName(branch)}</option>
        ) : (
          <option value="">{t("run.allBranches")}</option>
        )}
      </Select>
    );
  // A list that could not be read is no list without records: it says so.
  return (
    <>
      <Select id={props.id} value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        <option value="">{props.entity === "branch" ? t("run.allBranches") : t("run.any")}</option>
        {(options.data ?? []).map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
      {options.isError && (
        <LoadFailure
          className="mt-2"
          error={options.error}
          fallback={t("run.choicesFailed")}
          onRetry={() => void options.refetch()}
        />
      )}
    </>
  );
}
