// The sales returns page ("/sales-returns") and one return
// ("/sales-returns/:id"). A return is drafted from the customer's shipped
// order lines (with each line's condition and what completion does with the
// goods), edited while a draft, approved, or cancelled with a reason, then
// processed (goods back, customer credited, the credit kept or paid back)
// and its open credit settled. Its credit position (credit note, settled,
// open), the customer's balance and the order's paid amount show with it.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams, useSearchParams } from "react-router";
import { Alert, Badge, Button, Card, Field, Input, Modal, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { PageHeader } from "../../components/ListView";
import { errorText, showSuccess } from "../../ipc/errors";
import { decCompare, normalizeDecimal } from "../../lib/decimal";
import { formatDate, formatDateTime, formatMoney, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { CreditStanding, ProcessReturnDialog, SettleCreditDialog } from "./SalesReturnCredit";
import { ReturnsListShell } from "./ReturnsListShell";
import { SalesReturnEditor } from "./SalesReturnEditor";
import { useSalesOrder } from "../trading/salesOrdersApi";
import { LinePrice, LineQuantity } from "../documents/LineQuantity";
import {
  useSalesReturn,
  useSalesReturnMutations,
  useSalesReturns,
  type ReturnStatus,
} from "./salesReturnsApi";
import { PrintButton } from "../../printing/PrintButton";

const STATUS_TONES: Record<ReturnStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  approved: "info",
  completed: "success",
  cancelled: "danger",
};

export function SalesReturnsPage() {
  const { id } = useParams();
  return id ? <SalesReturnDetail id={id} /> : <SalesReturnList />;
}

function SalesReturnList() {
  const { t } = useTranslation(["returns", "common"]);
  return (
    <>
      <ReturnFromOrder />
      <ReturnsListShell
        section="sales"
        testId="sales-returns"
        rowTestId="sales-return-row"
        route="/sales-returns"
        createPermission="sales_return:create"
        query={useSalesReturns()}
        metrics={(rows) => [
          ["inView", rows.length],
          ["open", rows.filter((r) => r.status === "draft" || r.status === "approved").length],
          ["completed", rows.filter((r) => r.status === "completed").length],
          ["customers", new Set(rows.map((r) => r.customer?.id)).size],
        ]}
        columns={["number", "customer", "location", "order", "date", "total", "status"]}
        number={(r) => r.srNumber}
        cells={(r) => (
          <>
            <td className="px-3 py-2">{r.customer?.name ?? "—"}</td>
            <td className="px-3 py-2">{r.location?.name ?? "—"}</td>
            <td className="px-3 py-2 font-mono">{r.salesOrderNumber ?? "—"}</td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.returnDate)}</td>
            <td className="px-3 py-2 font-mono">{formatMoney(r.refundTotal)}</td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONES[r.status]}>{t(`sales.statuses.${r.status}`)}</Badge>
            </td>
          </>
        )}
        editor={(close, open) => <SalesReturnEditor onClose={close} onSaved={open} />}
      />
    </>
  );
}

/**
 * A return drafted from one order, and from one of its bills, when the address says so
 * ("?orderId=…&bill=…", as a sales order's bill opens it): the editor opens over the list with
 * that order's customer, branch and lines.
 */
function ReturnFromOrder() {
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const orderId = params.get("orderId") ?? "";
  const bill = params.get("bill")?.trim() || undefined;
  const order = useSalesOrder(orderId || undefined);
  if (!orderId || !order.data) return null;
  const close = () => setParams({}, { replace: true });
  return (
    <SalesReturnEditor
      key={`${orderId}:${bill ?? ""}`}
      customerId={order.data.customerId}
      orderId={orderId}
      bill={bill}
      locationId={order.data.locationId}
      onClose={close}
      onSaved={(record) => void navigate(`/sales-returns/${record.id}`)}
    />
  );
}

function SalesReturnDetail({ id }: { id: string }) {
  const { t } = useTranslation(["returns", "common"]);
  const permissions = useSession((s) => s.permissions);
  const found = useSalesReturn(id);
  const { approve, cancel } = useSalesReturnMutations();
  const [editing, setEditing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [processing, setProcessing] = useState(false);
  const [settling, setSettling] = useState(false);
  const [cancelReason, setCancelReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);

  if (found.isPending) return <Spinner />;
  if (!found.data) {
    return (
      <div className="p-6">
        <LoadFailure
          error={found.error}
          fallback={t("sales.loadFailed")}
          onRetry={() => void found.refetch()}
        />
      </div>
    );
  }
  const r = found.data;
  const items = r.items ?? [];
  const draft = r.status === "draft";
  const approved = r.status === "approved";
  const creditOpen =
    r.status === "completed" && decCompare(normalizeDecimal(r.openCredit), "0") > 0;
  // A refusal is shown in its confirmation alone, so a step on its way keeps it open.
  const done = (key: string) => ({
    onSuccess: () => {
      showSuccess(t(key));
      setConfirming(false);
      setCancelling(false);
      setProblem(null);
    },
    onError: (err: unknown) => setProblem(errorText(err, t("sales.saveFailed"))),
  });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="sales-return">
      <PageHeader
        title={`${t("sales.one")} ${r.srNumber ?? ""}`}
        subtitle={r.customer?.name ?? ""}
        actions={
          <div className="flex gap-2">
            <Link to="/sales-returns" className="text-sm underline">
              {t("sales.back")}
            </Link>
            <PrintButton
              kind="sales_return"
              id={r.id}
              permission="sales_return:read"
              variant="secondary"
              size="md"
              testId="print-document"
            />
            {draft && permissions.has("sales_return:update") && (
              <Button variant="secondary" onClick={() => setEditing(true)}>
                {t("sales.actions.edit")}
              </Button>
            )}
            {draft && permissions.has("sales_return:approve") && (
              <Button onClick={() => setConfirming(true)}>{t("sales.actions.approve")}</Button>
            )}
            {approved && permissions.has("sales_return:process") && (
              <Button onClick={() => setProcessing(true)}>{t("sales.actions.process")}</Button>
            )}
            {creditOpen && permissions.has("sales_return:refund") && (
              <Button onClick={() => setSettling(true)}>{t("sales.actions.settle")}</Button>
            )}
            {(draft || approved) && permissions.has("sales_return:cancel") && (
              <Button variant="danger" onClick={() => setCancelling(true)}>
                {t("sales.actions.cancel")}
              </Button>
            )}
          </div>
        }
      />
      <Card>
        <dl className="grid grid-cols-2 gap-2 text-sm md:grid-cols-4">
          <dt className="text-muted">{t("sales.columns.status")}</dt>
          <dd>
            <Badge tone={STATUS_TONES[r.status]}>
              <span data-testid="return-status">{t(`sales.statuses.${r.status}`)}</span>
            </Badge>
          </dd>
          <dt className="text-muted">{t("sales.columns.location")}</dt>
          <dd>{r.location?.name ?? "—"}</dd>
          <dt className="text-muted">{t("sales.columns.date")}</dt>
          <dd>{formatDate(r.returnDate)}</dd>
          <dt className="text-muted">{t("sales.columns.order")}</dt>
          <dd>
            {r.salesOrderId ? (
              <Link className="underline" to={`/sales-orders/${r.salesOrderId}`}>
                {r.salesOrderNumber ?? r.salesOrderId}
              </Link>
            ) : (
              "—"
            )}
          </dd>
          <dt className="text-muted">{t("sales.form.reason")}</dt>
          <dd>{r.reason ?? "—"}</dd>
          <dt className="text-muted">{t("sales.columns.total")}</dt>
          <dd className="font-mono" data-testid="return-total">
            {formatMoney(r.refundTotal)}
          </dd>
          <dt className="text-muted">{t("sales.credit.amount")}</dt>
          <dd className="font-mono" data-testid="return-credit">
            {formatMoney(r.creditAmount)}
          </dd>
          <dt className="text-muted">{t("sales.credit.settled")}</dt>
          <dd className="font-mono" data-testid="return-settled">
            {formatMoney(r.settledAmount)}
          </dd>
          <dt className="text-muted">{t("sales.credit.open")}</dt>
          <dd className="font-mono" data-testid="return-open-credit">
            {formatMoney(r.openCredit)}
          </dd>
        </dl>
      </Card>
      <CreditStanding record={r} />
      <Card>
        <table className="w-full text-sm">
          <thead>
            <tr className="text-xs uppercase text-muted">
              <th className="px-2 py-1 text-start">{t("sales.columns.product")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.order")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.quantity")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.unitPrice")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.condition")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.restockAction")}</th>
              <th className="px-2 py-1 text-start">{t("sales.columns.lineTotal")}</th>
            </tr>
          </thead>
          <tbody>
            {items.map((i) => (
              <tr key={i.id} className="border-t border-line" data-testid="return-item">
                <td className="px-2 py-1">
                  {i.productName}{" "}
                  <span className="font-mono text-xs text-muted">{i.productSku}</span>
                </td>
                <td className="px-2 py-1 font-mono text-xs">{i.sourceOrderNumber ?? "—"}</td>
                <td className="px-2 py-1 font-mono">
                  <LineQuantity
                    productId={i.productId}
                    unitId={i.unitId}
                    stockQuantity={i.stockQuantity}
                  />
                </td>
                <td className="px-2 py-1 font-mono">
                  {i.enteredPrice ? (
                    formatNumber(i.enteredPrice)
                  ) : (
                    <LinePrice productId={i.productId} unitId={i.unitId} stockPrice={i.unitPrice} />
                  )}
                </td>

                <td className="px-2 py-1">{t(`sales.conditions.${i.condition}`)}</td>
                <td className="px-2 py-1">{t(`sales.restockActions.${i.restockAction}`)}</td>
                <td className="px-2 py-1 font-mono">{formatMoney(i.lineTotal)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
      <Card>
        <h3 className="font-semibold">{t("sales.activity")}</h3>
        <ul className="mt-2 text-sm">
          {(r.activity ?? []).map((a) => (
            <li key={a.id} data-testid="return-activity">
              {formatDateTime(a.occurredAt)} ·{" "}
              {t(`sales.history.${a.action}`, { defaultValue: a.action })} · {a.actorName}
              {a.reason ? ` · ${a.reason}` : ""}
            </li>
          ))}
        </ul>
      </Card>

      {editing && <SalesReturnEditor editing={r} onClose={() => setEditing(false)} />}
      {processing && <ProcessReturnDialog record={r} onClose={() => setProcessing(false)} />}
      {settling && <SettleCreditDialog record={r} onClose={() => setSettling(false)} />}
      {confirming && (
        <Modal
          open
          title={t("sales.confirm.approve")}
          onClose={() => setConfirming(false)}
          dismissable={!approve.isPending}
        >
          <h2 className="text-lg font-semibold">{t("sales.confirm.approve")}</h2>
          <p className="mt-2 text-sm">{t("sales.confirm.approveHint")}</p>
          {problem && <Alert tone="danger">{problem}</Alert>}
          <div className="mt-4 flex justify-end gap-2">
            <Button
              variant="secondary"
              disabled={approve.isPending}
              onClick={() => setConfirming(false)}
            >
              {t("common:actions.cancel")}
            </Button>
            <Button
              busy={approve.isPending}
              onClick={() => approve.mutate(r.id, done("sales.toasts.approve"))}
            >
              {t("sales.actions.approve")}
            </Button>
          </div>
        </Modal>
      )}
      {cancelling && (
        <Modal
          open
          title={t("sales.confirm.cancel")}
          onClose={() => setCancelling(false)}
          dismissable={!cancel.isPending}
        >
          <h2 className="text-lg font-semibold">{t("sales.confirm.cancel")}</h2>
          <Field id="sales-return-cancel-reason" label={t("sales.confirm.reason")}>
            <Input
              id="sales-return-cancel-reason"
              value={cancelReason}
              onChange={(e) => setCancelReason(e.target.value)}
            />
          </Field>
          {problem && <Alert tone="danger">{problem}</Alert>}
          <div className="mt-4 flex justify-end gap-2">
            <Button
              variant="secondary"
              disabled={cancel.isPending}
              onClick={() => setCancelling(false)}
            >
              {t("common:actions.cancel")}
            </Button>
            <Button
              variant="danger"
              busy={cancel.isPending}
              onClick={() =>
                cancel.mutate(
                  { id: r.id, reason: cancelReason.trim() || undefined },
                  done("sales.toasts.cancel"),
                )
              }
            >
              {t("sales.actions.cancel")}
            </Button>
          </div>
        </Modal>
      )}
    </div>
  );
}
