// The investor workspace ("/investors/:investorId"): one investor's overview
// (invested, outstanding, paid out, the next accrual, the plans), their
// investments (recorded in one step, changed, closed, paid out of), their
// earning plans, their payouts, their ledger with its running balance and
// the investor's activity. Every figure comes from the tenant's investment
// list, plan list and ledger, narrowed to this investor.
import { useMemo, useState } from "react";
import { Link, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { Badge, Button, Card, Spinner } from "../../components/ui";
import { Metric, QueryTable, type ListQuery } from "../../components/ListView";
import { LoadFailure } from "../../components/LoadFailure";
import { RecordActivity } from "../../components/RecordActivity";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { decAdd } from "../../lib/decimal";
import { formatDate, formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { useInvestor } from "./investorsApi";
import {
  useCloseInvestment,
  useInvestmentLedger,
  useInvestmentPlans,
  useInvestments,
  type InvestmentLedgerLine,
  type InvestmentPlanRecord,
  type InvestmentRecord,
} from "./investmentsApi";
import {
  investmentBalances,
  investmentNumbersOf,
  lifetimePayouts,
  payoutChoices,
} from "./investmentModel";
import { lastAccruedEnds, nextAccrualDate } from "./planModel";
import {
  EditInvestmentDialog,
  PayoutDialog,
  RecordInvestmentDialog,
  usePayoutChoiceLabel,
} from "./investmentDialogs";
import { PlanTypeLabel, PlansTab } from "./planViews";
import { LedgerTable } from "./ledgerViews";
import { GenerateAccrualsButton } from "./accrualActions";
import { StatementButton } from "../../printing/StatementDialog";

type Tab = "overview" | "investments" | "plans" | "payouts" | "ledger" | "activity";

export function InvestorWorkspacePage() {
  const { t } = useTranslation(["investors", "common"]);
  const { investorId = "" } = useParams();
  const permissions = useSession((s) => s.permissions);
  const investor = useInvestor(investorId);
  const investmentsQuery = useInvestments();
  const plansQuery = useInvestmentPlans();
  const ledgerQuery = useInvestmentLedger();
  const [tab, setTab] = useState<Tab>("overview");

  const investments = useMemo(
    () => (investmentsQuery.data ?? []).filter((i) => i.investorId === investorId),
    [investmentsQuery.data, investorId],
  );
  const ids = useMemo(() => new Set(investments.map((i) => i.id)), [investments]);
  const plans = useMemo(
    () => (plansQuery.data ?? []).filter((p) => ids.has(p.investmentId)),
    [plansQuery.data, ids],
  );
  const ledger = useMemo(
    () => (ledgerQuery.data ?? []).filter((l) => l.investorId === investorId),
    [ledgerQuery.data, investorId],
  );

  const tabs: Tab[] = [
    "overview",
    "investments",
    ...(permissions.has("investment_plan:list") ? (["plans"] as const) : []),
    ...(permissions.has("investment_ledger:list") ? (["payouts", "ledger"] as const) : []),
    ...(permissions.has("audit:read") ? (["activity"] as const) : []),
  ];

  if (investor.isPending) return <Spinner />;
  if (investor.isError || !investor.data)
    return (
      <div className="p-6">
        <LoadFailure
          error={investor.error}
          fallback={t("workspace.loadFailed")}
          onRetry={() => void investor.refetch()}
        />
      </div>
    );
  const inv = investor.data;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="investor-workspace">
      <Link to="/investors" className="text-sm text-accent">
        {t("workspace.back")}
      </Link>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="font-mono text-xs text-muted ltr-field">{inv.code}</div>
          <h1 className="text-2xl font-semibold">{inv.name}</h1>
          <div className="mt-1 flex gap-2">
            <Badge tone="neutral">{t(`types.${inv.investorType}`)}</Badge>
            <Badge tone={inv.status === "active" ? "success" : "neutral"}>
              {t(`statuses.${inv.status}`)}
            </Badge>
          </div>
        </div>
        <StatementButton
          partyType="investor"
          partyId={inv.id}
          partyName={inv.name}
          permission="investor:read"
        />
      </div>
      <div role="tablist" className="flex flex-wrap gap-2 border-b border-line">
        {tabs.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={`px-3 py-2 text-sm ${tab === name ? "border-b-2 border-accent" : "text-muted"}`}
            onClick={() => setTab(name)}
          >
            {t(`workspace.tabs.${name}`)}
          </button>
        ))}
      </div>
      {tab === "overview" ? (
        <Overview investments={investments} plans={plans} ledger={ledger} />
      ) : tab === "investments" ? (
        <InvestmentsTab
          investorId={investorId}
          investments={investments}
          ledger={ledger}
          query={investmentsQuery}
        />
      ) : tab === "plans" ? (
        <PlansTab investments={investments} plans={plans} ledger={ledger} query={plansQuery} />
      ) : tab === "payouts" ? (
        <PayoutsTab investments={investments} ledger={ledger} query={ledgerQuery} />
      ) : tab === "ledger" ? (
        <div role="tabpanel" className="flex flex-col gap-2">
          <div className="flex justify-end">
            <GenerateAccrualsButton size="sm" />
          </div>
          <LedgerTable
            lines={ledger}
            query={ledgerQuery}
            investmentNumbers={investmentNumbersOf(investments)}
          />
        </div>
      ) : (
        <div role="tabpanel">
          <RecordActivity recordType="investor" recordId={investorId} />
        </div>
      )}
    </div>
  );
}

function Overview({
  investments,
  plans,
  ledger,
}: {
  investments: readonly InvestmentRecord[];
  plans: readonly InvestmentPlanRecord[];
  ledger: readonly InvestmentLedgerLine[];
}) {
  const { t } = useTranslation("investors");
  const invested = investments
    .filter((i) => i.status === "active" || i.status === "closed")
    .reduce((sum, i) => decAdd(sum, i.principalAmount), "0");
  let outstanding = "0";
  for (const balance of investmentBalances(ledger).values())
    outstanding = decAdd(outstanding, balance);
  const paid = [...lifetimePayouts(ledger).values()].reduce((sum, v) => decAdd(sum, v), "0");
  const accrued = lastAccruedEnds(ledger);
  const active = new Set(investments.filter((i) => i.status === "active").map((i) => i.id));
  const upcoming = plans
    .filter((p) => active.has(p.investmentId))
    .map((p) => ({ plan: p, next: nextAccrualDate(p, accrued.get(p.id)) }));
  const nextPayout = upcoming
    .map((u) => u.next)
    .filter((d): d is string => d !== null)
    .sort()[0];
  return (
    <div className="flex flex-col gap-4" role="tabpanel">
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Metric label={t("overview.invested")} value={formatMoney(invested)} testId="invested" />
        <Metric
          label={t("overview.outstanding")}
          value={formatMoney(outstanding)}
          testId="outstanding"
        />
        <Metric label={t("overview.paidOut")} value={formatMoney(paid)} testId="paid-out" />
        <Metric
          label={t("overview.nextPayout")}
          value={nextPayout ? formatDate(nextPayout) : "—"}
          testId="next-payout"
        />
      </div>
      <Card>
        <h2 className="mb-2 text-sm font-semibold">{t("overview.plans")}</h2>
        {upcoming.length === 0 ? (
          <p className="text-sm text-muted">{t("overview.noPlans")}</p>
        ) : (
          <ul className="flex flex-col gap-1 text-sm">
            {upcoming.map(({ plan, next }) => (
              <li key={plan.id} className="flex justify-between gap-3" data-testid="overview-plan">
                <span>
                  {plan.displayName} · <PlanTypeLabel plan={plan} />
                </span>
                <span className="text-muted">
                  {next
                    ? t("overview.nextAccrual", { date: formatDate(next) })
                    : t(`plans.statuses.${plan.status}`)}
                </span>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}

const INVESTMENT_COLUMNS = [
  "number",
  "kind",
  "principal",
  "startDate",
  "endDate",
  "status",
  "balance",
  "actions",
];

function InvestmentsTab({
  investorId,
  investments,
  ledger,
  query,
}: {
  investorId: string;
  investments: readonly InvestmentRecord[];
  ledger: readonly InvestmentLedgerLine[];
  query: ListQuery;
}) {
  const { t } = useTranslation(["investors", "common"]);
  const permissions = useSession((s) => s.permissions);
  const [recording, setRecording] = useState(false);
  const [editing, setEditing] = useState<InvestmentRecord | null>(null);
  const [closing, setClosing] = useState<InvestmentRecord | null>(null);
  const [paying, setPaying] = useState<string | null>(null);
  const close = useCloseInvestment();
  const balances = useMemo(() => investmentBalances(ledger), [ledger]);
  const choices = useMemo(() => payoutChoices(ledger), [ledger]);
  const numbers = investmentNumbersOf(investments);
  const choiceLabel = usePayoutChoiceLabel();
  const mayRecord = permissions.has("investment:create") && permissions.has("investment:approve");
  const mayPay = permissions.has("investment_ledger:create");
  const mayUpdate = permissions.has("investment:update");
  const seesBalance = permissions.has("investment_ledger:list");

  return (
    <div className="flex flex-col gap-3" role="tabpanel">
      <div className="flex justify-end">
        {mayRecord && <Button onClick={() => setRecording(true)}>{t("investments.new")}</Button>}
      </div>
      <QueryTable
        query={query}
        rows={investments}
        columns={INVESTMENT_COLUMNS}
        numeric={["principal", "balance"]}
        label={(c) => t(`investments.columns.${c}`)}
        loadFailed={t("investments.loadFailed")}
        empty={t("investments.empty")}
      >
        {(i) => {
          const balance = balances.get(i.id);
          const payable = choices.some((c) => c.investmentId === i.id);
          return (
            <tr key={i.id} data-testid="investment-row" className="border-t border-line">
              <td className="px-3 py-2 font-mono ltr-field">{i.investmentNumber ?? "—"}</td>
              <td className="px-3 py-2">{t(`investments.kinds.${i.investmentKind}`)}</td>
              <td className="px-3 py-2 text-end ltr-field">{formatMoney(i.principalAmount)}</td>
              <td className="px-3 py-2">{formatDate(i.startDate)}</td>
              <td className="px-3 py-2">{i.endDate ? formatDate(i.endDate) : "—"}</td>
              <td className="px-3 py-2">
                <Badge tone={i.status === "active" ? "success" : "neutral"}>
                  {t(`investments.statuses.${i.status}`)}
                </Badge>
              </td>
              <td className="px-3 py-2 text-end ltr-field" data-testid="investment-balance">
                {seesBalance ? formatMoney(balance ?? "0") : "—"}
              </td>
              <td className="px-3 py-2">
                <div className="flex flex-wrap gap-1">
                  {mayPay && i.status === "active" && payable && (
                    <Button size="sm" onClick={() => setPaying(i.id)}>
                      {t("investments.payOut")}
                    </Button>
                  )}
                  {mayUpdate && i.status === "active" && (
                    <Button size="sm" variant="secondary" onClick={() => setEditing(i)}>
                      {t("investments.edit")}
                    </Button>
                  )}
                  {mayUpdate && i.status === "active" && (
                    <Button size="sm" variant="secondary" onClick={() => setClosing(i)}>
                      {t("investments.close")}
                    </Button>
                  )}
                </div>
              </td>
            </tr>
          );
        }}
      </QueryTable>
      {recording && (
        <RecordInvestmentDialog investorId={investorId} onClose={() => setRecording(false)} />
      )}
      {editing && <EditInvestmentDialog investment={editing} onClose={() => setEditing(null)} />}
      {paying && (
        <PayoutDialog
          choices={choices.filter((c) => numbers.has(c.investmentId))}
          label={(c) => choiceLabel(c, numbers.get(c.investmentId) ?? c.investorName)}
          initialInvestmentId={paying}
          onClose={() => setPaying(null)}
        />
      )}
      <ConfirmDeleteDialog
        open={!!closing}
        tone="primary"
        title={t("investments.closeTitle", { number: closing?.investmentNumber ?? "" })}
        body={t("investments.closeBody")}
        confirmLabel={t("investments.close")}
        busy={close.isPending}
        disabled={close.isPending}
        onCancel={() => setClosing(null)}
        onConfirm={() =>
          closing &&
          close.mutate(
            { id: closing.id, version: closing.version },
            {
              onSuccess: () => {
                showSuccess(t("investments.toasts.closed"));
                setClosing(null);
              },
              onError: (err) => {
                setClosing(null);
                errorToast(err, { errorFallbackKey: "investors:investments.errors.saveFailed" });
              },
            },
          )
        }
      />
    </div>
  );
}

const PAYOUT_COLUMNS = ["date", "reference", "investment", "amount", "notes"];

function PayoutsTab({
  investments,
  ledger,
  query,
}: {
  investments: readonly InvestmentRecord[];
  ledger: readonly InvestmentLedgerLine[];
  query: ListQuery;
}) {
  const { t } = useTranslation("investors");
  const permissions = useSession((s) => s.permissions);
  const [paying, setPaying] = useState(false);
  const payouts = ledger.filter((l) => l.entryType === "payout");
  const numbers = investmentNumbersOf(investments);
  const choices = payoutChoices(ledger);
  const choiceLabel = usePayoutChoiceLabel();
  return (
    <div className="flex flex-col gap-3" role="tabpanel">
      <div className="flex justify-end">
        {permissions.has("investment_ledger:create") && (
          <Button onClick={() => setPaying(true)} disabled={choices.length === 0}>
            {t("payouts.new")}
          </Button>
        )}
      </div>
      <QueryTable
        query={query}
        rows={payouts}
        columns={PAYOUT_COLUMNS}
        numeric={["amount"]}
        label={(c) => t(`payouts.columns.${c}`)}
        loadFailed={t("ledger.loadFailed")}
        empty={t("payouts.empty")}
      >
        {(line) => (
          <tr key={line.id} data-testid="payout-row" className="border-t border-line">
            <td className="px-3 py-2">{formatDate(line.occurredAt)}</td>
            <td className="px-3 py-2 font-mono ltr-field">{line.reference}</td>
            <td className="px-3 py-2 font-mono ltr-field">{numbers.get(line.investmentId)}</td>
            <td className="px-3 py-2 text-end ltr-field">{formatMoney(line.amountOut)}</td>
            <td className="px-3 py-2">{line.notes ?? ""}</td>
          </tr>
        )}
      </QueryTable>
      {paying && (
        <PayoutDialog
          choices={choices}
          label={(c) => choiceLabel(c, numbers.get(c.investmentId) ?? c.investorName)}
          onClose={() => setPaying(false)}
        />
      )}
    </div>
  );
}
