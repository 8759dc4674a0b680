// A sales order's returns inside its workspace: the order's returns with
// their status and value, and "Return goods" once something has shipped,
// which drafts a return from the order's shipped lines.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { Badge, Button, Card, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { decCompare } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { createOrderDialog } from "../../state/orderDialog";
import { useSession } from "../../state/session";
import type { SalesOrderRecord } from "../trading/salesOrdersApi";
import { SalesReturnEditor } from "./SalesReturnEditor";
import { useSalesReturns } from "./salesReturnsApi";

// The order whose "Return goods" dialog is open (see createOrderDialog).
const useReturnGoods = createOrderDialog();

export function OrderReturns({ order }: { order: SalesOrderRecord }) {
  const { t } = useTranslation("returns");
  const permissions = useSession((s) => s.permissions);
  const listed = useSalesReturns(order.customerId);
  const open = useReturnGoods((s) => s.open);
  const shipped = order.items.some((i) => decCompare(i.shippedQuantity || "0", "0") > 0);
  const returns = (listed.data ?? []).filter((r) => r.salesOrderId === order.id);
  const canCreate = shipped && permissions.has("sales_return:create");
  if (!permissions.has("sales_return:list") && !canCreate) return null;
  if (!canCreate && returns.length === 0) return null;
  return (
    <section data-testid="so-returns">
      <Card className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-2">
          <h2 className="text-lg font-semibold">{t("sales.orderPane.title")}</h2>
          {canCreate && (
            <Button variant="secondary" onClick={() => open(order.id)}>
              {t("sales.actions.returnGoods")}
            </Button>
          )}
        </div>
        {returns.length > 0 && (
          <ul className="text-sm">
            {returns.map((r) => (
              <li key={r.id} className="flex gap-3" data-testid="so-return">
                <Link className="font-mono underline" to={`/sales-returns/${r.id}`}>
                  {r.srNumber ?? r.id}
                </Link>
                <Badge>{t(`sales.statuses.${r.status}`)}</Badge>
                <span className="font-mono">{formatMoney(r.refundTotal)}</span>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </section>
  );
}

/**
 * The order's "Return goods" dialog, drafting a return from its shipped lines:
 * mounted beside the order's editor, not inside it (see useReturnGoods).
 */
export function OrderReturnDialog({ order }: { order: SalesOrderRecord }) {
  const navigate = useNavigate();
  const openFor = useReturnGoods((s) => s.orderId);
  const close = useReturnGoods((s) => s.close);
  // Leaving the order's page closes its dialog.
  useEffect(() => close, [close]);
  if (openFor !== order.id) return null;
  return (
    <SalesReturnEditor
      customerId={order.customerId}
      orderId={order.id}
      locationId={order.locationId}
      onClose={close}
      onSaved={(record) => void navigate(`/sales-returns/${record.id}`)}
    />
  );
}

// The customer's returns (the customer pane's "Returns" tab).
export function CustomerReturns({ customerId }: { customerId: string }) {
  const { t } = useTranslation("returns");
  const listed = useSalesReturns(customerId);
  const rows = listed.data ?? [];
  if (listed.isPending) return <Spinner />;
  if (listed.isError)
    return (
      <LoadFailure
        error={listed.error}
        fallback={t("sales.loadFailed")}
        onRetry={() => void listed.refetch()}
      />
    );
  if (rows.length === 0) return <p className="text-sm text-muted">{t("sales.empty")}</p>;
  return (
    <table className="w-full text-sm" role="tabpanel" data-testid="customer-returns">
      <thead>
        <tr className="text-xs uppercase text-muted">
          <th className="px-2 py-1 text-start">{t("sales.columns.number")}</th>
          <th className="px-2 py-1 text-start">{t("sales.columns.order")}</th>
          <th className="px-2 py-1 text-start">{t("sales.columns.total")}</th>
          <th className="px-2 py-1 text-start">{t("sales.columns.status")}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => (
          <tr key={r.id} className="border-t border-line">
            <td className="px-2 py-1 font-mono">
              <Link className="underline" to={`/sales-returns/${r.id}`}>
                {r.srNumber ?? "—"}
              </Link>
            </td>
            <td className="px-2 py-1 font-mono">{r.salesOrderNumber ?? "—"}</td>
            <td className="px-2 py-1 font-mono">{formatMoney(r.refundTotal)}</td>
            <td className="px-2 py-1">{t(`sales.statuses.${r.status}`)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
