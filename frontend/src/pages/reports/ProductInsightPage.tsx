// Product insight ("/reports/product-insight"): the report "product_insight"
// for one product over a range of days (this month at first), optionally at
// one branch: its sales figures, a forecast from the average daily quantity
// sold in the 90 days ending on the chosen end date applied to the next 30
// days (flagged when the stock on hand covers less than 30 days), its stock
// commitments and its sale and return lines. Cost figures come only to a
// user with "product:cost_read" (the back end leaves them out otherwise).
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button, Card, Field, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorToast } from "../../ipc/errors";
import { useSession } from "../../state/session";
import { ReportResultView } from "./ReportResultView";
import { KeptTablesNotice } from "./KeptTablesNotice";
import { cellText, tileKind } from "./reportColumns";
import { useEntityOptions } from "./reportEntities";
import {
  monthOf,
  runReport,
  useReportDefinitions,
  type ReportRunResult,
  type ReportTile,
} from "./reportsApi";

// The figures of the forecast and stock card; the others are sales figures.
const STOCK_FIGURES = new Set([
  "avg_daily_sales_90d",
  "forecast_30d",
  "on_hand",
  "reserved",
  "incoming",
  "days_of_stock",
]);

/** True when the product sells and its stock on hand lasts less than 30 days. */
function lowCover(summary: ReportTile[]): boolean {
  const figure = (id: string) => Number(summary.find((f) => f.id === id)?.value ?? "0");
  return figure("avg_daily_sales_90d") > 0 && figure("days_of_stock") < 30;
}

function InsightTiles({ tiles }: { tiles: ReportTile[] }) {
  const { t } = useTranslation("reports");
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
      {tiles.map((tile) => (
        <Card key={tile.id}>
          <div className="text-xs uppercase text-muted">
            {t(`insight.figures.${tile.id}`, { defaultValue: tile.label })}
          </div>
          <div className="mt-1 font-mono text-lg ltr-field" data-testid={`insight-${tile.id}`}>
            {cellText(t, tileKind("product_insight", tile.id), tile.value)}
          </div>
        </Card>
      ))}
    </div>
  );
}

export function ProductInsightPage() {
  const { t } = useTranslation(["reports", "common"]);
  const definitions = useReportDefinitions();
  const definition = useMemo(
    () => (definitions.data ?? []).find((d) => d.code === "product_insight"),
    [definitions.data],
  );
  const products = useEntityOptions("product", true);
  // A user whose role may not list the branches is never sent the list: his
  // report covers what the program lets him see, and the choice offers all.
  const mayListBranches = useSession((s) => s.permissions.has("location:list"));
  const branches = useEntityOptions("branch", mayListBranches);
  const month = monthOf();
  const [product, setProduct] = useState("");
  const [location, setLocation] = useState("");
  const [from, setFrom] = useState(month.from);
  const [to, setTo] = useState(month.to);
  const [missing, setMissing] = useState(false);
  const [result, setResult] = useState<ReportRunResult | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (e: FormEvent) => {
    e.preventDefault();
    if (!definition) return;
    setMissing(!product);
    if (!product) return;
    setBusy(true);
    try {
      const parameters: Record<string, unknown> = {
        product_id: product,
        date_from: from,
        date_to: to,
      };
      if (location) parameters.location_id = location;
      setResult(await runReport(definition.id, parameters));
    } catch (err) {
      errorToast(err, { errorFallbackKey: "reports:run.failed" });
    } finally {
      setBusy(false);
    }
  };

  const sales = (result?.summary ?? []).filter((f) => !STOCK_FIGURES.has(f.id));
  const stock = (result?.summary ?? []).filter((f) => STOCK_FIGURES.has(f.id));

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="product-insight">
      <div>
        <h1 className="text-2xl font-semibold">{t("insight.title")}</h1>
        <p className="text-sm text-muted">{t("insight.subtitle")}</p>
      </div>
      <KeptTablesNotice />
      {definitions.isPending ? (
        <Spinner />
      ) : definitions.isError ? (
        <LoadFailure
          error={definitions.error}
          fallback={t("catalogue.loadFailed")}
          onRetry={() => void definitions.refetch()}
        />
      ) : !definition ? (
        <Card className="text-sm text-muted">{t("insight.missing")}</Card>
      ) : (
        <Card>
          <form
            data-ferrovane-no-edit
            className="flex flex-wrap items-end gap-3"
            aria-label={t("insight.form")}
            onSubmit={(e) => void run(e)}
          >
            <Field
              id="insight-product"
              label={t("insight.product")}
              error={missing ? t("run.required") : undefined}
            >
              <Select
                id="insight-product"
                value={product}
                onChange={(e) => setProduct(e.target.value)}
              >
                <option value="">{t("insight.pickProduct")}</option>
                {(products.data ?? []).map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </Select>
              {products.isError && (
                <LoadFailure
                  className="mt-2"
                  error={products.error}
                  fallback={t("run.choicesFailed")}
                  onRetry={() => void products.refetch()}
                />
              )}
            </Field>
            <Field id="insight-branch" label={t("insight.branch")}>
              <Select
                id="insight-branch"
                value={location}
                onChange={(e) => setLocation(e.target.value)}
              >
                <option value="">{t("run.allBranches")}</option>
                {(branches.data ?? []).map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </Select>
              {branches.isError && (
                <LoadFailure
                  className="mt-2"
                  error={branches.error}
                  fallback={t("run.choicesFailed")}
                  onRetry={() => void branches.refetch()}
                />
              )}
            </Field>
            <Field id="insight-from" label={t("overview.from")}>
              <Input
                id="insight-from"
                type="date"
                value={from}
                onChange={(e) => setFrom(e.target.value)}
              />
            </Field>
            <Field id="insight-to" label={t("overview.to")}>
              <Input
                id="insight-to"
                type="date"
                value={to}
                onChange={(e) => setTo(e.target.value)}
              />
            </Field>
            <Button type="submit" disabled={busy || !from || !to}>
              {t("insight.show")}
            </Button>
          </form>
        </Card>
      )}
      {busy && <Spinner />}
      {result && (
        <>
          <section className="flex flex-col gap-2" aria-label={t("insight.sales")}>
            <h2 className="text-lg font-semibold">{t("insight.sales")}</h2>
            <InsightTiles tiles={sales} />
          </section>
          <section className="flex flex-col gap-2" aria-label={t("insight.forecast")}>
            <div className="flex items-center gap-2">
              <h2 className="text-lg font-semibold">{t("insight.forecast")}</h2>
              {lowCover(result.summary) && (
                <Badge tone="warning">
                  <span data-testid="insight-low-cover">{t("insight.lowCover")}</span>
                </Badge>
              )}
            </div>
            <p className="text-sm text-muted">{t("insight.forecastHint")}</p>
            <InsightTiles tiles={stock} />
          </section>
          <section className="flex flex-col gap-2" aria-label={t("insight.lines")}>
            <h2 className="text-lg font-semibold">{t("insight.lines")}</h2>
            <ReportResultView
              result={{ ...result, summary: [], chart: null }}
              report="product_insight"
            />
          </section>
        </>
      )}
    </div>
  );
}
