// The display board ("/display"): where products stand at one location. The
// display positions (a stand or rack column and row, in the showroom or the
// warehouse zone) are managed here; a product is placed on a position, in a
// slot or without one, and taken off again. Tabs show what is on display,
// what is in racks, and the products with stock that nobody has put out yet;
// a product's last ten display events open beside the list. A user without
// access to every location works at their branch only.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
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
import { errorToast, showSuccess } from "../../ipc/errors";
import { decCompare } from "../../lib/decimal";
import { formatDateTime, formatNumber } from "../../lib/format";
import type { PermissionCode } from "../../lib/permissions";
import { useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import { locationStore, rowsOf } from "./inventoryApi";
import {
  useDisplayEvents,
  useDisplayMutations,
  useDisplayPositions,
  useProductDisplay,
  type DisplayPosition,
  type DisplayZone,
} from "./displayApi";
import { useSnapshots } from "./stockApi";

type Tab = "onDisplay" | "racks" | "notDisplayed";

export function DisplayBoardPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
  const locations = locationStore.useListQuery();
  const locationRows = rowsOf(locations.data).filter((l) => l.isActive);
  const [chosen, setChosen] = useState("");
  const locationId =
    branch || chosen || locationRows.find((l) => l.isDefault)?.id || locationRows[0]?.id || "";
  const positions = useDisplayPositions(locationId);
  const status = useProductDisplay(locationId);
  const snapshots = useSnapshots(locationId || undefined);
  const products = productStore.useListQuery();
  const { deletePosition, setDisplay } = useDisplayMutations();
  const [tab, setTab] = useState<Tab>("onDisplay");
  const [editing, setEditing] = useState<{ position?: DisplayPosition } | null>(null);
  const [placing, setPlacing] = useState<{ productId?: string } | null>(null);
  const [drawer, setDrawer] = useState<string | null>(null);

  const productName = useMemo(() => {
    const names = new Map(rowsOf(products.data).map((p) => [p.id, `${p.name} (${p.sku})`]));
    for (const s of snapshots.data ?? []) names.set(s.productId, `${s.productName} (${s.sku})`);
    return (id: string) => names.get(id) ?? id;
  }, [products.data, snapshots.data]);
  const positionRows = positions.data ?? [];
  const positionOf = (id: string | null) => positionRows.find((p) => p.id === id);
  const displayed = (status.data ?? []).filter((s) => s.isDisplayed);
  const inZone = (zone: DisplayZone) =>
    displayed.filter((s) => (positionOf(s.displayPositionId)?.zone ?? "showroom") === zone);
  const placedIds = new Set(displayed.map((s) => s.productId));
  const waiting = (snapshots.data ?? []).filter(
    (s) => decCompare(s.onHand, "0") > 0 && !placedIds.has(s.productId),
  );
  const may = (code: PermissionCode) => permissions.has(code);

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

  const rows =
    tab === "onDisplay" ? inZone("showroom") : tab === "racks" ? inZone("warehouse") : [];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="display-board">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("display.title")}</h1>
          <p className="text-sm text-muted">{t("display.subtitle")}</p>
        </div>
        <div className="flex flex-wrap items-end gap-2">
          <Field id="display-location" label={t("display.location")}>
            <Select
              id="display-location"
              value={locationId}
              disabled={!!branch}
              onChange={(e) => setChosen(e.target.value)}
            >
              {locationRows.map((l) => (
                <option key={l.id} value={l.id}>
                  {l.name}
                </option>
              ))}
            </Select>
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
        </div>
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {(
          [
            ["onDisplay", inZone("showroom").length],
            ["notDisplayed", waiting.length],
            ["racks", inZone("warehouse").length],
            ["positions", positionRows.length],
          ] as const
        ).map(([key, value]) => (
          <Card key={key} className="flex flex-col gap-1">
            <span className="text-xs uppercase text-muted">{t(`display.metrics.${key}`)}</span>
            <span className="text-xl font-semibold">{formatNumber(value)}</span>
          </Card>
        ))}
      </div>

      <Card className="flex flex-col gap-2">
        <h2 className="font-medium">{t("display.positions")}</h2>
        <p className="text-xs text-muted">{t("display.positionHint")}</p>
        {positions.isPending && locationId ? (
          <Spinner />
        ) : positions.isError ? (
          <LoadFailure
            error={positions.error}
            fallback={t("display.loadFailed")}
            onRetry={() => void positions.refetch()}
          />
        ) : positionRows.length === 0 ? (
          <p className="text-sm text-muted">{t("display.noPositions")}</p>
        ) : (
          <div className="flex flex-wrap gap-2">
            {positionRows.map((p) => (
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

      <div className="flex gap-2" role="tablist">
        {(["onDisplay", "notDisplayed", "racks"] as const).map((key) => (
          <Button
            key={key}
            role="tab"
            aria-selected={tab === key}
            variant={tab === key ? "primary" : "secondary"}
            size="sm"
            onClick={() => setTab(key)}
          >
            {t(`display.tabs.${key}`)}
          </Button>
        ))}
      </div>

      {status.isPending && locationId ? (
        <Spinner />
      ) : status.isError ? (
        <LoadFailure
          error={status.error}
          fallback={t("display.loadFailed")}
          onRetry={() => void status.refetch()}
        />
      ) : tab === "notDisplayed" ? (
        waiting.length === 0 ? (
          <Card className="text-center text-sm text-muted">{t("display.nothingWaiting")}</Card>
        ) : (
          <div className="overflow-x-auto rounded-xl border border-line bg-surface">
            <table className="w-full text-sm">
              <tbody>
                {waiting.map((s) => (
                  <tr key={s.id} data-testid="waiting-row" className="border-t border-line">
                    <td className="px-3 py-2">{productName(s.productId)}</td>
                    <td className="px-3 py-2 ltr-field">{formatNumber(s.onHand)}</td>
                    <td className="px-3 py-2">
                      {may("product_display:update") && positionRows.length > 0 && (
                        <Button size="sm" onClick={() => setPlacing({ productId: s.productId })}>
                          {t("display.place")}
                        </Button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )
      ) : rows.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("display.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(["product", "position", "slot", "since", "actions"] as const).map((c) => (
                  <th key={c} scope="col" className="px-3 py-2 text-start font-medium">
                    {t(`display.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((s) => (
                <tr key={s.id} data-testid="display-row" className="border-t border-line">
                  <td className="px-3 py-2">
                    <button
                      type="button"
                      className="text-start underline-offset-2 hover:underline"
                      onClick={() => setDrawer(s.productId)}
                    >
                      {productName(s.productId)}
                    </button>
                  </td>
                  <td className="px-3 py-2 font-mono ltr-field">
                    {positionOf(s.displayPositionId)?.code ?? ""}
                  </td>
                  <td className="px-3 py-2 font-mono ltr-field">{s.slotNumber ?? ""}</td>
                  <td className="px-3 py-2 whitespace-nowrap">
                    {s.displayedSince ? formatDateTime(s.displayedSince) : ""}
                  </td>
                  <td className="px-3 py-2">
                    {may("product_display:update") && s.displayPositionId && (
                      <Button
                        size="sm"
                        variant="secondary"
                        onClick={() => remove(s.productId, s.displayPositionId!)}
                      >
                        {t("display.remove")}
                      </Button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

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
      {drawer && (
        <EventsPanel
          locationId={locationId}
          productId={drawer}
          title={productName(drawer)}
          positions={positionRows}
          onClose={() => setDrawer(null)}
        />
      )}
    </div>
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
    <Modal open title={title} onClose={onClose}>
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
        <Button variant="secondary" onClick={onClose}>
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
    <Modal open title={t("display.place")} onClose={onClose}>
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
        <Button variant="secondary" onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={setDisplay.isPending} onClick={submit}>
          {t("display.confirmPlace")}
        </Button>
      </div>
    </Modal>
  );
}

function EventsPanel({
  locationId,
  productId,
  title,
  positions,
  onClose,
}: {
  locationId: string;
  productId: string;
  title: string;
  positions: DisplayPosition[];
  onClose: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const events = useDisplayEvents(locationId, productId);
  return (
    <Modal open title={title} onClose={onClose}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <h3 className="mt-2 text-sm font-medium">{t("display.history")}</h3>
      {events.isPending ? (
        <Spinner />
      ) : events.isError ? (
        <LoadFailure
          error={events.error}
          fallback={t("display.loadFailed")}
          onRetry={() => void events.refetch()}
        />
      ) : (
        <ul className="mt-2 flex flex-col gap-1 text-sm">
          {(events.data ?? []).slice(0, 10).map((e) => (
            <li key={e.id} data-testid="display-event" className="flex justify-between gap-2">
              <span>
                {t(`display.events.${e.eventType}`)}{" "}
                <span className="font-mono ltr-field">
                  {positions.find((p) => p.id === e.displayPositionId)?.code ?? ""}
                  {e.slotNumber ? ` / ${e.slotNumber}` : ""}
                </span>
              </span>
              <span className="text-muted">
                {formatDateTime(e.eventAt)} {e.performedByName ?? ""}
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
