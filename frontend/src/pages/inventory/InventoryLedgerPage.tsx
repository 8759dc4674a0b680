// The stock ledger ("/stock-ledger"): pages of movements, newest first, with
// the running balance after each and its source document as a link, the
// totals of the filter, and filters by product, location, movement type,
// text and dates. The closing balance is one product's stock at one
// location, so it shows only when both are chosen. A user without access to
// every location is locked to their branch.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Link } from "react-router";
import { Badge, Button, Card, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDateTime, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import { rowsOf } from "./inventoryApi";
import { MOVEMENT_TYPES, useLedgerPage, useLedgerSummary, type LedgerFilter } from "./stockApi";
import { referenceLink, shownClosingBalance, signedQuantity } from "./stockModel";
import { useLocationNames } from "./StockDocumentParts";

const PAGE_SIZE = 25;

export function InventoryLedgerPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");

  const [draft, setDraft] = useState<LedgerFilter>({});
  const [page, setPage] = useState(1);
  const filter = useMemo<LedgerFilter>(
    () => ({ ...draft, locationId: branch || draft.locationId }),
    [draft, branch],
  );
  useEffect(() => setPage(1), [filter]);
  const ledger = useLedgerPage(filter, page, PAGE_SIZE);
  const summary = useLedgerSummary(filter);
  const products = productStore.useListQuery();
  const locations = useLocationNames();
  const set = (key: keyof LedgerFilter, value: string) =>
    setDraft((f) => ({ ...f, [key]: value || undefined }));
  const items = ledger.data?.items ?? [];
  const total = ledger.data?.total ?? 0;
  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const s = summary.data;
  const closing = shownClosingBalance(s?.closingBalance, filter);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="stock-ledger">
      <div>
        <h1 className="text-2xl font-semibold">{t("ledger.title")}</h1>
        <p className="text-sm text-muted">{t("ledger.subtitle")}</p>
      </div>

      <div className="grid items-end gap-3 md:grid-cols-3 xl:grid-cols-6">
        <ProductPicker
          aria-label={t("ledger.filters.product")}
          products={rowsOf(products.data)}
          value={draft.productId ?? ""}
          emptyChoice={t("ledger.filters.allProducts")}
          onChange={(productId) => set("productId", productId)}
        />
        <RecordChoice
          kind="location"
          aria-label={t("ledger.filters.location")}
          items={locations}
          value={filter.locationId ?? ""}
          disabled={!!branch}
          emptyChoice={t("ledger.filters.allLocations")}
          onChange={(locationId) => set("locationId", locationId)}
        />

        <Select
          aria-label={t("ledger.filters.movementType")}
          value={draft.movementType ?? ""}
          onChange={(e) => set("movementType", e.target.value)}
        >
          <option value="">{t("ledger.filters.allTypes")}</option>
          {MOVEMENT_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`ledger.types.${type}`)}
            </option>
          ))}
        </Select>
        <Input
          aria-label={t("ledger.filters.search")}
          placeholder={t("ledger.filters.searchPlaceholder")}
          value={draft.search ?? ""}
          onChange={(e) => set("search", e.target.value)}
        />
        <label className="flex flex-col text-xs text-muted">
          {t("ledger.filters.dateFrom")}
          <Input
            type="date"
            className="ltr-field"
            value={draft.dateFrom ?? ""}
            onChange={(e) => set("dateFrom", e.target.value)}
          />
        </label>
        <label className="flex flex-col text-xs text-muted">
          {t("ledger.filters.dateTo")}
          <Input
            type="date"
            className="ltr-field"
            value={draft.dateTo ?? ""}
            onChange={(e) => set("dateTo", e.target.value)}
          />
        </label>
      </div>

      {s && (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-5" data-testid="ledger-summary">
          {(
            [
              ["entries", formatNumber(s.totalEntries)],
              ["in", `${formatNumber(s.totalIn)} (${formatNumber(s.entriesIn)})`],
              ["out", `${formatNumber(s.totalOut)} (${formatNumber(s.entriesOut)})`],
              ["net", formatNumber(s.netMovement)],
            ] as const
          ).map(([key, value]) => (
            <Card key={key} className="flex flex-col gap-1">
              <span className="text-xs uppercase text-muted">{t(`ledger.summary.${key}`)}</span>
              <span className="text-xl font-semibold ltr-field">{value}</span>
            </Card>
          ))}
          <Card className="flex flex-col gap-1">
            <span className="text-xs uppercase text-muted">{t("ledger.summary.closing")}</span>
            <span className="text-xl font-semibold ltr-field" data-testid="closing-balance">
              {closing !== undefined ? formatNumber(closing) : "—"}
            </span>
            {closing === undefined && (
              <span className="text-xs text-muted">{t("ledger.summary.closingHint")}</span>
            )}
          </Card>
        </div>
      )}

      {ledger.isPending ? (
        <Spinner />
      ) : ledger.isError ? (
        <LoadFailure
          error={ledger.error}
          fallback={t("ledger.loadFailed")}
          onRetry={() => void ledger.refetch()}
        />
      ) : items.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("ledger.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(
                  [
                    "date",
                    "product",
                    "location",
                    "type",
                    "direction",
                    "quantity",
                    "balance",
                    "reference",
                    "by",
                  ] as const
                ).map((c) => (
                  <th
                    key={c}
                    scope="col"
                    className={`px-3 py-2 font-medium ${c === "quantity" || c === "balance" ? "text-end" : "text-start"}`}
                  >
                    {t(`ledger.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {items.map((e) => {
                const link = referenceLink(e);
                return (
                  <tr key={e.id} data-testid="ledger-row" className="border-t border-line">
                    <td className="px-3 py-2 whitespace-nowrap">{formatDateTime(e.occurredAt)}</td>
                    <td className="px-3 py-2">
                      <div className="font-medium">{e.productName}</div>
                      <div className="font-mono text-xs text-muted ltr-field">{e.productSku}</div>
                    </td>
                    <td className="px-3 py-2">{e.locationName}</td>
                    <td className="px-3 py-2">{t(`ledger.types.${e.movementType}`)}</td>
                    <td className="px-3 py-2">
                      <Badge tone={e.direction === "in" ? "success" : "danger"}>
                        {t(`ledger.direction.${e.direction}`)}
                      </Badge>
                    </td>
                    <td className="px-3 py-2 text-end font-mono ltr-field" data-testid="quantity">
                      {formatNumber(signedQuantity(e))} {e.unitSymbol ?? ""}
                    </td>
                    <td className="px-3 py-2 text-end font-mono ltr-field" data-testid="balance">
                      {formatNumber(e.balanceAfter)}
                    </td>
                    <td className="px-3 py-2">
                      {e.referenceLabel && link ? (
                        <Link className="text-accent underline" to={link}>
                          {e.referenceLabel}
                        </Link>
                      ) : (
                        (e.referenceLabel ?? "—")
                      )}
                      {e.notes && e.notes !== e.referenceLabel && (
                        <div className="text-xs text-muted">{e.notes}</div>
                      )}
                    </td>
                    <td className="px-3 py-2" title={e.performerName}>
                      {e.performerInitials}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      {total > PAGE_SIZE && (
        <div className="flex items-center justify-end gap-2 text-sm">
          <Button variant="secondary" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            {t("ledger.previous")}
          </Button>
          <span>{t("ledger.pageOf", { page, pages })}</span>
          <Button
            variant="secondary"
            disabled={page >= pages}
            onClick={() => setPage((p) => p + 1)}
          >
            {t("ledger.next")}
          </Button>
        </div>
      )}
    </div>
  );
}
