// The profit pools page ("/investor-pools"): the tenant's pools with their
// scope, rhythm, retained share, members and status; the pool editor (name,
// scope with its location or products, retained percent, period, dates and
// the member investments with their shares); activating and closing a pool
// (never back to draft), deleting a draft; and each pool's computed periods
// with their figures and member allocations, opened one by one. A save on its
// way keeps the pool editor open: closed, it would take the answer with it,
// and a refusal (these saves raise no toast of their own) would reach the user
// nowhere.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button, Field, Modal } from "../../components/ui";
import { PageHeader, QueryTable } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decAdd } from "../../lib/decimal";
import { formatDate, formatMoney, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { useInvestments, type InvestmentRecord } from "./investmentsApi";
import {
  useCreatePool,
  useDeletePool,
  usePoolPeriod,
  usePoolPeriods,
  usePools,
  useUpdatePool,
  type InvestmentPoolRecord,
  type PoolStatus,
} from "./poolsApi";
import {
  emptyMember,
  nextPoolStatuses,
  poolFormOf,
  poolRequest,
  poolUpdateRequest,
  validatePoolForm,
  type PoolForm,
  type PoolFormErrors,
} from "./poolModel";
import { GenerateAccrualsButton } from "./accrualActions";
import { ScopeLocationField, ScopeProductsField } from "./scopeFields";
import { noteEdited } from "../../shell/editGuard";

const POOL_COLUMNS = ["name", "scope", "period", "retained", "members", "status", "actions"];
const PERIOD_COLUMNS = ["period", "grossProfit", "retained", "distributable", "actions"];

const STATUS_TONE: Record<PoolStatus, "neutral" | "success" | "warning"> = {
  draft: "warning",
  active: "success",
  closed: "neutral",
};

function investmentLabel(i: InvestmentRecord | undefined, fallback: string): string {
  if (!i) return fallback;
  return `${i.investmentNumber ?? i.id.slice(0, 8)} · ${i.investorName}`;
}

export function PoolsPage() {
  const { t } = useTranslation(["investors", "common"]);
  const permissions = useSession((s) => s.permissions);
  const pools = usePools();
  const [editing, setEditing] = useState<InvestmentPoolRecord | "new" | null>(null);
  const [deleting, setDeleting] = useState<InvestmentPoolRecord | null>(null);
  const [shown, setShown] = useState<string | null>(null);
  const update = useUpdatePool();
  const remove = useDeletePool();
  const rows = pools.data ?? [];
  const shownPool = rows.find((p) => p.id === shown);

  const move = (pool: InvestmentPoolRecord, status: PoolStatus) =>
    update.mutate(poolUpdateRequest(poolFormOf(pool), pool, status), {
      onSuccess: () => showSuccess(t(`pools.toasts.${status}`)),
      onError: (err) => errorToast(err, { errorFallbackKey: "investors:pools.saveFailed" }),
    });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="investor-pools">
      <PageHeader
        title={t("pools.title")}
        subtitle={t("pools.subtitle")}
        actions={
          <div className="flex gap-2">
            <GenerateAccrualsButton />
            {permissions.has("investment_plan:create") && (
              <Button onClick={() => setEditing("new")}>{t("pools.new")}</Button>
            )}
          </div>
        }
      />
      <QueryTable
        query={pools}
        rows={rows}
        columns={POOL_COLUMNS}
        numeric={["retained", "members"]}
        label={(c) => t(`pools.columns.${c}`)}
        loadFailed={t("pools.loadFailed")}
        empty={t("pools.empty")}
      >
        {(pool) => (
          <tr key={pool.id} data-testid="pool-row" className="border-t border-line">
            <td className="px-3 py-2 font-medium">{pool.name}</td>
            <td className="px-3 py-2">{t(`pools.scopes.${pool.scope}`)}</td>
            <td className="px-3 py-2">{t(`pools.periods.${pool.period}`)}</td>
            <td className="px-3 py-2 text-end ltr-field">{formatNumber(pool.retainedPercent)}%</td>
            <td className="px-3 py-2 text-end ltr-field">{pool.members.length}</td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONE[pool.status]}>{t(`pools.statuses.${pool.status}`)}</Badge>
            </td>
            <td className="px-3 py-2">
              <div className="flex flex-wrap gap-1">
                <Button size="sm" variant="secondary" onClick={() => setShown(pool.id)}>
                  {t("pools.showPeriods")}
                </Button>
                {permissions.has("investment_plan:update") && pool.status !== "closed" && (
                  <Button size="sm" variant="secondary" onClick={() => setEditing(pool)}>
                    {t("pools.edit")}
                  </Button>
                )}
                {permissions.has("investment_plan:update") &&
                  nextPoolStatuses(pool.status).map((status) => (
                    <Button
                      key={status}
                      size="sm"
                      variant="secondary"
                      busy={update.isPending}
                      onClick={() => move(pool, status)}
                    >
                      {t(`pools.moves.${status}`)}
                    </Button>
                  ))}
                {permissions.has("investment_plan:delete") && pool.status === "draft" && (
                  <Button size="sm" variant="danger" onClick={() => setDeleting(pool)}>
                    {t("pools.delete")}
                  </Button>
                )}
              </div>
            </td>
          </tr>
        )}
      </QueryTable>
      {shownPool && <PoolPeriods pool={shownPool} />}
      {editing && (
        <PoolEditor
          record={editing === "new" ? undefined : editing}
          onClose={() => setEditing(null)}
        />
      )}
      <ConfirmDeleteDialog
        open={!!deleting}
        title={t("pools.deleteTitle", { name: deleting?.name ?? "" })}
        body={t("pools.deleteBody")}
        confirmLabel={t("pools.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={() =>
          deleting &&
          remove.mutate(
            { id: deleting.id, version: deleting.version },
            {
              onSuccess: () => {
                showSuccess(t("pools.toasts.deleted"));
                if (shown === deleting.id) setShown(null);
                setDeleting(null);
              },
              onError: (err) => {
                setDeleting(null);
                errorToast(err, { errorFallbackKey: "investors:pools.deleteFailed" });
              },
            },
          )
        }
      />
    </div>
  );
}

function PoolPeriods({ pool }: { pool: InvestmentPoolRecord }) {
  const { t } = useTranslation(["investors", "common"]);
  const periods = usePoolPeriods(pool.id);
  const [opened, setOpened] = useState<string | null>(null);
  return (
    <section className="flex flex-col gap-2" data-testid="pool-periods">
      <h2 className="text-lg font-semibold">{t("pools.periodsTitle", { name: pool.name })}</h2>
      <QueryTable
        query={periods}
        rows={periods.data ?? []}
        columns={PERIOD_COLUMNS}
        numeric={["grossProfit", "retained", "distributable"]}
        label={(c) => t(`pools.periodColumns.${c}`)}
        loadFailed={t("pools.periodsLoadFailed")}
        empty={t("pools.periodsEmpty")}
      >
        {(p) => (
          <tr key={p.id} data-testid="pool-period-row" className="border-t border-line">
            <td className="px-3 py-2 ltr-field">
              {formatDate(p.periodStart)} – {formatDate(p.periodEnd)}
            </td>
            <td className="px-3 py-2 text-end ltr-field" data-testid="pool-period-gross">
              {formatMoney(p.grossProfit)}
            </td>
            <td className="px-3 py-2 text-end ltr-field">{formatMoney(p.retainedAmount)}</td>
            <td className="px-3 py-2 text-end ltr-field" data-testid="pool-period-distributable">
              {formatMoney(p.distributableAmount)}
            </td>
            <td className="px-3 py-2">
              <Button size="sm" variant="secondary" onClick={() => setOpened(p.id)}>
                {t("pools.openPeriod")}
              </Button>
            </td>
          </tr>
        )}
      </QueryTable>
      {opened && <PeriodDetail id={opened} onClose={() => setOpened(null)} />}
    </section>
  );
}

function PeriodDetail({ id, onClose }: { id: string; onClose: () => void }) {
  const { t } = useTranslation(["investors", "common"]);
  const period = usePoolPeriod(id);
  const investments = useInvestments();
  const byId = useMemo(
    () => new Map((investments.data ?? []).map((i) => [i.id, i])),
    [investments.data],
  );
  const p = period.data;
  return (
    <Modal open wide title={t("pools.periodTitle")} onClose={onClose}>
      <div className="flex flex-col gap-3" data-testid="pool-period-detail">
        <h2 className="text-lg font-semibold">{t("pools.periodTitle")}</h2>
        {p && (
          <>
            <p className="ltr-field">
              {p.poolName}: {formatDate(p.periodStart)} – {formatDate(p.periodEnd)}
            </p>
            <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm">
              {(
                [
                  ["revenue", p.revenue],
                  ["returns", p.returns],
                  ["cogs", p.cogs],
                  ["returnedCost", p.returnedCost],
                  ["grossProfit", p.grossProfit],
                  ["retainedAmount", p.retainedAmount],
                  ["distributableAmount", p.distributableAmount],
                ] as const
              ).map(([key, value]) => (
                <div key={key} className="contents">
                  <dt className="text-muted">{t(`pools.figures.${key}`)}</dt>
                  <dd className="text-end ltr-field">{formatMoney(value)}</dd>
                </div>
              ))}
            </dl>
            <table className="w-full text-sm">
              <thead className="text-xs uppercase text-muted">
                <tr>
                  <th className="px-2 py-1 text-start">{t("pools.allocation.investment")}</th>
                  <th className="px-2 py-1 text-end">{t("pools.allocation.share")}</th>
                  <th className="px-2 py-1 text-end">{t("pools.allocation.amount")}</th>
                </tr>
              </thead>
              <tbody>
                {p.allocations.map((a) => (
                  <tr
                    key={a.investmentId}
                    className="border-t border-line"
                    data-testid="pool-allocation"
                  >
                    <td className="px-2 py-1">
                      {investmentLabel(byId.get(a.investmentId), a.investmentId)}
                    </td>
                    <td className="px-2 py-1 text-end ltr-field">
                      {formatNumber(a.sharePercent)}%
                    </td>
                    <td className="px-2 py-1 text-end ltr-field">{formatMoney(a.amount)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
        <div className="flex justify-end">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

type PoolSetter = <K extends keyof PoolForm>(key: K) => (value: PoolForm[K]) => void;

function PoolEditor({ record, onClose }: { record?: InvestmentPoolRecord; onClose: () => void }) {
  const { t } = useTranslation(["investors", "common"]);
  const create = useCreatePool();
  const update = useUpdatePool();
  const investments = useInvestments();
  const [form, setForm] = useState<PoolForm>(() => poolFormOf(record));
  const [errors, setErrors] = useState<PoolFormErrors>({});
  const busy = create.isPending || update.isPending;
  const title = record ? t("pools.form.editTitle") : t("pools.form.newTitle");
  const set: PoolSetter = (key) => (value) => setForm((f) => ({ ...f, [key]: value }));
  const err = (key: keyof Omit<PoolFormErrors, "memberRows">) =>
    errors[key] ? t(errors[key]) : undefined;
  const total = form.members.reduce((sum, m) => decAdd(sum, m.sharePercent || "0"), "0");
  const choices = (investments.data ?? []).filter((i) => i.status !== "cancelled");
  const setMember = (i: number, key: "investmentId" | "sharePercent", value: string) =>
    set("members")(form.members.map((m, j) => (j === i ? { ...m, [key]: value } : m)));

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validatePoolForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const options = {
      onSuccess: () => {
        showSuccess(t(record ? "pools.toasts.updated" : "pools.toasts.created"));
        onClose();
      },
      onError: (error: unknown) =>
        errorToast(error, { errorFallbackKey: "investors:pools.saveFailed" }),
    };
    if (record) update.mutate(poolUpdateRequest(form, record), options);
    else create.mutate(poolRequest(form), options);
  };

  return (
    <Modal open wide title={title} onClose={onClose} dismissable={!busy}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate data-testid="pool-editor">
        <h2 className="text-lg font-semibold">{title}</h2>
        <TextRow
          id="pool-name"
          label={t("pools.form.name")}
          value={form.name}
          onChange={set("name")}
          error={err("name")}
        />
        <SelectRow
          id="pool-scope"
          label={t("pools.form.scope")}
          value={form.scope}
          onChange={(v) => set("scope")(v as PoolForm["scope"])}
          options={(["company", "location", "product"] as const).map((s) => ({
            value: s,
            label: t(`pools.scopes.${s}`),
          }))}
        />
        {form.scope === "location" && (
          <PoolLocation form={form} set={set} error={err("locationId")} />
        )}
        {form.scope === "product" && (
          <PoolProducts form={form} set={set} error={err("productIds")} />
        )}
        <TextRow
          id="pool-retained"
          label={t("pools.form.retained")}
          value={form.retainedPercent}
          onChange={set("retainedPercent")}
          error={err("retainedPercent")}
          numeric
        />
        <SelectRow
          id="pool-period"
          label={t("pools.form.period")}
          value={form.period}
          onChange={(v) => set("period")(v as PoolForm["period"])}
          options={(["monthly", "quarterly"] as const).map((p) => ({
            value: p,
            label: t(`pools.periods.${p}`),
          }))}
        />
        <div className="grid grid-cols-2 gap-3">
          <TextRow
            id="pool-start"
            label={t("pools.form.start")}
            value={form.startDate}
            onChange={set("startDate")}
            error={err("dates")}
            placeholder="YYYY-MM-DD"
            dir="ltr"
          />
          <TextRow
            id="pool-end"
            label={t("pools.form.end")}
            value={form.endDate}
            onChange={set("endDate")}
            placeholder="YYYY-MM-DD"
            dir="ltr"
          />
        </div>
        <Field id="pool-members" label={t("pools.form.members")} error={err("members")}>
          <div className="flex flex-col gap-2">
            {form.members.map((m, i) => (
              <div key={i} className="flex flex-col gap-1" data-testid="pool-member">
                <div className="flex items-center gap-2">
                  <select
                    aria-label={t("pools.form.memberInvestment")}
                    className="min-w-0 flex-1 rounded border border-line bg-surface px-2 py-1"
                    value={m.investmentId}
                    onChange={(e) => setMember(i, "investmentId", e.target.value)}
                  >
                    <option value="">{t("pools.form.chooseInvestment")}</option>
                    {choices.map((inv) => (
                      <option key={inv.id} value={inv.id}>
                        {investmentLabel(inv, inv.id)}
                      </option>
                    ))}
                  </select>
                  <input
                    aria-label={t("pools.form.memberShare")}
                    className="w-28 rounded border border-line bg-surface px-2 py-1 ltr-field"
                    inputMode="decimal"
                    value={m.sharePercent}
                    onChange={(e) => setMember(i, "sharePercent", e.target.value)}
                  />
                  <Button
                    size="sm"
                    variant="ghost"
                    aria-label={t("pools.form.removeMember")}
                    onClick={(e) => {
                      noteEdited(e.currentTarget);
                      set("members")(form.members.filter((_, j) => j !== i));
                    }}
                  >
                    ×
                  </Button>
                </div>
                {errors.memberRows?.[i] && (
                  <p className="text-sm text-danger">{t(errors.memberRows[i])}</p>
                )}
              </div>
            ))}
            <div className="flex items-center justify-between">
              <Button
                size="sm"
                variant="secondary"
                onClick={() => set("members")([...form.members, emptyMember()])}
              >
                {t("pools.form.addMember")}
              </Button>
              <span className="text-sm text-muted ltr-field" data-testid="pool-member-total">
                {t("pools.form.total", { total: formatNumber(total) })}
              </span>
            </div>
          </div>
        </Field>
        <TextRow
          id="pool-notes"
          label={t("pools.form.notes")}
          value={form.notes}
          onChange={set("notes")}
        />
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("pools.form.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function PoolLocation({ form, set, error }: { form: PoolForm; set: PoolSetter; error?: string }) {
  const { t } = useTranslation("investors");
  return (
    <ScopeLocationField
      id="pool-location"
      label={t("pools.form.location")}
      value={form.locationId}
      onChange={set("locationId")}
      error={error}
    />
  );
}

function PoolProducts({ form, set, error }: { form: PoolForm; set: PoolSetter; error?: string }) {
  const { t } = useTranslation("investors");
  return (
    <ScopeProductsField
      id="pool-products"
      label={t("pools.form.products")}
      removeLabel={t("pools.form.removeProduct")}
      placeholder={t("pools.form.addProduct")}
      value={form.productIds}
      onChange={set("productIds")}
      error={error}
    />
  );
}
