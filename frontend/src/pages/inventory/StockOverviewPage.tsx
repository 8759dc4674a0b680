// The stock overview ("/stock-overview"): the summary figures, one row per
// product and location with on hand, reserved and available, filters by
// location, status and text, and a drawer with a row's quantities in any of
// the product's units and the open reservations behind "reserved". A user
// without access to every location is locked to their branch.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Badge, Card, Input, Modal, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDateTime, formatMoney, formatNumber } from "../../lib/format";
import { convertQuantity, displayQuantity } from "../../lib/uom";
import { canViewKpis, useSession } from "../../state/session";
import {
  useProductReservations,
  useSnapshots,
  useStockSummary,
  type StockSnapshot,
} from "./stockApi";
import {
  STOCK_STATUS_FILTERS,
  coverage,
  filterSnapshots,
  isLowStock,
  isNegative,
  type StockStatusFilter,
} from "./stockModel";
import { StockOverviewPrintButton } from "../../printing/StockSheets";
import { useLocationNames } from "./StockDocumentParts";

function Metric({ label, value, note }: { label: string; value: string; note?: string }) {
  return (
    <Card className="flex flex-col gap-1">
      <span className="text-xs uppercase text-muted">{label}</span>
      <span className="text-xl font-semibold ltr-field">{value}</span>
      {note && <span className="text-xs text-muted">{note}</span>}
    </Card>
  );
}

export function StockOverviewPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const roles = useSession((s) => s.roles);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
  const showMoney = canViewKpis(permissions, roles);

  const [location, setLocation] = useState("");
  const [status, setStatus] = useState<StockStatusFilter>("all");
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState<StockSnapshot | null>(null);
  const chosen = branch || location;
  const snapshots = useSnapshots(chosen || undefined);
  const summary = useStockSummary(chosen || undefined);
  const locations = useLocationNames();
  const rows = useMemo(() => snapshots.data ?? [], [snapshots.data]);
  const shown = useMemo(() => filterSnapshots(rows, status, search), [rows, status, search]);
  const covered = coverage(rows);
  const s = summary.data;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="stock-overview">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("stockOverview.title")}</h1>
          <p className="text-sm text-muted">{t("stockOverview.subtitle")}</p>
        </div>
        <StockOverviewPrintButton
          locationId={chosen || null}
          filters={[
            {
              label: t("stockOverview.filters.location"),
              value:
                locations.find((l) => l.id === chosen)?.name ??
                t("stockOverview.filters.allLocations"),
            },
            ...(status !== "all"
              ? [
                  {
                    label: t("stockOverview.filters.status"),
                    value: t(`stockOverview.filters.statuses.${status}`),
                  },
                ]
              : []),
            ...(search.trim()
              ? [{ label: t("stockOverview.filters.search"), value: search.trim() }]
              : []),
          ]}
          rows={shown.map((r) => ({
            sku: r.sku,
            productName: r.productName,
            onHand: r.onHand,
            reserved: r.reserved,
            available: r.available,
            unit: r.unitSymbol,
          }))}
        />
      </div>

      {s && (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4" data-testid="stock-summary">
          <Metric label={t("stockOverview.metrics.rows")} value={formatNumber(s.snapshotCount)} />
          <Metric
            label={t("stockOverview.metrics.negative")}
            value={formatNumber(s.negativeStockCount)}
            note={s.negativeStockCount === 0 ? t("stockOverview.metrics.noNegatives") : undefined}
          />
          <Metric
            label={t("stockOverview.metrics.lastSynced")}
            value={
              s.lastSyncedAt ? formatDateTime(s.lastSyncedAt) : t("stockOverview.metrics.notSynced")
            }
            note={s.isStale ? t("stockOverview.metrics.stale") : t("stockOverview.metrics.fresh")}
          />
          <Metric
            label={t("stockOverview.metrics.low")}
            value={formatNumber(s.lowStockCount)}
            note={
              s.lowStockCount > 0
                ? t("stockOverview.metrics.needsAttention")
                : t("stockOverview.metrics.allClear")
            }
          />
          {showMoney && s.totalStockValue !== undefined && (
            <Metric
              label={t("stockOverview.metrics.stockValue")}
              value={formatMoney(s.totalStockValue)}
              note={t("stockOverview.metrics.stockValueNote")}
            />
          )}
          {showMoney && s.totalReservedValue !== undefined && (
            <Metric
              label={t("stockOverview.metrics.reservedValue")}
              value={formatMoney(s.totalReservedValue)}
              note={t("stockOverview.metrics.reservedValueNote")}
            />
          )}
          <Metric
            label={t("stockOverview.metrics.products")}
            value={formatNumber(covered.products)}
          />
          <Metric
            label={t("stockOverview.metrics.locations")}
            value={formatNumber(covered.locations)}
          />
        </div>
      )}

      <div className="grid items-center gap-3 md:grid-cols-3">
        <RecordChoice
          kind="location"
          aria-label={t("stockOverview.filters.location")}
          items={locations}
          value={chosen}
          disabled={!!branch}
          emptyChoice={t("stockOverview.filters.allLocations")}
          onChange={setLocation}
        />

        <Select
          aria-label={t("stockOverview.filters.status")}
          value={status}
          onChange={(e) => setStatus(e.target.value as StockStatusFilter)}
        >
          {STOCK_STATUS_FILTERS.map((f) => (
            <option key={f} value={f}>
              {t(`stockOverview.filters.statuses.${f}`)}
            </option>
          ))}
        </Select>
        <Input
          aria-label={t("stockOverview.filters.search")}
          placeholder={t("stockOverview.filters.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>

      {snapshots.isPending ? (
        <Spinner />
      ) : snapshots.isError ? (
        <LoadFailure
          error={snapshots.error}
          fallback={t("stockOverview.loadFailed")}
          onRetry={() => void snapshots.refetch()}
        />
      ) : shown.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {rows.length === 0 ? t("stockOverview.empty") : t("stockOverview.noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(
                  ["product", "location", "onHand", "reserved", "available", "status"] as const
                ).map((c) => (
                  <th
                    key={c}
                    scope="col"
                    className={`px-3 py-2 font-medium ${["onHand", "reserved", "available"].includes(c) ? "text-end" : "text-start"}`}
                  >
                    {t(`stockOverview.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {shown.map((row) => (
                <tr
                  key={row.id}
                  data-testid="stock-row"
                  className="cursor-pointer border-t border-line hover:bg-surface-2"
                  onClick={() => setOpen(row)}
                >
                  <td className="px-3 py-2">
                    <div className="font-medium">{row.productName}</div>
                    <div className="font-mono text-xs text-muted ltr-field">{row.sku}</div>
                  </td>
                  <td className="px-3 py-2">{row.locationName}</td>
                  <td className="px-3 py-2 text-end font-mono" data-testid="on-hand">
                    {formatNumber(row.onHand)} {row.unitSymbol ?? ""}
                  </td>
                  <td className="px-3 py-2 text-end font-mono">{formatNumber(row.reserved)}</td>
                  <td className="px-3 py-2 text-end font-mono">{formatNumber(row.available)}</td>
                  <td className="px-3 py-2">
                    {isNegative(row) ? (
                      <Badge tone="danger">{t("stockOverview.status.negative")}</Badge>
                    ) : isLowStock(row) ? (
                      <Badge tone="warning">{t("stockOverview.status.low")}</Badge>
                    ) : (
                      <Badge tone="success">{t("stockOverview.status.healthy")}</Badge>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {open && <StockDrawer row={open} onClose={() => setOpen(null)} />}
    </div>
  );
}

function StockDrawer({ row, onClose }: { row: StockSnapshot; onClose: () => void }) {
  const { t } = useTranslation(["inventory", "common"]);
  const units = row.uomEdges ?? [];
  const stockUnit = units.find((u) => u.isStock);
  const [unitId, setUnitId] = useState(stockUnit?.unitId ?? "");
  const unit = units.find((u) => u.unitId === unitId) ?? stockUnit;
  const reservations = useProductReservations(row.productId, row.locationId);
  const inUnit = (quantity: string) => {
    if (!unit) return formatNumber(quantity);
    try {
      return displayQuantity(convertQuantity(quantity, "1", unit.toStockFactor));
    } catch {
      return formatNumber(quantity);
    }
  };

  return (
    <Modal open title={row.productName} onClose={onClose} edits={false}>
      <h2 className="text-lg font-semibold">{row.productName}</h2>
      <p className="text-sm text-muted">{row.locationName}</p>
      {units.length > 1 && (
        <Select
          aria-label={t("stockOverview.drawer.unit")}
          className="mt-3 w-48"
          value={unit?.unitId ?? ""}
          onChange={(e) => setUnitId(e.target.value)}
        >
          {units.map((u) => (
            <option key={u.unitId} value={u.unitId}>
              {u.unitName} ({u.unitCode})
            </option>
          ))}
        </Select>
      )}
      <dl className="mt-3 grid grid-cols-2 gap-2 text-sm" data-testid="stock-drawer">
        {(["onHand", "reserved", "available"] as const).map((key) => (
          <div key={key} className="contents">
            <dt className="text-muted">{t(`stockOverview.columns.${key}`)}</dt>
            <dd className="font-mono ltr-field">
              {inUnit(row[key])} {unit?.unitSymbol ?? unit?.unitCode ?? ""}
            </dd>
          </div>
        ))}
      </dl>
      <h3 className="mt-4 text-sm font-semibold">{t("stockOverview.drawer.reservations")}</h3>
      {reservations.isPending ? (
        <Spinner />
      ) : (reservations.data ?? []).length === 0 ? (
        <p className="text-sm text-muted">{t("stockOverview.drawer.noReservations")}</p>
      ) : (
        <ul className="mt-2 flex flex-col gap-1 text-sm">
          {(reservations.data ?? []).map((r, i) => (
            <li key={`${r.soId}-${i}`} className="flex justify-between gap-3">
              <span>
                <span className="font-mono ltr-field">{r.soNumber ?? "—"}</span> · {r.customerName}
                {r.customerPhone && (
                  <span className="text-muted ltr-field"> {r.customerPhone}</span>
                )}
              </span>
              <span className="font-mono ltr-field">{inUnit(r.reservedQuantity)}</span>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
