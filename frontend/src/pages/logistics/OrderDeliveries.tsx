// A sales order's deliveries inside its workspace: per product line what is
// ordered, on deliveries, dispatched, delivered and still to deliver (in the line's own
// unit), the order's deliveries with their status, and "Create delivery"
// for a confirmed order with something left to deliver (the bills of the order
// offer the same for their own lines), with each delivery's note to print.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { Badge, Button, Card } from "../../components/ui";
import { decCompare } from "../../lib/decimal";
import { formatNumber } from "../../lib/format";
import { createOrderDialog } from "../../state/orderDialog";
import { useSession } from "../../state/session";
import type { SalesOrderRecord } from "../trading/salesOrdersApi";
import { PrintButton } from "../../printing/PrintButton";
import type { OrderLine } from "../../printing/documentModel";
import { CreateDeliveryDialog } from "./CreateDeliveryDialog";
import { useDeliveries, useLineFactors } from "./deliveriesApi";
import { inLineUnit, lineProgress } from "./deliveryModel";

// The order (and bill) whose "Create delivery" dialog is open (see createOrderDialog).
export const useCreateDelivery = createOrderDialog();

export function OrderDeliveries({
  order,
  printLines,
  lineUnits,
}: {
  order: SalesOrderRecord;
  /** The screen's current lines, which each delivery's note prints with. */
  printLines?: OrderLine[];
  lineUnits?: Record<string, string>;
}) {
  const { t } = useTranslation("logistics");
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const allowed = permissions.has("delivery:list");
  const deliveries = useDeliveries({ salesOrderId: order.id, enabled: allowed });
  const open = useCreateDelivery((s) => s.open);
  const { factors } = useLineFactors(order.items);
  if (!allowed) return null;
  const list = deliveries.data ?? [];
  const progress = lineProgress(order.items, list);
  if (progress.length === 0) return null;
  const left = progress.some((p) => decCompare(p.remaining, "0") > 0);
  const canCreate = permissions.has("delivery:create") && order.status === "confirmed" && left;
  return (
    <section data-testid="so-deliveries">
      <Card className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-2">
          <h2 className="text-lg font-semibold">{t("progress.title")}</h2>
          {canCreate && (
            <Button variant="secondary" onClick={() => open(order.id)}>
              {t("progress.create")}
            </Button>
          )}
        </div>
        <table className="w-full text-sm">
          <thead className="text-xs uppercase text-muted">
            <tr>
              <th className="text-start">{t("progress.product")}</th>
              <th className="text-end">{t("progress.ordered")}</th>
              <th className="text-end">{t("progress.planned")}</th>
              <th className="text-end">{t("progress.shipped")}</th>
              <th className="text-end">{t("progress.delivered")}</th>
              <th className="text-end">{t("progress.remaining")}</th>
            </tr>
          </thead>
          <tbody>
            {progress.map((p) => {
              const unit = p.line.salesUom ?? p.line.baseUom;
              const shown = (stock: string) =>
                `${formatNumber(inLineUnit(p.line, stock, factors))} ${unit}`;
              return (
                <tr
                  key={p.line.id}
                  className="border-t border-line"
                  data-testid="so-delivery-progress"
                >
                  <td className="py-1">{p.line.productName}</td>
                  <td className="py-1 text-end font-mono">{shown(p.line.quantity)}</td>
                  <td className="py-1 text-end font-mono">{shown(p.planned)}</td>
                  <td className="py-1 text-end font-mono">{shown(p.shipped)}</td>
                  <td className="py-1 text-end font-mono">{shown(p.delivered)}</td>
                  <td className="py-1 text-end font-mono">{shown(p.remaining)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {list.length === 0 ? (
          <p className="text-sm text-muted">{t("progress.none")}</p>
        ) : (
          <div className="flex flex-wrap gap-2">
            {list.map((d) => (
              <span key={d.id} className="inline-flex items-center" data-testid="so-delivery">
                <Button
                  variant="ghost"
                  aria-label={t("progress.open", { number: d.deliveryNumber ?? "" })}
                  onClick={() => navigate(`/deliveries/${d.id}`)}
                >
                  <span className="font-mono">{d.deliveryNumber}</span>
                  <Badge
                    tone={
                      d.status === "cancelled"
                        ? "neutral"
                        : d.status === "delivered"
                          ? "success"
                          : d.status === "dispatched"
                            ? "warning"
                            : "info"
                    }
                  >
                    {t(`status.${d.status}`)}
                  </Badge>
                </Button>
                <PrintButton
                  kind="delivery"
                  id={d.id}
                  permission="delivery:read"
                  iconOnly
                  label={t("progress.print", { number: d.deliveryNumber ?? "" })}
                  lines={printLines}
                  lineUnits={lineUnits}
                />
              </span>
            ))}
          </div>
        )}
      </Card>
    </section>
  );
}

/**
 * The order's "Create delivery" dialog: mounted beside the order's editor,
 * not inside it (see useCreateDelivery).
 */
export function OrderDeliveryDialog({ order }: { order: SalesOrderRecord }) {
  const navigate = useNavigate();
  const openFor = useCreateDelivery((s) => s.orderId);
  const bill = useCreateDelivery((s) => s.bill);
  const close = useCreateDelivery((s) => s.close);
  // Leaving the order's page closes its dialog.
  useEffect(() => close, [close]);
  if (openFor !== order.id) return null;
  return (
    <CreateDeliveryDialog
      order={order}
      bill={bill}
      onClose={close}
      onCreated={(created) => {
        close();
        navigate(`/deliveries/${created.id}`);
      }}
    />
  );
}
