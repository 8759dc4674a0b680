// The expenses page ("/expenses"): the figures of the summary (drafts
// awaiting approval, approved expenses awaiting payment, the paid total), the
// expenses newest number first with a status filter, the editor of a draft,
// and the steps of an expense's life: approve, pay with a method, cancel
// (each after a confirmation) and delete a draft. "/expenses/:id" shows one
// expense with the same steps and its printed expense slip (the payment it
// posted prints as a payment voucher from the transactions page).
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useParams } from "react-router";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { Badge, Button, Card, Modal, Select, Spinner } from "../../components/ui";
import { FilterBar, Metric, PageHeader, QueryTable } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { LoadFailure } from "../../components/LoadFailure";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { CategoryEditor } from "./CategoryEditor";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatDate, formatMoney, todayText } from "../../lib/format";
import type { PermissionCode } from "../../lib/permissions";
import { useSession } from "../../state/session";
import { useLocationChoices } from "../inventory/StockDocumentParts";
import {
  actionsFor,
  emptyExpenseForm,
  expenseRequest,
  formOf,
  totalOf,
  validateExpenseForm,
  type ExpenseAction,
  type ExpenseForm,
  type ExpenseFormErrors,
} from "./expenseModel";
import {
  useApproveExpense,
  useCancelExpense,
  useCreateExpense,
  useDeleteExpense,
  useExpense,
  useExpenseCategories,
  useExpenses,
  useExpenseSummary,
  usePayExpense,
  useUpdateExpense,
  type ExpenseRecord,
  type ExpenseStatus,
} from "./expensesApi";
import { MONEY_METHODS, type PaymentMethod } from "./transactionModel";
import { PrintButton } from "../../printing/PrintButton";

const STATUSES: readonly ExpenseStatus[] = ["draft", "approved", "paid", "cancelled"];
const COLUMNS = ["number", "date", "category", "payee", "total", "paid", "status", "actions"];

const STATUS_TONE: Record<ExpenseStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  approved: "info",
  paid: "success",
  cancelled: "danger",
};

/** Who may take each step. */
function useAllowed(): (action: ExpenseAction) => boolean {
  const permissions = useSession((s) => s.permissions);
  const code: Record<ExpenseAction, PermissionCode> = {
    edit: "expense:update",
    approve: "expense:approve",
    pay: "expense:update",
    cancel: "expense:cancel",
    delete: "expense:delete",
  };
  return (action) => permissions.has(code[action]);
}

function useBranch(): string {
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  return allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
}

export function ExpensesPage() {
  const { id } = useParams();
  return id ? <ExpenseDetail id={id} /> : <ExpenseList />;
}

type Step = { action: ExpenseAction; record: ExpenseRecord };

function ExpenseList() {
  const { t } = useTranslation(["finance", "common"]);
  const permissions = useSession((s) => s.permissions);
  const expenses = useExpenses();
  const summary = useExpenseSummary();
  const [status, setStatus] = useState<"" | ExpenseStatus>("");
  const [creating, setCreating] = useState(false);
  const [step, setStep] = useState<Step | null>(null);
  const rows = (expenses.data ?? []).filter((e) => !status || e.status === status);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="expenses">
      <PageHeader
        title={t("expenses.title")}
        subtitle={t("expenses.subtitle")}
        actions={
          permissions.has("expense:create") && (
            <Button onClick={() => setCreating(true)}>{t("expenses.new")}</Button>
          )
        }
      />
      <div className="grid gap-3 sm:grid-cols-3">
        <Metric
          label={t("expenses.metrics.pendingApproval")}
          testId="metric-pending-approval"
          value={summary.data ? String(summary.data.pendingApprovalCount) : "—"}
        />
        <Metric
          label={t("expenses.metrics.awaitingPayment")}
          testId="metric-awaiting-payment"
          value={summary.data ? String(summary.data.awaitingPaymentCount) : "—"}
        />
        <Metric
          label={t("expenses.metrics.paidTotal")}
          testId="metric-paid-total"
          value={summary.data ? formatMoney(summary.data.paidTotalAmount) : "—"}
        />
      </div>
      <FilterBar>
        <Select
          aria-label={t("expenses.filters.status")}
          className="w-48"
          value={status}
          onChange={(e) => setStatus(e.target.value as "" | ExpenseStatus)}
        >
          <option value="">{t("expenses.filters.all")}</option>
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {t(`expenses.statuses.${s}`)}
            </option>
          ))}
        </Select>
      </FilterBar>
      <QueryTable
        query={expenses}
        rows={rows}
        columns={COLUMNS}
        numeric={["total", "paid"]}
        label={(c) => t(`expenses.columns.${c}`)}
        loadFailed={t("expenses.loadFailed")}
        empty={t("expenses.empty")}
      >
        {(e) => (
          <tr key={e.id} data-testid="expense-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field">
              <Link to={`/expenses/${e.id}`} className="text-accent">
                {e.expenseNumber ?? e.id.slice(0, 8)}
              </Link>
            </td>
            <td className="px-3 py-2 whitespace-nowrap">
              {formatDate(e.expenseDate.slice(0, 10))}
            </td>
            <td className="px-3 py-2">{e.categoryName ?? "—"}</td>
            <td className="px-3 py-2">
              <div>{e.payeeName ?? "—"}</div>
              <div className="text-xs text-muted">{e.description}</div>
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(e.totalAmount)}</td>
            <td className="px-3 py-2 text-end font-mono" data-testid="expense-paid">
              {formatMoney(e.paidAmount)}
            </td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONE[e.status]}>{t(`expenses.statuses.${e.status}`)}</Badge>
            </td>
            <td className="px-3 py-2">
              <StepButtons record={e} onStep={setStep} />
            </td>
          </tr>
        )}
      </QueryTable>
      {creating && <ExpenseEditor onClose={() => setCreating(false)} />}
      {step && <StepDialog step={step} onClose={() => setStep(null)} />}
    </div>
  );
}

function StepButtons({ record, onStep }: { record: ExpenseRecord; onStep: (step: Step) => void }) {
  const { t } = useTranslation("finance");
  const allowed = useAllowed();
  return (
    <div className="flex flex-wrap gap-1">
      {actionsFor(record.status)
        .filter(allowed)
        .map((action) => (
          <Button
            key={action}
            size="sm"
            variant={action === "delete" || action === "cancel" ? "danger" : "secondary"}
            onClick={() => onStep({ action, record })}
          >
            {t(`expenses.actions.${action}`)}
          </Button>
        ))}
    </div>
  );
}

function ExpenseDetail({ id }: { id: string }) {
  const { t } = useTranslation(["finance", "common"]);
  const query = useExpense(id);
  const [step, setStep] = useState<Step | null>(null);
  const e = query.data;
  if (query.isPending) return <Spinner />;
  if (!e)
    return (
      <div className="p-6">
        <LoadFailure
          error={query.error}
          fallback={t("expenses.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      </div>
    );
  const fields: Array<[string, string | undefined]> = [
    ["date", formatDate(e.expenseDate.slice(0, 10))],
    ["category", e.categoryName],
    ["payee", e.payeeName],
    ["payer", e.payerName],
    ["description", e.description],
    ["subtotal", formatMoney(e.subtotalAmount)],
    ["tax", formatMoney(e.taxAmount)],
    ["total", formatMoney(e.totalAmount)],
    ["paid", formatMoney(e.paidAmount)],
    ["method", e.paymentMethod && t(`transactions.methods.${e.paymentMethod}`)],
    ["notes", e.notes],
  ];
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="expense-detail">
      <Link to="/expenses" className="text-sm text-accent">
        {t("expenses.back")}
      </Link>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="font-mono text-xs text-muted ltr-field">{e.expenseNumber}</div>
          <h1 className="text-2xl font-semibold">{e.description ?? e.categoryName}</h1>
          <Badge tone={STATUS_TONE[e.status]}>{t(`expenses.statuses.${e.status}`)}</Badge>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <PrintButton
            kind="expense"
            id={e.id}
            permission="expense:read"
            variant="secondary"
            size="md"
            testId="print-document"
          />
          <StepButtons record={e} onStep={setStep} />
        </div>
      </div>
      <Card>
        <dl className="grid grid-cols-1 gap-3 text-sm md:grid-cols-2">
          {fields.map(([key, value]) => (
            <div key={key}>
              <dt className="text-muted">{t(`expenses.fields.${key}`)}</dt>
              <dd data-testid={`expense-${key}`}>{value ?? "—"}</dd>
            </div>
          ))}
        </dl>
      </Card>
      {step && <StepDialog step={step} onClose={() => setStep(null)} />}
    </div>
  );
}

/**
 * Edit opens the editor; the other steps ask first (pay also for the method). A step on its
 * way keeps its dialog open: closed, it would take the step's answer with it, and a refusal
 * (these commands raise no toast of their own) would reach the user nowhere.
 */
function StepDialog({ step, onClose }: { step: Step; onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const approve = useApproveExpense();
  const pay = usePayExpense();
  const cancel = useCancelExpense();
  const remove = useDeleteExpense();
  const [method, setMethod] = useState<PaymentMethod>("cash");
  const { action, record } = step;
  if (action === "edit") return <ExpenseEditor record={record} onClose={onClose} />;
  const number = record.expenseNumber ?? record.id.slice(0, 8);
  const key = { id: record.id, version: record.version };
  const done = (toast: string) => ({
    onSuccess: () => {
      showSuccess(t(toast));
      onClose();
    },
    onError: (err: unknown) => errorToast(err, { errorFallbackKey: "finance:expenses.saveFailed" }),
  });
  const run = () => {
    if (action === "approve") approve.mutate(key, done("expenses.toasts.approved"));
    if (action === "pay")
      pay.mutate({ ...key, paymentMethod: method }, done("expenses.toasts.paid"));
    if (action === "cancel") cancel.mutate(key, done("expenses.toasts.cancelled"));
    if (action === "delete") remove.mutate(key, done("expenses.toasts.deleted"));
  };
  const busy = approve.isPending || pay.isPending || cancel.isPending || remove.isPending;
  if (action === "pay")
    return (
      <Modal
        open
        title={t("expenses.confirm.pay", { expenseNumber: number })}
        onClose={onClose}
        dismissable={!busy}
      >
        <h2 className="text-lg font-semibold">
          {t("expenses.confirm.pay", { expenseNumber: number })}
        </h2>
        <div className="mt-3">
          <SelectRow
            id="expense-pay-method"
            label={t("expenses.fields.method")}
            value={method}
            onChange={(v) => setMethod(v as PaymentMethod)}
            options={MONEY_METHODS.map((m) => ({
              value: m,
              label: t(`transactions.methods.${m}`),
            }))}
          />
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button busy={busy} onClick={run}>
            {t("expenses.actions.pay")}
          </Button>
        </div>
      </Modal>
    );
  return (
    <ConfirmDeleteDialog
      open
      title={t(`expenses.confirm.${action}`, { expenseNumber: number })}
      body={t(`expenses.confirm.${action}Body`)}
      confirmLabel={t(`expenses.actions.${action}`)}
      busy={busy}
      disabled={busy}
      onCancel={onClose}
      onConfirm={run}
    />
  );
}

function ExpenseEditor({ record, onClose }: { record?: ExpenseRecord; onClose: () => void }) {
  const { t } = useTranslation(["finance", "common"]);
  const branch = useBranch();
  // A new expense starts at the branch the user works at (for a user who may
  // see every branch, the one chosen in the top bar); the user may change it.
  const activeBranchId = useSession((s) => s.activeBranchId);
  const categories = useExpenseCategories();
  const create = useCreateExpense();
  const update = useUpdateExpense();
  const [form, setForm] = useState<ExpenseForm>(() =>
    record ? formOf(record) : emptyExpenseForm(todayText(), branch || activeBranchId || ""),
  );
  const [errors, setErrors] = useState<ExpenseFormErrors>({});
  // The branch by its name, also for a user who may not list the branches.
  const { locations } = useLocationChoices(form.locationId);
  const set =
    <K extends keyof ExpenseForm>(k: K) =>
    (v: string) =>
      setForm((f) => ({ ...f, [k]: v }));
  const busy = create.isPending || update.isPending;
  const total = totalOf(form);
  const err = (k: keyof ExpenseForm) => (errors[k] ? t(errors[k]) : undefined);
  const usable = (categories.data ?? []).filter(
    (c) => c.status === "active" || c.id === form.categoryId,
  );
  // A category can be made in place (the first one, or one the list lacks) and is then chosen.
  const mayCreateCategory = useSession((s) => s.permissions.has("expense_category:create"));
  const [newCategory, setNewCategory] = useState(false);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateExpenseForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const options = {
      onSuccess: () => {
        showSuccess(t(record ? "expenses.toasts.updated" : "expenses.toasts.created"));
        onClose();
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "finance:expenses.saveFailed" }),
    };
    if (record)
      update.mutate({ ...expenseRequest(form), id: record.id, version: record.version }, options);
    else create.mutate(expenseRequest(form), options);
  };

  const title = record ? t("expenses.editTitle") : t("expenses.newTitle");
  return (
    <>
      <Modal open title={title} onClose={onClose} dismissable={!busy}>
        <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
          <h2 className="text-lg font-semibold">{title}</h2>
          <div className="grid gap-3 md:grid-cols-2">
            <div className="flex flex-col gap-1">
              <SelectRow
                id="expense-category"
                label={t("expenses.fields.category")}
                value={form.categoryId}
                onChange={set("categoryId")}
                error={err("categoryId")}
                placeholder={t("expenses.form.chooseCategory")}
                options={usable.map((c) => ({ value: c.id, label: c.name }))}
              />
              {mayCreateCategory && (
                <Button
                  type="button"
                  size="sm"
                  variant="secondary"
                  className="self-start"
                  onClick={() => setNewCategory(true)}
                >
                  {t("categories.new")}
                </Button>
              )}
            </div>
            <TextRow
              id="expense-date"
              type="date"
              label={t("expenses.fields.date")}
              value={form.expenseDate}
              onChange={set("expenseDate")}
              error={err("expenseDate")}
            />
            <RecordChoiceRow
              kind="location"
              id="expense-branch"
              label={t("expenses.fields.branch")}
              value={form.locationId}
              onChange={set("locationId")}
              disabled={!!branch}
              items={locations}
              error={err("locationId")}
            />

            <TextRow
              id="expense-payee"
              label={t("expenses.fields.payee")}
              value={form.payeeName}
              onChange={set("payeeName")}
              error={err("payeeName")}
            />
            <TextRow
              id="expense-payer"
              label={t("expenses.fields.payer")}
              value={form.payerName}
              onChange={set("payerName")}
              error={err("payerName")}
            />
            <TextRow
              id="expense-description"
              label={t("expenses.fields.description")}
              value={form.description}
              onChange={set("description")}
              error={err("description")}
            />
            <TextRow
              id="expense-amount"
              numeric
              label={t("expenses.fields.subtotal")}
              value={form.subtotalAmount}
              onChange={set("subtotalAmount")}
              error={err("subtotalAmount")}
            />
            <TextRow
              id="expense-tax"
              numeric
              label={t("expenses.fields.tax")}
              value={form.taxAmount}
              onChange={set("taxAmount")}
              error={err("taxAmount")}
            />
            <TextRow
              id="expense-notes"
              label={t("expenses.fields.notes")}
              value={form.notes}
              onChange={set("notes")}
            />
          </div>
          <p className="text-sm text-muted" data-testid="expense-total">
            {t("expenses.form.total", { total: total ? formatMoney(total) : "—" })}
          </p>
          <div className="flex justify-end gap-2">
            <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
              {t("common:actions.cancel")}
            </Button>
            <Button type="submit" busy={busy}>
              {t("expenses.form.save")}
            </Button>
          </div>
        </form>
      </Modal>
      {newCategory && (
        <CategoryEditor
          onClose={() => setNewCategory(false)}
          onCreated={(created) => setForm((f) => ({ ...f, categoryId: created.id }))}
        />
      )}
    </>
  );
}
