// The purchase orders page ("/purchase-orders", "/purchase-orders/:id"): the
// orders with their figures and a status filter, the editor of a draft (lines
// of products in any of their units, kept in the stock unit), and the order
// pane with what each status allows: confirm, receive (in any unit, never
// beyond what is still to come), adjust the prices of received goods with a
// reason, correct one line, cancel, and pay the supplier against the order.
// Actions appear only to the roles the back end lets do them.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { useNavigate, useParams } from "react-router";
import { Plus } from "lucide-react";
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
  PrimaryAction,
} from "../../components/ui";
import { ChoiceFilter, ShowMore } from "../../components/ListView";
import { LoadFailure } from "../../components/LoadFailure";
import { invalidateGroup } from "../../ipc/entityStore";
import { errorText, refusedField, showSuccess } from "../../ipc/errors";
import { decAdd, decCompare, decSub, normalizeDecimal } from "../../lib/decimal";
import { displayQuantity, exactlyInUnit } from "../../lib/uom";
import { editableMoney, formatDate, formatMoney, formatNumber, todayText } from "../../lib/format";
import type { PermissionCode } from "../../lib/permissions";
import { hasAdminOrOwnerRole, useSession } from "../../state/session";
import { productStore } from "../catalog/productsApi";
import { ProductPicker } from "../catalog/ProductPicker";
import {
  LineEditor,
  type EditorLine,
  type LineError,
  type LineField,
  type LinePatch,
} from "../documents/LineEditor";
import { useLineUnits } from "../documents/lineUnits";
import { useProductUom, type ProductUomEdge } from "../catalog/uomApi";
import { rowsOf } from "../inventory/inventoryApi";
import { useLocationChoices, useLocationNames } from "../inventory/StockDocumentParts";
import { supplierStore, type SupplierRecord } from "../parties/partiesApi";
import { useCreateTransaction } from "../finance/transactionsApi";
import { DEFAULT_PAYMENT_METHOD, writtenByDocument } from "../finance/transactionModel";
import { ReversePayment } from "../trading/PaymentsSection";
import type { PaymentRecord } from "../trading/salesOrdersApi";
import { PurchaseReturnEditor } from "../returns/PurchaseReturnEditor";
import { ReportDamageDialog } from "../returns/ReportDamageDialog";
import {
  usePurchaseOrder,
  usePurchaseOrderMutations,
  usePurchaseOrderFigures,
  usePurchaseOrderPages,
  usePurchaseOrderSettlements,
  type PurchaseOrder,
  type PurchaseOrderItem,
  type PurchaseOrderStatus,
} from "./purchaseOrdersApi";
import {
  editedLineFigures,
  entryFields,
  editedLineOf,
  isQuantity,
  orderTotal,
  orderedAndReceived,
  paidAndCredit,
  receivesTooMuch,
  remaining,
  stockLine,
  toStockQuantity,
  type StoredLine,
} from "./purchaseOrderModel";
import { PrintButton } from "../../printing/PrintButton";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";

const STATUSES: PurchaseOrderStatus[] = ["draft", "confirmed", "received", "cancelled"];
const TONES: Record<PurchaseOrderStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  confirmed: "info",
  received: "success",
  cancelled: "danger",
};

type Dialog =
  | { kind: "edit"; order?: PurchaseOrder }
  | { kind: "receive" | "adjust" | "pay" | "damage" | "return"; order: PurchaseOrder }
  | { kind: "correct"; order: PurchaseOrder; item: PurchaseOrderItem }
  | { kind: "confirm" | "cancel"; order: PurchaseOrder };

function usePermission() {
  const permissions = useSession((s) => s.permissions);
  return (code: PermissionCode) => permissions.has(code);
}

function StatusBadge({ status }: { status: PurchaseOrderStatus }) {
  const { t } = useTranslation("purchasing");
  return <Badge tone={TONES[status]}>{t(`status.${status}`)}</Badge>;
}

export function PurchaseOrdersPage() {
  const { t } = useTranslation(["purchasing", "common"]);
  const navigate = useNavigate();
  const { id } = useParams();
  const may = usePermission();
  const [status, setStatus] = useState<"" | PurchaseOrderStatus>("");
  const [supplierId, setSupplierId] = useState("");
  const [search, setSearch] = useState("");
  const filter = {
    ...(status ? { status } : {}),
    ...(supplierId ? { supplierId } : {}),
  };
  // The program narrows and searches every order (number, supplier, the supplier's reference)
  // and answers a page at a time: thousands of rows at once hold the window's memory.
  const orders = usePurchaseOrderPages({
    ...filter,
    ...(search.trim() ? { search: search.trim() } : {}),
  });
  const listed = usePurchaseOrderFigures(filter);
  const suppliers = supplierStore.useListQuery();
  const supplierNames = useMemo(() => {
    const names = new Map<string, string>();
    for (const s of rowsOf(suppliers.data) as SupplierRecord[]) names.set(s.id, s.name);
    return names;
  }, [suppliers.data]);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const rows = orders.rows;
  const figures = listed.data;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="purchase-orders-page">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("title")}</h1>
          <p className="text-sm text-muted">{t("subtitle")}</p>
        </div>
        {may("purchase_order:create") && (
          <PrimaryAction>
            <Button onClick={() => setDialog({ kind: "edit" })}>
              <Plus className="h-4 w-4" aria-hidden />
              {t("new")}
            </Button>
          </PrimaryAction>
        )}
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {(
          [
            ["open", figures ? formatNumber(figures.open) : "—"],
            ["toReceive", figures ? formatNumber(figures.toReceive) : "—"],
            ["openValue", figures ? formatMoney(figures.openValue) : "—"],
            ["unpaid", figures ? formatMoney(figures.unpaid) : "—"],
          ] as const
        ).map(([key, value]) => (
          <Card key={key} className="!p-4">
            <div className="text-xs text-muted">{t(`figures.${key}`)}</div>
            <div className="mt-1 font-mono text-lg font-semibold">{value}</div>
          </Card>
        ))}
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <Input
          aria-label={t("list.searchLabel")}
          placeholder={t("list.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <ChoiceFilter
          label={t("list.supplierFilter")}
          allLabel={t("list.allSuppliers")}
          value={supplierId}
          options={[...supplierNames].map(([value, label]) => ({ value, label }))}
          onChange={setSupplierId}
        />
        <ChoiceFilter
          label={t("list.statusFilter")}
          allLabel={t("list.allStatuses")}
          value={status}
          options={STATUSES.map((s) => ({ value: s, label: t(`status.${s}`) }))}
          onChange={(v) => setStatus(v as "" | PurchaseOrderStatus)}
        />
      </div>

      {id && (
        <OrderPane
          id={id}
          supplierName={(o) => supplierNames.get(o.supplierId) ?? ""}
          onAction={setDialog}
          onClose={() => navigate("/purchase-orders")}
        />
      )}

      {orders.query.isPending ? (
        <Spinner />
      ) : orders.query.isError ? (
        <LoadFailure
          error={orders.query.error}
          fallback={t("list.loadFailed")}
          onRetry={() => void orders.query.refetch()}
        />
      ) : rows.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {!status && !supplierId && !search.trim() ? t("list.empty") : t("list.noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(["number", "supplier", "date", "status", "total", "paid"] as const).map((c) => (
                  <th key={c} scope="col" className="px-3 py-2 text-start font-medium">
                    {t(`columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((o) => (
                <tr
                  key={o.id}
                  data-testid="purchase-order-row"
                  className="cursor-pointer border-t border-line hover:bg-surface-2"
                  onClick={() => navigate(`/purchase-orders/${o.id}`)}
                >
                  <td className="px-3 py-2 font-mono ltr-field">{o.poNumber ?? "—"}</td>
                  <td className="px-3 py-2">{supplierNames.get(o.supplierId) ?? ""}</td>
                  <td className="px-3 py-2 whitespace-nowrap">{formatDate(o.orderDate)}</td>
                  <td className="px-3 py-2">
                    <StatusBadge status={o.status} />
                  </td>
                  <td className="px-3 py-2 font-mono">{formatMoney(o.amounts.total_amount)}</td>
                  <td className="px-3 py-2 font-mono">{formatMoney(o.amounts.paid_amount)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <ShowMore list={orders} label={t("list.more")} />

      {dialog?.kind === "edit" && (
        <OrderEditor order={dialog.order} onClose={() => setDialog(null)} />
      )}
      {(dialog?.kind === "confirm" || dialog?.kind === "cancel") && (
        <StatusDialog action={dialog.kind} order={dialog.order} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "receive" && (
        <ReceiveDialog order={dialog.order} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "adjust" && (
        <AdjustDialog order={dialog.order} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "correct" && (
        <CorrectDialog order={dialog.order} item={dialog.item} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "pay" && <PayDialog order={dialog.order} onClose={() => setDialog(null)} />}
      {dialog?.kind === "return" && (
        <PurchaseReturnEditor
          supplierId={dialog.order.supplierId}
          orderId={dialog.order.id}
          locationId={dialog.order.locationId}
          onClose={() => setDialog(null)}
          onSaved={(record) => void navigate(`/purchase-returns/${record.id}`)}
        />
      )}
      {dialog?.kind === "damage" && (
        <ReportDamageDialog order={dialog.order} onClose={() => setDialog(null)} />
      )}
    </div>
  );
}

// ---- the order pane ------------------------------------------------------------

/**
 * The payments allocated to the order, each with the part allocated here; a
 * posted one that was recorded by hand can be reversed after the order is
 * confirmed (a payment written by another document changes through it).
 */
function OrderPayments({
  order,
  payments,
  mayReverse,
}: {
  order: PurchaseOrder;
  payments: readonly PaymentRecord[];
  mayReverse: boolean;
}) {
  const { t } = useTranslation(["purchasing", "salesOrders", "finance"]);
  const [reversing, setReversing] = useState<PaymentRecord | null>(null);
  if (payments.length === 0) return null;
  return (
    <div className="flex flex-col gap-1 text-sm" data-testid="po-payments">
      <h3 className="font-medium">{t("pane.payments")}</h3>
      <ul className="flex flex-col gap-1">
        {payments.map((p) => {
          const allocated = (p.allocations ?? [])
            .filter((a) => a.appliesToId === order.id)
            .reduce((sum, a) => decAdd(sum, a.amount), "0");
          return (
            <li
              key={p.id}
              className="flex flex-wrap items-center justify-between gap-2"
              data-testid="po-payment"
            >
              <span className="font-mono ltr-field">{p.txNumber ?? "—"}</span>
              <span>{formatDate(p.txDate)}</span>
              {/* Money paid out to the supplier: "Paid", never the sales order's "Received". */}
              <span data-testid="po-payment-kind">
                {p.method === "credit"
                  ? t("pane.creditApplied")
                  : t(`pane.paymentStatuses.${p.status}`, { defaultValue: p.status })}
              </span>
              <span data-testid="po-payment-method">
                {p.method ? t(`finance:transactions.methods.${p.method}`) : "—"}
              </span>
              <span className="font-mono">{formatMoney(allocated)}</span>
              {mayReverse && p.status === "posted" && !writtenByDocument(p) && (
                <Button size="sm" variant="ghost" onClick={() => setReversing(p)}>
                  {t("salesOrders:payments.reverse")}
                </Button>
              )}
            </li>
          );
        })}
      </ul>
      {reversing && <ReversePayment payment={reversing} onClose={() => setReversing(null)} />}
    </div>
  );
}

function OrderPane({
  id,
  supplierName,
  onAction,
  onClose,
}: {
  id: string;
  supplierName: (o: PurchaseOrder) => string;
  onAction: (dialog: Dialog) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation(["purchasing", "common", "returns", "printing"]);
  const may = usePermission();
  const roles = useSession((s) => s.roles);
  const query = usePurchaseOrder(id);
  const settlements = usePurchaseOrderSettlements(
    query.data?.id,
    query.data?.supplierId,
    may("transaction:list"),
  );
  if (query.isPending) return <Spinner />;
  if (!query.data) {
    return (
      <LoadFailure
        error={query.error}
        fallback={t("pane.loadFailed")}
        onRetry={() => void query.refetch()}
      />
    );
  }
  const order = query.data;
  const items = order.items ?? [];
  const anyReceived = items.some((i) => decCompare(i.receivedQuantity, "0") > 0);
  const draft = order.status === "draft";
  const confirmed = order.status === "confirmed";
  const received = order.status === "received";
  const unpaid = decCompare(order.amounts.total_amount, order.amounts.paid_amount) > 0;
  const canCorrect = (confirmed || received) && may("purchase_order:adjust_price");
  // Invoiced prices are changed by admins and owners who hold the right.
  const mayAdjustPrices = may("purchase_order:adjust_price") && hasAdminOrOwnerRole(roles);
  // The stored paid amount counts the supplier's credits applied to the
  // order too: they are shown apart, not as money paid.
  // What is still owed: the total less everything allocated to the order, credits included.
  const remainingDue = decSub(
    normalizeDecimal(order.amounts.total_amount),
    normalizeDecimal(order.amounts.paid_amount),
  );
  const settled = paidAndCredit(
    order.id,
    normalizeDecimal(order.amounts.paid_amount),
    settlements.data ?? [],
  );

  return (
    <div data-testid="purchase-order-pane">
      <Card className="flex flex-col gap-3">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <div className="font-mono text-xs text-muted ltr-field" data-testid="po-number">
              {order.poNumber ?? "—"}
            </div>
            <h2 className="text-xl font-semibold">{supplierName(order)}</h2>
            <div className="mt-1 flex gap-2" data-testid="po-status">
              <StatusBadge status={order.status} />
            </div>
          </div>
          <div className="flex flex-wrap gap-2">
            {draft && may("purchase_order:update") && (
              <>
                <Button variant="secondary" onClick={() => onAction({ kind: "edit", order })}>
                  {t("actions.edit")}
                </Button>
                <Button onClick={() => onAction({ kind: "confirm", order })}>
                  {t("actions.confirm")}
                </Button>
              </>
            )}
            {confirmed && may("purchase_order:receive") && (
              <Button onClick={() => onAction({ kind: "receive", order })}>
                {t("actions.receive")}
              </Button>
            )}
            {(received || confirmed) && mayAdjustPrices && (
              <Button variant="secondary" onClick={() => onAction({ kind: "adjust", order })}>
                {t("actions.adjust")}
              </Button>
            )}
            {(received || (confirmed && anyReceived)) && may("purchase_return:create") && (
              <Button variant="secondary" onClick={() => onAction({ kind: "return", order })}>
                {t("returns:purchase.actions.returnGoods")}
              </Button>
            )}
            {(received || (confirmed && anyReceived)) &&
              may("damage_case:create") &&
              may("damage_case:post") &&
              may("transaction:create") && (
                <Button variant="secondary" onClick={() => onAction({ kind: "damage", order })}>
                  {t("returns:damage.report.action")}
                </Button>
              )}
            {!draft && order.status !== "cancelled" && unpaid && may("transaction:create") && (
              <Button variant="secondary" onClick={() => onAction({ kind: "pay", order })}>
                {t("actions.pay")}
              </Button>
            )}
            {(draft || confirmed) && may("purchase_order:cancel") && (
              <Button variant="danger" onClick={() => onAction({ kind: "cancel", order })}>
                {t("actions.cancel")}
              </Button>
            )}
            <PrintButton
              kind="purchase_order"
              id={order.id}
              permission="purchase_order:read"
              variant="secondary"
              size="md"
              label={t("printing:kinds.purchase_order")}
              testId="po-print"
            />
            {(!!order.receivedDate || anyReceived) && (
              <PrintButton
                kind="purchase_order_grn"
                id={order.id}
                permission="purchase_order:read"
                variant="secondary"
                size="md"
                label={t("printing:kinds.purchase_order_grn")}
                testId="po-print-grn"
              />
            )}
            <Button variant="ghost" onClick={onClose}>
              {t("common:actions.close")}
            </Button>
          </div>
        </div>
        <dl className="grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
          <div>
            <dt className="text-muted">{t("pane.orderDate")}</dt>
            <dd>{formatDate(order.orderDate)}</dd>
          </div>
          <div>
            <dt className="text-muted">{t("pane.receivedDate")}</dt>
            <dd>{order.receivedDate ? formatDate(order.receivedDate) : "—"}</dd>
          </div>
          <div>
            <dt className="text-muted">{t("pane.total")}</dt>
            <dd className="font-mono" data-testid="po-total">
              {formatMoney(order.amounts.total_amount)}
            </dd>
          </div>
          <div>
            <dt className="text-muted">{t("pane.paid")}</dt>
            <dd className="font-mono" data-testid="po-paid">
              {formatMoney(settled.paid)}
            </dd>
          </div>
          {decCompare(settled.credit, "0") > 0 && (
            <div>
              <dt className="text-muted">{t("pane.creditApplied")}</dt>
              <dd className="font-mono" data-testid="po-credit">
                {formatMoney(settled.credit)}
              </dd>
            </div>
          )}
          <div>
            <dt className="text-muted">{t("pane.remaining")}</dt>
            <dd
              className={`font-mono ${decCompare(remainingDue, "0") === 0 ? "text-success" : ""}`}
              data-testid="po-remaining"
            >
              {formatMoney(remainingDue)}
            </dd>
          </div>
        </dl>
        <OrderPayments
          order={order}
          payments={settlements.data ?? []}
          mayReverse={may("transaction:reverse") && !draft}
        />
        {items.length === 0 ? (
          <p className="text-sm text-muted">{t("pane.noLines")}</p>
        ) : (
          <div className="overflow-x-auto">
            <table className="w-full text-sm">
              <thead className="text-xs uppercase text-muted">
                <tr>
                  {(["product", "ordered", "received", "price", "lineTotal", ""] as const).map(
                    (c) => (
                      <th key={c} scope="col" className="px-2 py-1 text-start font-medium">
                        {c ? t(`lines.${c}`) : ""}
                      </th>
                    ),
                  )}
                </tr>
              </thead>
              <tbody>
                {items.map((i) => {
                  const q = orderedAndReceived(i);
                  return (
                    <tr key={i.id} className="border-t border-line" data-testid="po-line">
                      <td className="px-2 py-1">
                        {i.productName}{" "}
                        <span className="font-mono text-xs text-muted">{i.productSku}</span>
                      </td>
                      <td className="px-2 py-1 font-mono" data-testid="po-line-ordered">
                        {formatNumber(q.ordered)} {q.unit}
                      </td>
                      <td className="px-2 py-1 font-mono" data-testid="po-line-received">
                        {formatNumber(q.received)} {q.unit}
                      </td>
                      <td className="px-2 py-1 font-mono">{formatMoney(i.displayUnitPrice)}</td>
                      <td className="px-2 py-1 font-mono">{formatMoney(i.lineTotal)}</td>
                      <td className="px-2 py-1">
                        {canCorrect && (
                          <Button
                            size="sm"
                            variant="secondary"
                            onClick={() => onAction({ kind: "correct", order, item: i })}
                          >
                            {t("actions.correct")}
                          </Button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
      </Card>
    </div>
  );
}

// ---- unit choice of a line ---------------------------------------------------------

/**
 * The product's units and the factor of the chosen one: null until they are
 * read (or when they could not be), so that a quantity in boxes is never taken
 * for pieces meanwhile.
 */
function useUnitFactor(productId: string, unitId: string) {
  const uom = useProductUom(productId || undefined);
  const units: ProductUomEdge[] = uom.data?.edges ?? [];
  const unit = units.find((u) => u.unitId === unitId);
  const known = !productId || uom.isSuccess;
  return {
    units,
    factor: !known ? null : unit ? normalizeDecimal(unit.toStockFactor) : "1",
    error: uom.error,
    defaultUnit: uom.data?.profile.defaultPurchaseUnitId,
  };
}

function UnitSelect({
  label,
  units,
  value,
  onChange,
}: {
  label: string;
  units: ProductUomEdge[];
  value: string;
  onChange: (unitId: string) => void;
}) {
  return (
    <Select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {units.map((u) => (
        <option key={u.unitId} value={u.unitId}>
          {u.unitName}
        </option>
      ))}
    </Select>
  );
}

function FormFailure({ error }: { error: unknown }) {
  const { t } = useTranslation("purchasing");
  if (!error) return null;
  return (
    <Alert tone="danger">
      <span data-testid="po-form-error">{errorText(error, t("errors.generic"))}</span>
    </Alert>
  );
}

/**
 * Cancel and the dialog's step. While the step is on its way (`sending`) Cancel is disabled,
 * as its dialog ignores Escape: closed, the dialog would take the step's refusal with it, and
 * the user would never learn it was refused.
 */
function DialogButtons({
  busy,
  sending,
  label,
  onClose,
  onSubmit,
}: {
  busy: boolean;
  sending: boolean;
  label: string;
  onClose: () => void;
  onSubmit: () => void;
}) {
  const { t } = useTranslation("common");
  return (
    <div className="mt-4 flex justify-end gap-2">
      <Button variant="secondary" disabled={sending} onClick={onClose}>
        {t("actions.cancel")}
      </Button>
      <Button busy={busy} onClick={onSubmit}>
        {label}
      </Button>
    </div>
  );
}

// ---- the editor -------------------------------------------------------------------

interface LineDraft extends EditorLine {
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  stored?: StoredLine;
}

let lineSeed = 0;
const nextLineKey = () => `po${++lineSeed}`;

const draftOf = (item: PurchaseOrderItem): LineDraft => ({
  key: nextLineKey(),
  ...editedLineOf(item),
});

const emptyPoLine = (): LineDraft => ({
  key: nextLineKey(),
  productId: "",
  unitId: "",
  factor: "1",
  quantity: "",
  unitPrice: "",
  taxRate: "0",
  discountRate: "0",
});

function OrderEditor({ order, onClose }: { order?: PurchaseOrder; onClose: () => void }) {
  const { t } = useTranslation(["purchasing", "common"]);
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const branch = allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
  const suppliers = supplierStore.useListQuery();
  const names = useLocationNames();
  const { save } = usePurchaseOrderMutations();
  const [supplierId, setSupplierId] = useState(order?.supplierId ?? "");
  // A new order is received at the user's branch, else the branch chosen in the top bar, else
  // the tenant's default branch once the branches are read.
  const [locationId, setLocationId] = useState(
    order?.locationId ?? (branch || (allLocations ? (activeBranchId ?? "") : "")),
  );
  // The branch by its name, also for a user who may not list the branches.
  const { locations } = useLocationChoices(locationId);
  const defaultLocation = names.find((l) => l.isDefault && l.isActive)?.id;
  useEffect(() => {
    if (!order && !locationId && defaultLocation) setLocationId(defaultLocation);
  }, [order, locationId, defaultLocation]);
  const [orderDate, setOrderDate] = useState(order?.orderDate ?? todayText());
  const [expectedDate, setExpectedDate] = useState(order?.expectedDate ?? "");
  const [reference, setReference] = useState(order?.supplierReference ?? "");
  const [shipping, setShipping] = useState(normalizeDecimal(order?.amounts.shipping_amount ?? "0"));
  const [notes, setNotes] = useState(order?.notes ?? "");
  const [lines, setLines] = useState<LineDraft[]>(() =>
    order?.items?.length ? order.items.map(draftOf) : [emptyPoLine()],
  );
  const [problem, setProblem] = useState<string | null>(null);
  const [lineErrors, setLineErrors] = useState<Record<string, LineError>>({});
  const products = productStore.useListQuery();
  const setLine = useCallback(
    (key: string, change: LinePatch) =>
      setLines((ls) => ls.map((l) => (l.key === key ? ({ ...l, ...change } as LineDraft) : l))),
    [],
  );
  const addLine = () => setLines((ls) => [...ls, emptyPoLine()]);
  const title = order ? t("editor.editTitle", { number: order.poNumber ?? "" }) : t("new");
  // A quantity typed in boxes waits for the box's size, read with the product's units.
  const units = useLineUnits(lines);

  const submit = () => {
    if (!units.read) return;
    if (!supplierId) return setProblem(t("editor.supplierRequired"));
    if (!locationId) return setProblem(t("editor.locationRequired"));
    // A line left blank is dropped; each faulty line shows where: its product, quantity or price.
    const used = lines.filter((l) => l.productId || l.quantity.trim() || l.unitPrice.trim());
    if (used.length === 0) return setProblem(t("editor.linesRequired"));
    if (!expectedDate) return setProblem(t("editor.expectedDateRequired"));
    const faults: Record<string, LineError> = {};
    for (const l of used) {
      const field: LineField | null = !l.productId
        ? "product"
        : !isQuantity(l.quantity)
          ? "quantity"
          : !isQuantity(l.unitPrice, true)
            ? "price"
            : !isQuantity(l.taxRate || "0", true)
              ? "tax"
              : !isQuantity(l.discountRate || "0", true)
                ? "discount"
                : null;
      if (field) faults[l.key] = { field, message: t(`editor.lineFault.${field}`) };
    }
    setLineErrors(faults);
    if (Object.keys(faults).length > 0) return setProblem(t("editor.lineInvalid"));
    if (!isQuantity(shipping || "0", true)) return setProblem(t("editor.shippingInvalid"));
    setProblem(null);
    const req = {
      supplierId,
      locationId,
      orderDate,
      expectedDate: expectedDate || null,
      supplierReference: reference.trim() || null,
      shippingAmount: shipping || "0",
      notes: notes.trim() || null,
      items: used.map((l) => {
        const { quantity, unitPrice, entered } = stockLine(units.atUnitFactor(l));
        return {
          productId: l.productId,
          unitId: l.unitId || null,
          quantity,
          unitPrice,
          taxRate: l.taxRate || "0",
          discountRate: l.discountRate || "0",
          ...entryFields(entered),
        };
      }),
    };
    save.mutate(
      { id: order?.id, version: order?.version, req },
      {
        onSuccess: () => {
          showSuccess(order ? t("toasts.updated") : t("toasts.created"));
          onClose();
        },
      },
    );
  };

  const preview = orderTotal(
    lines
      .filter((l) => isQuantity(l.quantity) && isQuantity(l.unitPrice, true))
      .map((l) => editedLineFigures(l)),
    isQuantity(shipping || "0", true) ? shipping || "0" : "0",
  );

  return (
    <Modal open wide title={title} onClose={onClose} dismissable={!save.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <div className="mt-3 grid gap-3">
        <Field id="po-supplier" label={t("editor.supplier")}>
          <RecordChoice<SupplierRecord>
            kind="supplier"
            id="po-supplier"
            items={rowsOf(suppliers.data) as SupplierRecord[]}
            accept={(s) => s.status === "active"}
            value={supplierId}
            placeholder={t("editor.chooseSupplier")}
            onChange={setSupplierId}
          />
        </Field>
        <Field id="po-location" label={t("editor.location")}>
          <RecordChoice
            kind="location"
            id="po-location"
            items={locations}
            value={locationId}
            disabled={!!branch}
            placeholder={t("editor.chooseLocation")}
            onChange={setLocationId}
          />
        </Field>
        <div className="grid grid-cols-2 gap-2">
          <Field id="po-order-date" label={t("editor.orderDate")}>
            <Input
              id="po-order-date"
              type="date"
              value={orderDate}
              onChange={(e) => setOrderDate(e.target.value)}
            />
          </Field>
          <Field id="po-expected-date" label={t("editor.expectedDate")}>
            <Input
              id="po-expected-date"
              type="date"
              value={expectedDate}
              onChange={(e) => setExpectedDate(e.target.value)}
            />
          </Field>
        </div>
        <div className="grid grid-cols-2 gap-2">
          <Field id="po-reference" label={t("editor.reference")}>
            <Input
              id="po-reference"
              value={reference}
              onChange={(e) => setReference(e.target.value)}
            />
          </Field>
          <Field id="po-shipping" label={t("editor.shipping")}>
            <Input
              id="po-shipping"
              inputMode="decimal"
              className="ltr-field"
              value={shipping}
              onChange={(e) => setShipping(e.target.value)}
            />
          </Field>
        </div>
        <Field id="po-notes" label={t("editor.notes")}>
          <Input id="po-notes" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </Field>
        <div className="flex flex-col gap-2" data-testid="po-lines">
          <LineEditor
            lines={lines}
            columns={["price", "discount", "tax"]}
            unitRole="purchase"
            products={rowsOf(products.data)}
            rowTestId="po-line-editor"
            onChange={setLine}
            onRemove={(key) => setLines((ls) => ls.filter((x) => x.key !== key))}
            onAdd={addLine}
            onPick={(_line, product) => ({
              // The last cost per stock unit is where a purchase price starts.
              unitPrice:
                product && decCompare(normalizeDecimal(product.costPrice), "0") > 0
                  ? displayQuantity(normalizeDecimal(product.costPrice))
                  : "",
            })}
            lineTotal={(l) =>
              isQuantity(l.quantity) && isQuantity(l.unitPrice, true)
                ? editedLineFigures(l).net
                : "0"
            }
            errors={lineErrors}
          />
          <div>
            <Button variant="secondary" onClick={addLine}>
              {t("editor.addLine")}
            </Button>
          </div>
        </div>
        <div className="text-end text-sm">
          {t("editor.total")}: <span className="font-mono">{formatMoney(preview)}</span>
        </div>
        {problem && <Alert tone="danger">{problem}</Alert>}
        {!!units.error && <Alert tone="danger">{errorText(units.error)}</Alert>}
        <FormFailure error={save.error} />
      </div>
      <DialogButtons
        busy={save.isPending || !units.read}
        sending={save.isPending}
        label={t("editor.save")}
        onClose={onClose}
        onSubmit={submit}
      />
    </Modal>
  );
}

// ---- status changes -------------------------------------------------------------------

function StatusDialog({
  action,
  order,
  onClose,
}: {
  action: "confirm" | "cancel";
  order: PurchaseOrder;
  onClose: () => void;
}) {
  const { t } = useTranslation(["purchasing", "common"]);
  const { act } = usePurchaseOrderMutations();
  const title = t(`${action}.title`, { number: order.poNumber ?? "" });
  return (
    <Modal open title={title} onClose={onClose} dismissable={!act.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-2 text-sm text-muted">{t(`${action}.body`)}</p>
      <FormFailure error={act.error} />
      <DialogButtons
        busy={act.isPending}
        sending={act.isPending}
        label={t(`actions.${action}`)}
        onClose={onClose}
        onSubmit={() =>
          act.mutate(
            { id: order.id, action },
            {
              onSuccess: () => {
                showSuccess(t(action === "confirm" ? "toasts.confirmed" : "toasts.canceled"));
                onClose();
              },
            },
          )
        }
      />
    </Modal>
  );
}

// ---- receiving ----------------------------------------------------------------------

function ReceiveDialog({ order, onClose }: { order: PurchaseOrder; onClose: () => void }) {
  const { t } = useTranslation(["purchasing", "common"]);
  const { receive } = usePurchaseOrderMutations();
  const open = (order.items ?? []).filter((i) => decCompare(remaining(i), "0") > 0);
  const [entries, setEntries] = useState<Record<string, { unitId: string; quantity: string }>>(
    Object.fromEntries(open.map((i) => [i.id, { unitId: i.unitId ?? "", quantity: "" }])),
  );
  // Each open line's factor once its product's units are read.
  const [factors, setFactors] = useState<Record<string, string | null>>({});
  const unitsUnread = open.some((i) => !factors[i.id]);
  const [problem, setProblem] = useState<string | null>(null);
  // The lines checked and waiting for the user's confirmation.
  const [asking, setAsking] = useState<{ itemId: string; quantity: string }[] | null>(null);
  const number = order.poNumber ?? "";
  const title = t("receive.title", { number });

  const submit = () => {
    if (unitsUnread) return;
    const items: { itemId: string; quantity: string }[] = [];
    for (const i of open) {
      const entry = entries[i.id];
      const factor = factors[i.id];
      if (!entry || !entry.quantity.trim() || !factor) continue;
      if (!isQuantity(entry.quantity, true)) return setProblem(t("receive.invalid"));
      const quantity = toStockQuantity(entry.quantity.trim(), factor);
      if (receivesTooMuch(i, quantity)) return setProblem(t("receive.overRemaining"));
      items.push({ itemId: i.id, quantity });
    }
    if (items.length === 0) return setProblem(t("receive.nothing"));
    setProblem(null);
    setAsking(items);
  };

  const send = (items: { itemId: string; quantity: string }[]) =>
    receive.mutate(
      { id: order.id, items },
      {
        onSuccess: () => {
          showSuccess(t("toasts.received"));
          onClose();
        },
        onError: () => setAsking(null),
      },
    );

  if (asking)
    return (
      <ConfirmDeleteDialog
        open
        title={t("receive.confirmTitle", { number })}
        body={t("receive.confirmBody", { count: asking.length })}
        confirmLabel={t("actions.receive")}
        tone="primary"
        busy={receive.isPending}
        disabled={receive.isPending}
        onCancel={() => setAsking(null)}
        onConfirm={() => send(asking)}
      />
    );

  return (
    <Modal open title={title} onClose={onClose} dismissable={!receive.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <div className="mt-3 flex flex-col gap-3">
        {open.map((i, index) => (
          <ReceiveLine
            key={i.id}
            index={index + 1}
            item={i}
            entry={entries[i.id] ?? { unitId: "", quantity: "" }}
            onChange={(entry) => setEntries((e) => ({ ...e, [i.id]: entry }))}
            onFactor={(factor) =>
              setFactors((f) => (f[i.id] === factor ? f : { ...f, [i.id]: factor }))
            }
          />
        ))}
        {problem && <Alert tone="danger">{problem}</Alert>}
        <FormFailure error={receive.error} />
      </div>
      <DialogButtons
        busy={receive.isPending || unitsUnread}
        sending={receive.isPending}
        label={t("actions.receive")}
        onClose={onClose}
        onSubmit={submit}
      />
    </Modal>
  );
}

function ReceiveLine({
  index,
  item,
  entry,
  onChange,
  onFactor,
}: {
  index: number;
  item: PurchaseOrderItem;
  entry: { unitId: string; quantity: string };
  onChange: (entry: { unitId: string; quantity: string }) => void;
  onFactor: (factor: string | null) => void;
}) {
  const { t } = useTranslation("purchasing");
  const { units, factor, error } = useUnitFactor(item.productId, entry.unitId);
  useEffect(() => onFactor(factor), [factor, onFactor]);
  // What is still to come in the unit chosen beside it, when it converts exactly (10 Box, not
  // 120 Piece beside a Box select); otherwise in the stock unit.
  const chosen = units.find((u) => u.unitId === entry.unitId);
  const inChosen = chosen && factor ? exactlyInUnit(remaining(item), factor) : null;
  const stillToCome =
    inChosen !== null
      ? { quantity: formatNumber(inChosen), unit: chosen!.unitName }
      : { quantity: formatNumber(remaining(item)), unit: item.baseUom };
  return (
    <div className="flex flex-col gap-1" data-testid="receive-line">
      <div className="text-sm">
        {item.productName} <span className="text-muted">{t("receive.remaining", stillToCome)}</span>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <UnitSelect
          label={t("receive.unit", { index })}
          units={units}
          value={entry.unitId}
          onChange={(unitId) => onChange({ ...entry, unitId })}
        />
        <Input
          aria-label={t("receive.quantity", { index })}
          inputMode="decimal"
          className="ltr-field"
          value={entry.quantity}
          onChange={(e) => onChange({ ...entry, quantity: e.target.value })}
        />
      </div>
      <FormFailure error={error} />
    </div>
  );
}

// ---- price adjustment and corrections ---------------------------------------------------

function AdjustDialog({ order, onClose }: { order: PurchaseOrder; onClose: () => void }) {
  const { t } = useTranslation(["purchasing", "common"]);
  const { adjust } = usePurchaseOrderMutations();
  const items = order.items ?? [];
  const [prices, setPrices] = useState<Record<string, string>>(
    Object.fromEntries(items.map((i) => [i.id, normalizeDecimal(i.unitPrice)])),
  );
  const [reason, setReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const title = t("adjust.title", { number: order.poNumber ?? "" });

  const submit = () => {
    if (!reason.trim()) return setProblem(t("adjust.reasonRequired"));
    // A price left empty counts as changed: it must be given again, not read as zero.
    const changed = items.filter((i) => {
      const typed = (prices[i.id] ?? "").trim();
      return typed === "" || decCompare(typed, normalizeDecimal(i.unitPrice)) !== 0;
    });
    if (changed.length === 0) return setProblem(t("adjust.nothingChanged"));
    if (changed.some((i) => !isQuantity((prices[i.id] ?? "").trim(), true)))
      return setProblem(t("adjust.priceInvalid"));
    setProblem(null);
    adjust.mutate(
      {
        id: order.id,
        version: order.version,
        reason: reason.trim(),
        items: changed.map((i) => ({ itemId: i.id, unitPrice: (prices[i.id] ?? "").trim() })),
      },
      {
        onSuccess: () => {
          showSuccess(t("toasts.adjusted"));
          onClose();
        },
      },
    );
  };

  return (
    <Modal open title={title} onClose={onClose} dismissable={!adjust.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-1 text-sm text-muted">{t("adjust.body")}</p>
      <div className="mt-3 flex flex-col gap-2">
        {items.map((i, index) => (
          <Field
            key={i.id}
            id={`adjust-${i.id}`}
            label={t("adjust.price", { index: index + 1, product: i.productName, unit: i.baseUom })}
          >
            <Input
              id={`adjust-${i.id}`}
              inputMode="decimal"
              className="ltr-field"
              value={prices[i.id] ?? ""}
              onChange={(e) => setPrices((p) => ({ ...p, [i.id]: e.target.value }))}
            />
          </Field>
        ))}
        <Field id="adjust-reason" label={t("adjust.reason")}>
          <Input id="adjust-reason" value={reason} onChange={(e) => setReason(e.target.value)} />
        </Field>
        {problem && <Alert tone="danger">{problem}</Alert>}
        {!!adjust.error && (
          <Alert tone="danger">
            <span data-testid="po-form-error">
              {t("adjust.failed")} {errorText(adjust.error, "")}
            </span>
          </Alert>
        )}
      </div>
      <DialogButtons
        busy={adjust.isPending}
        sending={adjust.isPending}
        label={t("actions.adjust")}
        onClose={onClose}
        onSubmit={submit}
      />
    </Modal>
  );
}

function CorrectDialog({
  order,
  item,
  onClose,
}: {
  order: PurchaseOrder;
  item: PurchaseOrderItem;
  onClose: () => void;
}) {
  const { t } = useTranslation(["purchasing", "common"]);
  const { correct } = usePurchaseOrderMutations();
  const [type, setType] = useState<"edit" | "remove" | "replace">("edit");
  const products = productStore.useListQuery();
  const [productId, setProductId] = useState("");
  const [quantity, setQuantity] = useState(normalizeDecimal(item.quantity));
  const [price, setPrice] = useState(normalizeDecimal(item.unitPrice));
  const [taxRate, setTaxRate] = useState(normalizeDecimal(item.taxRate));
  const [discountRate, setDiscountRate] = useState(normalizeDecimal(item.discountRate));
  const [reason, setReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const title = t("correct.title", { product: item.productName });

  const submit = () => {
    if (!reason.trim()) return setProblem(t("correct.reasonRequired"));
    if (type === "replace" && !productId) return setProblem(t("correct.productRequired"));
    if (type !== "remove" && (!isQuantity(quantity) || !isQuantity(price, true)))
      return setProblem(t("editor.lineInvalid"));
    setProblem(null);
    const figures = { quantity, unitPrice: price, taxRate, discountRate };
    const replacement = rowsOf(products.data).find((p) => p.id === productId);
    correct.mutate(
      {
        id: order.id,
        itemId: item.id,
        version: order.version,
        reason: reason.trim(),
        action:
          type === "remove"
            ? { type }
            : type === "edit"
              ? { type, ...figures }
              : {
                  type,
                  productId,
                  unitId: replacement?.uom.stockUnitId ?? "",
                  ...figures,
                },
      },
      {
        onSuccess: () => {
          showSuccess(t("toasts.corrected"));
          onClose();
        },
      },
    );
  };

  return (
    <Modal open title={title} onClose={onClose} dismissable={!correct.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-1 text-sm text-muted">{t("correct.body", { unit: item.baseUom })}</p>
      <div className="mt-3 flex flex-col gap-2">
        <Field id="correct-type" label={t("correct.action")}>
          <Select
            id="correct-type"
            value={type}
            onChange={(e) => setType(e.target.value as "edit" | "remove" | "replace")}
          >
            <option value="edit">{t("correct.edit")}</option>
            <option value="remove">{t("correct.remove")}</option>
            <option value="replace">{t("correct.replace")}</option>
          </Select>
        </Field>
        {type === "replace" && (
          <Field id="correct-product" label={t("correct.product")}>
            <ProductPicker
              aria-label={t("correct.product")}
              products={rowsOf(products.data)}
              value={productId}
              placeholder={t("correct.productHint")}
              onChange={setProductId}
            />
          </Field>
        )}
        {type !== "remove" && (
          <div className="grid grid-cols-2 gap-2">
            {(
              [
                ["quantity", quantity, setQuantity],
                ["price", price, setPrice],
                ["tax", taxRate, setTaxRate],
                ["discount", discountRate, setDiscountRate],
              ] as const
            ).map(([key, value, set]) => (
              <Field key={key} id={`correct-${key}`} label={t(`correct.${key}`)}>
                <Input
                  id={`correct-${key}`}
                  inputMode="decimal"
                  className="ltr-field"
                  value={value}
                  onChange={(e) => set(e.target.value)}
                />
              </Field>
            ))}
          </div>
        )}
        <Field id="correct-reason" label={t("correct.reason")}>
          <Input id="correct-reason" value={reason} onChange={(e) => setReason(e.target.value)} />
        </Field>
        {problem && <Alert tone="danger">{problem}</Alert>}
        <FormFailure error={correct.error} />
      </div>
      <DialogButtons
        busy={correct.isPending}
        sending={correct.isPending}
        label={t("actions.correct")}
        onClose={onClose}
        onSubmit={submit}
      />
    </Modal>
  );
}

// ---- payment ---------------------------------------------------------------------------

function PayDialog({ order, onClose }: { order: PurchaseOrder; onClose: () => void }) {
  const { t } = useTranslation(["purchasing", "common"]);
  const create = useCreateTransaction();
  const client = useQueryClient();
  const owed = decSub(
    normalizeDecimal(order.amounts.total_amount),
    normalizeDecimal(order.amounts.paid_amount),
  );
  // The payment starts at what is still owed, as a sale's payment does.
  const [amount, setAmount] = useState(() =>
    decCompare(owed, "0") > 0 ? editableMoney(owed) : "",
  );
  const [method, setMethod] = useState<string>(DEFAULT_PAYMENT_METHOD);
  const [date, setDate] = useState(todayText());
  const [problem, setProblem] = useState<string | null>(null);
  const title = t("pay.title", { number: order.poNumber ?? "" });

  // A payment above what is owed is marked on its amount (so is the program's refusal of one).
  const [overpaid, setOverpaid] = useState(false);
  const submit = () => {
    if (!isQuantity(amount)) return setProblem(t("pay.amountInvalid"));
    setProblem(null);
    if (decCompare(amount.trim(), owed) > 0) return setOverpaid(true);
    setOverpaid(false);
    create.mutate(
      {
        txType: "out",
        txDate: date,
        partyType: "supplier",
        partyId: order.supplierId,
        locationId: order.locationId,
        amount,
        method,
        allocations: [{ appliesToType: "purchase_order", appliesToId: order.id, amount }],
        post: true,
      },
      {
        onSuccess: () => {
          invalidateGroup(client, "tradingDocument", "purchaseOrders");
          showSuccess(t("toasts.paid"));
          onClose();
        },
        onError: (err) => setOverpaid(refusedField(err) === "amount"),
      },
    );
  };

  return (
    <Modal open title={title} onClose={onClose} dismissable={!create.isPending}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-1 text-sm text-muted">
        {t("pay.body", {
          total: formatMoney(order.amounts.total_amount),
          paid: formatMoney(order.amounts.paid_amount),
        })}
      </p>
      <div className="mt-3 flex flex-col gap-2">
        {/* The method sits beside the amount: nobody saves one without seeing the other. */}
        <div className="grid grid-cols-2 gap-3" data-testid="pay-amount-method">
          <Field
            id="pay-amount"
            label={t("pay.amount")}
            error={overpaid ? t("common:errors.overOutstanding") : undefined}
          >
            <Input
              id="pay-amount"
              inputMode="decimal"
              className="ltr-field"
              value={amount}
              aria-invalid={overpaid}
              onChange={(e) => {
                setOverpaid(false);
                setAmount(e.target.value);
              }}
            />
          </Field>
          <Field id="pay-method" label={t("pay.method")}>
            <Select id="pay-method" value={method} onChange={(e) => setMethod(e.target.value)}>
              {["cash", "bank", "card", "other"].map((m) => (
                <option key={m} value={m}>
                  {t(`pay.methods.${m}`)}
                </option>
              ))}
            </Select>
          </Field>
        </div>
        <Field id="pay-date" label={t("pay.date")}>
          <Input id="pay-date" type="date" value={date} onChange={(e) => setDate(e.target.value)} />
        </Field>
        {problem && <Alert tone="danger">{problem}</Alert>}
        {!overpaid && <FormFailure error={create.error} />}
      </div>
      <DialogButtons
        busy={create.isPending}
        sending={create.isPending}
        label={t("actions.pay")}
        onClose={onClose}
        onSubmit={submit}
      />
    </Modal>
  );
}
