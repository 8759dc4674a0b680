// The loyalty tab of a customer's detail pane: the customer's points balance.
import { useTranslation } from "react-i18next";
import { Metric } from "../../components/ListView";
import { LoadFailure } from "../../components/LoadFailure";
import { formatNumber } from "../../lib/format";
import { usePointsBalance } from "./loyaltyApi";

export function CustomerLoyalty({ customerId }: { customerId: string }) {
  const { t } = useTranslation("loyalty");
  const balance = usePointsBalance(customerId);
  if (balance.isError)
    return (
      <LoadFailure
        error={balance.error}
        fallback={t("customer.balanceFailed")}
        onRetry={() => void balance.refetch()}
      />
    );
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-4" role="tabpanel">
      <Metric
        label={t("customer.balance")}
        value={balance.data === undefined ? "…" : formatNumber(balance.data)}
        testId="customer-points-balance"
      />
    </div>
  );
}
