// The salary advance list and the editor that pays one out, shared by the
// advances page and the employee detail's advances tab. An advance's payment
// on its way keeps the editor open: closed, it would take the answer with it,
// and a refusal (the command raises no toast of its own) would reach the user
// nowhere.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { Badge, Button, Modal } from "../../components/ui";
import { QueryTable } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decCompare } from "../../lib/decimal";
import { formatDate, formatMoney, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import { rowsOf } from "../inventory/inventoryApi";
import { MONEY_METHODS } from "../finance/transactionModel";
import { employeeStore } from "./employeesApi";
import {
  useAdvances,
  useCancelAdvance,
  useCreateAdvance,
  type AdvanceRecord,
  type AdvanceStatus,
} from "./advancesApi";
import {
  advanceRequest,
  emptyAdvanceForm,
  validateAdvanceForm,
  type AdvanceForm,
  type AdvanceFormErrors,
} from "./advanceModel";

const STATUS_TONE: Record<AdvanceStatus, "warning" | "info" | "success" | "neutral"> = {
  outstanding: "warning",
  partially_recovered: "info",
  recovered: "success",
  cancelled: "neutral",
};

/** Nothing recovered yet: the one state an advance can be cancelled in. */
function cancellable(a: AdvanceRecord): boolean {
  return a.status === "outstanding" && decCompare(a.outstandingAmount, a.amount) === 0;
}

/** The advances of one employee, for the employee detail's tab. */
export function EmployeeAdvances({
  employeeId,
  employeeName,
}: {
  employeeId: string;
  employeeName: string;
}) {
  const { t } = useTranslation(["staff", "common"]);
  const permissions = useSession((s) => s.permissions);
  const advances = useAdvances();
  const [creating, setCreating] = useState(false);
  const rows = (advances.data ?? []).filter((a) => a.employeeId === employeeId);
  return (
    <div className="flex flex-col gap-3" data-testid="employee-advances">
      {permissions.has("advance:create") && (
        <div className="flex justify-end">
          <Button onClick={() => setCreating(true)}>{t("advances.new")}</Button>
        </div>
      )}
      <AdvanceTable rows={rows} query={advances} hideEmployee />
      {creating && (
        <AdvanceEditor
          employeeId={employeeId}
          employeeName={employeeName}
          onClose={() => setCreating(false)}
        />
      )}
    </div>
  );
}

export function AdvanceTable({
  rows,
  query,
  hideEmployee = false,
}: {
  rows: AdvanceRecord[];
  query: ReturnType<typeof useAdvances>;
  hideEmployee?: boolean;
}) {
  const { t } = useTranslation(["staff", "finance", "common"]);
  const permissions = useSession((s) => s.permissions);
  const employees = employeeStore.useListQuery();
  const [cancelling, setCancelling] = useState<AdvanceRecord | null>(null);
  const cancel = useCancelAdvance();
  const nameOf = (id: string) => rowsOf(employees.data).find((e) => e.id === id)?.fullName ?? "—";
  const columns = [
    "number",
    "date",
    ...(hideEmployee ? [] : ["employee"]),
    "amount",
    "outstanding",
    "method",
    "status",
    "actions",
  ];
  return (
    <>
      <QueryTable
        query={query}
        rows={rows}
        columns={columns}
        numeric={["amount", "outstanding"]}
        label={(c) => t(`advances.columns.${c}`)}
        loadFailed={t("advances.loadFailed")}
        empty={t("advances.empty")}
      >
        {(a) => (
          <tr key={a.id} data-testid="advance-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field">{a.advanceNumber}</td>
            <td className="px-3 py-2 whitespace-nowrap">
              {formatDate(a.advanceDate.slice(0, 10))}
            </td>
            {!hideEmployee && (
              <td className="px-3 py-2">
                <Link to={`/employees/${a.employeeId}`} className="text-accent">
                  {nameOf(a.employeeId)}
                </Link>
              </td>
            )}
            <td className="px-3 py-2 text-end font-mono">{formatMoney(a.amount)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(a.outstandingAmount)}</td>
            <td className="px-3 py-2">
              {t(`finance:transactions.methods.${a.paymentMethod}`, {
                defaultValue: a.paymentMethod,
              })}
            </td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONE[a.status]}>{t(`advances.statuses.${a.status}`)}</Badge>
            </td>
            <td className="px-3 py-2">
              {permissions.has("advance:cancel") && cancellable(a) && (
                <Button size="sm" variant="danger" onClick={() => setCancelling(a)}>
                  {t("advances.cancel")}
                </Button>
              )}
            </td>
          </tr>
        )}
      </QueryTable>
      <ConfirmDeleteDialog
        open={!!cancelling}
        title={t("advances.cancelTitle", { number: cancelling?.advanceNumber ?? "" })}
        body={t("advances.cancelBody")}
        confirmLabel={t("advances.cancel")}
        busy={cancel.isPending}
        disabled={cancel.isPending}
        onCancel={() => setCancelling(null)}
        onConfirm={() =>
          cancelling &&
          cancel.mutate(
            { id: cancelling.id, version: cancelling.version },
            {
              onSuccess: () => {
                showSuccess(t("advances.toasts.cancelled"));
                setCancelling(null);
              },
              onError: (err) => {
                setCancelling(null);
                errorToast(err, { errorFallbackKey: "staff:advances.saveFailed" });
              },
            },
          )
        }
      />
    </>
  );
}

export function AdvanceEditor({
  employeeId,
  employeeName,
  onClose,
}: {
  employeeId?: string;
  /** The name of `employeeId`, the expense's payee, when the page already holds it. */
  employeeName?: string;
  onClose: () => void;
}) {
  const { t } = useTranslation(["staff", "finance", "common"]);
  const employees = employeeStore.useListQuery();
  const create = useCreateAdvance();
  const [form, setForm] = useState<AdvanceForm>(() => emptyAdvanceForm(todayText(), employeeId));
  const [errors, setErrors] = useState<AdvanceFormErrors>({});
  const set =
    <K extends keyof AdvanceForm>(k: K) =>
    (v: string) =>
      setForm((f) => ({ ...f, [k]: v }));
  const err = (k: keyof AdvanceForm) => (errors[k] ? t(errors[k]) : undefined);
  const active = rowsOf(employees.data).filter(
    (e) => e.status === "active" || e.id === form.employeeId,
  );

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateAdvanceForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    // The payee: the employee the page was opened for is named by the page
    // (the list may still be on its way, or not be the user's to read).
    const name =
      employeeId && employeeName !== undefined
        ? employeeName
        : rowsOf(employees.data).find((x) => x.id === form.employeeId)?.fullName;
    create.mutate(advanceRequest(form, name), {
      onSuccess: () => {
        showSuccess(t("advances.toasts.created"));
        onClose();
      },
      onError: (err) => errorToast(err, { errorFallbackKey: "staff:advances.saveFailed" }),
    });
  };

  return (
    <Modal open title={t("advances.newTitle")} onClose={onClose} dismissable={!create.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{t("advances.newTitle")}</h2>
        <div className="grid gap-3 md:grid-cols-2">
          <RecordChoiceRow
            kind="employee"
            id="advance-employee"
            label={t("advances.fields.employee")}
            value={form.employeeId}
            onChange={set("employeeId")}
            disabled={!!employeeId}
            error={err("employeeId")}
            placeholder={t("advances.fields.chooseEmployee")}
            items={active}
          />

          <TextRow
            id="advance-date"
            type="date"
            label={t("advances.fields.date")}
            value={form.advanceDate}
            onChange={set("advanceDate")}
            error={err("advanceDate")}
          />
          <TextRow
            id="advance-amount"
            numeric
            label={t("advances.fields.amount")}
            value={form.amount}
            onChange={set("amount")}
            error={err("amount")}
          />
          <TextRow
            id="advance-recovery"
            numeric
            label={t("advances.fields.recoveryPerPeriod")}
            value={form.recoveryPerPeriod}
            onChange={set("recoveryPerPeriod")}
            error={err("recoveryPerPeriod")}
          />
          <SelectRow
            id="advance-method"
            label={t("advances.fields.method")}
            value={form.paymentMethod}
            onChange={set("paymentMethod")}
            options={MONEY_METHODS.map((m) => ({
              value: m,
              label: t(`finance:transactions.methods.${m}`),
            }))}
          />
          <TextRow
            id="advance-reason"
            label={t("advances.fields.reason")}
            value={form.reason}
            onChange={set("reason")}
          />
          <TextRow
            id="advance-notes"
            label={t("advances.fields.notes")}
            value={form.notes}
            onChange={set("notes")}
          />
        </div>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={create.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={create.isPending}>
            {t("advances.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
