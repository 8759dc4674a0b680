// A sales return drafted (or a draft edited) from the customer's shipped
// order lines: one row per line with what it can still take back (shipped
// less the customer's other live returns), the quantity in a unit of the
// product (pieces, boxes...), the price per that unit (at most what the line
// was sold at), the goods' condition and what completion does with them.
// Used by the sales returns page and by the sales order's "return goods",
// which shows that order's lines only.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button, Input, Select } from "../../components/ui";
import { errorText, showSuccess } from "../../ipc/errors";
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { editableMoney, formatDate, formatNumber, todayText } from "../../lib/format";
import { convertQuantity, displayQuantity, pricePerUnit } from "../../lib/uom";
import { quantityInUnit } from "../documents/lineEditorModel";
import { edgeChoices, useProductUoms, type ProductUomDetail } from "../catalog/uomApi";
import { rowsOf } from "../inventory/inventoryApi";
import { useBranch, useLocationChoices } from "../inventory/StockDocumentParts";
import { customerStore } from "../parties/partiesApi";
import {
  CONDITIONS,
  RESTOCK_ACTIONS,
  useReturnableSalesLines,
  useSalesReturnMutations,
  type ItemCondition,
  type RestockAction,
  type ReturnableSalesLine,
  type SalesReturnLineRequest,
  type SalesReturnRecord,
} from "./salesReturnsApi";
import { ReturnEditorBody } from "./ReturnEditorBody";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { inChosenUnit, startingPrice, startingUnit } from "./returnUnits";

interface LineEntry {
  quantity: string;
  /** A saved line kept in its unit: its stock quantity, shown in the unit once its factor is read. */
  stockQuantity?: string;
  unitId: string;
  price: string;
  condition: ItemCondition;
  restockAction: RestockAction;
}

/** The returnable lines of one sales order, with the bills they were sold on. */
export interface OrderGroup {
  orderId: string;
  orderNumber?: string;
  orderDate: string;
  bills: string[];
  lines: ReturnableSalesLine[];
}

/** The returnable lines grouped by their order, the orders in the order their lines come. */
export function groupByOrder(lines: readonly ReturnableSalesLine[]): OrderGroup[] {
  const groups = new Map<string, OrderGroup>();
  for (const l of lines) {
    let g = groups.get(l.orderId);
    if (!g) {
      g = {
        orderId: l.orderId,
        orderNumber: l.orderNumber,
        orderDate: l.orderDate,
        bills: [],
        lines: [],
      };
      groups.set(l.orderId, g);
    }
    g.lines.push(l);
    const bill = (l.billReference ?? "").trim();
    if (bill && !g.bills.includes(bill)) g.bills.push(bill);
  }
  return [...groups.values()];
}

/** Orders shown until the user asks for all of them. */
export const ORDERS_SHOWN = 2;

function factorOf(uom: ProductUomDetail | null | undefined, unitId: string): string {
  const edge = uom?.edges?.find((e) => e.unitId === unitId);
  return edge ? normalizeDecimal(edge.toStockFactor) : "1";
}

function stockUnitOf(uom: ProductUomDetail | null | undefined): string {
  return uom?.profile?.stockUnitId ?? "";
}

export function SalesReturnEditor({
  editing,
  customerId: fixedCustomer,
  orderId,
  bill,
  locationId: fixedLocation,
  onClose,
  onSaved,
}: {
  editing?: SalesReturnRecord;
  customerId?: string;
  orderId?: string;
  /** Only the lines of this bill of the order. */
  bill?: string;
  locationId?: string;
  onClose: () => void;
  onSaved?: (record: SalesReturnRecord) => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const branch = useBranch();
  const customers = rowsOf(customerStore.useListQuery().data);
  const { create, update } = useSalesReturnMutations();
  const [customerId, setCustomerId] = useState(editing?.customer?.id ?? fixedCustomer ?? "");
  const [location, setLocation] = useState(
    editing?.location?.id ?? fixedLocation ?? (branch || ""),
  );
  // A branch user is offered his own branch by its name, which is all he may choose.
  const { locations } = useLocationChoices(location);
  const [returnDate, setReturnDate] = useState(editing?.returnDate ?? todayText());
  const [reason, setReason] = useState(editing?.reason ?? "");
  // Stored lines come back in stock units at a price per stock unit; one that keeps its entry
  // is shown in its unit at the price typed for it.
  const [entries, setEntries] = useState<Record<string, LineEntry>>(() =>
    Object.fromEntries(
      (editing?.items ?? []).map((i) => [
        i.salesOrderItemId ?? "",
        i.enteredPrice
          ? {
              quantity: "",
              stockQuantity: normalizeDecimal(i.stockQuantity),
              unitId: i.unitId,
              price: displayQuantity(normalizeDecimal(i.enteredPrice)),
              condition: i.condition,
              restockAction: i.restockAction,
            }
          : {
              quantity: normalizeDecimal(i.stockQuantity),
              unitId: "",
              price: normalizeDecimal(i.unitPrice),
              condition: i.condition,
              restockAction: i.restockAction,
            },
      ]),
    ),
  );
  // The editor does not show notes; an edit gives back those stored, as the
  // update replaces the header and the lines whole.
  const storedNotes = new Map(
    (editing?.items ?? []).map((i) => [i.salesOrderItemId ?? "", i.notes ?? undefined]),
  );
  const [problem, setProblem] = useState<string | null>(null);
  const [allOrders, setAllOrders] = useState(false);
  // A line about to be scrapped, or a customer about to replace the chosen one: each asks first.
  const [scrapping, setScrapping] = useState<ReturnableSalesLine | null>(null);
  const [nextCustomer, setNextCustomer] = useState<string | null>(null);
  // The line whose quantity the problem is about, marked on the page.
  const [problemLine, setProblemLine] = useState<string | null>(null);
  const returnable = useReturnableSalesLines(customerId, editing?.id);
  const lines = (returnable.data ?? []).filter(
    (l) =>
      (!orderId || l.orderId === orderId) && (!bill || (l.billReference ?? "").trim() === bill),
  );
  const productIds = [...new Set(lines.map((l) => l.productId))];
  const uoms = useProductUoms(productIds);
  const uomOf = (productId: string) => uoms[productIds.indexOf(productId)]?.data ?? null;
  // A line's unit, price and quantity wait for its product's units: read as
  // pieces meanwhile, 2 boxes would be returned as 2 pieces, at a piece's price.
  const unitsRead = (productId: string) => !!uoms[productIds.indexOf(productId)]?.isSuccess;
  const unitsFailure = uoms.find((q) => q.isError)?.error;
  const busy = create.isPending || update.isPending || lines.some((l) => !unitsRead(l.productId));

  const entryOf = (l: ReturnableSalesLine): LineEntry => {
    const stored = entries[l.orderItemId];
    const uom = uomOf(l.productId);
    // A stored line came back in stock units; a new one starts in the unit it was sold in.
    const unitId =
      stored?.unitId ||
      (stored ? stockUnitOf(uom) : startingUnit(uom, l.unitId, l.remainingQuantity)) ||
      l.unitId ||
      "";
    return {
      quantity:
        stored?.stockQuantity !== undefined
          ? quantityInUnit(stored.stockQuantity, factorOf(uom, unitId))
          : (stored?.quantity ?? ""),
      unitId,
      price:
        stored?.price ??
        startingPrice(l, unitId, (p) => editableMoney(pricePerUnit(p, factorOf(uom, unitId)))),
      condition: stored?.condition ?? "good",
      restockAction: stored?.restockAction ?? "restock",
    };
  };
  const change = (l: ReturnableSalesLine, patch: Partial<LineEntry>) => {
    const current = entryOf(l);
    const next: LineEntry = { ...current, ...patch };
    // A new unit starts at the sold price in that unit.
    if (patch.unitId && patch.unitId !== current.unitId && patch.price === undefined)
      next.price = startingPrice(l, next.unitId, (p) =>
        editableMoney(pricePerUnit(p, factorOf(uomOf(l.productId), next.unitId))),
      );
    setEntries({ ...entries, [l.orderItemId]: next });
  };

  const submit = () => {
    if (busy) return;
    setProblemLine(null);
    if (!customerId) return setProblem(t("sales.form.customerRequired"));
    if (!location) return setProblem(t("sales.form.locationRequired"));
    const items: SalesReturnLineRequest[] = [];
    for (const l of lines) {
      const e = entryOf(l);
      const quantity = e.quantity.trim();
      if (!quantity) continue;
      if (!isPlainDecimal(quantity) || decCompare(quantity, "0") <= 0) {
        setProblemLine(l.orderItemId);
        return setProblem(t("sales.form.invalidQuantity", { product: l.productName }));
      }
      const stockQuantity = convertQuantity(quantity, factorOf(uomOf(l.productId), e.unitId), "1");
      if (decCompare(stockQuantity, l.remainingQuantity) > 0) {
        const left = inChosenUnit(uomOf(l.productId), e.unitId, l.remainingQuantity);
        setProblemLine(l.orderItemId);
        return setProblem(
          t("sales.form.overRemaining", {
            product: l.productName,
            remaining: `${formatNumber(left.quantity)} ${left.unit}`.trim(),
          }),
        );
      }
      const price = e.price.trim();
      if (!isPlainDecimal(price) || decCompare(price, "0") < 0)
        return setProblem(t("sales.form.invalidPrice", { product: l.productName }));
      items.push({
        salesOrderItemId: l.orderItemId,
        productId: l.productId,
        unitId: e.unitId || undefined,
        stockQuantity,
        unitPrice: price,
        condition: e.condition,
        restockAction: e.restockAction,
        notes: storedNotes.get(l.orderItemId),
      });
    }
    if (items.length === 0) return setProblem(t("sales.form.nothing"));
    setProblem(null);
    const req = {
      customerId,
      locationId: location,
      salesOrderId: orderId,
      returnDate,
      reason: reason.trim() || undefined,
      notes: editing?.notes || undefined,
      items,
    };
    const done = {
      onSuccess: (record: SalesReturnRecord) => {
        showSuccess(t("sales.toasts.saved", { number: record.srNumber ?? "" }));
        onSaved?.(record);
        onClose();
      },
      onError: (err: unknown) => setProblem(errorText(err, t("sales.saveFailed"))),
    };
    if (editing) update.mutate({ ...req, id: editing.id, version: editing.version }, done);
    else create.mutate(req, done);
  };

  const chooseCustomer = (id: string) => {
    setCustomerId(id);
    setEntries({});
    setAllOrders(false);
  };
  // Lines with a quantity, or a stored draft: changing the customer clears them, so it asks.
  const holdsLines = !!editing || Object.values(entries).some((e) => e.quantity.trim() !== "");

  const groups = groupByOrder(lines);
  // The first orders, and any other order holding a line of this return.
  const shown = allOrders
    ? groups
    : groups.filter(
        (g, i) =>
          i < ORDERS_SHOWN || g.lines.some((l) => (entries[l.orderItemId]?.quantity ?? "") !== ""),
      );
  const hidden = groups.length - shown.length;

  const lineRow = (l: ReturnableSalesLine): ReactNode => {
    const e = entryOf(l);
    const units = edgeChoices(uomOf(l.productId));
    return (
      <tr key={l.orderItemId} className="border-t border-line" data-testid="returnable-sales-line">
        <td className="px-2 py-1">
          <div>
            {l.productName} <span className="font-mono text-xs text-muted">{l.productSku}</span>
          </div>
          <div className="font-mono text-xs text-muted">
            {l.orderNumber ?? "—"}
            {l.billReference ? ` · ${l.billReference}` : ""}
          </div>
        </td>
        <ReturnableCell amount={inChosenUnit(uomOf(l.productId), e.unitId, l.remainingQuantity)} />
        <td className="px-2 py-1">
          <Input
            className="w-20 ltr-field"
            inputMode="decimal"
            aria-label={t("sales.form.quantityOf", { product: l.productName })}
            aria-invalid={problemLine === l.orderItemId ? true : undefined}
            value={e.quantity}
            disabled={!unitsRead(l.productId)}
            onChange={(ev) => change(l, { quantity: ev.target.value })}
          />
        </td>
        <td className="px-2 py-1">
          <Select
            // Wide enough for the unit's whole code ("BOX", not "BO").
            className="min-w-24"
            aria-label={t("sales.form.unitOf", { product: l.productName })}
            value={e.unitId}
            disabled={!unitsRead(l.productId)}
            onChange={(ev) => change(l, { unitId: ev.target.value })}
          >
            {units.map((u) => (
              <option key={u.id} value={u.id}>
                {u.code}
              </option>
            ))}
          </Select>
        </td>
        <td className="px-2 py-1">
          <Input
            className="w-28 ltr-field"
            inputMode="decimal"
            aria-label={t("sales.form.priceOf", { product: l.productName })}
            value={e.price}
            disabled={!unitsRead(l.productId)}
            onChange={(ev) => change(l, { price: ev.target.value })}
          />
        </td>
        <td className="px-2 py-1">
          <Select
            aria-label={t("sales.form.conditionOf", { product: l.productName })}
            value={e.condition}
            onChange={(ev) => change(l, { condition: ev.target.value as ItemCondition })}
          >
            {CONDITIONS.map((c) => (
              <option key={c} value={c}>
                {t(`sales.conditions.${c}`)}
              </option>
            ))}
          </Select>
        </td>
        <td className="px-2 py-1">
          <Select
            aria-label={t("sales.form.restockOf", { product: l.productName })}
            value={e.restockAction}
            onChange={(ev) => {
              const action = ev.target.value as RestockAction;
              if (action === "scrap" && e.restockAction !== "scrap") setScrapping(l);
              else change(l, { restockAction: action });
            }}
          >
            {RESTOCK_ACTIONS.map((a) => (
              <option key={a} value={a}>
                {t(`sales.restockActions.${a}`)}
              </option>
            ))}
          </Select>
        </td>
      </tr>
    );
  };

  const rows = (
    <>
      {shown.map((g) => [
        <tr key={`order-${g.orderId}`} className="border-t border-line bg-surface-2">
          <td colSpan={7} className="px-2 py-1 text-xs" data-testid="returnable-order">
            <span className="font-mono font-medium ltr-field">{g.orderNumber ?? "—"}</span>
            {" · "}
            {t("sales.form.orderItems", { count: g.lines.length })}
            {" · "}
            {formatDate(g.orderDate)}
            {g.bills.length > 0 &&
              ` · ${t("sales.form.orderBills", { bills: g.bills.join(", ") })}`}
          </td>
        </tr>,
        ...g.lines.map(lineRow),
      ])}
      {hidden > 0 && (
        <tr className="border-t border-line">
          <td colSpan={7} className="px-2 py-2 text-center">
            <Button size="sm" variant="secondary" onClick={() => setAllOrders(true)}>
              {t("sales.form.showAllOrders", { count: hidden })}
            </Button>
          </td>
        </tr>
      )}
    </>
  );

  return (
    <>
      <ReturnEditorBody
        section="sales"
        idPrefix="sales-return"
        partyKind="customer"
        editing={!!editing}
        party={customerId}
        parties={customers}
        partyFixed={!!fixedCustomer}
        partyEditable
        onParty={(id) => {
          if (id === customerId) return;
          if (holdsLines && customerId) setNextCustomer(id);
          else chooseCustomer(id);
        }}
        location={location}
        locations={locations}
        locationFixed={!!branch}
        onLocation={setLocation}
        returnDate={returnDate}
        onReturnDate={setReturnDate}
        reason={reason}
        onReason={setReason}
        wide
        head={
          <>
            <th className="px-2 py-1 text-start">{t("sales.columns.product")}</th>
            <th className="px-2 py-1 text-start">{t("sales.columns.remaining")}</th>
            <th className="px-2 py-1 text-start">{t("sales.columns.quantity")}</th>
            <th className="px-2 py-1 text-start">{t("sales.columns.unit")}</th>
            <th className="px-2 py-1 text-start">{t("sales.columns.unitPrice")}</th>
            <th className="px-2 py-1 text-start">{t("sales.columns.condition")}</th>
            <th className="px-2 py-1 text-start">{t("sales.columns.restockAction")}</th>
          </>
        }
        rows={rows}
        noLines={!!customerId && !returnable.isPending && lines.length === 0}
        problem={problem ?? (unitsFailure ? errorText(unitsFailure, t("sales.saveFailed")) : null)}
        problemTestId="sales-return-form-error"
        busy={busy}
        saving={create.isPending || update.isPending}
        onSubmit={submit}
        onClose={onClose}
      />
      <ConfirmDeleteDialog
        open={scrapping !== null}
        title={t("sales.form.scrapTitle")}
        body={t("sales.form.scrapBody")}
        confirmLabel={t("sales.restockActions.scrap")}
        busy={false}
        onCancel={() => setScrapping(null)}
        onConfirm={() => {
          if (scrapping) change(scrapping, { restockAction: "scrap" });
          setScrapping(null);
        }}
      />
      <ConfirmDeleteDialog
        open={nextCustomer !== null}
        title={t("sales.form.changeCustomerTitle")}
        body={t("sales.form.changeCustomerBody")}
        confirmLabel={t("sales.form.changeCustomer")}
        tone="primary"
        busy={false}
        onCancel={() => setNextCustomer(null)}
        onConfirm={() => {
          if (nextCustomer !== null) chooseCustomer(nextCustomer);
          setNextCustomer(null);
        }}
      />
    </>
  );
}

/** What a line can still take back, in the chosen unit with its code (and in stock units for another unit). */
export function ReturnableCell({ amount }: { amount: ReturnType<typeof inChosenUnit> }) {
  return (
    <td className="whitespace-nowrap px-2 py-1 font-mono" data-testid="returnable-quantity">
      {formatNumber(amount.quantity)} {amount.unit}
      {amount.inStock && <div className="text-xs text-muted">= {amount.inStock}</div>}
    </td>
  );
}
