// The investor workspace's plans: the plans of the investor's investments
// with their return type, rate or amount and next accrual date; the plan
// editor (a return type chosen, its location or products, its percent or
// amount); pausing, resuming and ending through the plan's update, and
// deletion (refused by the back end once the plan has posted accruals). A
// save on its way keeps the plan editor open: closed, it would take the answer
// with it, and a refusal (these saves raise no toast of their own) would reach
// the user nowhere.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Modal } from "../../components/ui";
import { QueryTable } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatDate, formatMoney, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { ScopeLocationField, ScopeProductsField } from "./scopeFields";
import {
  useCreatePlan,
  useDeletePlan,
  useUpdatePlan,
  type InvestmentLedgerLine,
  type InvestmentPlanRecord,
  type InvestmentRecord,
  type PlanStatus,
  type ProfitBasis,
} from "./investmentsApi";
import {
  RETURN_TYPES,
  isFixedType,
  isProfitType,
  lastAccruedEnds,
  needsLocation,
  needsProducts,
  nextAccrualDate,
  planFormOf,
  planRequest,
  planStatusRequest,
  planUpdateRequest,
  returnTypeOf,
  validatePlanForm,
  RETURN_TYPE_PLAN,
  type PlanForm,
  type PlanFormErrors,
  type ReturnType,
} from "./planModel";

const PLAN_COLUMNS = [
  "name",
  "type",
  "investment",
  "terms",
  "period",
  "status",
  "nextAccrual",
  "actions",
];

/** The plan's rate or amount as shown: "12.5 %" or the money amount. */
export function planTerms(plan: InvestmentPlanRecord): string {
  if (plan.fixedAmount !== undefined) return formatMoney(plan.fixedAmount);
  const percent = plan.profitSharePercent ?? plan.ratePercent;
  return percent !== undefined ? `${formatNumber(percent)} %` : "";
}

export function PlanTypeLabel({ plan }: { plan: InvestmentPlanRecord }) {
  const { t } = useTranslation("investors");
  const type = returnTypeOf(plan);
  return <>{type ? t(`plans.types.${type}`) : t(`plans.methods.${plan.method}`)}</>;
}

export function PlansTab({
  investments,
  plans,
  ledger,
  query,
}: {
  investments: readonly InvestmentRecord[];
  plans: readonly InvestmentPlanRecord[];
  ledger: readonly InvestmentLedgerLine[];
  query: Parameters<typeof QueryTable>[0]["query"];
}) {
  const { t } = useTranslation(["investors", "common"]);
  const permissions = useSession((s) => s.permissions);
  const [editing, setEditing] = useState<InvestmentPlanRecord | "new" | null>(null);
  const [ending, setEnding] = useState<InvestmentPlanRecord | null>(null);
  const [deleting, setDeleting] = useState<InvestmentPlanRecord | null>(null);
  const update = useUpdatePlan();
  const remove = useDeletePlan();
  const numbers = useMemo(
    () => new Map(investments.map((i) => [i.id, i.investmentNumber ?? ""])),
    [investments],
  );
  const accrued = useMemo(() => lastAccruedEnds(ledger), [ledger]);
  const mayUpdate = permissions.has("investment_plan:update");

  const setStatus = (plan: InvestmentPlanRecord, status: PlanStatus, done?: () => void) =>
    update.mutate(planStatusRequest(plan, status), {
      onSuccess: () => {
        showSuccess(t(`plans.toasts.${status}`));
        done?.();
      },
      onError: (err) => {
        done?.();
        errorToast(err, { errorFallbackKey: "investors:plans.errors.saveFailed" });
      },
    });

  return (
    <div className="flex flex-col gap-3" role="tabpanel">
      <div className="flex justify-end">
        {permissions.has("investment_plan:create") && (
          <Button onClick={() => setEditing("new")} disabled={investments.length === 0}>
            {t("plans.new")}
          </Button>
        )}
      </div>
      <QueryTable
        query={query}
        rows={plans}
        columns={PLAN_COLUMNS}
        label={(c) => t(`plans.columns.${c}`)}
        loadFailed={t("plans.loadFailed")}
        empty={t("plans.empty")}
      >
        {(plan) => {
          const next = nextAccrualDate(plan, accrued.get(plan.id));
          const editable = returnTypeOf(plan) !== null && plan.status !== "ended";
          return (
            <tr key={plan.id} data-testid="plan-row" className="border-t border-line">
              <td className="px-3 py-2 font-medium">{plan.displayName}</td>
              <td className="px-3 py-2">
                <PlanTypeLabel plan={plan} />
              </td>
              <td className="px-3 py-2 font-mono ltr-field">{numbers.get(plan.investmentId)}</td>
              <td className="px-3 py-2 ltr-field">{planTerms(plan)}</td>
              <td className="px-3 py-2">{t(`plans.periods.${plan.period}`)}</td>
              <td className="px-3 py-2">
                <Badge tone={plan.status === "active" ? "success" : "neutral"}>
                  {t(`plans.statuses.${plan.status}`)}
                </Badge>
              </td>
              <td className="px-3 py-2" data-testid="plan-next-accrual">
                {next ? formatDate(next) : "—"}
              </td>
              <td className="px-3 py-2">
                <div className="flex flex-wrap gap-1">
                  {mayUpdate && editable && (
                    <Button size="sm" variant="secondary" onClick={() => setEditing(plan)}>
                      {t("plans.edit")}
                    </Button>
                  )}
                  {mayUpdate && plan.status === "active" && (
                    <Button size="sm" variant="secondary" onClick={() => setStatus(plan, "paused")}>
                      {t("plans.pause")}
                    </Button>
                  )}
                  {mayUpdate && plan.status === "paused" && (
                    <Button size="sm" variant="secondary" onClick={() => setStatus(plan, "active")}>
                      {t("plans.resume")}
                    </Button>
                  )}
                  {mayUpdate && plan.status !== "ended" && (
                    <Button size="sm" variant="secondary" onClick={() => setEnding(plan)}>
                      {t("plans.end")}
                    </Button>
                  )}
                  {permissions.has("investment_plan:delete") && (
                    <Button size="sm" variant="danger" onClick={() => setDeleting(plan)}>
                      {t("plans.delete")}
                    </Button>
                  )}
                </div>
              </td>
            </tr>
          );
        }}
      </QueryTable>
      {editing && (
        <PlanEditor
          plan={editing === "new" ? undefined : editing}
          investments={investments}
          onClose={() => setEditing(null)}
        />
      )}
      <ConfirmDeleteDialog
        open={!!ending}
        title={t("plans.endTitle", { name: ending?.displayName ?? "" })}
        body={t("plans.endBody")}
        confirmLabel={t("plans.end")}
        busy={update.isPending}
        disabled={update.isPending}
        onCancel={() => setEnding(null)}
        onConfirm={() => ending && setStatus(ending, "ended", () => setEnding(null))}
      />
      <ConfirmDeleteDialog
        open={!!deleting}
        title={t("plans.deleteTitle", { name: deleting?.displayName ?? "" })}
        body={t("plans.deleteBody")}
        confirmLabel={t("plans.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={() =>
          deleting &&
          remove.mutate(
            { id: deleting.id, version: deleting.version },
            {
              onSuccess: () => {
                showSuccess(t("plans.toasts.deleted"));
                setDeleting(null);
              },
              onError: (err) => {
                setDeleting(null);
                errorToast(err, { errorFallbackKey: "investors:plans.errors.deleteFailed" });
              },
            },
          )
        }
      />
    </div>
  );
}

function PlanEditor({
  plan,
  investments,
  onClose,
}: {
  plan?: InvestmentPlanRecord;
  investments: readonly InvestmentRecord[];
  onClose: () => void;
}) {
  const { t } = useTranslation(["investors", "common"]);
  const create = useCreatePlan();
  const update = useUpdatePlan();
  const offered = investments.filter((i) => i.status === "active" || i.status === "draft");
  const [form, setForm] = useState<PlanForm>(() =>
    planFormOf(plan, plan ? {} : { investmentId: offered[0]?.id ?? "" }),
  );
  const [errors, setErrors] = useState<PlanFormErrors>({});
  const [warnings, setWarnings] = useState<string[]>([]);
  const set =
    <K extends keyof PlanForm>(key: K) =>
    (value: PlanForm[K]) =>
      setForm((f) => ({ ...f, [key]: value }));
  const err = (key: keyof PlanForm) => (errors[key] ? t(errors[key]) : undefined);
  const busy = create.isPending || update.isPending;
  const type = form.returnType;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validatePlanForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const options = {
      onSuccess: (saved: InvestmentPlanRecord) => {
        showSuccess(t(plan ? "plans.toasts.updated" : "plans.toasts.created"));
        // Warnings do not stop the save: they stay on screen until dismissed.
        if (saved.warnings && saved.warnings.length > 0) setWarnings(saved.warnings);
        else onClose();
      },
      onError: (error: unknown) =>
        errorToast(error, { errorFallbackKey: "investors:plans.errors.saveFailed" }),
    };
    if (plan) update.mutate(planUpdateRequest(form, plan), options);
    else create.mutate(planRequest(form), options);
  };

  const title = plan ? t("plans.editTitle") : t("plans.newTitle");
  if (warnings.length > 0)
    return (
      <Modal open title={title} onClose={onClose}>
        <h2 className="text-lg font-semibold">{title}</h2>
        <div className="mt-3 flex flex-col gap-2">
          {warnings.map((w) => (
            <Alert key={w} tone="warning">
              {w}
            </Alert>
          ))}
        </div>
        <div className="mt-4 flex justify-end">
          <Button onClick={onClose}>{t("common:actions.close")}</Button>
        </div>
      </Modal>
    );
  return (
    <Modal open title={title} onClose={onClose} wide dismissable={!busy}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
          <SelectRow
            id="plan-investment"
            label={t("plans.fields.investment")}
            value={form.investmentId}
            onChange={set("investmentId")}
            error={err("investmentId")}
            disabled={!!plan}
            placeholder={t("plans.fields.chooseInvestment")}
            options={(plan ? investments : offered).map((i) => ({
              value: i.id,
              label: `${i.investmentNumber ?? ""} · ${formatMoney(i.principalAmount)}`,
            }))}
          />
          <TextRow
            id="plan-name"
            label={t("plans.fields.name")}
            value={form.displayName}
            onChange={set("displayName")}
            error={err("displayName")}
          />
          <SelectRow
            id="plan-type"
            label={t("plans.fields.type")}
            value={type}
            onChange={(v) => set("returnType")(v as ReturnType)}
            options={RETURN_TYPES.map((r) => ({ value: r, label: t(`plans.types.${r}`) }))}
          />
          {RETURN_TYPE_PLAN[type].fixedPeriod === undefined && (
            <SelectRow
              id="plan-period"
              label={t("plans.fields.period")}
              value={form.period}
              onChange={(v) => set("period")(v as PlanForm["period"])}
              options={(["monthly", "quarterly"] as const).map((p) => ({
                value: p,
                label: t(`plans.periods.${p}`),
              }))}
            />
          )}
          {needsLocation(type) && <PlanLocation form={form} set={set} error={err("locationId")} />}
          {isFixedType(type) ? (
            <TextRow
              id="plan-amount"
              label={t(
                type === "fixed_per_unit_sold"
                  ? "plans.fields.amountPerUnit"
                  : "plans.fields.amount",
              )}
              value={form.amount}
              onChange={set("amount")}
              error={err("amount")}
              numeric
            />
          ) : (
            <TextRow
              id="plan-percent"
              label={t(isProfitType(type) ? "plans.fields.profitShare" : "plans.fields.rate")}
              value={form.percent}
              onChange={set("percent")}
              error={err("percent")}
              numeric
            />
          )}
          {isProfitType(type) && (
            <SelectRow
              id="plan-basis"
              label={t("plans.fields.basis")}
              value={form.profitBasis}
              onChange={(v) => set("profitBasis")(v as ProfitBasis)}
              options={(["net", "gross"] as const).map((b) => ({
                value: b,
                label: t(`plans.bases.${b}`),
              }))}
            />
          )}
          <TextRow
            id="plan-target"
            label={t("plans.fields.target")}
            value={form.targetAmount}
            onChange={set("targetAmount")}
            error={err("targetAmount")}
            numeric
          />
          <TextRow
            id="plan-start"
            type="date"
            label={t("plans.fields.startDate")}
            value={form.startDate}
            onChange={set("startDate")}
            error={err("startDate")}
            dir="ltr"
          />
          <TextRow
            id="plan-end"
            type="date"
            label={t("plans.fields.endDate")}
            value={form.endDate}
            onChange={set("endDate")}
            error={err("endDate")}
            dir="ltr"
          />
          {plan && (
            <SelectRow
              id="plan-status"
              label={t("plans.fields.status")}
              value={form.status}
              onChange={(v) => set("status")(v as PlanStatus)}
              options={(["active", "paused", "ended"] as const).map((s) => ({
                value: s,
                label: t(`plans.statuses.${s}`),
              }))}
            />
          )}
          <TextRow
            id="plan-notes"
            label={t("plans.fields.notes")}
            value={form.notes}
            onChange={set("notes")}
          />
        </div>
        {needsProducts(type) && <PlanProducts form={form} set={set} error={err("productIds")} />}
        <div className="mt-2 flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("plans.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

type Setter = <K extends keyof PlanForm>(key: K) => (value: PlanForm[K]) => void;

function PlanLocation({ form, set, error }: { form: PlanForm; set: Setter; error?: string }) {
  const { t } = useTranslation("investors");
  return (
    <ScopeLocationField
      id="plan-location"
      label={t("plans.fields.location")}
      value={form.locationId}
      onChange={set("locationId")}
      error={error}
    />
  );
}

function PlanProducts({ form, set, error }: { form: PlanForm; set: Setter; error?: string }) {
  const { t } = useTranslation("investors");
  return (
    <ScopeProductsField
      id="plan-products"
      label={t("plans.fields.products")}
      removeLabel={t("plans.removeProduct")}
      placeholder={t("plans.fields.addProduct")}
      value={form.productIds}
      onChange={set("productIds")}
      error={error}
    />
  );
}
