// The employees page ("/employees"): the register with its figures, search
// and status filter and the editor; and the employee detail ("/employees/:id")
// with its profile, attendance, advances, payroll, commission and activity
// tabs. A save on its way keeps the editor open: closed, it would take the
// answer with it, and a refusal (these saves raise no toast of their own)
// would reach the user nowhere.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams } from "react-router";
import { Plus } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Modal,
  Select,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { RecordActivity } from "../../components/RecordActivity";
import { EmployeeAdvances } from "./advanceViews";
import { EmployeeAttendance } from "./EmployeeAttendance";
import { EmployeePayroll } from "./EmployeePayroll";
import { EmployeeCommission } from "../commission/EmployeeCommission";
import { errorToast } from "../../ipc/errors";
import { formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { useBranch, useBranchName, useLocationChoices } from "../inventory/StockDocumentParts";
import { employeeStore, type EmployeeRecord, type EmployeeStatus } from "./employeesApi";
import {
  emptyEmployeeForm,
  employeeFormOf,
  employeeRequest,
  validateEmployeeForm,
  type EmployeeForm,
  type EmployeeFormErrors,
} from "./employeeModel";

export function EmployeesPage() {
  const { t } = useTranslation(["staff", "common"]);
  const navigate = useNavigate();
  const canCreate = useSession((s) => s.permissions.has("employee:create"));
  const query = employeeStore.useListQuery();
  const employees = useMemo(() => (query.data ?? []) as EmployeeRecord[], [query.data]);
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<"" | EmployeeStatus>("");
  const [creating, setCreating] = useState(false);
  const branchName = useBranchName();
  const visible = useMemo(() => {
    const q = search.trim().toLowerCase();
    return employees.filter(
      (e) =>
        (status === "" || e.status === status) &&
        (q === "" ||
          [e.fullName, e.code, e.phone, e.department, e.designation].some((v) =>
            (v ?? "").toLowerCase().includes(q),
          )),
    );
  }, [employees, search, status]);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="employees-page">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("title")}</h1>
          <p className="text-sm text-muted">{t("subtitle")}</p>
        </div>
        {canCreate && (
          <PrimaryAction>
            <Button onClick={() => setCreating(true)}>
              <Plus className="h-4 w-4" aria-hidden />
              {t("new")}
            </Button>
          </PrimaryAction>
        )}
      </div>
      <div className="grid grid-cols-3 gap-3">
        <Card className="!p-4">
          <div className="text-xs text-muted">{t("figures.count")}</div>
          <div className="font-mono text-lg font-semibold">{employees.length}</div>
        </Card>
        <Card className="!p-4">
          <div className="text-xs text-muted">{t("figures.active")}</div>
          <div className="font-mono text-lg font-semibold">
            {employees.filter((e) => e.status === "active").length}
          </div>
        </Card>
        <Card className="!p-4">
          <div className="text-xs text-muted">{t("figures.inactive")}</div>
          <div className="font-mono text-lg font-semibold">
            {employees.filter((e) => e.status === "inactive").length}
          </div>
        </Card>
      </div>
      <div className="flex flex-wrap gap-3">
        <div className="min-w-64 flex-1">
          <Input
            type="search"
            aria-label={t("searchLabel")}
            placeholder={t("searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Select
          aria-label={t("statusFilter")}
          value={status}
          onChange={(e) => setStatus(e.target.value as "" | EmployeeStatus)}
        >
          <option value="">{t("allStatuses")}</option>
          <option value="active">{t("status.active")}</option>
          <option value="inactive">{t("status.inactive")}</option>
        </Select>
      </div>
      {query.isPending && query.fetchStatus !== "idle" ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : visible.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {employees.length === 0 ? t("empty") : t("noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th className="px-3 py-2 text-start font-medium">{t("columns.code")}</th>
                <th className="px-3 py-2 text-start font-medium">{t("columns.name")}</th>
                <th className="px-3 py-2 text-start font-medium">{t("columns.designation")}</th>
                <th className="px-3 py-2 text-start font-medium">{t("columns.branch")}</th>
                <th className="px-3 py-2 text-start font-medium">{t("columns.payType")}</th>
                <th className="px-3 py-2 text-end font-medium">{t("columns.baseRate")}</th>
                <th className="px-3 py-2 text-start font-medium">{t("columns.status")}</th>
              </tr>
            </thead>
            <tbody>
              {visible.map((e) => (
                <tr
                  key={e.id}
                  data-testid="employee-row"
                  className="cursor-pointer border-t border-line hover:bg-surface-2"
                  onClick={() => navigate(`/employees/${e.id}`)}
                >
                  <td className="px-3 py-2 font-mono ltr-field">{e.code}</td>
                  <td className="px-3 py-2 font-medium">{e.fullName}</td>
                  <td className="px-3 py-2">{e.designation ?? ""}</td>
                  <td className="px-3 py-2">{branchName(e.locationId)}</td>
                  <td className="px-3 py-2">{t(`payTypes.${e.payType}`)}</td>
                  <td className="px-3 py-2 text-end font-mono">
                    {e.baseRate ? formatMoney(e.baseRate) : "—"}
                  </td>
                  <td className="px-3 py-2">
                    <Badge tone={e.status === "active" ? "success" : "neutral"}>
                      {t(`status.${e.status}`)}
                    </Badge>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {creating && <EmployeeEditor employee={null} onClose={() => setCreating(false)} />}
    </div>
  );
}

export function EmployeeDetailPage() {
  const { t } = useTranslation(["staff", "common"]);
  const { id } = useParams();
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const query = employeeStore.useDetailQuery(id);
  const remove = employeeStore.useDeleteMutation();
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [tab, setTab] = useState<
    "profile" | "attendance" | "advances" | "payroll" | "commission" | "activity"
  >("profile");
  const tabs = [
    "profile" as const,
    ...(permissions.has("attendance:read") ? (["attendance"] as const) : []),
    ...(permissions.has("advance:read") ? (["advances"] as const) : []),
    ...(permissions.has("payroll:list") ? (["payroll"] as const) : []),
    ...(permissions.has("commission:read") && permissions.has("sales_order:list")
      ? (["commission"] as const)
      : []),
    ...(permissions.has("audit:read") ? (["activity"] as const) : []),
  ];
  const e = query.data;

  if (query.isPending) return <Spinner />;
  if (!e)
    return (
      <div className="p-6">
        <LoadFailure
          error={query.error}
          fallback={t("loadFailed")}
          onRetry={() => void query.refetch()}
        />
      </div>
    );
  const rows: Array<[string, string | undefined]> = [
    ["phone", e.phone],
    ["email", e.email],
    ["department", e.department],
    ["designation", e.designation],
    ["cnic", e.cnic],
    ["payType", t(`payTypes.${e.payType}`)],
    ["baseRate", e.baseRate ? formatMoney(e.baseRate) : undefined],
    ["workingDays", e.standardWorkingDays],
    ["joinDate", e.joinDate],
    ["notes", e.notes],
  ];
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="employee-detail">
      <Link to="/employees" className="text-sm text-accent">
        {t("back")}
      </Link>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="font-mono text-xs text-muted ltr-field">{e.code}</div>
          <h1 className="text-2xl font-semibold">{e.fullName}</h1>
          <Badge tone={e.status === "active" ? "success" : "neutral"}>
            {t(`status.${e.status}`)}
          </Badge>
        </div>
        <div className="flex gap-2">
          {permissions.has("employee:update") && (
            <Button variant="secondary" onClick={() => setEditing(true)}>
              {t("edit")}
            </Button>
          )}
          {permissions.has("employee:delete") && (
            <Button variant="danger" onClick={() => setDeleting(true)}>
              {t("delete")}
            </Button>
          )}
        </div>
      </div>
      <div role="tablist" className="flex gap-2 border-b border-line">
        {tabs.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={`px-3 py-2 text-sm ${tab === name ? "border-b-2 border-accent" : "text-muted"}`}
            onClick={() => setTab(name)}
          >
            {t(`tabs.${name}`)}
          </button>
        ))}
      </div>
      {tab === "attendance" ? (
        <EmployeeAttendance employeeId={e.id} />
      ) : tab === "advances" ? (
        <EmployeeAdvances employeeId={e.id} employeeName={e.fullName} />
      ) : tab === "payroll" ? (
        <EmployeePayroll employeeId={e.id} />
      ) : tab === "commission" ? (
        <EmployeeCommission employeeId={e.id} />
      ) : tab === "activity" ? (
        <div role="tabpanel">
          <RecordActivity recordType="employee" recordId={e.id} />
        </div>
      ) : (
        <Card>
          <dl className="grid grid-cols-1 gap-3 text-sm md:grid-cols-2">
            {rows.map(([key, value]) => (
              <div key={key}>
                <dt className="text-muted">{t(`form.${key}`)}</dt>
                <dd>{value ?? "—"}</dd>
              </div>
            ))}
          </dl>
        </Card>
      )}
      {editing && <EmployeeEditor employee={e} onClose={() => setEditing(false)} />}
      <ConfirmDeleteDialog
        open={deleting}
        title={t("deleteTitle", { name: e.fullName })}
        body={t("deleteBody")}
        confirmLabel={t("delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(false)}
        onConfirm={() =>
          remove.mutate(e.id, {
            onSuccess: () => navigate("/employees"),
            onError: (err) => {
              setDeleting(false);
              errorToast(err, { errorFallbackKey: "staff:deleteFailed" });
            },
          })
        }
      />
    </div>
  );
}

function EmployeeEditor({
  employee,
  onClose,
}: {
  employee: EmployeeRecord | null;
  onClose: () => void;
}) {
  const { t } = useTranslation(["staff", "common"]);
  const create = employeeStore.useCreateMutation();
  const update = employeeStore.useUpdateMutation();
  const branch = useBranch();
  const [form, setForm] = useState<EmployeeForm>(() =>
    employee ? employeeFormOf(employee) : emptyEmployeeForm(branch),
  );
  const branches = useLocationChoices(form.locationId);
  const [errors, setErrors] = useState<EmployeeFormErrors>({});
  const set = (key: keyof EmployeeForm) => (value: string) =>
    setForm((f) => ({ ...f, [key]: value }));
  const failed = (err: unknown) => errorToast(err, { errorFallbackKey: "staff:saveFailed" });
  const busy = create.isPending || update.isPending;

  const submit = (ev: FormEvent) => {
    ev.preventDefault();
    const found = validateEmployeeForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const req = employeeRequest(form, employee !== null);
    if (employee)
      update.mutate(
        { id: employee.id, req, version: employee.version },
        { onSuccess: onClose, onError: failed },
      );
    else create.mutate(req, { onSuccess: onClose, onError: failed });
  };

  const text = (key: keyof EmployeeForm, ltr = false) => (
    <Field id={`employee-${key}`} label={t(`form.${key}`)} error={errors[key] && t(errors[key])}>
      <Input
        id={`employee-${key}`}
        className={ltr ? "ltr-field" : ""}
        value={form[key]}
        onChange={(e) => set(key)(e.target.value)}
      />
    </Field>
  );

  return (
    <Modal open title={employee ? t("edit") : t("new")} onClose={onClose} dismissable={!busy}>
      <form onSubmit={submit} className="flex flex-col gap-3" noValidate>
        <h2 className="text-lg font-semibold">{employee ? t("edit") : t("new")}</h2>
        {text("fullName")}
        {text("phone", true)}
        {text("email", true)}
        {text("department")}
        {text("designation")}
        {text("cnic", true)}
        {/* The branch whose payroll runs pay the employee: a run of one branch takes its staff. */}
        <Field id="employee-locationId" label={t("form.locationId")} hint={t("form.locationHint")}>
          <Select
            id="employee-locationId"
            value={form.locationId}
            onChange={(e) => set("locationId")(e.target.value)}
          >
            <option value="">{t("form.noBranch")}</option>
            {branches.locations.map((l) => (
              <option key={l.id} value={l.id}>
                {l.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field id="employee-payType" label={t("form.payType")}>
          <Select
            id="employee-payType"
            value={form.payType}
            onChange={(e) => set("payType")(e.target.value)}
          >
            {["monthly", "daily", "hourly"].map((p) => (
              <option key={p} value={p}>
                {t(`payTypes.${p}`)}
              </option>
            ))}
          </Select>
        </Field>
        {text("baseRate", true)}
        {text("standardWorkingDays", true)}
        {text("joinDate", true)}
        {text("notes")}
        {employee && (
          <Field id="employee-status" label={t("columns.status")}>
            <Select
              id="employee-status"
              value={form.status}
              onChange={(e) => set("status")(e.target.value)}
            >
              <option value="active">{t("status.active")}</option>
              <option value="inactive">{t("status.inactive")}</option>
            </Select>
          </Field>
        )}
        {Object.keys(errors).length > 0 && <Alert tone="danger">{t("fixErrors")}</Alert>}
        <div className="mt-2 flex justify-end gap-2">
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
