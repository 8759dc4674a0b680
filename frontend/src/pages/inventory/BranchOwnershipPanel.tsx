// Who owns a share of a branch: the active profit-share plans scoped to the
// location, each with its investor and share of the branch's profit. Adding
// an owner records an equity investment for the chosen investor together
// with its location plan in one step (nothing is kept when either is
// refused, the 100% profit-share limit included); ending an ownership saves
// the plan with the status "ended".
//
// The owner's capital is asked for: the back end refuses an investment of
// zero, so an owner is recorded with the amount they put into the branch.
import { useEffect, useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card } from "../../components/ui";
import { SelectRow, TextRow } from "../../components/FormRows";
import { MissingRight } from "../../components/MissingRight";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { formatDate, formatMoney, formatNumber, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import { useInvestors } from "../investors/investorsApi";
import {
  useInvestmentPlans,
  useInvestments,
  useRecordInvestment,
  useUpdatePlan,
  type InvestmentPlanRecord,
  type RecordInvestmentRequest,
} from "../investors/investmentsApi";
import { planStatusRequest } from "../investors/planModel";
import type { LocationRecord } from "./inventoryApi";

// The record's plan names no investment of its own: the back end attaches
// it to the investment the same call creates.
const NO_INVESTMENT = "00000000-0000-0000-0000-000000000000";

/** The location's owners: its active profit-share plans that carry a profit basis. */
export function ownerPlans(
  plans: readonly InvestmentPlanRecord[],
  locationId: string,
): InvestmentPlanRecord[] {
  return plans.filter(
    (p) =>
      p.status === "active" &&
      p.method === "profit_share" &&
      p.scope === "location" &&
      p.locationId === locationId &&
      p.profitBasis !== undefined,
  );
}

export interface OwnerForm {
  investorId: string;
  capital: string;
  share: string;
  startDate: string;
}

export type OwnerFormErrors = Partial<Record<keyof OwnerForm, string>>;

function decimalOf(text: string): string | null {
  const value = normalizeDecimal(text.trim(), "");
  return value !== "" && isPlainDecimal(value) ? value : null;
}

export function validateOwnerForm(form: OwnerForm): OwnerFormErrors {
  const errors: OwnerFormErrors = {};
  if (!form.investorId) errors.investorId = "ownership.errors.investorRequired";
  const capital = decimalOf(form.capital);
  if (capital === null || decCompare(capital, "0") <= 0)
    errors.capital = "investments.errors.amountPositive";
  const share = decimalOf(form.share);
  if (share === null || decCompare(share, "0") <= 0 || decCompare(share, "100") > 0)
    errors.share = "plans.errors.profitShareRange";
  if (!/^\d{4}-\d{2}-\d{2}$/.test(form.startDate))
    errors.startDate = "investments.errors.dateRequired";
  return errors;
}

/** The one-step record of an owner: an equity investment and its location plan. */
export function ownerRequest(
  form: OwnerForm,
  location: Pick<LocationRecord, "id" | "name">,
  planName: string,
): RecordInvestmentRequest {
  return {
    investorId: form.investorId,
    investmentKind: "equity",
    principalAmount: normalizeDecimal(form.capital.trim()),
    startDate: form.startDate,
    plan: {
      investmentId: NO_INVESTMENT,
      displayName: planName,
      method: "profit_share",
      period: "monthly",
      scope: "location",
      locationId: location.id,
      profitBasis: "net",
      profitSharePercent: normalizeDecimal(form.share.trim()),
      targetAmount: "0",
      startDate: form.startDate,
      productIds: [],
    },
  };
}

export function BranchOwnershipPanel({
  location,
  onWriting,
}: {
  location: LocationRecord;
  /**
   * Told whether an owner's record or an ownership's end is on its way: the dialog holding the
   * panel stays open meanwhile, as the panel alone shows the answer.
   */
  onWriting?: (writing: boolean) => void;
}) {
  const { t } = useTranslation(["investors", "common"]);
  const permissions = useSession((s) => s.permissions);
  const plans = useInvestmentPlans();
  const investments = useInvestments();
  const investors = useInvestors();
  const record = useRecordInvestment();
  const update = useUpdatePlan();
  const [adding, setAdding] = useState(false);
  const writing = record.isPending || update.isPending;
  useEffect(() => onWriting?.(writing), [writing, onWriting]);
  const [ending, setEnding] = useState<InvestmentPlanRecord | null>(null);
  const [form, setForm] = useState<OwnerForm>(() => ({
    investorId: "",
    capital: "",
    share: "",
    startDate: todayText(),
  }));
  const [errors, setErrors] = useState<OwnerFormErrors>({});

  const owners = useMemo(
    () => ownerPlans(plans.data ?? [], location.id),
    [plans.data, location.id],
  );
  const investorOf = useMemo(
    () => new Map((investments.data ?? []).map((i) => [i.id, i])),
    [investments.data],
  );

  for (const code of ["investment_plan:list", "investment:list", "investor:list"] as const)
    if (!permissions.has(code)) return <MissingRight permission={code} />;

  const set = (key: keyof OwnerForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const err = (key: keyof OwnerForm) => (errors[key] ? t(errors[key]) : undefined);
  const mayAdd =
    permissions.has("investment:create") &&
    permissions.has("investment:approve") &&
    permissions.has("investment_plan:create");

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateOwnerForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const investor = (investors.data ?? []).find((i) => i.id === form.investorId);
    const planName = t("ownership.planName", {
      location: location.name,
      investor: investor?.name ?? "",
    });
    record.mutate(ownerRequest(form, location, planName), {
      onSuccess: () => {
        showSuccess(t("ownership.toasts.added"));
        setAdding(false);
        setForm((f) => ({ ...f, investorId: "", capital: "", share: "" }));
      },
      onError: (error) =>
        errorToast(error, { errorFallbackKey: "investors:ownership.errors.addFailed" }),
    });
  };

  return (
    <section className="flex flex-col gap-3" data-testid="branch-ownership">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-semibold">{t("ownership.title")}</h3>
        {mayAdd && !adding && (
          <Button size="sm" onClick={() => setAdding(true)}>
            {t("ownership.add")}
          </Button>
        )}
      </div>
      {plans.isPending || investments.isPending ? null : owners.length === 0 ? (
        <p className="text-sm text-muted">{t("ownership.empty")}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {owners.map((plan) => {
            const investment = investorOf.get(plan.investmentId);
            return (
              <li key={plan.id} data-testid="branch-owner">
                <Card className="!p-3">
                  <div className="flex items-center justify-between gap-3">
                    <div>
                      <div className="font-medium">{investment?.investorName ?? ""}</div>
                      <div className="text-xs text-muted">
                        {t("ownership.since", { date: formatDate(plan.startDate) })}
                        {investment &&
                          ` · ${t("ownership.capital", { amount: formatMoney(investment.principalAmount) })}`}
                      </div>
                    </div>
                    <div className="flex items-center gap-3">
                      <span className="font-mono ltr-field" data-testid="owner-share">
                        {formatNumber(plan.profitSharePercent ?? "0")} %
                      </span>
                      {permissions.has("investment_plan:update") && (
                        <Button size="sm" variant="secondary" onClick={() => setEnding(plan)}>
                          {t("ownership.end")}
                        </Button>
                      )}
                    </div>
                  </div>
                </Card>
              </li>
            );
          })}
        </ul>
      )}
      {adding && (
        <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
          <SelectRow
            id="owner-investor"
            label={t("ownership.fields.investor")}
            value={form.investorId}
            onChange={set("investorId")}
            error={err("investorId")}
            placeholder={t("ownership.fields.chooseInvestor")}
            options={(investors.data ?? [])
              .filter((i) => i.status === "active")
              .map((i) => ({ value: i.id, label: i.name }))}
          />
          <TextRow
            id="owner-capital"
            label={t("ownership.fields.capital")}
            value={form.capital}
            onChange={set("capital")}
            error={err("capital")}
            numeric
          />
          <TextRow
            id="owner-share"
            label={t("ownership.fields.share")}
            value={form.share}
            onChange={set("share")}
            error={err("share")}
            numeric
          />
          <TextRow
            id="owner-start"
            type="date"
            label={t("ownership.fields.startDate")}
            value={form.startDate}
            onChange={set("startDate")}
            error={err("startDate")}
            dir="ltr"
          />
          <div className="flex justify-end gap-2">
            <Button type="button" variant="secondary" onClick={() => setAdding(false)}>
              {t("common:actions.cancel")}
            </Button>
            <Button type="submit" busy={record.isPending}>
              {t("ownership.save")}
            </Button>
          </div>
        </form>
      )}
      <ConfirmDeleteDialog
        open={!!ending}
        title={t("ownership.endTitle", {
          name: ending ? (investorOf.get(ending.investmentId)?.investorName ?? "") : "",
        })}
        body={t("ownership.endBody")}
        confirmLabel={t("ownership.end")}
        busy={update.isPending}
        disabled={update.isPending}
        onCancel={() => setEnding(null)}
        onConfirm={() =>
          ending &&
          update.mutate(planStatusRequest(ending, "ended"), {
            onSuccess: () => {
              showSuccess(t("ownership.toasts.ended"));
              setEnding(null);
            },
            onError: (error) => {
              setEnding(null);
              errorToast(error, { errorFallbackKey: "investors:ownership.errors.endFailed" });
            },
          })
        }
      />
    </section>
  );
}
