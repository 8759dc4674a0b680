// The product workspace's "Stock" tab: the product's available stock at each
// location the user may see, the user's branch marked, each with a bar of
// its share of the total.
import { useTranslation } from "react-i18next";
import { Badge, Card, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { useSnapshots } from "../inventory/stockApi";
import { stockByLocation } from "../inventory/stockModel";
import { decCompare } from "../../lib/decimal";

export function ProductStockPanel({ productId }: { productId: string }) {
  const { t } = useTranslation(["catalog", "common"]);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = activeBranchId ?? homeBranchId ?? "";
  const snapshots = useSnapshots();
  if (snapshots.isPending) return <Spinner />;
  if (snapshots.isError) {
    return (
      <LoadFailure
        error={snapshots.error}
        fallback={t("products.stockTab.loadFailed")}
        onRetry={() => void snapshots.refetch()}
      />
    );
  }
  const { total, locations } = stockByLocation(snapshots.data ?? [], productId);
  if (locations.length === 0) {
    return <Card className="text-center text-sm text-muted">{t("products.stockTab.empty")}</Card>;
  }
  return (
    <div className="flex max-w-3xl flex-col gap-3" data-testid="product-stock">
      <div className="flex items-baseline justify-between">
        <h2 className="text-lg font-semibold">{t("products.stockTab.title")}</h2>
        <span className="text-sm text-muted">
          {t("products.stockTab.total")}:{" "}
          <span className="font-mono ltr-field">{formatNumber(total)}</span>
        </span>
      </div>
      {locations.map((l) => (
        <Card key={l.locationId} className="flex flex-col gap-2">
          <div className="flex items-center justify-between gap-3">
            <span className="font-medium">
              {l.locationName}{" "}
              {l.locationId === branch && (
                <Badge tone="info">{t("products.stockTab.yourBranch")}</Badge>
              )}
            </span>
            {decCompare(l.available, "0") === 0 ? (
              <Badge tone="warning">{t("products.stockTab.outOfStock")}</Badge>
            ) : (
              <span className="font-mono ltr-field" data-testid="location-available">
                {formatNumber(l.available)}
              </span>
            )}
          </div>
          <div className="h-2 rounded-full bg-surface-2" aria-hidden>
            <div className="h-2 rounded-full bg-accent" style={{ width: `${l.share}%` }} />
          </div>
        </Card>
      ))}
    </div>
  );
}
