// The investor ledger ("/investor-ledger"): every entry of the tenant's
// investment ledger (principal received, accruals, payouts, offsets, credits,
// adjustments) with each investor's running balance, narrowed by investor
// and entry type, and "Pay Investor": a payout from any investment with an
// outstanding balance.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Select } from "../../components/ui";
import { FilterBar, Metric, PageHeader } from "../../components/ListView";
import { MissingRight } from "../../components/MissingRight";
import { decAdd } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { useInvestors } from "./investorsApi";
import { useInvestmentLedger, useInvestments, type LedgerEntryType } from "./investmentsApi";
import { investmentNumbersOf, payoutChoices } from "./investmentModel";
import { PayoutDialog, usePayoutChoiceLabel } from "./investmentDialogs";
import { LedgerTable } from "./ledgerViews";
import { GenerateAccrualsButton } from "./accrualActions";

const ENTRY_TYPES: readonly LedgerEntryType[] = [
  "principal_in",
  "accrual",
  "payout",
  "offset",
  "credit",
  "adjustment",
];

export function InvestorLedgerPage() {
  const { t } = useTranslation(["investors", "common"]);
  const permissions = useSession((s) => s.permissions);
  const ledger = useInvestmentLedger();
  const investors = useInvestors();
  const investments = useInvestments();
  const numbers = useMemo(() => investmentNumbersOf(investments.data ?? []), [investments.data]);
  const [investorId, setInvestorId] = useState("");
  const [entryType, setEntryType] = useState<LedgerEntryType | "">("");
  const [paying, setPaying] = useState(false);
  const choiceLabel = usePayoutChoiceLabel();

  const all = useMemo(() => ledger.data ?? [], [ledger.data]);
  const lines = useMemo(
    () =>
      all.filter(
        (l) =>
          (!investorId || l.investorId === investorId) && (!entryType || l.entryType === entryType),
      ),
    [all, investorId, entryType],
  );
  const choices = useMemo(() => payoutChoices(all), [all]);
  const totals = useMemo(() => {
    let moneyIn = "0";
    let moneyOut = "0";
    for (const l of lines) {
      moneyIn = decAdd(moneyIn, l.amountIn);
      moneyOut = decAdd(moneyOut, l.amountOut);
    }
    return { moneyIn, moneyOut };
  }, [lines]);
  const outstanding = choices
    .filter((c) => !investorId || c.investorId === investorId)
    .reduce((sum, c) => decAdd(sum, c.balance), "0");

  if (!permissions.has("investment_ledger:list"))
    return (
      <div className="p-6">
        <MissingRight permission="investment_ledger:list" />
      </div>
    );

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="investor-ledger">
      <PageHeader
        title={t("ledger.title")}
        subtitle={t("ledger.subtitle")}
        actions={
          <div className="flex gap-2">
            <GenerateAccrualsButton />
            {permissions.has("investment_ledger:create") && (
              <Button onClick={() => setPaying(true)} disabled={choices.length === 0}>
                {t("ledger.payInvestor")}
              </Button>
            )}
          </div>
        }
      />
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <Metric
          label={t("ledger.metrics.in")}
          value={formatMoney(totals.moneyIn)}
          testId="ledger-total-in"
        />
        <Metric
          label={t("ledger.metrics.out")}
          value={formatMoney(totals.moneyOut)}
          testId="ledger-total-out"
        />
        <Metric
          label={t("ledger.metrics.outstanding")}
          value={formatMoney(outstanding)}
          testId="ledger-outstanding"
        />
      </div>
      <FilterBar>
        <Select
          aria-label={t("ledger.filters.investor")}
          className="w-56"
          value={investorId}
          onChange={(e) => setInvestorId(e.target.value)}
        >
          <option value="">{t("ledger.filters.allInvestors")}</option>
          {(investors.data ?? []).map((i) => (
            <option key={i.id} value={i.id}>
              {i.name}
            </option>
          ))}
        </Select>
        <Select
          aria-label={t("ledger.filters.type")}
          className="w-48"
          value={entryType}
          onChange={(e) => setEntryType(e.target.value as LedgerEntryType | "")}
        >
          <option value="">{t("ledger.filters.allTypes")}</option>
          {ENTRY_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`ledger.types.${type}`)}
            </option>
          ))}
        </Select>
      </FilterBar>
      <LedgerTable lines={lines} query={ledger} showInvestor investmentNumbers={numbers} />
      {paying && (
        <PayoutDialog
          choices={choices}
          label={(c) => choiceLabel(c)}
          onClose={() => setPaying(false)}
        />
      )}
    </div>
  );
}
