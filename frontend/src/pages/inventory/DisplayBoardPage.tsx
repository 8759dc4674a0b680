// The display board ("/display"): where products stand at one location. The
// display positions (a stand or rack column and row, in the showroom or the
// warehouse zone) are managed here; a product is placed on a position, in a
// slot or without one, and taken off again. Tabs show what is on display,
// what is in racks, and the products with stock that nobody has put out yet,
// each with chips that narrow it by the products' flags; the summary cards
// open their chip. The filters live in the address, so a board can be shared
// or bookmarked. A product's panel shows its placements, stock and last ten
// display events. A user without access to every location works at their
// branch only. A position's save or a placing on its way keeps its dialog
// open: closed, it would take the answer with it, and a refusal (these
// commands raise no toast of their own) would reach the user nowhere.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Modal,
  Select,
  Spinner,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { PageHeader, QueryTable, type ListQuery } from "../../components/ListView";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatDateTime, formatNumber } from "../../lib/format";
import type { PermissionCode } from "../../lib/permissions";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import { rowsOf } from "./inventoryApi";
import {
  useDisplayEvents,
  useDisplayMutations,
  useDisplayPositions,
  usePlacementInsights,
  useProductDisplay,
  type DisplayPosition,
  type DisplayZone,
  type ProductDisplay,
} from "./displayApi";
import {
  ARRIVAL_PERIODS,
  CHIPS,
  IDLE_PERIODS,
  ageParts,
  buildBoard,
  readFilters,
  writeFilters,
  type BoardFilters,
  type BoardRow,
  type Flags,
  type ProductFacts,
} from "./displayModel";
import { useSnapshots } from "./stockApi";
import { LocationSelect, MetricCards, useBranch, useLocationNames } from "./StockDocumentParts";
import { Tag } from "lucide-react";
import { PriceTagsDialog } from "../../printing/LabelDialogs";
import type { PriceTag } from "../../printing/labels";

const FLAG_TONES: Record<keyof Flags, "success" | "info" | "warning" | "danger" | "neutral"> = {
  newArrival: "info",
  backInStock: "success",
  newProduct: "info",
  bulk: "warning",
  notSelling: "warning",
  outOfStock: "danger",
  lowStock: "warning",
};

const WAITING_COLUMNS = ["product", "flags", "reason", "stock", "actions"] as const;
const PLACED_COLUMNS = [
  "product",
  "flags",
  "stock",
  "position",
  "slot",
  "since",
  "actions",
] as const;
const TONE_CLASS = { danger: "bg-danger/10", warning: "bg-warning/10" } as const;

/** A placed row's shelf tag: its product and position. */
function priceTagOf(row: BoardRow): PriceTag {
  return {
    id: row.key,
    productId: row.facts.productId,
    sku: row.facts.sku,
    name: row.facts.name,
    position: row.position?.code ?? null,
  };
}

export function DisplayBoardPage() {
  const { t } = useTranslation(["inventory", "common", "printing"]);
  const permissions = useSession((s) => s.permissions);
  const branch = useBranch();
  const locations = useLocationNames();
  const locationRows = locations.filter((l) => l.isActive);
  const [chosen, setChosen] = useState("");
  const locationId =
    branch || chosen || locationRows.find((l) => l.isDefault)?.id || locationRows[0]?.id || "";
  const positions = useDisplayPositions(locationId);
  const status = useProductDisplay(locationId);
  const snapshots = useSnapshots(locationId || undefined);
  const insights = usePlacementInsights(locationId);
  const products = productStore.useListQuery();
  const { deletePosition, setDisplay } = useDisplayMutations();
  const [params, setParams] = useSearchParams();
  const filters = readFilters(params);
  const update = (change: Partial<BoardFilters>) =>
    setParams(writeFilters({ ...filters, ...change }), { replace: true });
  const [editing, setEditing] = useState<{ position?: DisplayPosition } | null>(null);
  const [placing, setPlacing] = useState<{ productId?: string } | null>(null);
  const [tags, setTags] = useState<PriceTag[] | null>(null);
  const [threshold, setThreshold] = useState(filters.bulkThreshold);

  const facts = useMemo(() => {
    const byProduct = new Map<string, ProductFacts>();
    const records = new Map(rowsOf(products.data).map((p) => [p.id, p]));
    const insightOf = new Map((insights.data ?? []).map((i) => [i.productId, i]));
    const add = (productId: string, fill: Partial<ProductFacts>) => {
      const record = records.get(productId);
      byProduct.set(productId, {
        productId,
        name: record?.name ?? productId,
        sku: record?.sku ?? "",
        onHand: "0",
        lowStockThreshold: record?.lowStockThreshold,
        createdAt: record?.createdAt,
        insight: insightOf.get(productId),
        units: [],
        cascadeGroups: [],
        displayUnitCode: record?.uom.salesUom,
        ...fill,
      });
    };
    for (const s of snapshots.data ?? [])
      add(s.productId, {
        name: s.productName,
        sku: s.sku,
        onHand: s.onHand,
        ...(s.lowStockThreshold ? { lowStockThreshold: s.lowStockThreshold } : {}),
        units: s.uomEdges ?? [],
        cascadeGroups: s.uomCascadeGroups ?? [],
      });
    for (const d of status.data ?? []) if (!byProduct.has(d.productId)) add(d.productId, {});
    return byProduct;
  }, [products.data, snapshots.data, insights.data, status.data]);

  const positionRows = positions.data ?? [];
  const now = Date.now();
  const board = buildBoard(
    { products: [...facts.values()], statuses: status.data ?? [], positions: positionRows },
    filters,
    now,
  );
  const may = (code: PermissionCode) => permissions.has(code);
  const shownPositions = positionRows.filter((p) => !filters.zone || p.zone === filters.zone);
  const aisles = [...new Set(positionRows.map((p) => p.columnLabel))].sort();

  const remove = (productId: string, positionId: string) =>
    setDisplay.mutate(
      { productId, locationId, displayed: false, displayPositionId: positionId },
      {
        onSuccess: () => showSuccess(t("display.toasts.removed")),
        onError: (err) => errorToast(err, { errorFallbackKey: "inventory:display.saveFailed" }),
      },
    );

  const dropPosition = (p: DisplayPosition) =>
    deletePosition.mutate(p.id, {
      onSuccess: () => showSuccess(t("display.toasts.positionDeleted")),
      onError: (err) => errorToast(err, { errorFallbackKey: "inventory:display.saveFailed" }),
    });

  const flagBadges = (row: BoardRow) =>
    (Object.keys(FLAG_TONES) as (keyof Flags)[])
      .filter((flag) => row.flags[flag])
      .map((flag) => (
        <Badge key={flag} tone={FLAG_TONES[flag]}>
          {t(`display.flags.${flag}`)}
        </Badge>
      ));

  const productButton = (row: BoardRow) => (
    <button
      type="button"
      className="text-start underline-offset-2 hover:underline"
      onClick={() => update({ product: row.facts.productId })}
    >
      {row.facts.name}
      {row.facts.sku && <span className="ms-1 text-muted ltr-field">({row.facts.sku})</span>}
    </button>
  );

  // The rows need the display status and the stock; either failing fails the list.
  const loading = (status.isPending || snapshots.isPending) && !!locationId;
  const boardQuery: ListQuery = status.isError
    ? status
    : snapshots.isError
      ? snapshots
      : {
          isPending: loading,
          isError: false,
          fetchStatus: loading ? "fetching" : "idle",
          error: null,
          refetch: () => undefined,
        };
  const tabRows = board.rows;
  const waitingTab = filters.tab === "notDisplayed";
  const openProduct = filters.product ? facts.get(filters.product) : undefined;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="display-board">
      <PageHeader
        title={t("display.title")}
        subtitle={t("display.subtitle")}
        actions={
          <div className="flex flex-wrap items-end gap-2">
            <Field id="display-location" label={t("display.location")}>
              <LocationSelect
                id="display-location"
                value={locationId}
                locations={locationRows}
                disabled={!!branch}
                onChange={setChosen}
              />
            </Field>
            {may("display_position:create") && (
              <Button variant="secondary" onClick={() => setEditing({})}>
                {t("display.newPosition")}
              </Button>
            )}
            {may("product_display:update") && (
              <Button onClick={() => setPlacing({})} disabled={positionRows.length === 0}>
                {t("display.place")}
              </Button>
            )}
            {!waitingTab && (
              <Button
                variant="secondary"
                disabled={tabRows.length === 0}
                onClick={() => setTags(tabRows.map(priceTagOf))}
              >
                {t("printing:qrLabels.printTags")}
              </Button>
            )}
          </div>
        }
      />

      <MetricCards
        items={(
          [
            ["onDisplay", board.chipCounts.onDisplay.all ?? 0],
            ["notDisplayed", board.chipCounts.notDisplayed.all ?? 0],
            ["racks", board.chipCounts.racks.all ?? 0],
            ["positions", positionRows.length],
          ] as const
        ).map(([key, value]) => ({ key, label: t(`display.metrics.${key}`), value }))}
      />

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {board.cards.map((card) => (
          <button
            key={card.key}
            type="button"
            data-testid="display-card"
            aria-pressed={filters.tab === card.tab && filters.chip === card.chip}
            onClick={() => update({ tab: card.tab, chip: card.chip })}
            className="rounded-xl border border-line bg-surface p-4 text-start transition hover:border-accent aria-pressed:border-accent"
          >
            <div className="text-xs uppercase text-muted">{t(`display.cards.${card.key}`)}</div>
            <div className="mt-1 font-mono text-xl">{formatNumber(card.count)}</div>
          </button>
        ))}
      </div>

      <Card className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h2 className="font-medium">{t("display.positions")}</h2>
          <Field id="display-zone" label={t("display.zone")}>
            <Select
              id="display-zone"
              value={filters.zone}
              onChange={(e) => update({ zone: e.target.value as DisplayZone | "" })}
            >
              <option value="">{t("display.allZones")}</option>
              <option value="showroom">{t("display.zones.showroom")}</option>
              <option value="warehouse">{t("display.zones.warehouse")}</option>
            </Select>
          </Field>
        </div>
        <p className="text-xs text-muted">{t("display.positionHint")}</p>
        {positions.isPending && locationId ? (
          <Spinner />
        ) : positions.isError ? (
          <LoadFailure
            error={positions.error}
            fallback={t("display.loadFailed")}
            onRetry={() => void positions.refetch()}
          />
        ) : shownPositions.length === 0 ? (
          <p className="text-sm text-muted">{t("display.noPositions")}</p>
        ) : (
          <div className="flex flex-wrap gap-2">
            {shownPositions.map((p) => (
              <div
                key={p.id}
                data-testid="display-position"
                className="flex items-center gap-2 rounded-lg border border-line px-2 py-1 text-sm"
              >
                <span className="font-mono ltr-field">{p.code}</span>
                <Badge tone={p.zone === "warehouse" ? "info" : "neutral"}>
                  {t(`display.zones.${p.zone}`)}
                </Badge>
                {may("display_position:update") && (
                  <Button size="sm" variant="ghost" onClick={() => setEditing({ position: p })}>
                    {t("display.edit")}
                  </Button>
                )}
                {may("display_position:delete") && (
                  <Button size="sm" variant="ghost" onClick={() => dropPosition(p)}>
                    {t("display.delete")}
                  </Button>
                )}
              </div>
            ))}
          </div>
        )}
      </Card>

      <div className="flex flex-wrap items-end gap-3">
        <Field id="display-search" label={t("display.search")}>
          <Input
            id="display-search"
            type="search"
            value={filters.q}
            placeholder={t("display.searchHint")}
            onChange={(e) => update({ q: e.target.value })}
          />
        </Field>
        <Field id="display-filter-position" label={t("display.position")}>
          <Select
            id="display-filter-position"
            value={filters.position}
            onChange={(e) => update({ position: e.target.value })}
          >
            <option value="">{t("display.allPositions")}</option>
            {positionRows.map((p) => (
              <option key={p.id} value={p.id}>
                {p.code}
              </option>
            ))}
          </Select>
        </Field>
        <Field id="display-aisle" label={t("display.aisle")}>
          <Select
            id="display-aisle"
            value={filters.aisle}
            onChange={(e) => update({ aisle: e.target.value })}
          >
            <option value="">{t("display.allAisles")}</option>
            {aisles.map((a) => (
              <option key={a} value={a}>
                {a}
              </option>
            ))}
          </Select>
        </Field>
        <DaysSelect
          id="display-period"
          label={t("display.period")}
          value={filters.period}
          choices={ARRIVAL_PERIODS}
          onChange={(period) => update({ period })}
        />
        <DaysSelect
          id="display-idle"
          label={t("display.idleDays")}
          value={filters.idleDays}
          choices={IDLE_PERIODS}
          onChange={(idleDays) => update({ idleDays })}
        />
        <Field id="display-bulk" label={t("display.bulkThreshold")}>
          <Input
            id="display-bulk"
            className="ltr-field"
            inputMode="decimal"
            value={threshold}
            onChange={(e) => {
              setThreshold(e.target.value);
              const read = readFilters(new URLSearchParams({ bulkThreshold: e.target.value }));
              if (read.bulkThreshold === e.target.value.trim())
                update({ bulkThreshold: read.bulkThreshold });
            }}
            onBlur={() => setThreshold(filters.bulkThreshold)}
          />
        </Field>
        <Field
          id="display-bulk-unit"
          label={t("display.bulkUnit")}
          hint={t("display.bulkUnitHint")}
        >
          <Input
            id="display-bulk-unit"
            className="ltr-field"
            value={filters.bulkUnit}
            onChange={(e) => update({ bulkUnit: e.target.value })}
          />
        </Field>
      </div>

      <div className="flex gap-2" role="tablist">
        {(["onDisplay", "notDisplayed", "racks"] as const).map((key) => (
          <Button
            key={key}
            role="tab"
            aria-selected={filters.tab === key}
            variant={filters.tab === key ? "primary" : "secondary"}
            size="sm"
            onClick={() => update({ tab: key, chip: "all" })}
          >
            {t(`display.tabs.${key}`)}
          </Button>
        ))}
      </div>

      <div className="flex flex-wrap gap-2" data-testid="display-chips">
        {CHIPS[filters.tab].map((chip) => (
          <button
            key={chip}
            type="button"
            aria-pressed={filters.chip === chip}
            onClick={() => update({ chip })}
            className="rounded-full border border-line px-3 py-1 text-xs aria-pressed:border-accent aria-pressed:bg-accent/10"
          >
            {t(`display.chips.${chip}`)}{" "}
            <span className="font-mono">
              {formatNumber(board.chipCounts[filters.tab][chip] ?? 0)}
            </span>
          </button>
        ))}
      </div>

      <QueryTable
        query={boardQuery}
        rows={tabRows}
        columns={waitingTab ? WAITING_COLUMNS : PLACED_COLUMNS}
        label={(c) => t(`display.columns.${c}`)}
        loadFailed={t("display.loadFailed")}
        empty={
          waitingTab && filters.chip === "all" ? t("display.nothingWaiting") : t("display.empty")
        }
      >
        {(row) =>
          waitingTab ? (
            <tr
              key={row.key}
              data-testid="waiting-row"
              className={`border-t border-line ${row.tone ? TONE_CLASS[row.tone] : ""}`}
            >
              <td className="px-3 py-2">{productButton(row)}</td>
              <td className="px-3 py-2">
                <div className="flex flex-wrap gap-1">{flagBadges(row)}</div>
              </td>
              <td className="px-3 py-2 text-xs">
                {row.reason ? t(`display.reasons.${row.reason}`) : ""}
              </td>
              <td className="px-3 py-2 ltr-field">{formatNumber(row.facts.onHand)}</td>
              <td className="px-3 py-2">
                {may("product_display:update") && positionRows.length > 0 && (
                  <Button size="sm" onClick={() => setPlacing({ productId: row.facts.productId })}>
                    {t("display.place")}
                  </Button>
                )}
              </td>
            </tr>
          ) : (
            <tr
              key={row.key}
              data-testid="display-row"
              className={`border-t border-line ${row.tone ? TONE_CLASS[row.tone] : ""}`}
            >
              <td className="px-3 py-2">{productButton(row)}</td>
              <td className="px-3 py-2">
                <div className="flex flex-wrap gap-1">{flagBadges(row)}</div>
              </td>
              <td className="px-3 py-2 ltr-field">{formatNumber(row.facts.onHand)}</td>
              <td className="px-3 py-2 font-mono ltr-field">{row.position?.code ?? ""}</td>
              <td className="px-3 py-2 font-mono ltr-field">{row.status?.slotNumber ?? ""}</td>
              <td className="px-3 py-2 whitespace-nowrap">
                {row.status?.displayedSince ? formatDateTime(row.status.displayedSince) : ""}
              </td>
              <td className="px-3 py-2">
                <Button
                  size="sm"
                  variant="ghost"
                  title={t("printing:qrLabels.printTags")}
                  aria-label={t("printing:qrLabels.printTags")}
                  onClick={() => setTags([priceTagOf(row)])}
                >
                  <Tag className="h-4 w-4" aria-hidden />
                </Button>
                {may("product_display:update") && row.status?.displayPositionId && (
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={() => remove(row.facts.productId, row.status!.displayPositionId!)}
                  >
                    {t("display.remove")}
                  </Button>
                )}
              </td>
            </tr>
          )
        }
      </QueryTable>

      {tags && <PriceTagsDialog open tags={tags} onClose={() => setTags(null)} />}
      {editing && (
        <PositionEditor
          locationId={locationId}
          position={editing.position}
          onClose={() => setEditing(null)}
        />
      )}
      {placing && (
        <PlaceProduct
          locationId={locationId}
          productId={placing.productId}
          positions={positionRows}
          onClose={() => setPlacing(null)}
        />
      )}
      {filters.product && locationId && (
        <ProductPanel
          locationId={locationId}
          productId={filters.product}
          facts={openProduct}
          statuses={(status.data ?? []).filter(
            (s) => s.productId === filters.product && s.isDisplayed,
          )}
          positions={positionRows}
          now={now}
          onClose={() => update({ product: "" })}
        />
      )}
    </div>
  );
}

function DaysSelect({
  id,
  label,
  value,
  choices,
  onChange,
}: {
  id: string;
  label: string;
  value: number;
  choices: readonly number[];
  onChange: (days: number) => void;
}) {
  const { t } = useTranslation("inventory");
  return (
    <Field id={id} label={label}>
      <Select id={id} value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {choices.map((d) => (
          <option key={d} value={d}>
            {t("display.days", { count: d })}
          </option>
        ))}
      </Select>
    </Field>
  );
}

function PositionEditor({
  locationId,
  position,
  onClose,
}: {
  locationId: string;
  position?: DisplayPosition;
  onClose: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const { savePosition } = useDisplayMutations();
  const [column, setColumn] = useState(position?.columnLabel ?? "");
  const [row, setRow] = useState(position?.rowLabel ?? "");
  const [zone, setZone] = useState<DisplayZone>(position?.zone ?? "showroom");
  const [notes, setNotes] = useState(position?.notes ?? "");
  const [problem, setProblem] = useState<string | null>(null);
  const title = position ? t("display.editPosition") : t("display.newPosition");
  const submit = () => {
    if (!column.trim() || !row.trim()) return setProblem(t("display.positionRequired"));
    setProblem(null);
    savePosition.mutate(
      {
        id: position?.id,
        locationId,
        req: { columnLabel: column, rowLabel: row, zone, notes: notes.trim() || null },
      },
      {
        onSuccess: () => {
          showSuccess(
            t(position ? "display.toasts.positionUpdated" : "display.toasts.positionCreated"),
          );
          onClose();
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "inventory:display.saveFailed" }),
      },
    );
  };
  return (
    <Modal open title={title} onClose={onClose} dismissable={!savePosition.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-muted">{t("display.positionHint")}</p>
      <div className="mt-3 grid gap-3 md:grid-cols-2">
        <Field id="position-zone" label={t("display.zone")}>
          <Select
            id="position-zone"
            value={zone}
            onChange={(e) => setZone(e.target.value as DisplayZone)}
          >
            <option value="showroom">{t("display.zones.showroom")}</option>
            <option value="warehouse">{t("display.zones.warehouse")}</option>
          </Select>
        </Field>
        <Field id="position-notes" label={t("display.notes")}>
          <Input id="position-notes" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </Field>
        <Field id="position-column" label={t("display.column")}>
          <Input id="position-column" value={column} onChange={(e) => setColumn(e.target.value)} />
        </Field>
        <Field id="position-row" label={t("display.row")}>
          <Input id="position-row" value={row} onChange={(e) => setRow(e.target.value)} />
        </Field>
      </div>
      {problem && (
        <div className="mt-3">
          <Alert tone="danger">{problem}</Alert>
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={savePosition.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={savePosition.isPending} onClick={submit}>
          {t("display.savePosition")}
        </Button>
      </div>
    </Modal>
  );
}

function PlaceProduct({
  locationId,
  productId: initialProduct,
  positions,
  onClose,
}: {
  locationId: string;
  productId?: string;
  positions: DisplayPosition[];
  onClose: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const products = productStore.useListQuery();
  const { setDisplay } = useDisplayMutations();
  const [productId, setProductId] = useState(initialProduct ?? "");
  const [positionId, setPositionId] = useState(positions[0]?.id ?? "");
  const [slot, setSlot] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const submit = () => {
    if (!productId || !positionId) return setProblem(t("display.placeRequired"));
    setProblem(null);
    const zone = positions.find((p) => p.id === positionId)?.zone ?? "showroom";
    setDisplay.mutate(
      { productId, locationId, displayed: true, displayPositionId: positionId, slotNumber: slot },
      {
        onSuccess: () => {
          showSuccess(t(zone === "warehouse" ? "display.toasts.racked" : "display.toasts.placed"));
          onClose();
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "inventory:display.saveFailed" }),
      },
    );
  };
  return (
    <Modal open title={t("display.place")} onClose={onClose} dismissable={!setDisplay.isPending}>
      <h2 className="text-lg font-semibold">{t("display.place")}</h2>
      <div className="mt-3 grid gap-3">
        <Field id="place-product" label={t("display.product")}>
          <ProductPicker
            id="place-product"
            products={rowsOf(products.data)}
            value={productId}
            onChange={setProductId}
          />
        </Field>
        <Field id="place-position" label={t("display.position")}>
          <Select
            id="place-position"
            value={positionId}
            onChange={(e) => setPositionId(e.target.value)}
          >
            {positions.map((p) => (
              <option key={p.id} value={p.id}>
                {p.code} · {t(`display.zones.${p.zone}`)}
              </option>
            ))}
          </Select>
        </Field>
        <Field id="place-slot" label={t("display.slot")} hint={t("display.slotHint")}>
          <Input
            id="place-slot"
            className="ltr-field"
            value={slot}
            onChange={(e) => setSlot(e.target.value)}
          />
        </Field>
      </div>
      {problem && (
        <div className="mt-3">
          <Alert tone="danger">{problem}</Alert>
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={setDisplay.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={setDisplay.isPending} onClick={submit}>
          {t("display.confirmPlace")}
        </Button>
      </div>
    </Modal>
  );
}

function ProductPanel({
  locationId,
  productId,
  facts,
  statuses,
  positions,
  now,
  onClose,
}: {
  locationId: string;
  productId: string;
  facts?: ProductFacts;
  statuses: ProductDisplay[];
  positions: DisplayPosition[];
  now: number;
  onClose: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const events = useDisplayEvents(locationId, productId);
  const title = facts ? `${facts.name}${facts.sku ? ` (${facts.sku})` : ""}` : productId;
  const positionOf = (id: string | null) => positions.find((p) => p.id === id);
  const age = (since: string) => t("display.age", ageParts(since, now));
  return (
    <Modal open title={title} onClose={onClose}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-1 text-sm" data-testid="panel-stock">
        {t("display.stock")}:{" "}
        <span className="font-mono ltr-field">{formatNumber(facts?.onHand ?? "0")}</span>
      </p>
      {(["showroom", "warehouse"] as const).map((zone) => {
        const here = statuses.filter(
          (s) => (positionOf(s.displayPositionId)?.zone ?? "showroom") === zone,
        );
        return (
          <div key={zone} className="mt-3">
            <h3 className="text-sm font-medium">{t(`display.zones.${zone}`)}</h3>
            {here.length === 0 ? (
              <p className="text-xs text-muted">{t("display.notPlaced")}</p>
            ) : (
              <ul className="flex flex-col gap-1 text-sm">
                {here.map((s) => (
                  <li
                    key={s.id}
                    data-testid="panel-placement"
                    className="flex justify-between gap-2"
                  >
                    <span className="font-mono ltr-field">
                      {positionOf(s.displayPositionId)?.code ?? ""}
                      {s.slotNumber ? ` / ${s.slotNumber}` : ""}
                    </span>
                    {s.displayedSince && (
                      <span className="text-muted">{age(s.displayedSince)}</span>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </div>
        );
      })}
      <h3 className="mt-3 text-sm font-medium">{t("display.history")}</h3>
      {events.isPending ? (
        <Spinner />
      ) : events.isError ? (
        <LoadFailure
          error={events.error}
          fallback={t("display.loadFailed")}
          onRetry={() => void events.refetch()}
        />
      ) : (events.data ?? []).length === 0 ? (
        <p className="text-xs text-muted">{t("display.noEvents")}</p>
      ) : (
        <ul className="mt-2 flex flex-col gap-1 text-sm">
          {(events.data ?? []).slice(0, 10).map((e) => (
            <li key={e.id} data-testid="display-event" className="flex justify-between gap-2">
              <span>
                {t(`display.events.${e.eventType}`)}{" "}
                <span className="font-mono ltr-field">
                  {positionOf(e.displayPositionId)?.code ?? ""}
                  {e.slotNumber ? ` / ${e.slotNumber}` : ""}
                </span>
              </span>
              <span className="text-muted" title={formatDateTime(e.eventAt)}>
                {t("display.ago", { age: age(e.eventAt) })} {e.performedByName ?? ""}
              </span>
            </li>
          ))}
        </ul>
      )}
      <div className="mt-4 flex justify-end">
        <Button variant="secondary" onClick={onClose}>
          {t("common:actions.close")}
        </Button>
      </div>
    </Modal>
  );
}
