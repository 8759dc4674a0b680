// The deliveries page ("/deliveries", "/deliveries/:id"): every delivery,
// newest first, with their figures (planned, dispatched, overdue), shown a
// page at a time with more on demand; and one delivery's workspace: its three steps with the next one
// (dispatch, mark delivered, cancel with a reason, change the driver), its
// header (date,
// source, driver with a new driver made in place, vehicle, address,
// reference, delivery charge), its lines while it is planned, its notes,
// its proof of delivery and its trail. A delivery is created from its sales
// order (the order's "Create delivery").
import { useEffect, useMemo, useRef, useState } from "react";
import { noteTaken } from "../../shell/editGuard";
import { useTranslation } from "react-i18next";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { useNavigate, useParams } from "react-router";
import { ArrowLeft } from "lucide-react";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { Alert, Badge, Button, Card, Input } from "../../components/ui";
import {
  ChoiceFilter,
  FilterBar,
  Metric,
  PageHeader,
  QueryStates,
  QueryTable,
  useGrowingRows,
} from "../../components/ListView";
import { matchesSearch } from "../../lib/listSearch";
import { SelectRow, TextRow } from "../../components/FormRows";
import { errorText, errorToast, showSuccess } from "../../ipc/errors";
import { decAdd, decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import {
  editableMoney,
  formatDate,
  formatDateTime,
  formatMoney,
  formatNumber,
  formatWeight,
  todayText,
} from "../../lib/format";
import { useSession } from "../../state/session";
import type { LocationRecord } from "../inventory/inventoryApi";
import { useLocationChoices, useLocationNames } from "../inventory/StockDocumentParts";
import {
  PAGE_SIZE,
  useAssignDriver,
  useCancelDelivery,
  useDeliveries,
  useLineFactors,
  useDelivery,
  useDispatchDelivery,
  useMarkDelivered,
  useSaveNotes,
  useSavePod,
  useUpdateDelivery,
  useUpdateDeliveryFull,
  type BilledTo,
  type DeliveryItemRecord,
  type DeliveryRecord,
  type DeliveryStatus,
} from "./deliveriesApi";
import { displayQuantity } from "../../lib/uom";
import { useStoredEditorKey } from "../../lib/editorKey";
import { useSalesOrder } from "../trading/salesOrdersApi";
import {
  figuresOf,
  inLineUnit,
  isWebLink,
  lineProgress,
  refusedLine,
  stepsReached,
  takesProof,
  toStock,
  unitOf,
} from "./deliveryModel";
import { DriverPicker } from "./DriverPicker";
import { LineQuantity } from "../documents/LineQuantity";
import { PrintButton } from "../../printing/PrintButton";

const TONES: Record<DeliveryStatus, "info" | "warning" | "success" | "neutral"> = {
  planned: "info",
  dispatched: "warning",
  delivered: "success",
  cancelled: "neutral",
};

export function DeliveriesPage() {
  const { id } = useParams();
  return id ? <DeliveryWorkspace id={id} /> : <DeliveryList />;
}

const DELIVERY_STATUSES: readonly DeliveryStatus[] = [
  "planned",
  "dispatched",
  "delivered",
  "cancelled",
];

const COLUMNS = ["number", "order", "customer", "from", "driver", "scheduled", "status", "weight"];

function DeliveryList() {
  const { t } = useTranslation(["logistics", "common"]);
  const navigate = useNavigate();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<"" | DeliveryStatus>("");
  const [branch, setBranch] = useState("");
  const { locations } = useLocationChoices(branch);
  const deliveries = useDeliveries({ locationId: branch || undefined });
  const loaded = deliveries.data ?? [];
  // The figures count every delivery of the branch, whatever the list shows.
  const figures = figuresOf(loaded, todayText());
  // The search and the status filter narrow every delivery; "Show more" shows the next page of them.
  const rows = loaded.filter(
    (d) =>
      (!status || d.status === status) &&
      matchesSearch(search, [
        d.deliveryNumber,
        d.salesOrderNumber,
        d.customer?.name,
        d.driver?.name,
        d.fromLocation.name,
      ]),
  );
  const growing = useGrowingRows(rows, `${branch}|${status}|${search}`, PAGE_SIZE);
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="deliveries-page">
      <PageHeader title={t("list.title")} subtitle={t("list.subtitle")} />
      <div className="grid gap-3 sm:grid-cols-3">
        <Metric
          label={t("list.metrics.planned")}
          value={formatNumber(figures.planned)}
          testId="metric-planned"
        />
        <Metric
          label={t("list.metrics.dispatched")}
          value={formatNumber(figures.dispatched)}
          testId="metric-dispatched"
        />
        <Metric
          label={t("list.metrics.overdue")}
          value={formatNumber(figures.overdue)}
          testId="metric-overdue"
        />
      </div>
      <FilterBar>
        <Input
          aria-label={t("list.filters.search")}
          placeholder={t("list.filters.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <ChoiceFilter
          label={t("list.filters.status")}
          allLabel={t("list.filters.allStatuses")}
          value={status}
          options={DELIVERY_STATUSES.map((s) => ({ value: s, label: t(`status.${s}`) }))}
          onChange={(v) => setStatus(v as "" | DeliveryStatus)}
        />
        <ChoiceFilter
          label={t("list.filters.branch")}
          allLabel={t("list.filters.allBranches")}
          value={branch}
          options={locations.map((l) => ({ value: l.id, label: l.name }))}
          onChange={setBranch}
        />
      </FilterBar>
      <QueryTable
        query={deliveries}
        rows={growing.visible}
        columns={COLUMNS}
        numeric={["weight"]}
        label={(c) => t(`list.columns.${c}`)}
        loadFailed={t("list.loadFailed")}
        empty={loaded.length === 0 ? t("list.empty") : t("list.noMatches")}
      >
        {(d) => (
          <tr
            key={d.id}
            className="cursor-pointer border-t border-line hover:bg-surface-2"
            data-testid="delivery-row"
            onClick={() => navigate(`/deliveries/${d.id}`)}
          >
            <td className="px-3 py-2 font-mono">{d.deliveryNumber ?? "—"}</td>
            <td className="px-3 py-2 font-mono">{d.salesOrderNumber ?? "—"}</td>
            <td className="px-3 py-2">{d.customer?.name ?? "—"}</td>
            <td className="px-3 py-2">{d.fromLocation.name || "—"}</td>
            <td className="px-3 py-2">{d.driver?.name ?? t("fields.noDriver")}</td>
            <td className="px-3 py-2">{d.scheduledDate ? formatDate(d.scheduledDate) : "—"}</td>
            <td className="px-3 py-2">
              <Badge tone={TONES[d.status]}>{t(`status.${d.status}`)}</Badge>
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatWeight(d.estimatedWeightKg)}</td>
          </tr>
        )}
      </QueryTable>
      {growing.more && (
        <div className="flex justify-center">
          <Button variant="secondary" onClick={growing.showMore}>
            {t("list.more")}
          </Button>
        </div>
      )}
    </div>
  );
}

function Steps({ status }: { status: DeliveryStatus }) {
  const { t } = useTranslation("logistics");
  const reached = stepsReached(status);
  return (
    <ol className="flex gap-2 text-xs" data-testid="delivery-steps">
      {(["planned", "dispatched", "delivered"] as const).map((s, i) => (
        <li
          key={s}
          className={`rounded-full px-2 py-1 ${i < reached ? "bg-primary/15 text-primary" : "bg-surface-2 text-muted"}`}
        >
          {t(`status.${s}`)}
        </li>
      ))}
    </ol>
  );
}

function DeliveryWorkspace({ id }: { id: string }) {
  const { t } = useTranslation(["logistics", "common"]);
  const navigate = useNavigate();
  const delivery = useDelivery(id);
  return (
    // The delivery's fields are a record's: what was typed asks before the workspace is left.
    <div className="flex flex-col gap-4 p-6" data-testid="delivery-workspace" data-ferrovane-editor>
      <div className="flex items-start gap-3">
        <Button
          variant="ghost"
          aria-label={t("workspace.back")}
          onClick={() => navigate("/deliveries")}
        >
          <ArrowLeft className="h-4 w-4 rtl:rotate-180" aria-hidden />
        </Button>
        <div className="flex flex-col gap-1">
          <h1 className="text-2xl font-semibold">
            {t("workspace.title", { number: delivery.data?.deliveryNumber ?? "" })}
          </h1>
          {delivery.data && (
            <div className="flex flex-wrap items-center gap-2">
              <Badge tone={TONES[delivery.data.status]}>
                <span data-testid="delivery-status">{t(`status.${delivery.data.status}`)}</span>
              </Badge>
              <Steps status={delivery.data.status} />
            </div>
          )}
        </div>
        <div className="ms-auto">
          <PrintButton
            kind="delivery"
            id={delivery.data?.id}
            permission="delivery:read"
            variant="secondary"
            size="md"
            testId="print-document"
          />
        </div>
      </div>
      <QueryStates
        query={delivery}
        isEmpty={!delivery.data}
        loadFailed={t("workspace.loadFailed")}
        empty={t("workspace.loadFailed")}
      >
        {delivery.data && <DeliveryDetail d={delivery.data} />}
      </QueryStates>
    </div>
  );
}

// What of a delivery each of its cards edits: the cards are saved apart, and each is drawn afresh
// when what it shows changes (its own save, a step that ends the delivery), not when another card
// is saved, which leaves what was typed into it. The driver is chosen in two of them (the details
// and the road): a choice not made shows the stored driver, so neither is drawn afresh for it.
const DETAILS_PART = (d: DeliveryRecord) => [
  d.status,
  d.fromLocationId,
  d.scheduledDate,
  d.vehicleNumber,
  d.deliveryAddress,
  d.reference,
  d.deliveryChargeAmount,
  d.deliveryChargeBilledTo,
  d.deliveryChargeNote,
  d.lineItems,
];
const isFinal = (d: DeliveryRecord) => d.status === "delivered" || d.status === "cancelled";
const NOTES_PART = (d: DeliveryRecord) => [isFinal(d), d.notes];
const ROAD_PART = (d: DeliveryRecord) => d.status;
const POD_PART = (d: DeliveryRecord) => [d.podReference, d.podUrl];

/** A driver chosen in a card, or the stored one while none is chosen (or the stored one is chosen). */
function useDriverChoice(stored: string | undefined) {
  const [chosen, setChosen] = useState<string | null>(null);
  if (chosen !== null && chosen === (stored ?? "")) setChosen(null);
  return [chosen ?? stored ?? "", setChosen] as const;
}

function DeliveryDetail({ d }: { d: DeliveryRecord }) {
  const { t } = useTranslation(["logistics", "common"]);
  const permissions = useSession((s) => s.permissions);
  const canEdit = permissions.has("delivery:update");
  const final = isFinal(d);
  const detailsKey = useStoredEditorKey(d, "new", DETAILS_PART);
  const notesKey = useStoredEditorKey(d, "new", NOTES_PART);
  const roadKey = useStoredEditorKey(d, "new", ROAD_PART);
  const podKey = useStoredEditorKey(d, "new", POD_PART);
  // The details card's changes not saved: the dispatch waits for them.
  const [unsaved, setUnsaved] = useState(false);
  const details = useRef<HTMLDivElement>(null);
  const notes = useRef<HTMLDivElement>(null);
  // A dispatch ships the details as stored, shown with nothing unsaved; a step that ends the
  // delivery leaves nothing of its details and notes to save. The proof of delivery is kept
  // after it is delivered, and saved on its own.
  const taken = (step: RoadStep) => {
    noteTaken(details.current);
    if (step !== "dispatch") noteTaken(notes.current);
  };
  return (
    <div className="grid gap-4 lg:grid-cols-3">
      <div className="flex flex-col gap-4 lg:col-span-2">
        <div key={`details:${detailsKey}`} ref={details} className="contents" data-ferrovane-editor>
          <DetailsCard d={d} canEdit={canEdit} final={final} onUnsaved={setUnsaved} />
        </div>
        <div key={`notes:${notesKey}`} ref={notes} className="contents" data-ferrovane-editor>
          <NotesCard d={d} editable={canEdit && !final} />
        </div>
      </div>
      <div className="flex flex-col gap-4">
        <div key={`road:${roadKey}`} className="contents" data-ferrovane-editor>
          <RoadCard
            d={d}
            allowed={canEdit}
            locationName={d.fromLocation.name}
            unsaved={unsaved}
            onTaken={taken}
          />
        </div>
        {/* A cancelled delivery went nowhere: it has no proof of delivery to keep. */}
        {d.status === "planned" ? (
          <Card className="flex flex-col gap-2">
            <h2 data-testid="delivery-pod" className="text-lg font-semibold">
              {t("pod.title")}
            </h2>
            <p className="text-sm text-muted" data-testid="delivery-pod-later">
              {t("pod.afterDispatch")}
            </p>
          </Card>
        ) : (
          takesProof(d.status) && (
            <div key={`pod:${podKey}`} className="contents" data-ferrovane-editor>
              <PodCard d={d} editable={canEdit} />
            </div>
          )
        )}
        <Card className="flex flex-col gap-2">
          <h2 data-testid="delivery-activity" className="text-lg font-semibold">
            {t("activity.title")}
          </h2>
          {(d.activity ?? []).length === 0 && (
            <p className="text-sm text-muted">{t("activity.empty")}</p>
          )}
          {(d.activity ?? []).map((a) => (
            <div key={a.id} className="text-sm">
              <span className="font-medium">
                {t(`activity.actions.${a.action}`, { defaultValue: a.action })}
              </span>{" "}
              <span className="text-muted">
                {a.actorName} · {formatDateTime(a.occurredAt)}
              </span>
            </div>
          ))}
        </Card>
        {decCompare(normalizeDecimal(d.deliveryChargeAmount), "0") > 0 && (
          <Card className="text-sm">
            {t("workspace.chargeOnOrder", {
              amount: formatMoney(d.deliveryChargeAmount),
              payer: d.deliveryChargeBilledTo ? t(`billedTo.${d.deliveryChargeBilledTo}`) : "—",
            })}
          </Card>
        )}
      </div>
    </div>
  );
}

function DetailsCard({
  d,
  canEdit,
  final,
  onUnsaved,
}: {
  d: DeliveryRecord;
  canEdit: boolean;
  final: boolean;
  onUnsaved: (unsaved: boolean) => void;
}) {
  const { t } = useTranslation(["logistics", "common"]);
  const navigate = useNavigate();
  const locations = useLocationNames();
  const updateFull = useUpdateDeliveryFull();
  const update = useUpdateDelivery();
  const [date, setDate] = useState(d.scheduledDate ?? "");
  const [location, setLocation] = useState(d.fromLocationId);
  const [driverId, setDriverId] = useDriverChoice(d.driverId);
  const [vehicle, setVehicle] = useState(d.vehicleNumber ?? "");
  const [address, setAddress] = useState(d.deliveryAddress ?? "");
  const [reference, setReference] = useState(d.reference ?? "");
  const [charge, setCharge] = useState(editableMoney(d.deliveryChargeAmount));
  const [billedTo, setBilledTo] = useState<BilledTo | "">(d.deliveryChargeBilledTo ?? "");
  const [chargeNote, setChargeNote] = useState(d.deliveryChargeNote ?? "");
  // A planned delivery's quantities are edited in the unit each order line
  // was sold in (boxes for a line sold in boxes); what is saved is in stock
  // units. A line not typed in keeps its stored quantity as it is.
  const order = useSalesOrder(d.status === "planned" ? d.salesOrderId : undefined);
  const siblings = useDeliveries({ salesOrderId: d.salesOrderId });
  const orderLines = useMemo(() => order.data?.items ?? [], [order.data]);
  const progress = useMemo(
    () => lineProgress(orderLines, siblings.data ?? [], d.id),
    [orderLines, siblings.data, d.id],
  );
  // A quantity typed in boxes waits for the box's size, read with the product's units.
  const units = useLineFactors(d.status === "planned" ? orderLines : []);
  const factors = units.factors;
  const lines = d.lineItems ?? [];
  const orderLineOf = (l: DeliveryItemRecord) =>
    orderLines.find((o) => o.id === l.salesOrderItemId);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [tried, setTried] = useState(false);
  const [refusal, setRefusal] = useState<{ text: string; lineId?: string; unit?: string } | null>(
    null,
  );
  const shownQuantity = (l: DeliveryItemRecord) => {
    const o = orderLineOf(l);
    return (
      typed[l.id] ?? displayQuantity(o ? inLineUnit(o, l.stockQuantity, factors) : l.stockQuantity)
    );
  };
  const stockOf = (l: DeliveryItemRecord) => {
    const text = typed[l.id];
    if (text === undefined) return l.stockQuantity;
    const o = orderLineOf(l);
    return o ? toStock(o, text.trim(), factors, l.stockQuantity) : text.trim();
  };
  const carried = new Map<string, string>();
  for (const l of lines) {
    const text = (typed[l.id] ?? "").trim();
    if (typed[l.id] !== undefined && (!isPlainDecimal(text) || decCompare(text, "0") <= 0))
      continue;
    carried.set(l.salesOrderItemId, decAdd(carried.get(l.salesOrderItemId) ?? "0", stockOf(l)));
  }
  const faultOf = (l: DeliveryItemRecord): "invalid" | "exceeds" | null => {
    if (typed[l.id] !== undefined) {
      const text = typed[l.id].trim();
      if (!isPlainDecimal(text) || decCompare(text, "0") <= 0) return "invalid";
    }
    const left = progress.find((p) => p.line.id === l.salesOrderItemId)?.remaining;
    if (left === undefined || siblings.isPending) return null;
    return decCompare(carried.get(l.salesOrderItemId) ?? "0", left) > 0 ? "exceeds" : null;
  };
  const chargeBad = !isPlainDecimal(charge) || decCompare(charge, "0") < 0;
  const quantityBad = lines.some((l) => faultOf(l) !== null);
  // What the workspace shows and has not saved: a dispatch ships the delivery as stored, so it
  // waits for these (2 typed in place of 5 would still ship 5, from the source stored).
  const lineEdited = (l: DeliveryItemRecord) => {
    const text = typed[l.id];
    if (text === undefined) return false;
    if (!isPlainDecimal(text.trim())) return true;
    return decCompare(stockOf(l), normalizeDecimal(l.stockQuantity)) !== 0;
  };
  const unsaved =
    location !== d.fromLocationId ||
    date !== (d.scheduledDate ?? "") ||
    driverId !== (d.driverId ?? "") ||
    vehicle !== (d.vehicleNumber ?? "") ||
    address !== (d.deliveryAddress ?? "") ||
    reference !== (d.reference ?? "") ||
    charge !== editableMoney(d.deliveryChargeAmount) ||
    billedTo !== (d.deliveryChargeBilledTo ?? "") ||
    chargeNote !== (d.deliveryChargeNote ?? "") ||
    (d.status === "planned" && lines.some(lineEdited));
  useEffect(() => onUnsaved(unsaved), [unsaved, onUnsaved]);

  const save = () => {
    if (d.status === "planned" && !units.read) return;
    setTried(true);
    setRefusal(null);
    if (chargeBad || (d.status === "planned" && quantityBad)) return;
    const header = {
      id: d.id,
      fromLocationId: location,
      scheduledDate: date || undefined,
      driverId: driverId || undefined,
      vehicleNumber: vehicle.trim() || undefined,
      deliveryAddress: address.trim() || undefined,
      reference: reference.trim() || undefined,
      notes: d.notes,
      deliveryChargeAmount: charge,
      deliveryChargeBilledTo: billedTo || undefined,
      deliveryChargeNote: chargeNote.trim() || undefined,
    };
    const done = {
      onSuccess: () => showSuccess(t("workspace.saved")),
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "logistics:workspace.saveFailed" }),
    };
    if (d.status === "planned") {
      updateFull.mutate(
        {
          ...header,
          items: lines.map((l) => ({
            productId: l.productId,
            unitId: l.unitId,
            salesOrderItemId: l.salesOrderItemId,
            stockQuantity: stockOf(l),
            deliveredQuantity: l.deliveredQuantity,
          })),
        },
        {
          onSuccess: done.onSuccess,
          // The program's refusal stays by the lines, its line marked; its
          // quantities are stock units, which it does not name itself.
          onError: (err: unknown) => {
            const text = errorText(err, t("workspace.saveFailed"));
            const line = refusedLine(text, lines);
            const o = line && orderLineOf(line);
            setRefusal({ text, lineId: line?.id, unit: o?.baseUom });
          },
        },
      );
    } else {
      update.mutate(header, done);
    }
  };

  return (
    <Card className="flex flex-col gap-3">
      <div className="flex flex-wrap justify-between gap-2 text-sm">
        <span>
          {t("workspace.order")}{" "}
          <button
            type="button"
            className="font-mono text-primary underline"
            onClick={() => navigate(`/sales-orders/${d.salesOrderId}`)}
          >
            {d.salesOrderNumber ?? d.salesOrderId}
          </button>
        </span>
        <span>{d.customer?.name}</span>
        <span>{t("workspace.weight", { weight: formatWeight(d.estimatedWeightKg) })}</span>
      </div>
      <fieldset disabled={!canEdit || final} className="grid gap-3 sm:grid-cols-2">
        <TextRow
          id="edit-date"
          type="date"
          label={t("fields.scheduledDate")}
          value={date}
          onChange={setDate}
        />
        <RecordChoiceRow<LocationRecord>
          kind="location"
          id="edit-location"
          label={t("fields.fromLocation")}
          value={location}
          onChange={setLocation}
          items={locations}
          accept={(l) => l.isActive}
        />

        <DriverPicker value={driverId} onChange={setDriverId} allowCreate={canEdit && !final} />
        <TextRow
          id="edit-vehicle"
          label={t("fields.vehicle")}
          value={vehicle}
          onChange={setVehicle}
        />
        <TextRow
          id="edit-address"
          label={t("fields.address")}
          value={address}
          onChange={setAddress}
        />
        <TextRow
          id="edit-reference"
          label={t("fields.reference")}
          value={reference}
          onChange={setReference}
        />
        <TextRow
          id="edit-charge"
          numeric
          label={t("fields.charge")}
          value={charge}
          onChange={setCharge}
          error={chargeBad ? t("workspace.chargeInvalid") : undefined}
        />
        <SelectRow
          id="edit-billed"
          label={t("fields.billedTo")}
          value={billedTo}
          onChange={(v) => setBilledTo(v as BilledTo | "")}
          placeholder={t("fields.noCharge")}
          options={[
            { value: "customer", label: t("billedTo.customer") },
            { value: "company", label: t("billedTo.company") },
          ]}
        />
        <TextRow
          id="edit-charge-note"
          label={t("fields.chargeNote")}
          value={chargeNote}
          onChange={setChargeNote}
        />
      </fieldset>
      {decCompare(charge, "0") > 0 && billedTo === "" && (
        <Alert tone="info">{t("workspace.chargeNeedsPayer")}</Alert>
      )}
      <table className="w-full text-sm" data-testid="delivery-lines">
        <thead className="text-xs uppercase text-muted">
          <tr>
            <th className="text-start">{t("lines.product")}</th>
            <th className="text-start">{t("lines.unit")}</th>
            <th className="text-end">{t("lines.quantity")}</th>
            <th className="text-end">{t("lines.delivered")}</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((l) => {
            const o = orderLineOf(l);
            const fault = tried ? faultOf(l) : null;
            const marked = !!fault || refusal?.lineId === l.id;
            const left = progress.find((p) => p.line.id === l.salesOrderItemId)?.remaining;
            return (
              <tr key={l.id} className="border-t border-line" data-testid="delivery-line">
                <td className="py-1">
                  {l.productName} <span className="text-muted">{l.productSku}</span>
                </td>
                <td className="py-1">{o ? unitOf(o) : l.unitCode}</td>
                <td className="py-1 text-end">
                  {d.status === "planned" && canEdit && o ? (
                    <>
                      <Input
                        className="ltr-field text-end"
                        inputMode="decimal"
                        aria-label={t("lines.quantityOf", { product: l.productName })}
                        aria-invalid={marked ? true : undefined}
                        value={shownQuantity(l)}
                        onChange={(e) => setTyped((m) => ({ ...m, [l.id]: e.target.value }))}
                      />
                      {fault && (
                        <p className="mt-1 text-xs text-danger" data-testid="delivery-line-fault">
                          {fault === "invalid"
                            ? t("create.problems.invalid")
                            : `${t("create.problems.exceeds")} ${t("create.atMost", {
                                quantity: formatNumber(inLineUnit(o, left ?? "0", factors)),
                                unit: unitOf(o),
                              })}`}
                        </p>
                      )}
                    </>
                  ) : (
                    <span className="font-mono">
                      <LineQuantity
                        productId={l.productId}
                        unitId={l.unitId}
                        stockQuantity={l.stockQuantity}
                      />
                    </span>
                  )}
                </td>
                <td className="py-1 text-end font-mono">
                  <LineQuantity
                    productId={l.productId}
                    unitId={l.unitId}
                    stockQuantity={l.deliveredQuantity}
                  />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {refusal && (
        <Alert tone="danger">
          <span data-testid="delivery-lines-refusal">
            {refusal.text}
            {refusal.unit ? ` ${t("lines.inStockUnits", { unit: refusal.unit })}` : ""}
          </span>
        </Alert>
      )}
      {!!units.error && <Alert tone="danger">{errorText(units.error)}</Alert>}
      {canEdit && !final && (
        <div className="flex justify-end">
          <Button busy={updateFull.isPending || update.isPending || !units.read} onClick={save}>
            {t("workspace.save")}
          </Button>
        </div>
      )}
    </Card>
  );
}

type RoadStep = "dispatch" | "deliver" | "cancel";
// The confirmation of each step: title, body and confirm button.
const ASK: Record<RoadStep, { title: string; body: string; label: string }> = {
  dispatch: {
    title: "road.confirmDispatch",
    body: "road.confirmDispatchBody",
    label: "road.dispatch",
  },
  deliver: { title: "road.confirmDeliver", body: "road.confirmDeliverBody", label: "road.deliver" },
  cancel: { title: "road.confirmCancel", body: "road.confirmCancelBody", label: "road.cancel" },
};

// The next step of a delivery: dispatch (with a driver) or cancel a planned
// one, mark a dispatched one delivered, and change the driver until the
// end. Each answer reloads the delivery and its sales order.
function RoadCard({
  d,
  allowed,
  locationName,
  unsaved,
  onTaken,
}: {
  d: DeliveryRecord;
  allowed: boolean;
  locationName: string;
  /** The workspace shows changes not saved yet: the dispatch waits for them. */
  unsaved: boolean;
  /** A step was accepted: what it took of the other cards holds nothing unsaved. */
  onTaken: (step: RoadStep) => void;
}) {
  const { t } = useTranslation("logistics");
  const dispatch = useDispatchDelivery();
  const deliver = useMarkDelivered();
  const cancel = useCancelDelivery();
  const assign = useAssignDriver();
  const [driver, setDriver] = useDriverChoice(d.driverId);
  const [reason, setReason] = useState("");
  const [triedCancel, setTriedCancel] = useState(false);
  // Dispatching, marking delivered and cancelling cannot be undone: each asks first.
  const [asking, setAsking] = useState<RoadStep | null>(null);
  const number = d.deliveryNumber ?? "";
  const busy = dispatch.isPending || deliver.isPending || cancel.isPending || assign.isPending;
  if (d.status === "delivered" || d.status === "cancelled") {
    return (
      <div data-testid="delivery-road">
        <Card className="text-sm text-muted">{t("road.finished")}</Card>
      </div>
    );
  }
  if (!allowed) return null;
  const failed = (key: string) => (err: unknown) =>
    errorToast(err, { errorFallbackKey: `logistics:road.${key}` });
  const reasonMissing = reason.trim() === "";
  return (
    <div data-testid="delivery-road">
      <Card className="flex flex-col gap-3">
        <h2 className="text-lg font-semibold">{t("road.title")}</h2>
        {/* The choice shrinks and the button wraps below it, rather than either going out of
            the card (in Urdu the driver's names and "Assign driver" are the wider). */}
        <div className="flex flex-wrap items-end gap-2">
          <div className="min-w-0 flex-1 basis-56">
            <DriverPicker
              id="road-driver"
              label={t("road.driver")}
              value={driver}
              onChange={setDriver}
            />
          </div>
          <Button
            variant="secondary"
            className="shrink-0"
            disabled={busy || driver === (d.driverId ?? "")}
            onClick={() =>
              assign.mutate(
                { id: d.id, driverId: driver || undefined },
                {
                  onSuccess: () => showSuccess(t("road.assigned")),
                  onError: failed("assignFailed"),
                },
              )
            }
          >
            {t("road.assign")}
          </Button>
        </div>
        {d.status === "planned" && (
          <>
            {d.driverId ? (
              <p className="text-sm text-muted">
                {t("road.dispatchHint", { location: locationName })}
              </p>
            ) : (
              <Alert tone="info">
                <p className="font-medium">{t("road.needsDriver")}</p>
                <p>{t("road.needsDriverHint")}</p>
              </Alert>
            )}
            {unsaved && <p className="text-sm text-muted">{t("road.saveFirst")}</p>}
            <Button
              data-testid="delivery-dispatch"
              disabled={busy || !d.driverId || unsaved}
              busy={dispatch.isPending}
              onClick={() => setAsking("dispatch")}
            >
              {t("road.dispatch")}
            </Button>
            <div className="flex flex-col gap-2 border-t border-line pt-3">
              <TextRow
                id="cancel-reason"
                label={t("road.reason")}
                value={reason}
                onChange={setReason}
                error={triedCancel && reasonMissing ? t("road.reasonRequired") : undefined}
              />
              <Button
                variant="danger"
                disabled={busy}
                busy={cancel.isPending}
                onClick={() => {
                  setTriedCancel(true);
                  if (reasonMissing) return;
                  setAsking("cancel");
                }}
              >
                {t("road.cancel")}
              </Button>
            </div>
          </>
        )}
        {d.status === "dispatched" && (
          <Button
            data-testid="delivery-deliver"
            disabled={busy}
            busy={deliver.isPending}
            onClick={() => setAsking("deliver")}
          >
            {t("road.deliver")}
          </Button>
        )}
        <ConfirmDeleteDialog
          open={asking !== null}
          title={t(ASK[asking ?? "dispatch"].title, { number })}
          body={t(ASK[asking ?? "dispatch"].body, { location: locationName })}
          confirmLabel={t(ASK[asking ?? "dispatch"].label)}
          tone={asking === "cancel" ? "danger" : "primary"}
          busy={busy}
          disabled={busy}
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            const done = () => setAsking(null);
            const step = asking;
            const settle = (okKey: string, failKey: string) => ({
              onSuccess: () => {
                if (step) onTaken(step);
                done();
                showSuccess(t(okKey, { number }));
              },
              onError: (err: unknown) => {
                done();
                failed(failKey)(err);
              },
            });
            if (asking === "dispatch")
              dispatch.mutate(d.id, settle("road.dispatched", "dispatchFailed"));
            if (asking === "deliver")
              deliver.mutate(d.id, settle("road.delivered", "deliverFailed"));
            if (asking === "cancel")
              cancel.mutate({ id: d.id, reason }, settle("road.cancelled", "cancelFailed"));
          }}
        />
      </Card>
    </div>
  );
}

function NotesCard({ d, editable }: { d: DeliveryRecord; editable: boolean }) {
  const { t } = useTranslation("logistics");
  const save = useSaveNotes();
  const [notes, setNotes] = useState(d.notes ?? "");
  const changed = notes !== (d.notes ?? "");
  return (
    <Card className="flex flex-col gap-2">
      <label htmlFor="delivery-notes" className="text-lg font-semibold">
        {t("notes.title")}
      </label>
      <textarea
        id="delivery-notes"
        className="min-h-20 rounded-md border border-line bg-surface p-2 text-sm"
        value={notes}
        disabled={!editable}
        onChange={(e) => setNotes(e.target.value)}
      />
      {editable && (
        <div className="flex justify-end">
          <Button
            variant="secondary"
            disabled={!changed}
            busy={save.isPending}
            onClick={() =>
              save.mutate(
                { id: d.id, notes },
                {
                  onSuccess: () => showSuccess(t("notes.saved")),
                  onError: (err) => errorToast(err, { errorFallbackKey: "logistics:notes.failed" }),
                },
              )
            }
          >
            {t("notes.save")}
          </Button>
        </div>
      )}
    </Card>
  );
}

function PodCard({ d, editable }: { d: DeliveryRecord; editable: boolean }) {
  const { t } = useTranslation("logistics");
  const save = useSavePod();
  const [reference, setReference] = useState(d.podReference ?? "");
  const [url, setUrl] = useState(d.podUrl ?? "");
  const [tried, setTried] = useState(false);
  const referenceMissing = reference.trim() === "";
  const urlBad = !isWebLink(url.trim());
  const problems = useMemo(
    () => ({
      reference: tried && referenceMissing ? t("pod.referenceRequired") : undefined,
      url: tried && urlBad ? t("pod.urlInvalid") : undefined,
    }),
    [tried, referenceMissing, urlBad, t],
  );
  return (
    <Card className="flex flex-col gap-2">
      <h2 data-testid="delivery-pod" className="text-lg font-semibold">
        {t("pod.title")}
      </h2>
      <TextRow
        id="pod-reference"
        label={t("pod.reference")}
        value={reference}
        onChange={setReference}
        disabled={!editable}
        error={problems.reference}
      />
      <TextRow
        id="pod-url"
        label={t("pod.url")}
        value={url}
        onChange={setUrl}
        disabled={!editable}
        error={problems.url}
        placeholder="https://files.example.com/pod/DLV-0001"
      />
      {editable && (
        <div className="flex justify-end">
          <Button
            variant="secondary"
            busy={save.isPending}
            onClick={() => {
              setTried(true);
              if (referenceMissing || urlBad) return;
              save.mutate(
                { id: d.id, podReference: reference.trim(), podUrl: url.trim() || undefined },
                {
                  onSuccess: () => showSuccess(t("pod.saved")),
                  onError: (err) => errorToast(err, { errorFallbackKey: "logistics:pod.failed" }),
                },
              );
            }}
          >
            {t("pod.save")}
          </Button>
        </div>
      )}
    </Card>
  );
}
