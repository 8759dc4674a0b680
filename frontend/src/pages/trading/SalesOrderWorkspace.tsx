// The order workspace ("/sales-orders/:id", "/sales-orders/new"): the
// customer, branch and date; the lines in any of each product's units, or
// custom items; the charges with the round-off cap; the totals as they will
// be saved; the credit warning and the minimum-price check before saving;
// the bills, each with its own delivery, return and printed bill; the order's
// deliveries (each note printable) and returns; the payments section; and the
// actions the order's status allows (confirm, cancel, delete, re-order,
// bad-debt write-off, line correction online, print). Printed documents take
// the lines as the screen shows them, unsaved edits and chosen units included.
// There is no damage-case action here: damage found at a sale comes back as a
// return line marked "damaged" with the "Scrap" disposition.
import { useCallback, useRef, useState } from "react";
import { noteEdited, noteTaken } from "../../shell/editGuard";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { ArrowLeft } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Input,
  Modal,
  PrimaryAction,
  Select,
  Spinner,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { RecordActivity } from "../../components/RecordActivity";
import { TextRow } from "../../components/FormRows";
import { RecordChoiceRow } from "../../components/RecordChoice";
import { errorText, errorToast, isCommandError, showSuccess } from "../../ipc/errors";
import { onPageAsked, useAnsweredMutate } from "../../ipc/writeAnswer";
import { decAdd, decCompare, decDiv, decSub, normalizeDecimal } from "../../lib/decimal";
import {
  formatMoney,
  formatNumber,
  formatQuantitiesByUnit,
  formatWeight,
  todayText,
} from "../../lib/format";
import { readLineUnits, setLineUnits } from "../../lib/lineUnits";
import { displayQuantity } from "../../lib/uom";
import { useChangedBeneath, useStoredEditorKey } from "../../lib/editorKey";
import { useSession } from "../../state/session";
import { useTenantSettings } from "../../app/tenantQueries";
import { productStore } from "../catalog/productsApi";
import { LineEditor, type LineError, type LinePatch } from "../documents/LineEditor";
import { useLineUnits } from "../documents/lineUnits";
import { storedEntry } from "../documents/lineEditorModel";
import { rowsOf } from "../inventory/inventoryApi";
import { useSnapshots } from "../inventory/stockApi";
import { useLocationChoices } from "../inventory/StockDocumentParts";
import { MissingRight } from "../../components/MissingRight";
import {
  OrderDeliveries,
  OrderDeliveryDialog,
  useCreateDelivery,
} from "../logistics/OrderDeliveries";
import { PrintButton } from "../../printing/PrintButton";
import type { OrderLine } from "../../printing/documentModel";
import { OrderReturnDialog, OrderReturns } from "../returns/OrderReturns";
import { customerStore, type CustomerRecord } from "../parties/partiesApi";
import {
  billGroups,
  CHARGE_KINDS,
  creditExceeded,
  draftLineFigures,
  linesNeedingConfirmation,
  linesWithoutBill,
  refusalTarget,
  type ProblemTarget,
  minimumStatus,
  netRate,
  newCharge,
  normalizeCharge,
  orderFigures,
  orderRequest,
  roundOffCap,
  roundOffSetting,
  saveProblem,
  availableForOrder,
  stockLine,
  suggestedRoundOff,
  type ChargeDraft,
  type LineDraft,
  type OrderDraft,
} from "./salesOrderModel";
import {
  cancelledMeanwhile,
  useSalesOrder,
  useSalesOrderMutations,
  type OrderAction,
  type SalesOrderRecord,
} from "./salesOrdersApi";
import { useMinimumPrices } from "./minimumPrices";
import { CorrectLineDialog, CustomItemDialog, MinimumPriceDialog } from "./orderDialogs";
import { PaymentsSection } from "./PaymentsSection";
import { OrderSalespeople } from "./OrderSalespeople";
import { STATUS_TONES, useBranchScope } from "./orderList";

let keySeed = 0;
const nextKey = () => `k${++keySeed}`;

/** The draft of a stored order: each line in the unit it was entered in. */
function draftOf(order: SalesOrderRecord | undefined, branch: string): OrderDraft {
  if (!order) {
    return {
      customerId: "",
      locationId: branch,
      orderDate: todayText(),
      notes: "",
      lines: [],
      charges: [],
    };
  }
  const units = readLineUnits(`sales-order:${order.id}`);
  return {
    customerId: order.customerId,
    locationId: order.locationId,
    orderDate: order.orderDate.slice(0, 10),
    notes: order.notes ?? "",
    kept: {
      quotationId: order.quotationId ?? null,
      deliveryDate: order.deliveryDate ?? null,
      shippingAddress: order.shippingAddress ?? null,
      shippingAmount: normalizeDecimal(order.amounts.shipping_amount),
    },
    lines: order.items.map((i) => {
      const shown = normalizeDecimal(i.displayQuantity);
      const stock = normalizeDecimal(i.quantity);
      const factor = decCompare(shown, "0") > 0 ? decDiv(stock, shown) : "1";
      return {
        key: i.id,
        id: i.id,
        productId: i.productId ?? "",
        customName: i.customName ?? "",
        customUnit: i.customUnit ?? "",
        unitId: i.unitId ?? units[i.id] ?? "",
        factor,
        // Figures read as typed: "10", not "10.0000".
        quantity: displayQuantity(shown),
        unitPrice: displayQuantity(normalizeDecimal(i.displayUnitPrice)),
        taxRate: displayQuantity(normalizeDecimal(i.taxRate)),
        discountRate: displayQuantity(normalizeDecimal(i.discountRate)),
        billReference: i.billReference ?? "",
        billDate: i.billDate ?? null,
        stored: {
          quantity: stock,
          unitPrice: normalizeDecimal(i.unitPrice),
          shownQuantity: shown,
          shownPrice: normalizeDecimal(i.displayUnitPrice),
          entered: storedEntry(i),
        },
      };
    }),
    charges: order.charges.map((c) => ({
      key: c.id,
      id: c.id,
      chargeKind: c.chargeKind,
      label: c.label ?? "",
      amount: displayQuantity(normalizeDecimal(c.amount)),
      taxable: c.taxable,
      billedTo: c.billedTo,
    })),
  };
}

/**
 * What of a stored order its editor shows as typed (its draft) and its status: the editor is
 * drawn afresh when these change, not when a section saved on its own changes what the order
 * holds beside them (what it has received, its bad debt), which leaves what was typed.
 */
const EDITOR_PART = (o: SalesOrderRecord) => [
  o.status,
  o.customerId,
  o.locationId,
  o.orderDate,
  o.notes,
  o.quotationId,
  o.deliveryDate,
  o.shippingAddress,
  o.amounts.shipping_amount,
  o.items,
  o.charges,
];

export function SalesOrderWorkspace({ id }: { id?: string }) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const order = useSalesOrder(id);
  const editorKey = useStoredEditorKey(order.data, "new", EDITOR_PART);
  if (id && order.isPending) return <Spinner />;
  if (id && !order.data)
    return (
      <div className="p-6">
        <LoadFailure
          error={order.error}
          fallback={t("workspace.loadFailed")}
          onRetry={() => void order.refetch()}
        />
      </div>
    );
  return (
    <>
      <OrderEditor key={editorKey} order={order.data} />
      {order.data && <OrderReturnDialog order={order.data} />}
      {order.data && <OrderDeliveryDialog order={order.data} />}
    </>
  );
}

function OrderEditor({ order }: { order?: SalesOrderRecord }) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  const branch = useBranchScope();
  const customers = customerStore.useListQuery();
  const tenant = useTenantSettings();
  const { save, act, writeOff, correct } = useSalesOrderMutations();
  // The editor is drawn afresh once what a step saved is read again, which the sync the step
  // begins may do before the step ends: each step's answer comes from its own end.
  const saveOrder = useAnsweredMutate(save.mutateAsync);
  const actOn = useAnsweredMutate(act.mutateAsync);
  const writeOffDebt = useAnsweredMutate(writeOff.mutateAsync);
  const correctLine = useAnsweredMutate(correct.mutateAsync);
  const [draft, setDraft] = useState<OrderDraft>(() => draftOf(order, branch));
  // A newer copy read beneath what is typed (the editor keeps it as it is): said above the fields.
  const changedBeneath = useChangedBeneath(
    order,
    [save.data, act.data, writeOff.data, correct.data],
    save.isPending || act.isPending || writeOff.isPending || correct.isPending,
    EDITOR_PART,
  );
  // A refusal, shown at the field it names (and above the totals).
  const [problem, setProblem] = useState<{
    text: string;
    target?: ProblemTarget;
    /** Lines whose Bill # is missing. */
    bills?: string[];
  } | null>(null);
  // What the stored order reads as a request: the draft differs from it when it holds unsaved edits.
  const [storedRequest] = useState(() => JSON.stringify(orderRequest(draftOf(order, branch))));
  const [confirming, setConfirming] = useState<OrderAction | "writeOff" | null>(null);
  const [customItem, setCustomItem] = useState(false);
  const [belowMinimum, setBelowMinimum] = useState<ReturnType<
    typeof linesNeedingConfirmation
  > | null>(null);
  const [correcting, setCorrecting] = useState<string | null>(null);
  const workspace = useRef<HTMLDivElement>(null);

  const status = order?.status ?? "draft";
  const editable =
    (!order && permissions.has("sales_order:create")) ||
    (!!order &&
      (status === "draft" || status === "confirmed") &&
      permissions.has("sales_order:update"));
  const setting = roundOffSetting(tenant.data?.settings);
  const figures = orderFigures(draft.lines, draft.charges, draft.kept?.shippingAmount);
  const cap = roundOffCap(setting, figures.totalBeforeRoundOff);
  const overCap = decCompare(figures.roundOff, "0") > 0 && decCompare(figures.roundOff, cap) > 0;
  const customer = rowsOf<CustomerRecord>(customers.data).find((c) => c.id === draft.customerId);
  const counted = !order || status === "draft" ? figures.total : "0";
  const creditWarning =
    !!customer && creditExceeded(customer.currentBalance, customer.creditLimit, counted);
  const minimums = useMinimumPrices(
    draft.lines.map((l) => l.productId).filter(Boolean),
    draft.orderDate,
  );
  const paid = order ? normalizeDecimal(order.amounts.paid_amount) : "0";
  const number = order?.soNumber ?? t("workspace.unsaved");
  const may = (
    code: "update" | "cancel" | "delete" | "create" | "write_off_bad_debt" | "correct",
  ) => permissions.has(`sales_order:${code}`);

  // A change of unit re-reads the line in stock units (the stored figures no longer apply).
  const setEditorLine = useCallback(
    (key: string, change: LinePatch) =>
      setDraft((d) => ({
        ...d,
        lines: d.lines.map((l) =>
          l.key === key
            ? ({
                ...l,
                ...change,
                ...(change.unitId !== undefined && change.unitId !== l.unitId
                  ? { stored: undefined }
                  : {}),
              } as LineDraft)
            : l,
        ),
      })),
    [],
  );
  const addLine = () =>
    setDraft((d) => ({
      ...d,
      lines: [
        ...d.lines,
        {
          key: nextKey(),
          id: "",
          productId: "",
          customName: "",
          customUnit: "",
          unitId: "",
          factor: "1",
          quantity: "1",
          unitPrice: "0",
          taxRate: "0",
          discountRate: "0",
          billReference: "",
        },
      ],
    }));
  const productRows = rowsOf(productStore.useListQuery().data);
  const setCharge = (key: string, change: Partial<ChargeDraft>) =>
    setDraft((d) => ({
      ...d,
      charges: d.charges.map((c) => {
        if (c.key !== key) return c;
        const next = normalizeCharge({ ...c, ...change });
        if (change.chargeKind === "round_off" && c.chargeKind !== "round_off") {
          const others = d.charges.filter((x) => x.key !== key);
          const before = orderFigures(d.lines, others, d.kept?.shippingAmount).totalBeforeRoundOff;
          next.amount = suggestedRoundOff(before, paid);
        }
        return next;
      }),
    }));

  // A quantity typed in boxes waits for the box's size, read with the product's units.
  const units = useLineUnits(draft.lines);
  const sent = (): OrderDraft => ({ ...draft, lines: draft.lines.map(units.atUnitFactor) });

  const send = () => {
    const req = orderRequest(sent(), order?.version);
    const here = onPageAsked();
    saveOrder(
      { id: order?.id, req },
      {
        onSuccess: (saved) => {
          setBelowMinimum(null);
          const units: Record<string, string> = {};
          saved.items.forEach((item, i) => {
            const unit = draft.lines[i]?.unitId;
            if (unit) units[item.id] = unit;
          });
          setLineUnits(`sales-order:${saved.id}`, units);
          showSuccess(t("workspace.toasts.saved"));
          if (!order && here()) navigate(`/sales-orders/${saved.id}`, { replace: true });
        },
        onError: (err) => refused(err, "salesOrders:workspace.saveFailed"),
      },
    );
  };

  /** A refusal of the back end: a validation text shown at the field it names, else a toast. */
  const refused = (err: unknown, fallbackKey: string) => {
    if (cancelledMeanwhile(err)) {
      const text = t("workspace.errors.cancelledMeanwhile");
      setProblem({ text });
      errorToast({ ...err, message: text }, { errorFallbackKey: fallbackKey });
      return;
    }
    if (isCommandError(err) && (err.code === "VALIDATION" || err.code === "VALIDATION_ERROR")) {
      const text = errorText(err);
      const where = refusalTarget(err.message, draft);
      setProblem({ text, ...where });
    }
    errorToast(err, { errorFallbackKey: fallbackKey });
  };

  const dirty = !!order && JSON.stringify(orderRequest(draft)) !== storedRequest;

  // The branch's available stock, read for the order's branch while the order
  // can be edited: a line above it is refused before saving. A user who may
  // not read stock gets no such check here; the back end's stays.
  const snapshots = useSnapshots(draft.locationId || undefined, editable && !!draft.locationId);
  const available = snapshots.data
    ? availableForOrder(
        snapshots.data,
        draft.locationId,
        order && status === "confirmed" && order.locationId === draft.locationId ? order.items : [],
      )
    : undefined;

  /** The checks made before saving; false (with the problem shown) when the draft may not be saved. */
  const checked = (): boolean => {
    const found = saveProblem(draft, setting, available);
    if (found) {
      setProblem({ text: t(found.key, found.values), target: found.target });
      return false;
    }
    setProblem(null);
    return true;
  };

  /**
   * Confirming acts on what the user sees: the Bill # every line needs is
   * checked here first, and unsaved edits are saved before the order is
   * confirmed (never the stored version behind the user's back).
   */
  const confirmOrder = async () => {
    if (!order) return;
    const missing = linesWithoutBill(draft.lines);
    if (missing.length > 0) {
      setConfirming(null);
      setProblem({ text: t("workspace.errors.billRequired"), bills: missing });
      return;
    }
    if (dirty) {
      if (!units.read) return;
      if (!checked()) return setConfirming(null);
      try {
        await save.mutateAsync({ id: order.id, req: orderRequest(sent(), order.version) });
      } catch (err) {
        setConfirming(null);
        refused(err, "salesOrders:workspace.saveFailed");
        return;
      }
    }
    // Awaited here, not through the mutation's callbacks: the save above re-reads the order,
    // which may mount a fresh workspace before the confirmation answers.
    try {
      await act.mutateAsync({ id: order.id, action: "confirm" });
      setConfirming(null);
      showSuccess(t("workspace.toasts.confirm"));
    } catch (err) {
      setConfirming(null);
      refused(err, "salesOrders:workspace.actionFailed");
    }
  };

  const submit = () => {
    if (!minimums.ready || !units.read || !checked()) return;
    if (minimums.active) {
      const blocked = linesNeedingConfirmation(
        draft.lines,
        (order?.items ?? []).map((i) => ({
          id: i.id,
          productId: i.productId,
          unitPrice: i.unitPrice,
          discountRate: i.discountRate,
        })),
        minimums.prices,
      );
      if (blocked.length > 0) return setBelowMinimum(blocked);
    }
    send();
  };

  const runAction = (action: OrderAction) => {
    if (!order) return;
    const here = onPageAsked();
    actOn(
      { id: order.id, action },
      {
        onSuccess: (result) => {
          setConfirming(null);
          showSuccess(t(`workspace.toasts.${action}`));
          if (action === "delete" && here()) navigate("/sales-orders");
          if (action === "reorder" && result && here()) navigate(`/sales-orders/${result.id}`);
        },
        onError: (err) => {
          setConfirming(null);
          errorToast(
            cancelledMeanwhile(err)
              ? { ...err, message: t("workspace.errors.cancelledMeanwhile") }
              : err,
            { errorFallbackKey: "salesOrders:workspace.actionFailed" },
          );
        },
      },
    );
  };

  const locationChoices = useLocationChoices(draft.locationId);
  const at = (field: "customer" | "location" | "lines" | "charges") =>
    problem?.target && "field" in problem.target && problem.target.field === field
      ? problem.text
      : undefined;
  const lineErrors: Record<string, LineError> = {};
  for (const key of problem?.bills ?? [])
    lineErrors[key] = { field: "bill", message: t("workspace.errors.billMissing") };
  if (problem?.target && "lineKey" in problem.target)
    lineErrors[problem.target.lineKey] = { field: problem.target.lineField, message: problem.text };
  const due = order ? decSub(order.amounts.total_amount, order.amounts.paid_amount) : "0";
  const canWriteOff =
    !!order &&
    may("write_off_bad_debt") &&
    (status === "confirmed" || status === "completed") &&
    !order.badDebtAmount &&
    decCompare(due, "0") > 0;
  const correcting_line = order?.items.find((i) => i.id === correcting);
  // The confirmation's step on its way (with the save a confirmation sends first) keeps it
  // open: closed, it would free the page to be left or the order read again, and the answer
  // would go with the editor that waits for it.
  const stepping = act.isPending || writeOff.isPending || save.isPending;
  const printLines = order ? linesForPrint(draft.lines, order) : undefined;
  const printUnits = Object.fromEntries(
    draft.lines.filter((l) => l.id && l.unitId).map((l) => [l.id, l.unitId]),
  );

  return (
    <div
      className="flex flex-col gap-4 p-6"
      ref={workspace}
      data-testid="sales-order-workspace"
      data-ferrovane-editor
    >
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex items-start gap-3">
          <Button
            variant="ghost"
            aria-label={t("workspace.back")}
            onClick={() => navigate("/sales-orders")}
          >
            <ArrowLeft className="h-4 w-4 rtl:rotate-180" aria-hidden />
          </Button>
          <div>
            <h1 className="text-2xl font-semibold">
              {order ? t("workspace.title", { number }) : t("workspace.newTitle")}
            </h1>
            <div className="mt-1 flex flex-wrap gap-2">
              <Badge tone={STATUS_TONES[status]}>
                <span data-testid="so-status">{t(`status.${status}`)}</span>
              </Badge>
              {order?.badDebtAmount && (
                <Badge tone="danger">
                  {t("workspace.badDebt", { amount: formatMoney(order.badDebtAmount) })}
                </Badge>
              )}
            </div>
          </div>
        </div>
        <div className="flex flex-wrap gap-2">
          {/* The primary action: saving a new or changed order, confirming a saved draft. */}
          {editable && (
            <PrimaryAction when={!order || dirty}>
              <Button busy={save.isPending || !minimums.ready || !units.read} onClick={submit}>
                {t("workspace.save")}
              </Button>
            </PrimaryAction>
          )}
          {order && status === "draft" && may("update") && (
            <PrimaryAction when={!dirty}>
              <Button variant="secondary" onClick={() => setConfirming("confirm")}>
                {t("actions.confirm")}
              </Button>
            </PrimaryAction>
          )}
          {order && (status === "draft" || status === "confirmed") && may("cancel") && (
            <Button variant="secondary" onClick={() => setConfirming("cancel")}>
              {t("actions.cancel")}
            </Button>
          )}
          {order && (status === "draft" || status === "cancelled") && may("delete") && (
            <Button variant="danger" onClick={() => setConfirming("delete")}>
              {t("actions.delete")}
            </Button>
          )}
          {order && may("create") && (
            <Button variant="secondary" onClick={() => setConfirming("reorder")}>
              {t("actions.reorder")}
            </Button>
          )}
          {order && status !== "draft" && (
            <PrintButton
              kind="sales_order"
              id={order.id}
              permission="sales_order:read"
              variant="secondary"
              size="md"
              lines={printLines}
              lineUnits={printUnits}
              testId="so-print"
            />
          )}
          {canWriteOff && (
            <Button
              variant="danger"
              disabled={!isOnline}
              title={isOnline ? undefined : t("workspace.onlineOnly")}
              onClick={() => setConfirming("writeOff")}
            >
              {t("actions.writeOff")}
            </Button>
          )}
        </div>
      </div>

      {(status === "cancelled" || status === "draft") && order && (
        <Alert tone="info">{t("workspace.freightNote")}</Alert>
      )}
      {changedBeneath && <Alert tone="warning">{t("common:dialogs.changedElsewhere")}</Alert>}
      {creditWarning && <Alert tone="warning">{t("workspace.creditExceeded")}</Alert>}
      {order && decCompare(normalizeDecimal(order.creditApplied), "0") > 0 && (
        <Alert tone="info">
          {t("workspace.unallocatedCredit", { amount: formatMoney(order.creditApplied) })}
        </Alert>
      )}
      {(order?.stockWarnings ?? []).map((w) => (
        <Alert key={w} tone="warning">
          {w}
        </Alert>
      ))}

      <Card className="grid gap-3 md:grid-cols-4">
        <RecordChoiceRow<CustomerRecord>
          kind="customer"
          id="so-customer"
          label={t("workspace.customer")}
          value={draft.customerId}
          disabled={!editable || (!!order && status !== "draft")}
          placeholder={t("workspace.chooseCustomer")}
          error={at("customer")}
          items={rowsOf<CustomerRecord>(customers.data)}
          accept={(c) => c.status === "active"}
          onChange={(customerId) => setDraft((d) => ({ ...d, customerId }))}
        />
        <div className="flex flex-col gap-1">
          <RecordChoiceRow
            kind="location"
            id="so-location"
            label={t("workspace.location")}
            value={draft.locationId}
            disabled={!editable || !!branch || (!!order && status !== "draft")}
            placeholder={t("workspace.chooseLocation")}
            error={at("location")}
            items={locationChoices.locations}
            onChange={(locationId) => setDraft((d) => ({ ...d, locationId }))}
          />
          {locationChoices.missing && <MissingRight permission={locationChoices.missing} />}
        </div>
        <TextRow
          id="so-date"
          type="date"
          label={t("workspace.orderDate")}
          value={draft.orderDate}
          disabled={!editable}
          onChange={(orderDate) => setDraft((d) => ({ ...d, orderDate }))}
        />
        <TextRow
          id="so-notes"
          label={t("workspace.notes")}
          value={draft.notes}
          disabled={!editable}
          onChange={(notes) => setDraft((d) => ({ ...d, notes }))}
        />
      </Card>

      <Card className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h2 className="text-lg font-semibold">{t("workspace.lines")}</h2>
          {editable && (
            <div className="flex gap-2">
              <Button variant="secondary" onClick={addLine}>
                {t("workspace.addLine")}
              </Button>
              <Button variant="secondary" onClick={() => setCustomItem(true)}>
                {t("custom.add")}
              </Button>
            </div>
          )}
        </div>
        {status === "draft" && (
          <p className="text-xs text-muted" data-testid="so-bill-hint">
            {t("workspace.billHint")}
          </p>
        )}
        {at("lines") && (
          <p role="alert" className="text-sm text-danger">
            {at("lines")}
          </p>
        )}
        {editable && !!units.error && <Alert tone="danger">{errorText(units.error)}</Alert>}
        {editable && !!minimums.error && (
          <div className="flex flex-col gap-1" data-testid="minimum-prices-failure">
            <p className="text-sm text-danger">{t("minimum.loadFailed")}</p>
            <LoadFailure
              error={minimums.error}
              fallback={t("minimum.loadFailed")}
              onRetry={minimums.retry}
            />
          </div>
        )}
        {draft.lines.length === 0 ? (
          <p className="text-sm text-muted">{t("workspace.noLines")}</p>
        ) : (
          <LineEditor
            lines={draft.lines}
            columns={["price", "discount", "tax", "bill"]}
            unitRole="sales"
            products={productRows}
            editable={editable}
            testId="so-lines"
            rowTestId="so-line"
            onChange={setEditorLine}
            onRemove={(key) =>
              setDraft((d) => ({ ...d, lines: d.lines.filter((x) => x.key !== key) }))
            }
            onAdd={addLine}
            onPick={(_line, product) => ({
              // As a saved line's price reads: "425", not "425.0000" (the value is the same).
              unitPrice: product ? displayQuantity(normalizeDecimal(product.sellPrice)) : "0",
              stored: undefined,
            })}
            lockProduct={(l) => !!l.id}
            lineTotal={(l) => draftLineFigures(l).lineTotal}
            errors={lineErrors}
            extra={(l) => {
              const minimum = l.productId ? minimums.prices.get(l.productId) : undefined;
              const state = l.productId
                ? minimumStatus(netRate(stockLine(l).unitPrice, l.discountRate), minimum)
                : "ok";
              return state !== "ok" && minimum ? (
                <div
                  className={`mt-1 text-xs ${state === "blocked" ? "text-danger" : "text-warning"}`}
                >
                  {t("minimum.lineHint", { minimum: formatNumber(minimum) })}
                </div>
              ) : null;
            }}
            // A correction draws the order afresh from the stored one: offered once nothing typed
            // into it differs from what is stored, so the redraw drops nothing.
            actions={(l) =>
              !!order &&
              (status === "confirmed" || status === "completed") &&
              may("correct") &&
              order.items.some((i) => i.id === l.id) ? (
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={!isOnline || dirty}
                  title={
                    !isOnline ? t("correct.onlineOnly") : dirty ? t("correct.saveFirst") : undefined
                  }
                  onClick={() => setCorrecting(l.id)}
                >
                  {t("correct.action")}
                </Button>
              ) : null
            }
          />
        )}
      </Card>

      <div className="grid gap-4 lg:grid-cols-2">
        <Card className="flex flex-col gap-3">
          <div className="flex items-center justify-between">
            <h2 className="text-lg font-semibold">{t("charges.title")}</h2>
            {editable && (
              <Button
                variant="secondary"
                size="sm"
                onClick={() =>
                  setDraft((d) => ({ ...d, charges: [...d.charges, newCharge(nextKey())] }))
                }
              >
                {t("charges.add")}
              </Button>
            )}
          </div>
          {draft.charges.length === 0 && <p className="text-sm text-muted">{t("charges.none")}</p>}
          {draft.charges.map((c, index) => (
            <ChargeRow
              key={c.key}
              index={index + 1}
              charge={c}
              editable={editable}
              onChange={(change) => setCharge(c.key, change)}
              onRemove={() =>
                setDraft((d) => ({ ...d, charges: d.charges.filter((x) => x.key !== c.key) }))
              }
            />
          ))}
          {overCap && (
            <Alert tone="danger">{t("charges.roundOffCap", { max: formatMoney(cap) })}</Alert>
          )}
        </Card>

        <Card>
          <h2 className="text-lg font-semibold">{t("totals.title")}</h2>
          <dl className="mt-2 grid grid-cols-2 gap-y-1 text-sm" data-testid="so-totals">
            {(
              [
                ["subtotal", figures.subtotal],
                ["discount", figures.discount],
                ["tax", figures.tax],
                ["charges", figures.charges],
                ["roundOff", figures.roundOff],
              ] as const
            ).map(([k, v]) => (
              <div key={k} className="contents">
                <dt className="text-muted">{t(`totals.${k}`)}</dt>
                <dd className="text-end font-mono">{formatMoney(v)}</dd>
              </div>
            ))}
            <dt className="font-semibold">{t("totals.total")}</dt>
            <dd className="text-end font-mono font-semibold" data-testid="so-total">
              {formatMoney(figures.total)}
            </dd>
            {order && decCompare(normalizeDecimal(order.estimatedWeightKg), "0") > 0 && (
              <>
                <dt className="text-muted">{t("totals.weight")}</dt>
                <dd className="text-end font-mono">{formatWeight(order.estimatedWeightKg)}</dd>
              </>
            )}
          </dl>
        </Card>
      </div>

      {/* A problem with a place shows there; one without shows here. */}
      {problem && !problem.target && (
        <Alert tone="danger">
          <span data-testid="so-problem">{problem.text}</span>
        </Alert>
      )}

      {order && <Bills order={order} printLines={printLines} lineUnits={printUnits} />}
      {order && <OrderDeliveries order={order} printLines={printLines} lineUnits={printUnits} />}
      {/* Its returns are listed only for a role that may list them (the list is its first call). */}
      {order && permissions.has("sales_return:list") && <OrderReturns order={order} />}

      {/* Saved apart from the order, each an editor of its own: their saves leave what was
          typed into the order's fields and lines, which still asks until it is saved. */}
      <div className="contents" data-ferrovane-editor>
        <OrderSalespeople order={order ?? null} />
      </div>

      <div className="contents" data-ferrovane-editor>
        <PaymentsSection order={order ?? null} />
      </div>

      {order && permissions.has("audit:read") && (
        <RecordActivity recordType="sales_order" recordId={order.id} />
      )}

      {customItem && (
        <CustomItemDialog
          onClose={() => setCustomItem(false)}
          onAdd={(item) => {
            setDraft((d) => ({ ...d, lines: [...d.lines, { ...item, key: nextKey() }] }));
            setCustomItem(false);
          }}
        />
      )}
      {belowMinimum && (
        <MinimumPriceDialog
          lines={belowMinimum}
          busy={save.isPending}
          onCancel={() => setBelowMinimum(null)}
          onConfirm={send}
        />
      )}
      {order && correcting_line && (
        <CorrectLineDialog
          order={order}
          line={correcting_line}
          busy={correct.isPending}
          onClose={() => setCorrecting(null)}
          onSubmit={(req) =>
            correctLine(
              { id: order.id, req },
              {
                onSuccess: () => {
                  // The order is drawn afresh from the stored one, which what its fields hold
                  // matches (typed and put back): nothing typed into it is left to ask about.
                  noteTaken(workspace.current);
                  setCorrecting(null);
                  showSuccess(t("correct.done"));
                },
                onError: (err) =>
                  errorToast(err, { errorFallbackKey: "salesOrders:correct.failed" }),
              },
            )
          }
        />
      )}
      <Modal
        open={confirming !== null}
        title={
          confirming
            ? t(`confirmations.${confirming}.title`, {
                orderNumber: number,
                amount: formatMoney(due),
              })
            : ""
        }
        onClose={() => setConfirming(null)}
        dismissable={!stepping}
        // The new draft is made from the stored order, the write-off is the stored order's: what
        // is typed here stays to be saved.
        leavesEdits={confirming === "reorder" || confirming === "writeOff"}
      >
        {confirming && order && (
          <>
            <h2 className="text-lg font-semibold">
              {t(`confirmations.${confirming}.title`, {
                orderNumber: number,
                amount: formatMoney(due),
              })}
            </h2>
            <p className="mt-2 text-sm text-muted">{t(`confirmations.${confirming}.body`)}</p>
            {confirming === "confirm" && dirty && (
              <p className="mt-2 text-sm" data-testid="so-confirm-unsaved">
                {t("confirmations.confirm.unsaved")}
              </p>
            )}
            <div className="mt-4 flex justify-end gap-2">
              <Button variant="secondary" disabled={stepping} onClick={() => setConfirming(null)}>
                {t("common:actions.cancel")}
              </Button>
              <Button
                variant={
                  confirming === "delete" || confirming === "writeOff" ? "danger" : "primary"
                }
                busy={stepping || (confirming === "confirm" && dirty && !units.read)}
                onClick={() =>
                  confirming === "writeOff"
                    ? writeOffDebt(
                        { id: order.id, version: order.version },
                        {
                          onSuccess: () => {
                            setConfirming(null);
                            showSuccess(t("workspace.toasts.writeOff"));
                          },
                          onError: (err) => {
                            setConfirming(null);
                            errorToast(err, {
                              errorFallbackKey: "salesOrders:workspace.actionFailed",
                            });
                          },
                        },
                      )
                    : confirming === "confirm"
                      ? void confirmOrder()
                      : runAction(confirming)
                }
              >
                {t(`confirmations.${confirming}.action`)}
              </Button>
            </div>
          </>
        )}
      </Modal>
    </div>
  );
}

function ChargeRow({
  index,
  charge,
  editable,
  onChange,
  onRemove,
}: {
  index: number;
  charge: ChargeDraft;
  editable: boolean;
  onChange: (change: Partial<ChargeDraft>) => void;
  onRemove: () => void;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const roundOff = charge.chargeKind === "round_off";
  return (
    <div
      className="grid grid-cols-2 items-end gap-2 md:grid-cols-[1fr_1fr_1fr_auto_1fr_auto]"
      data-testid="so-charge"
    >
      <Select
        aria-label={t("charges.kind", { index })}
        value={charge.chargeKind}
        disabled={!editable}
        onChange={(e) => onChange({ chargeKind: e.target.value as ChargeDraft["chargeKind"] })}
      >
        {CHARGE_KINDS.map((k) => (
          <option key={k} value={k}>
            {t(`charges.kinds.${k}`)}
          </option>
        ))}
      </Select>
      <Input
        aria-label={t("charges.label", { index })}
        placeholder={t("charges.labelPlaceholder")}
        value={charge.label}
        disabled={!editable}
        onChange={(e) => onChange({ label: e.target.value })}
      />
      <Input
        aria-label={t("charges.amount", { index })}
        inputMode="decimal"
        className="ltr-field"
        value={charge.amount}
        disabled={!editable}
        onChange={(e) => onChange({ amount: e.target.value })}
      />
      <label className="flex items-center gap-1 text-sm">
        <input
          type="checkbox"
          checked={charge.taxable}
          disabled={!editable || roundOff}
          onChange={(e) => onChange({ taxable: e.target.checked })}
        />
        {t("charges.taxable")}
      </label>
      <Select
        aria-label={t("charges.billedTo", { index })}
        value={charge.billedTo}
        disabled={!editable || roundOff}
        onChange={(e) => onChange({ billedTo: e.target.value as ChargeDraft["billedTo"] })}
      >
        <option value="customer">{t("charges.customer")}</option>
        <option value="company">{t("charges.company")}</option>
      </Select>
      {editable && (
        <Button
          size="sm"
          variant="ghost"
          onClick={(e) => {
            // A charge removed is an edit of the order, as a field typed into is.
            noteEdited(e.currentTarget);
            onRemove();
          }}
        >
          {t("charges.remove")}
        </Button>
      )}
    </div>
  );
}

/**
 * The screen's lines as printed documents take them: in stock units, named as stored, with the
 * line totals as the screen works them out. Lines not saved yet print too (without an id of
 * their own, which only the remembered units need).
 */
function linesForPrint(lines: readonly LineDraft[], order: SalesOrderRecord): OrderLine[] {
  return lines.map((l, i) => {
    const saved = order.items.find((item) => item.id === l.id);
    const stock = stockLine(l);
    return {
      id: l.id || `new-${i}`,
      productId: l.productId || null,
      customName: l.customName || null,
      customUnit: l.customUnit || null,
      productName: saved?.productName ?? (l.customName || null),
      productSku: saved?.productSku ?? (l.productId ? null : "CUSTOM"),
      quantity: stock.quantity,
      unitPrice: stock.unitPrice,
      taxRate: l.taxRate,
      discountRate: l.discountRate,
      lineTotal: draftLineFigures(l).lineTotal,
      unitId: l.unitId || null,
      baseUom: saved?.baseUom,
      salesUom: saved?.salesUom,
      billReference: l.billReference,
      billDate: saved?.billDate,
      shippedQuantity: saved?.shippedQuantity,
      displayQuantity: normalizeDecimal(l.quantity),
      displayUnitPrice: normalizeDecimal(l.unitPrice),
    };
  });
}

/**
 * The saved lines grouped by bill, with each group's figures and delivery progress, and per
 * bill its delivery, its return (on the returns page, with the order and bill in the address)
 * and its printed bill.
 */
function Bills({
  order,
  printLines,
  lineUnits,
}: {
  order: SalesOrderRecord;
  printLines?: OrderLine[];
  lineUnits?: Record<string, string>;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const openDelivery = useCreateDelivery((s) => s.open);
  const groups = billGroups(order.items);
  if (order.items.length === 0) return null;
  return (
    <section data-testid="so-bills">
      <Card className="flex flex-col gap-2">
        <h2 className="text-lg font-semibold">{t("bills.title")}</h2>
        {groups.map((g) => {
          const total = g.lines.reduce((s, l) => decAdd(s, l.lineTotal), "0");
          // Boxes and pieces of different products are summed unit by unit, never as one number.
          const quantity = formatQuantitiesByUnit(
            g.lines.map((l) => ({ quantity: l.displayQuantity, unit: l.salesUom ?? l.baseUom })),
          );
          const deliverable = g.lines.filter((l) => !!l.productId);
          const delivered = deliverable.filter(
            (l) =>
              decCompare(normalizeDecimal(l.shippedQuantity), normalizeDecimal(l.quantity)) >= 0,
          );
          const canDeliver =
            !!g.bill &&
            order.status === "confirmed" &&
            permissions.has("delivery:create") &&
            delivered.length < deliverable.length;
          const canReturn =
            !!g.bill &&
            permissions.has("sales_return:create") &&
            g.lines.some((l) => decCompare(normalizeDecimal(l.shippedQuantity), "0") > 0);
          return (
            <div
              key={g.bill ?? ""}
              className="flex flex-wrap items-center justify-between gap-2 rounded-md border border-line px-3 py-2 text-sm"
              data-testid="so-bill"
            >
              <span className="font-medium">
                {g.bill ? t("bills.bill", { value: g.bill }) : t("bills.unassigned")}
              </span>
              <span className="text-muted">{t("bills.quantity", { quantity })}</span>
              <span className="text-muted">
                {t("bills.delivered", {
                  delivered: delivered.length,
                  total: deliverable.length,
                })}
              </span>
              <span className="font-mono">{formatMoney(total)}</span>
              {g.bill && (
                <span className="flex flex-wrap gap-1">
                  {canDeliver && (
                    <Button
                      size="sm"
                      variant="secondary"
                      onClick={() => openDelivery(order.id, g.bill)}
                    >
                      {t("bills.createDelivery", { bill: g.bill })}
                    </Button>
                  )}
                  {canReturn && (
                    <Button
                      size="sm"
                      variant="secondary"
                      onClick={() =>
                        navigate(
                          `/sales-returns?${new URLSearchParams({
                            orderId: order.id,
                            bill: g.bill ?? "",
                          }).toString()}`,
                        )
                      }
                    >
                      {t("bills.returnGoods", { bill: g.bill })}
                    </Button>
                  )}
                  {order.status !== "draft" && (
                    <PrintButton
                      kind="sales_order"
                      id={order.id}
                      billReference={g.bill}
                      permission="sales_order:read"
                      label={t("bills.print", { bill: g.bill })}
                      lines={printLines}
                      lineUnits={lineUnits}
                    />
                  )}
                </span>
              )}
            </div>
          );
        })}
      </Card>
    </section>
  );
}
