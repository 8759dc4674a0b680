// Damage found in a supplier's delivery, reported from the purchase order:
// one row per received line with what it still holds (received - damaged -
// sent back) and the damaged quantity, in the stock unit, priced at the
// line's unit price. Saving creates the supplier damage case and completes
// it at once: the goods leave stock, the supplier is credited and the
// order's lines show the damage.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Button, Field, Input, Modal } from "../../components/ui";
import { errorText, showSuccess } from "../../ipc/errors";
import { decCompare, decSub, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { formatNumber, todayText } from "../../lib/format";
import type { PurchaseOrder, PurchaseOrderItem } from "../purchasing/purchaseOrdersApi";
import { useDamageCaseMutations, type DamageCaseRecord } from "./damageCasesApi";

/** What a received line can still be declared damaged for. */
export function availableForDamage(item: PurchaseOrderItem): string {
  return decSub(
    decSub(normalizeDecimal(item.receivedQuantity), normalizeDecimal(item.damagedQuantity)),
    normalizeDecimal(item.returnedStockQuantity),
  );
}

export function ReportDamageDialog({
  order,
  onClose,
  onReported,
}: {
  order: PurchaseOrder;
  onClose: () => void;
  onReported?: (record: DamageCaseRecord) => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const { createAndComplete } = useDamageCaseMutations();
  const lines = (order.items ?? []).filter((i) => decCompare(availableForDamage(i), "0") > 0);
  const [quantities, setQuantities] = useState<Record<string, string>>({});
  const [reason, setReason] = useState("");
  const [damageDate, setDamageDate] = useState(todayText());
  const [problem, setProblem] = useState<string | null>(null);

  const submit = () => {
    const items = [];
    for (const line of lines) {
      const typed = (quantities[line.id] ?? "").trim();
      if (!typed) continue;
      if (!isPlainDecimal(typed) || decCompare(typed, "0") <= 0)
        return setProblem(t("damage.form.invalidQuantity", { product: line.productName }));
      if (decCompare(typed, availableForDamage(line)) > 0)
        return setProblem(
          t("damage.form.overAvailable", {
            product: line.productName,
            available: formatNumber(availableForDamage(line)),
          }),
        );
      items.push({
        productId: line.productId,
        poItemId: line.id,
        stockQuantity: typed,
        unitCost: normalizeDecimal(line.unitPrice),
      });
    }
    if (items.length === 0) return setProblem(t("damage.form.nothing"));
    setProblem(null);
    createAndComplete.mutate(
      {
        kind: "supplier",
        locationId: order.locationId,
        purchaseOrderId: order.id,
        supplierId: order.supplierId,
        damageDate,
        reason: reason.trim() || undefined,
        items,
      },
      {
        onSuccess: (record) => {
          showSuccess(t("damage.toasts.reported", { number: record.dcNumber ?? "" }));
          onReported?.(record);
          onClose();
        },
        onError: (err) => setProblem(errorText(err, t("damage.saveFailed"))),
      },
    );
  };

  return (
    // The report on its way keeps the dialog open (Cancel disabled, Escape ignored), as the
    // dialog alone shows its refusal.
    <Modal
      open
      title={t("damage.report.title")}
      onClose={onClose}
      wide
      dismissable={!createAndComplete.isPending}
    >
      <h2 className="text-lg font-semibold">
        {t("damage.report.title")} {order.poNumber ?? ""}
      </h2>
      <p className="mt-1 text-sm text-muted">{t("damage.report.hint")}</p>
      <table className="mt-3 w-full text-sm">
        <thead>
          <tr className="text-start text-xs uppercase text-muted">
            <th className="px-2 py-1 text-start">{t("damage.columns.product")}</th>
            <th className="px-2 py-1 text-start">{t("damage.columns.available")}</th>
            <th className="px-2 py-1 text-start">{t("damage.columns.unitCost")}</th>
            <th className="px-2 py-1 text-start">{t("damage.columns.damaged")}</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((line) => (
            <tr key={line.id} className="border-t border-line" data-testid="damage-order-line">
              <td className="px-2 py-1">
                {line.productName}{" "}
                <span className="font-mono text-xs text-muted">{line.productSku}</span>
              </td>
              <td className="px-2 py-1 font-mono">
                {formatNumber(availableForDamage(line))} {line.baseUom}
              </td>
              <td className="px-2 py-1 font-mono">{formatNumber(line.unitPrice)}</td>
              <td className="px-2 py-1">
                <Input
                  className="w-28 ltr-field"
                  inputMode="decimal"
                  aria-label={t("damage.form.damagedOf", { product: line.productName })}
                  value={quantities[line.id] ?? ""}
                  onChange={(e) => setQuantities({ ...quantities, [line.id]: e.target.value })}
                />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {lines.length === 0 && <p className="mt-2 text-sm text-muted">{t("damage.report.none")}</p>}
      <div className="mt-3 grid gap-3 md:grid-cols-2">
        <Field id="damage-report-date" label={t("damage.form.date")}>
          <Input
            id="damage-report-date"
            type="date"
            value={damageDate}
            onChange={(e) => setDamageDate(e.target.value)}
          />
        </Field>
        <Field id="damage-report-reason" label={t("damage.form.reason")}>
          <Input
            id="damage-report-reason"
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
        </Field>
      </div>
      {problem && (
        <Alert tone="danger">
          <span data-testid="damage-form-error">{problem}</span>
        </Alert>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={createAndComplete.isPending} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={createAndComplete.isPending} onClick={submit} disabled={lines.length === 0}>
          {t("damage.report.submit")}
        </Button>
      </div>
    </Modal>
  );
}
