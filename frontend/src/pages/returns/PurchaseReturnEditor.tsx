// A purchase return drafted (or a draft edited) from the supplier's received
// order lines: one row per line with what it can still send back (received
// less damaged and less the supplier's other live returns), the quantity to
// return in the stock unit and its cost (at most the order's price). Used
// by the purchase returns page and by the purchase order's "return goods",
// which shows that order's lines only.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "../../components/ui";
import { errorText, showSuccess } from "../../ipc/errors";
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { formatNumber, todayText } from "../../lib/format";
import { rowsOf } from "../inventory/inventoryApi";
import { useBranch, useLocationChoices } from "../inventory/StockDocumentParts";
import { supplierStore } from "../parties/partiesApi";
import {
  usePurchaseReturnMutations,
  useReturnableLines,
  type PurchaseReturnLineRequest,
  type PurchaseReturnRecord,
} from "./purchaseReturnsApi";
import { ReturnEditorBody } from "./ReturnEditorBody";
import { useProductUoms } from "../catalog/uomApi";
import { inChosenUnit } from "./returnUnits";
import { ReturnableCell } from "./SalesReturnEditor";

export function PurchaseReturnEditor({
  editing,
  supplierId: fixedSupplier,
  orderId,
  locationId: fixedLocation,
  onClose,
  onSaved,
}: {
  editing?: PurchaseReturnRecord;
  supplierId?: string;
  orderId?: string;
  locationId?: string;
  onClose: () => void;
  onSaved?: (record: PurchaseReturnRecord) => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const branch = useBranch();
  const suppliers = rowsOf(supplierStore.useListQuery().data);
  const { create, update } = usePurchaseReturnMutations();
  const [supplierId, setSupplierId] = useState(editing?.supplier?.id ?? fixedSupplier ?? "");
  const [location, setLocation] = useState(
    editing?.location?.id ?? fixedLocation ?? (branch || ""),
  );
  // A branch user is offered his own branch by its name, which is all he may choose.
  const { locations } = useLocationChoices(location);
  const [returnDate, setReturnDate] = useState(editing?.returnDate ?? todayText());
  const [reason, setReason] = useState(editing?.reason ?? "");
  const [quantities, setQuantities] = useState<Record<string, string>>(() =>
    Object.fromEntries(
      (editing?.items ?? []).map((i) => [
        i.purchaseOrderItemId ?? "",
        normalizeDecimal(i.stockQuantity),
      ]),
    ),
  );
  const [costs, setCosts] = useState<Record<string, string>>(() =>
    Object.fromEntries(
      (editing?.items ?? []).map((i) => [
        i.purchaseOrderItemId ?? "",
        i.unitCost ? normalizeDecimal(i.unitCost) : "",
      ]),
    ),
  );
  // The editor does not show notes; an edit gives back those stored, as the
  // update replaces the header and the lines whole.
  const storedNotes = new Map(
    (editing?.items ?? []).map((i) => [i.purchaseOrderItemId ?? "", i.notes ?? undefined]),
  );
  const [problem, setProblem] = useState<string | null>(null);
  const returnable = useReturnableLines(supplierId, editing?.id);
  const lines = (returnable.data ?? []).filter((l) => !orderId || l.orderId === orderId);
  // Purchase returns are kept in stock units: shown with the stock unit's code.
  const productIds = [...new Set(lines.map((l) => l.productId))];
  const uoms = useProductUoms(productIds);
  // Each line is sent with its product's stock unit: saved before the units
  // are read, a line went without one and was kept in the purchase unit (6
  // pieces listed as 0.5 Box); the save waits meanwhile.
  const unitsRead = (productId: string) => !!uoms[productIds.indexOf(productId)]?.isSuccess;
  const unitsFailure = uoms.find((q) => q.isError)?.error;
  const busy = create.isPending || update.isPending || lines.some((l) => !unitsRead(l.productId));
  const inStock = (productId: string, quantity: string) => {
    const uom = uoms[productIds.indexOf(productId)]?.data ?? null;
    return inChosenUnit(uom, uom?.profile?.stockUnitId ?? "", quantity);
  };
  // The unit the quantities are entered in, sent with each line so the stored
  // line reads in it (not in the product's purchase unit).
  const stockUnitOf = (productId: string) =>
    uoms[productIds.indexOf(productId)]?.data?.profile?.stockUnitId || undefined;
  const [problemLine, setProblemLine] = useState<string | null>(null);

  const submit = () => {
    if (busy) return;
    setProblemLine(null);
    if (!supplierId) return setProblem(t("purchase.form.supplierRequired"));
    if (!location) return setProblem(t("purchase.form.locationRequired"));
    const items: PurchaseReturnLineRequest[] = [];
    for (const l of lines) {
      const quantity = (quantities[l.orderItemId] ?? "").trim();
      if (!quantity) continue;
      if (!isPlainDecimal(quantity) || decCompare(quantity, "0") <= 0) {
        setProblemLine(l.orderItemId);
        return setProblem(t("purchase.form.invalidQuantity", { product: l.productName }));
      }
      if (decCompare(quantity, l.remainingQuantity) > 0) {
        const left = inStock(l.productId, l.remainingQuantity);
        setProblemLine(l.orderItemId);
        return setProblem(
          t("purchase.form.overRemaining", {
            product: l.productName,
            remaining: `${formatNumber(left.quantity)} ${left.unit}`.trim(),
          }),
        );
      }
      const cost = (costs[l.orderItemId] ?? normalizeDecimal(l.unitPrice)).trim();
      if (
        cost &&
        (!isPlainDecimal(cost) || decCompare(cost, "0") < 0 || decCompare(cost, l.unitPrice) > 0)
      )
        return setProblem(t("purchase.form.invalidCost", { product: l.productName }));
      items.push({
        purchaseOrderItemId: l.orderItemId,
        productId: l.productId,
        unitId: stockUnitOf(l.productId),
        stockQuantity: quantity,
        unitCost: cost || undefined,
        notes: storedNotes.get(l.orderItemId),
      });
    }
    if (items.length === 0) return setProblem(t("purchase.form.nothing"));
    setProblem(null);
    const req = {
      supplierId,
      locationId: location,
      purchaseOrderId: orderId,
      returnDate,
      reason: reason.trim() || undefined,
      notes: editing?.notes || undefined,
      items,
    };
    const done = {
      onSuccess: (record: PurchaseReturnRecord) => {
        showSuccess(t("purchase.toasts.saved", { number: record.prNumber ?? "" }));
        onSaved?.(record);
        onClose();
      },
      onError: (err: unknown) => setProblem(errorText(err, t("purchase.saveFailed"))),
    };
    if (editing) update.mutate({ ...req, id: editing.id, version: editing.version }, done);
    else create.mutate(req, done);
  };

  return (
    <ReturnEditorBody
      section="purchase"
      idPrefix="return"
      wide
      partyKind="supplier"
      editing={!!editing}
      party={supplierId}
      parties={suppliers}
      partyFixed={!!fixedSupplier}
      onParty={(id) => {
        setSupplierId(id);
        setQuantities({});
      }}
      location={location}
      locations={locations}
      locationFixed={!!branch}
      onLocation={setLocation}
      returnDate={returnDate}
      onReturnDate={setReturnDate}
      reason={reason}
      onReason={setReason}
      head={
        <>
          <th className="px-2 py-1 text-start">{t("purchase.columns.order")}</th>
          <th className="px-2 py-1 text-start">{t("purchase.columns.product")}</th>
          <th className="px-2 py-1 text-start">{t("purchase.columns.remaining")}</th>
          <th className="px-2 py-1 text-start">{t("purchase.columns.quantity")}</th>
          <th className="px-2 py-1 text-start">{t("purchase.columns.unitCost")}</th>
        </>
      }
      rows={lines.map((l) => (
        <tr key={l.orderItemId} className="border-t border-line" data-testid="returnable-line">
          <td className="px-2 py-1 font-mono text-xs">{l.orderNumber ?? "—"}</td>
          <td className="px-2 py-1">
            {l.productName} <span className="font-mono text-xs text-muted">{l.productSku}</span>
          </td>
          <ReturnableCell amount={inStock(l.productId, l.remainingQuantity)} />
          <td className="px-2 py-1">
            <Input
              className="inline-block w-24 ltr-field"
              inputMode="decimal"
              aria-label={t("purchase.form.quantityOf", { product: l.productName })}
              aria-invalid={problemLine === l.orderItemId ? true : undefined}
              value={quantities[l.orderItemId] ?? ""}
              onChange={(e) => setQuantities({ ...quantities, [l.orderItemId]: e.target.value })}
            />
            <span className="ms-1 font-mono text-xs text-muted">
              {inStock(l.productId, "0").unit}
            </span>
          </td>
          <td className="px-2 py-1">
            <Input
              className="w-28 ltr-field"
              inputMode="decimal"
              aria-label={t("purchase.form.costOf", { product: l.productName })}
              value={costs[l.orderItemId] ?? normalizeDecimal(l.unitPrice)}
              onChange={(e) => setCosts({ ...costs, [l.orderItemId]: e.target.value })}
            />
          </td>
        </tr>
      ))}
      noLines={!!supplierId && !returnable.isPending && lines.length === 0}
      problem={problem ?? (unitsFailure ? errorText(unitsFailure, t("purchase.saveFailed")) : null)}
      problemTestId="return-form-error"
      busy={busy}
      saving={create.isPending || update.isPending}
      onSubmit={submit}
      onClose={onClose}
    />
  );
}
