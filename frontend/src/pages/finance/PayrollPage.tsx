// The payroll page ("/payroll"): the figures (drafts, runs awaiting payment,
// the net of live runs), the runs newest period first with a status filter,
// the hand entry of a run with one line per employee (each line's net worked
// out from its parts), and the steps of a run's life: approve, cancel (each
// after a confirmation) and delete a draft. "/payroll/:id" shows one run with
// its items, each of a draft editable on its own. "Generate from employees"
// builds a draft from the staff data (attendance, evaluations, commission,
// salary advances); a draft can be re-run from the current data, and an
// approved run marked as paid (after a confirmation: the payment books the
// expense and recovers the advances). A save or step on its way keeps its
// dialog open: closed, it would take the answer with it, and a refusal (these
// commands raise no toast of their own) would reach the user nowhere.
import { useMemo, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams } from "react-router";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { Alert, Badge, Button, Card, Modal, Select, Spinner } from "../../components/ui";
import { FilterBar, Metric, PageHeader, QueryTable } from "../../components/ListView";
import { TextRow } from "../../components/FormRows";
import { LoadFailure } from "../../components/LoadFailure";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decAdd } from "../../lib/decimal";
import { formatDate, formatMoney, todayText } from "../../lib/format";
import type { PermissionCode } from "../../lib/permissions";
import { useSession } from "../../state/session";
import { PayslipButton } from "../../printing/PayslipDialog";
import {
  AMOUNT_KEYS,
  PAYROLL_STATUS_TONE,
  actionsFor,
  emptyLine,
  emptyPayrollForm,
  lastMonthPeriod,
  formOf,
  generateRequest,
  itemRequest,
  lineError,
  lineOf,
  netOf,
  runRequest,
  validatePayrollForm,
  validatePeriod,
  type PayrollAction,
  type PayrollForm,
  type PayrollFormErrors,
  type PayrollLine,
} from "./payrollModel";
import {
  useApprovePayrollRun,
  useCancelPayrollRun,
  useCreatePayrollRun,
  useDeletePayrollRun,
  useGeneratePayrollRun,
  usePayPayrollRun,
  usePayrollEmployees,
  usePayrollRun,
  usePayrollRuns,
  useRegeneratePayrollRun,
  useUpdatePayrollItem,
  useUpdatePayrollRun,
  type PayrollItemRecord,
  type PayrollRunRecord,
  type PayrollStatus,
} from "./payrollApi";
import { PrintButton } from "../../printing/PrintButton";
import { useLocationNames } from "../inventory/StockDocumentParts";
import { closeSaved, noteEdited } from "../../shell/editGuard";
import { newestCopy, useChangedBeneath } from "../../lib/editorKey";

const STATUSES: readonly PayrollStatus[] = ["draft", "approved", "paid", "cancelled"];
const COLUMNS = ["number", "period", "payDate", "employees", "net", "paid", "status", "actions"];

function useAllowed(): (action: PayrollAction) => boolean {
  const permissions = useSession((s) => s.permissions);
  const code: Record<PayrollAction, PermissionCode> = {
    edit: "payroll:update",
    rerun: "payroll:update",
    approve: "payroll:approve",
    pay: "payroll:update",
    cancel: "payroll:update",
    delete: "payroll:delete",
  };
  return (action) => permissions.has(code[action]);
}

function useBranch(): string {
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  return allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
}

/** "Name (code)" of each active employee by id. */
function useEmployeeNames(): Map<string, string> {
  const employees = usePayrollEmployees();
  return useMemo(
    () => new Map((employees.data ?? []).map((e) => [e.id, `${e.fullName} (${e.employeeCode})`])),
    [employees.data],
  );
}

function runLabel(run: PayrollRunRecord): string {
  return run.runNumber ?? run.id.slice(0, 8);
}

export function PayrollPage() {
  const { id } = useParams();
  return id ? <PayrollDetail id={id} /> : <PayrollList />;
}

type Step = { action: PayrollAction; run: PayrollRunRecord };

function PayrollList() {
  const { t } = useTranslation(["finance", "common"]);
  const permissions = useSession((s) => s.permissions);
  const runs = usePayrollRuns();
  const [status, setStatus] = useState<"" | PayrollStatus>("");
  const [creating, setCreating] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [step, setStep] = useState<Step | null>(null);
  const all = runs.data ?? [];
  const rows = all.filter((r) => !status || r.status === status);
  const live = all.filter((r) => r.status !== "cancelled");
  const netTotal = live.reduce((sum, r) => decAdd(sum, r.totalNet), "0");

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="payroll">
      <PageHeader
        title={t("payroll.title")}
        subtitle={t("payroll.subtitle")}
        actions={
          permissions.has("payroll:create") && (
            <div className="flex gap-2">
              <Button variant="secondary" onClick={() => setGenerating(true)}>
                {t("payroll.generate")}
              </Button>
              <Button onClick={() => setCreating(true)}>{t("payroll.new")}</Button>
            </div>
          )
        }
      />
      <div className="grid gap-3 sm:grid-cols-3">
        <Metric
          label={t("payroll.metrics.drafts")}
          testId="metric-payroll-drafts"
          value={runs.data ? String(all.filter((r) => r.status === "draft").length) : "—"}
        />
        <Metric
          label={t("payroll.metrics.awaitingPayment")}
          testId="metric-payroll-awaiting"
          value={runs.data ? String(all.filter((r) => r.status === "approved").length) : "—"}
        />
        <Metric
          label={t("payroll.metrics.netTotal")}
          testId="metric-payroll-net"
          value={runs.data ? formatMoney(netTotal) : "—"}
        />
      </div>
      <FilterBar>
        <Select
          aria-label={t("payroll.filters.status")}
          className="w-48"
          value={status}
          onChange={(e) => setStatus(e.target.value as "" | PayrollStatus)}
        >
          <option value="">{t("payroll.filters.all")}</option>
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {t(`payroll.statuses.${s}`)}
            </option>
          ))}
        </Select>
      </FilterBar>
      <QueryTable
        query={runs}
        rows={rows}
        columns={COLUMNS}
        numeric={["employees", "net", "paid"]}
        label={(c) => t(`payroll.columns.${c}`)}
        loadFailed={t("payroll.loadFailed")}
        empty={t("payroll.empty")}
      >
        {(r) => (
          <tr key={r.id} data-testid="payroll-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field">
              <Link to={`/payroll/${r.id}`} className="text-accent">
                {runLabel(r)}
              </Link>
            </td>
            <td className="px-3 py-2 whitespace-nowrap">
              {formatDate(r.periodStart)} – {formatDate(r.periodEnd)}
            </td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.payDate)}</td>
            <td className="px-3 py-2 text-end font-mono">{r.itemCount}</td>
            <td className="px-3 py-2 text-end font-mono" data-testid="payroll-net">
              {formatMoney(r.totalNet)}
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(r.paidAmount)}</td>
            <td className="px-3 py-2">
              <Badge tone={PAYROLL_STATUS_TONE[r.status]}>
                {t(`payroll.statuses.${r.status}`)}
              </Badge>
            </td>
            <td className="px-3 py-2">
              <StepButtons run={r} onStep={setStep} />
            </td>
          </tr>
        )}
      </QueryTable>
      {creating && <RunEditor onClose={() => setCreating(false)} />}
      {generating && <GenerateDialog onClose={() => setGenerating(false)} />}
      {step && <StepDialog step={step} onClose={() => setStep(null)} />}
    </div>
  );
}

function StepButtons({ run, onStep }: { run: PayrollRunRecord; onStep: (step: Step) => void }) {
  const { t } = useTranslation("finance");
  const allowed = useAllowed();
  return (
    <div className="flex flex-wrap gap-1">
      {actionsFor(run.status)
        .filter(allowed)
        .map((action) => (
          <Button
            key={action}
            size="sm"
            variant={
              action === "delete" || action === "cancel"
                ? "danger"
                : action === "pay"
                  ? "primary"
                  : "secondary"
            }
            onClick={() => onStep({ action, run })}
          >
            {t(`payroll.actions.${action}`)}
          </Button>
        ))}
    </div>
  );
}

function PayrollDetail({ id }: { id: string }) {
  const { t } = useTranslation(["finance", "common"]);
  const query = usePayrollRun(id);
  const names = useEmployeeNames();
  const allowed = useAllowed();
  const locations = useLocationNames();
  const [step, setStep] = useState<Step | null>(null);
  const [editing, setEditing] = useState<PayrollItemRecord | null>(null);
  const run = query.data;
  if (query.isPending) return <Spinner />;
  if (!run)
    return (
      <div className="p-6">
        <LoadFailure
          error={query.error}
          fallback={t("payroll.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      </div>
    );
  const branch = locations.find((l) => l.id === run.locationId)?.name;
  const fields: Array<[string, string | undefined]> = [
    ["period", `${formatDate(run.periodStart)} – ${formatDate(run.periodEnd)}`],
    ["payDate", formatDate(run.payDate)],
    ["branch", run.locationId ? (branch ?? run.locationId) : t("payroll.form.allBranches")],
    ["gross", formatMoney(run.totalGross)],
    ["net", formatMoney(run.totalNet)],
    ["paid", formatMoney(run.paidAmount)],
    ["notes", run.notes],
  ];
  const editable = run.status === "draft" && allowed("edit");
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="payroll-detail">
      <Link to="/payroll" className="text-sm text-accent">
        {t("payroll.back")}
      </Link>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="font-mono text-2xl font-semibold ltr-field">{runLabel(run)}</h1>
          <Badge tone={PAYROLL_STATUS_TONE[run.status]}>
            <span data-testid="payroll-status">{t(`payroll.statuses.${run.status}`)}</span>
          </Badge>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <PrintButton
            kind="payroll_register"
            id={run.id}
            permission="payroll:read"
            variant="secondary"
            size="md"
            testId="print-document"
          />
          <StepButtons run={run} onStep={setStep} />
        </div>
      </div>
      <Card>
        <dl className="grid grid-cols-1 gap-3 text-sm md:grid-cols-3">
          {fields.map(([key, value]) => (
            <div key={key}>
              <dt className="text-muted">{t(`payroll.fields.${key}`)}</dt>
              <dd data-testid={`payroll-${key}`}>{value ?? "—"}</dd>
            </div>
          ))}
        </dl>
      </Card>
      <Card className="overflow-x-auto !p-0">
        <table className="w-full text-sm">
          <thead>
            <tr className="text-start text-muted">
              <th className="px-3 py-2 text-start">{t("payroll.fields.employee")}</th>
              {[...AMOUNT_KEYS, "commissionAmount", "netAmount"].map((k) => (
                <th key={k} className="px-3 py-2 text-end">
                  {t(`payroll.amounts.${k}`)}
                </th>
              ))}
              <th className="px-3 py-2" />
            </tr>
          </thead>
          <tbody>
            {(run.items ?? []).map((item) => (
              <tr key={item.id} className="border-t border-line" data-testid="payroll-item">
                <td className="px-3 py-2">
                  <div>{names.get(item.userId) ?? item.userId.slice(0, 8)}</div>
                  {item.notes && <div className="text-xs text-muted">{item.notes}</div>}
                </td>
                {[...AMOUNT_KEYS, "commissionAmount" as const, "netAmount" as const].map((k) => (
                  <td key={k} className="px-3 py-2 text-end font-mono" data-testid={`item-${k}`}>
                    {formatMoney(item[k])}
                  </td>
                ))}
                <td className="px-3 py-2">
                  <div className="flex gap-1">
                    <PayslipButton run={run} item={item} employeeId={item.userId} />
                    {editable && (
                      <Button size="sm" variant="secondary" onClick={() => setEditing(item)}>
                        {t("payroll.actions.editItem")}
                      </Button>
                    )}
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
      {editing && <ItemEditor run={run} item={editing} onClose={() => setEditing(null)} />}
      {step && <StepDialog step={step} onClose={() => setStep(null)} />}
    </div>
  );
}

/** Edit opens the editor with the run's items; the other steps ask first. */
function StepDialog({ step, onClose }: { step: Step; onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const navigate = useNavigate();
  const full = usePayrollRun(step.action === "edit" ? step.run.id : undefined);
  const approve = useApprovePayrollRun();
  const rerun = useRegeneratePayrollRun();
  const pay = usePayPayrollRun();
  const cancel = useCancelPayrollRun();
  const remove = useDeletePayrollRun();
  const { action, run } = step;
  if (action === "edit") {
    if (!full.data) return full.isError ? null : <Spinner />;
    return <RunEditor run={full.data} onClose={onClose} />;
  }
  const key = { id: run.id, version: run.version };
  const done = (toast: string) => ({
    onSuccess: () => {
      showSuccess(t(toast));
      onClose();
    },
    onError: (err: unknown) => errorToast(err, { errorFallbackKey: "finance:payroll.saveFailed" }),
  });
  const go = () => {
    if (action === "approve") approve.mutate(key, done("payroll.toasts.approved"));
    if (action === "rerun") rerun.mutate(key, done("payroll.toasts.recalculated"));
    if (action === "pay") pay.mutate(key, done("payroll.toasts.paid"));
    if (action === "cancel") cancel.mutate(key, done("payroll.toasts.cancelled"));
    // A deleted run is gone: its page would only say it is not found.
    if (action === "delete")
      remove.mutate(key, {
        ...done("payroll.toasts.deleted"),
        onSuccess: () => {
          showSuccess(t("payroll.toasts.deleted"));
          onClose();
          void navigate("/payroll", { replace: true });
        },
      });
  };
  const busy =
    approve.isPending || rerun.isPending || pay.isPending || cancel.isPending || remove.isPending;
  return (
    <ConfirmDeleteDialog
      open
      title={t(`payroll.confirm.${action}`, { runNumber: runLabel(run) })}
      body={t(`payroll.confirm.${action}Body`)}
      confirmLabel={t(`payroll.actions.${action}`)}
      busy={busy}
      disabled={busy}
      onCancel={onClose}
      onConfirm={go}
    />
  );
}

/** The period, pay date, branch and notes of a run built on the back end from the staff data. */
function GenerateDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const navigate = useNavigate();
  const branch = useBranch();
  const locations = useLocationNames();
  const generate = useGeneratePayrollRun();
  // The period starts as last month, paid today: what a run is most often made for.
  const [form, setForm] = useState(() => ({
    ...emptyPayrollForm(branch),
    ...lastMonthPeriod(todayText()),
  }));
  const [errors, setErrors] = useState<PayrollFormErrors>({});
  const set =
    (k: "periodStart" | "periodEnd" | "payDate" | "locationId" | "notes") => (v: string) =>
      setForm((f) => ({ ...f, [k]: v }));
  const err = (k: keyof PayrollFormErrors) => (errors[k] ? t(errors[k]) : undefined);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validatePeriod(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    generate.mutate(generateRequest(form), {
      onSuccess: (run) => {
        showSuccess(t("payroll.toasts.generated", { runNumber: runLabel(run) }));
        onClose();
        void navigate(`/payroll/${run.id}`);
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "finance:payroll.saveFailed" }),
    });
  };
  const title = t("payroll.generateTitle");
  return (
    <Modal open title={title} onClose={onClose} dismissable={!generate.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted">{t("payroll.generateHint")}</p>
        <div className="grid gap-3 md:grid-cols-2">
          <TextRow
            id="payroll-generate-start"
            type="date"
            label={t("payroll.fields.periodStart")}
            value={form.periodStart}
            onChange={set("periodStart")}
            error={err("periodStart")}
          />
          <TextRow
            id="payroll-generate-end"
            type="date"
            label={t("payroll.fields.periodEnd")}
            value={form.periodEnd}
            onChange={set("periodEnd")}
            error={err("periodEnd")}
          />
          <TextRow
            id="payroll-generate-pay-date"
            type="date"
            label={t("payroll.fields.payDate")}
            value={form.payDate}
            onChange={set("payDate")}
            error={err("payDate")}
          />
          <RecordChoiceRow
            kind="location"
            id="payroll-generate-branch"
            label={t("payroll.fields.branch")}
            value={form.locationId}
            onChange={set("locationId")}
            disabled={!!branch}
            emptyChoice={t("payroll.form.allBranches")}
            items={locations}
          />
          <TextRow
            id="payroll-generate-notes"
            label={t("payroll.fields.notes")}
            value={form.notes}
            onChange={set("notes")}
          />
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={generate.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={generate.isPending}>
            {t("payroll.generateSubmit")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function AmountInputs({
  prefix,
  line,
  onChange,
}: {
  prefix: string;
  line: PayrollLine;
  onChange: (line: PayrollLine) => void;
}) {
  const { t } = useTranslation("finance");
  return (
    <>
      {AMOUNT_KEYS.map((k) => (
        <TextRow
          key={k}
          id={`${prefix}-${k}`}
          numeric
          label={t(`payroll.amounts.${k}`)}
          value={line[k]}
          onChange={(v) => onChange({ ...line, [k]: v })}
        />
      ))}
    </>
  );
}

function RunEditor({ run, onClose }: { run?: PayrollRunRecord; onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const branch = useBranch();
  const locations = useLocationNames();
  const employees = usePayrollEmployees();
  const create = useCreatePayrollRun();
  const update = useUpdatePayrollRun();
  const [form, setForm] = useState<PayrollForm>(() =>
    run ? formOf(run) : emptyPayrollForm(branch),
  );
  const [errors, setErrors] = useState<PayrollFormErrors>({});
  const busy = create.isPending || update.isPending;
  // What it saves on: the run as read (the page's reads keep it), then as its save answered (a
  // new run is an edit of it once saved), or a newer copy read since.
  const [saved, setSaved] = useState<PayrollRunRecord>();
  const held = usePayrollRun(run ? undefined : saved?.id);
  const stored = newestCopy(run, saved, held.data);
  const changedBeneath = useChangedBeneath(run ?? held.data, [saved], busy);
  const formRef = useRef<HTMLFormElement>(null);
  const set =
    (k: "periodStart" | "periodEnd" | "payDate" | "locationId" | "notes") => (v: string) =>
      setForm((f) => ({ ...f, [k]: v }));
  const setLine = (i: number, line: PayrollLine) =>
    setForm((f) => ({ ...f, lines: f.lines.map((l, j) => (j === i ? line : l)) }));
  const chosen = new Set(form.lines.map((l) => l.userId));
  const err = (k: keyof PayrollFormErrors) => (errors[k] ? t(errors[k]) : undefined);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validatePayrollForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const options = {
      onSuccess: (answer: PayrollRunRecord) => {
        showSuccess(t(stored ? "payroll.toasts.updated" : "payroll.toasts.created"));
        setSaved(answer);
        // What was typed after the save was sent stays, and closing asks about it.
        closeSaved(formRef.current, onClose);
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "finance:payroll.saveFailed" }),
    };
    if (stored)
      update.mutate({ ...runRequest(form), id: stored.id, version: stored.version }, options);
    else create.mutate(runRequest(form), options);
  };

  const title = run ? t("payroll.editTitle") : t("payroll.newTitle");
  return (
    <Modal open title={title} onClose={onClose} wide dismissable={!busy}>
      <form ref={formRef} className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        {changedBeneath && <Alert tone="warning">{t("common:dialogs.changedElsewhere")}</Alert>}
        <div className="grid gap-3 md:grid-cols-3">
          <TextRow
            id="payroll-period-start"
            type="date"
            label={t("payroll.fields.periodStart")}
            value={form.periodStart}
            onChange={set("periodStart")}
            error={err("periodStart")}
          />
          <TextRow
            id="payroll-period-end"
            type="date"
            label={t("payroll.fields.periodEnd")}
            value={form.periodEnd}
            onChange={set("periodEnd")}
            error={err("periodEnd")}
          />
          <TextRow
            id="payroll-pay-date"
            type="date"
            label={t("payroll.fields.payDate")}
            value={form.payDate}
            onChange={set("payDate")}
            error={err("payDate")}
          />
          <RecordChoiceRow
            kind="location"
            id="payroll-branch"
            label={t("payroll.fields.branch")}
            value={form.locationId}
            onChange={set("locationId")}
            disabled={!!branch}
            emptyChoice={t("payroll.form.allBranches")}
            items={locations}
          />
          <TextRow
            id="payroll-notes"
            label={t("payroll.fields.notes")}
            value={form.notes}
            onChange={set("notes")}
          />
        </div>
        <h3 className="font-semibold">{t("payroll.form.lines")}</h3>
        {errors.lines && <Alert tone="danger">{t(errors.lines)}</Alert>}
        {form.lines.map((line, i) => {
          const problem = line.userId ? lineError(line) : null;
          const net = netOf(line);
          return (
            <div key={i} className="rounded-xl border border-line p-3" data-testid="payroll-line">
              <div className="grid gap-2 md:grid-cols-4 lg:grid-cols-8">
                <div className="md:col-span-2">
                  <RecordChoiceRow
                    kind="employee"
                    id={`payroll-line-${i}-employee`}
                    label={t("payroll.fields.employee")}
                    value={line.userId}
                    onChange={(v) => setLine(i, { ...line, userId: v })}
                    placeholder={t("payroll.form.chooseEmployee")}
                    items={employees.data ?? []}
                    accept={(e) => !chosen.has(e.id)}
                  />
                </div>
                <AmountInputs
                  prefix={`payroll-line-${i}`}
                  line={line}
                  onChange={(l) => setLine(i, l)}
                />
                <div className="flex flex-col justify-end gap-1">
                  <span className="text-xs text-muted">{t("payroll.amounts.netAmount")}</span>
                  <span className="font-mono" data-testid="payroll-line-net">
                    {net !== null ? formatMoney(net) : "—"}
                  </span>
                </div>
              </div>
              <div className="mt-2 flex items-center justify-between gap-2">
                <span className="text-sm text-danger">{problem ? t(problem) : ""}</span>
                <Button
                  type="button"
                  size="sm"
                  variant="danger"
                  onClick={(e) => {
                    noteEdited(e.currentTarget);
                    setForm((f) => ({ ...f, lines: f.lines.filter((_, j) => j !== i) }));
                  }}
                >
                  {t("payroll.form.removeLine")}
                </Button>
              </div>
            </div>
          );
        })}
        <div>
          <Button
            type="button"
            variant="secondary"
            onClick={() => setForm((f) => ({ ...f, lines: [...f.lines, emptyLine()] }))}
          >
            {t("payroll.form.addLine")}
          </Button>
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("payroll.form.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function ItemEditor({
  run,
  item,
  onClose,
}: {
  run: PayrollRunRecord;
  item: PayrollItemRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["finance", "common"]);
  const names = useEmployeeNames();
  const save = useUpdatePayrollItem();
  const [line, setLine] = useState<PayrollLine>(() => lineOf(item));
  const [problem, setProblem] = useState<string | null>(null);
  // The item as the run holds it now (the page's reads keep the run): its next save goes on it.
  const current = run.items?.find((i) => i.id === item.id) ?? item;
  const changedBeneath = useChangedBeneath(
    current,
    [save.data?.items?.find((i) => i.id === item.id)],
    save.isPending,
  );
  const formRef = useRef<HTMLFormElement>(null);
  const net = netOf(line, item.commissionAmount);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = lineError(line, item.commissionAmount);
    setProblem(found);
    if (found) return;
    save.mutate(itemRequest(run, current, line), {
      onSuccess: () => {
        showSuccess(t("payroll.toasts.itemUpdated"));
        // What was typed after the save was sent stays, and closing asks about it.
        closeSaved(formRef.current, onClose);
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "finance:payroll.saveFailed" }),
    });
  };
  const title = t("payroll.itemTitle", { name: names.get(item.userId) ?? item.userId.slice(0, 8) });
  return (
    <Modal open title={title} onClose={onClose} dismissable={!save.isPending}>
      <form ref={formRef} className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        {changedBeneath && <Alert tone="warning">{t("common:dialogs.changedElsewhere")}</Alert>}
        <div className="grid gap-3 md:grid-cols-2">
          <AmountInputs prefix="payroll-item" line={line} onChange={setLine} />
          <TextRow
            id="payroll-item-notes"
            label={t("payroll.fields.notes")}
            value={line.notes}
            onChange={(v) => setLine({ ...line, notes: v })}
          />
        </div>
        <p className="text-sm text-muted" data-testid="payroll-item-net">
          {t("payroll.form.itemNet", {
            commission: formatMoney(item.commissionAmount),
            net: net !== null ? formatMoney(net) : "—",
          })}
        </p>
        {problem && <Alert tone="danger">{t(problem)}</Alert>}
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={save.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={save.isPending}>
            {t("payroll.form.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
