// The purchase returns page ("/purchase-returns") and one return
// ("/purchase-returns/:id"). A return is drafted from the supplier's received
// order lines, approved, then closed (the goods leave stock at its location)
// or cancelled with a reason. Closing moves no money: the supplier's credit
// is recorded as a transaction of its own, which the page says where it
// closes a return. A step on its way keeps its dialog open: its refusal is
// shown in the dialog alone, which closing would take along.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useParams } from "react-router";
import { Alert, Badge, Button, Card, Field, Input, Modal, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { PageHeader } from "../../components/ListView";
import { errorText, showSuccess } from "../../ipc/errors";
import { formatDate, formatDateTime, formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { PurchaseReturnEditor } from "./PurchaseReturnEditor";
import { LinePrice, LineQuantity } from "../documents/LineQuantity";
import { ReturnsListShell } from "./ReturnsListShell";
import { useProductUoms } from "../catalog/uomApi";
import { storedLineUnit } from "./returnUnits";
import {
  type PurchaseReturnItem,
  usePurchaseReturn,
  usePurchaseReturnMutations,
  usePurchaseReturns,
  type PurchaseReturnAction,
  type PurchaseReturnRecord,
  type ReturnStatus,
} from "./purchaseReturnsApi";
import { PrintButton } from "../../printing/PrintButton";

const STATUS_TONES: Record<ReturnStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  approved: "info",
  completed: "success",
  cancelled: "danger",
};

export function PurchaseReturnsPage() {
  const { id } = useParams();
  return id ? <PurchaseReturnDetail id={id} /> : <PurchaseReturnList />;
}

function PurchaseReturnList() {
  const { t } = useTranslation(["returns", "common"]);
  return (
    <ReturnsListShell
      section="purchase"
      testId="purchase-returns"
      rowTestId="purchase-return-row"
      route="/purchase-returns"
      createPermission="purchase_return:create"
      query={usePurchaseReturns()}
      metrics={(rows) => [
        ["inView", rows.length],
        ["open", rows.filter((r) => r.status === "draft" || r.status === "approved").length],
        ["completed", rows.filter((r) => r.status === "completed").length],
        ["suppliers", new Set(rows.map((r) => r.supplier?.id)).size],
      ]}
      columns={["number", "supplier", "location", "order", "date", "total", "status"]}
      number={(r) => r.prNumber}
      cells={(r) => (
        <>
          <td className="px-3 py-2">{r.supplier?.name ?? "—"}</td>
          <td className="px-3 py-2">{r.location?.name ?? "—"}</td>
          <td className="px-3 py-2 font-mono">{r.purchaseOrderNumber ?? "—"}</td>
          <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.returnDate)}</td>
          <td className="px-3 py-2 font-mono">{formatMoney(r.totalCost)}</td>
          <td className="px-3 py-2">
            <Badge tone={STATUS_TONES[r.status]}>{t(`purchase.statuses.${r.status}`)}</Badge>
          </td>
        </>
      )}
      editor={(close, open) => <PurchaseReturnEditor onClose={close} onSaved={open} />}
    />
  );
}

/**
 * The transactions page with a new supplier credit for the closed return:
 * the supplier, the return's value on credit (money out that moves no cash),
 * its branch and its purchase order to allocate to, and a note naming it.
 */
function supplierCreditAddress(r: PurchaseReturnRecord): string {
  const q = new URLSearchParams({
    record: "supplierCredit",
    partyId: r.supplier?.id ?? "",
    amount: r.totalCost,
    notes: `Supplier credit for purchase return ${r.prNumber ?? r.id}`,
  });
  if (r.location) q.set("locationId", r.location.id);
  if (r.purchaseOrderId) q.set("allocateTo", r.purchaseOrderId);
  return `/transactions?${q.toString()}`;
}

function PurchaseReturnDetail({ id }: { id: string }) {
  const { t } = useTranslation(["returns", "common"]);
  const permissions = useSession((s) => s.permissions);
  const navigate = useNavigate();
  const found = usePurchaseReturn(id);
  const { act, cancel } = usePurchaseReturnMutations();
  const [editing, setEditing] = useState(false);
  const [confirm, setConfirm] = useState<PurchaseReturnAction | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [cancelReason, setCancelReason] = useState("");
  const [problem, setProblem] = useState<string | null>(null);

  if (found.isPending) return <Spinner />;
  if (!found.data) {
    return (
      <div className="p-6">
        <LoadFailure
          error={found.error}
          fallback={t("purchase.loadFailed")}
          onRetry={() => void found.refetch()}
        />
      </div>
    );
  }
  const r = found.data;
  const items = r.items ?? [];
  const draft = r.status === "draft";
  const approved = r.status === "approved";
  const done = (key: string) => ({
    onSuccess: () => {
      showSuccess(t(key));
      setConfirm(null);
      setCancelling(false);
      setProblem(null);
    },
    onError: (err: unknown) => setProblem(errorText(err, t("purchase.saveFailed"))),
  });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="purchase-return">
      <PageHeader
        title={`${t("purchase.one")} ${r.prNumber ?? ""}`}
        subtitle={r.supplier?.name ?? ""}
        actions={
          <div className="flex gap-2">
            <Link to="/purchase-returns" className="text-sm underline">
              {t("purchase.back")}
            </Link>
            <PrintButton
              kind="purchase_return"
              id={r.id}
              permission="purchase_return:read"
              variant="secondary"
              size="md"
              testId="print-document"
            />
            {draft && permissions.has("purchase_return:update") && (
              <Button variant="secondary" onClick={() => setEditing(true)}>
                {t("purchase.actions.edit")}
              </Button>
            )}
            {draft && permissions.has("purchase_return:approve") && (
              <Button
                onClick={() => {
                  setProblem(null);
                  setConfirm("approve");
                }}
              >
                {t("purchase.actions.approve")}
              </Button>
            )}
            {approved && permissions.has("purchase_return:close") && (
              <Button
                onClick={() => {
                  setProblem(null);
                  setConfirm("close");
                }}
              >
                {t("purchase.actions.close")}
              </Button>
            )}
            {(draft || approved) && permissions.has("purchase_return:cancel") && (
              <Button
                variant="danger"
                onClick={() => {
                  setProblem(null);
                  setCancelling(true);
                }}
              >
                {t("purchase.actions.cancel")}
              </Button>
            )}
          </div>
        }
      />
      <Card>
        <dl className="grid grid-cols-2 gap-2 text-sm md:grid-cols-4">
          <dt className="text-muted">{t("purchase.columns.status")}</dt>
          <dd>
            <Badge tone={STATUS_TONES[r.status]}>
              <span data-testid="return-status">{t(`purchase.statuses.${r.status}`)}</span>
            </Badge>
          </dd>
          <dt className="text-muted">{t("purchase.columns.location")}</dt>
          <dd>{r.location?.name ?? "—"}</dd>
          <dt className="text-muted">{t("purchase.columns.date")}</dt>
          <dd>{formatDate(r.returnDate)}</dd>
          <dt className="text-muted">{t("purchase.columns.order")}</dt>
          <dd>
            {r.purchaseOrderId ? (
              <Link className="underline" to={`/purchase-orders/${r.purchaseOrderId}`}>
                {r.purchaseOrderNumber ?? r.purchaseOrderId}
              </Link>
            ) : (
              "—"
            )}
          </dd>
          <dt className="text-muted">{t("purchase.form.reason")}</dt>
          <dd>{r.reason ?? "—"}</dd>
          <dt className="text-muted">{t("purchase.columns.total")}</dt>
          <dd className="font-mono" data-testid="return-total">
            {formatMoney(r.totalCost)}
          </dd>
        </dl>
        {r.status === "completed" && (
          <div className="mt-3 flex flex-wrap items-center gap-3">
            <p className="text-sm text-muted">{t("purchase.creditNote")}</p>
            {permissions.has("transaction:create") && r.supplier && (
              <Button
                variant="secondary"
                onClick={() => navigate(supplierCreditAddress(r))}
                data-testid="record-supplier-credit"
              >
                {t("purchase.actions.recordCredit")}
              </Button>
            )}
          </div>
        )}
      </Card>
      <Card>
        <table className="w-full text-sm">
          <thead>
            <tr className="text-xs uppercase text-muted">
              <th className="px-2 py-1 text-start">{t("purchase.columns.product")}</th>
              <th className="px-2 py-1 text-start">{t("purchase.columns.order")}</th>
              <th className="px-2 py-1 text-start">{t("purchase.columns.quantity")}</th>
              <th className="px-2 py-1 text-start">{t("purchase.columns.unitCost")}</th>
              <th className="px-2 py-1 text-start">{t("purchase.columns.lineTotal")}</th>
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
                <StoredLineCells item={i} />

                <td className="px-2 py-1 font-mono">{formatMoney(i.lineTotal)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
      <Card>
        <h3 className="font-semibold">{t("purchase.activity")}</h3>
        <ul className="mt-2 text-sm">
          {(r.activity ?? []).map((a) => (
            <li key={a.id} data-testid="return-activity">
              {formatDateTime(a.occurredAt)} ·{" "}
              {t(`purchase.history.${a.action}`, { defaultValue: a.action })} · {a.actorName}
              {a.reason ? ` · ${a.reason}` : ""}
            </li>
          ))}
        </ul>
      </Card>

      {editing && <PurchaseReturnEditor editing={r} onClose={() => setEditing(false)} />}
      {confirm && (
        <Modal
          open
          title={t(`purchase.confirm.${confirm}`)}
          onClose={() => setConfirm(null)}
          dismissable={!act.isPending}
        >
          <h2 className="text-lg font-semibold">{t(`purchase.confirm.${confirm}`)}</h2>
          <p className="mt-2 text-sm">{t(`purchase.confirm.${confirm}Hint`)}</p>
          {problem && <Alert tone="danger">{problem}</Alert>}
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="secondary" disabled={act.isPending} onClick={() => setConfirm(null)}>
              {t("common:actions.cancel")}
            </Button>
            <Button
              busy={act.isPending}
              onClick={() =>
                act.mutate({ id: r.id, action: confirm }, done(`purchase.toasts.${confirm}`))
              }
            >
              {t(`purchase.actions.${confirm}`)}
            </Button>
          </div>
        </Modal>
      )}
      {cancelling && (
        <Modal
          open
          title={t("purchase.confirm.cancel")}
          onClose={() => setCancelling(false)}
          dismissable={!cancel.isPending}
        >
          <h2 className="text-lg font-semibold">{t("purchase.confirm.cancel")}</h2>
          <Field id="return-cancel-reason" label={t("purchase.confirm.reason")}>
            <Input
              id="return-cancel-reason"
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
                  done("purchase.toasts.cancel"),
                )
              }
            >
              {t("purchase.actions.cancel")}
            </Button>
          </div>
        </Modal>
      )}
    </div>
  );
}

/**
 * A line's quantity and cost in the unit it was entered in, converted exactly
 * from its stock quantity; a quantity that is no whole number of that unit
 * reads in the stock unit.
 */
function StoredLineCells({ item }: { item: PurchaseReturnItem }) {
  const [uom] = useProductUoms([item.productId]);
  const unitId = storedLineUnit(uom?.data, item.unitId, item.stockQuantity);
  return (
    <>
      <td className="px-2 py-1 font-mono" data-testid="return-item-quantity">
        <LineQuantity
          productId={item.productId}
          unitId={unitId}
          stockQuantity={item.stockQuantity}
        />
      </td>
      <td className="px-2 py-1 font-mono">
        {item.unitCost ? (
          <LinePrice productId={item.productId} unitId={unitId} stockPrice={item.unitCost} />
        ) : (
          "—"
        )}
      </td>
    </>
  );
}
