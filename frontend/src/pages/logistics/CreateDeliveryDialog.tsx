// A new delivery from a sales order's remaining quantities: per product line
// what is ordered and still to deliver in the line's own unit, the quantity
// to send now, the source location, the date and the driver.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { Alert, Button, Input, Modal } from "../../components/ui";
import { TextRow } from "../../components/FormRows";
import { errorText, errorToast, showSuccess } from "../../ipc/errors";
import { formatNumber } from "../../lib/format";
import type { LocationRecord } from "../inventory/inventoryApi";
import { useLocationNames } from "../inventory/StockDocumentParts";
import type { SalesOrderRecord } from "../trading/salesOrdersApi";
import {
  useCreateDelivery,
  useDeliveries,
  useLineFactors,
  type DeliveryRecord,
} from "./deliveriesApi";
import {
  checkTyped,
  inLineUnit,
  lineProblems,
  lineProgress,
  requestLines,
  unitOf,
} from "./deliveryModel";
import { DriverPicker } from "./DriverPicker";

export function CreateDeliveryDialog({
  order,
  bill,
  onClose,
  onCreated,
}: {
  order: SalesOrderRecord;
  /** Only this bill's lines, and the delivery carries the bill as its reference. */
  bill?: string | null;
  onClose: () => void;
  onCreated: (created: DeliveryRecord) => void;
}) {
  const { t } = useTranslation(["logistics", "common"]);
  const deliveries = useDeliveries({ salesOrderId: order.id });
  const locations = useLocationNames();
  const create = useCreateDelivery();
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [location, setLocation] = useState(order.locationId);
  const [date, setDate] = useState("");
  const [driverId, setDriverId] = useState("");
  const [tried, setTried] = useState(false);
  const progress = useMemo(
    () =>
      lineProgress(
        bill ? order.items.filter((i) => (i.billReference ?? "").trim() === bill) : order.items,
        deliveries.data ?? [],
      ),
    [order.items, deliveries.data, bill],
  );
  // A quantity typed in boxes waits for the box's size, read with the product's units.
  const units = useLineFactors(order.items);
  const factors = units.factors;
  const problem = checkTyped(progress, typed, factors);
  const faults = tried ? lineProblems(progress, typed, factors) : {};

  const submit = () => {
    if (!units.read) return;
    setTried(true);
    if (problem !== "none") return;
    create.mutate(
      {
        salesOrderId: order.id,
        customerId: order.customerId,
        fromLocationId: location,
        scheduledDate: date || undefined,
        driverId: driverId || undefined,
        deliveryChargeAmount: "0",
        ...(bill ? { reference: bill } : {}),
        items: requestLines(progress, typed, factors),
      },
      {
        onSuccess: (created) => {
          showSuccess(t("create.done", { number: created.deliveryNumber ?? "" }));
          onCreated(created);
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "logistics:create.failed" }),
      },
    );
  };

  return (
    // The delivery on its way keeps the dialog open (Cancel disabled, Escape ignored): closed, it
    // would take the save's listener and the program's refusal with it. Reading the lines'
    // units only makes the save wait.
    <Modal open title={t("create.title")} onClose={onClose} dismissable={!create.isPending}>
      <h2 className="text-lg font-semibold">{t("create.title")}</h2>
      {bill && (
        <p className="text-sm text-muted" data-testid="create-delivery-bill">
          {t("create.forBill", { bill })}
        </p>
      )}
      <div className="mt-3 flex flex-col gap-3" data-testid="create-delivery">
        <table className="w-full text-sm">
          <thead className="text-xs uppercase text-muted">
            <tr>
              <th className="text-start">{t("create.product")}</th>
              <th className="text-end">{t("create.remaining")}</th>
              <th className="text-end">{t("create.toDeliver")}</th>
            </tr>
          </thead>
          <tbody>
            {progress.map((p) => {
              const unit = unitOf(p.line);
              const fault = faults[p.line.id];
              return (
                <tr key={p.line.id} className="border-t border-line" data-testid="create-line">
                  <td className="py-1">{p.line.productName}</td>
                  <td className="py-1 text-end font-mono">
                    {formatNumber(inLineUnit(p.line, p.remaining, factors))} {unit}
                  </td>
                  <td className="py-1">
                    <Input
                      className="ltr-field text-end"
                      inputMode="decimal"
                      aria-label={t("create.quantityOf", { product: p.line.productName })}
                      aria-invalid={fault ? true : undefined}
                      value={typed[p.line.id] ?? ""}
                      onChange={(e) => setTyped((m) => ({ ...m, [p.line.id]: e.target.value }))}
                    />
                    {fault === "exceeds" && (
                      <p className="mt-1 text-xs text-danger" data-testid="create-line-fault">
                        {t("create.atMost", {
                          quantity: formatNumber(inLineUnit(p.line, p.remaining, factors)),
                          unit,
                        })}
                      </p>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {tried && problem !== "none" && (
          <Alert tone="danger">{t(`create.problems.${problem}`)}</Alert>
        )}
        {!!units.error && <Alert tone="danger">{errorText(units.error)}</Alert>}
        <RecordChoiceRow<LocationRecord>
          kind="location"
          id="delivery-location"
          label={t("fields.fromLocation")}
          value={location}
          onChange={setLocation}
          items={locations}
          accept={(l) => l.isActive}
        />

        <TextRow
          id="delivery-date"
          type="date"
          label={t("fields.scheduledDate")}
          value={date}
          onChange={setDate}
        />
        <DriverPicker value={driverId} onChange={setDriverId} />
      </div>
      <div className="mt-6 flex justify-end gap-2">
        <Button variant="secondary" disabled={create.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={create.isPending || !units.read} onClick={submit}>
          {t("create.action")}
        </Button>
      </div>
    </Modal>
  );
}
