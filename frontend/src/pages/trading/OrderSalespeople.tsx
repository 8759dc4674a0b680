// The order's salespeople in the workspace: one button per bill of the saved
// order and one for the order level ("Order Default"), each naming how many
// salespeople it has and opening the salespeople dialog of that bill. Shown
// to users who may assign salespeople; an order not saved yet has none.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card } from "../../components/ui";
import { useSession } from "../../state/session";
import { useOrderSalesmen } from "../commission/commissionApi";
import { SalespeopleDialog } from "../commission/SalespeopleDialog";
import { billGroups } from "./salesOrderModel";
import type { SalesOrderRecord } from "./salesOrdersApi";

export function OrderSalespeople({ order }: { order: SalesOrderRecord | null }) {
  const permissions = useSession((s) => s.permissions);
  if (!order || !permissions.has("commission:assign")) return null;
  return <SalespeopleSection order={order} />;
}

function SalespeopleSection({ order }: { order: SalesOrderRecord }) {
  const { t } = useTranslation("commission");
  const salesmen = useOrderSalesmen(order.id);
  const [open, setOpen] = useState<{ bill: string | null } | null>(null);
  // The bills in the order the workspace shows them.
  const bills = useMemo(
    () => billGroups(order.items).flatMap((g) => (g.bill === null ? [] : [g.bill])),
    [order.items],
  );
  const count = (bill: string | null) =>
    (salesmen.data ?? []).filter((a) => (a.billReference ?? null) === bill).length;
  return (
    <Card>
      <div className="flex flex-wrap items-center gap-2" data-testid="order-salespeople">
        <h3 className="me-2 font-medium">{t("salespeople.section")}</h3>
        {[null, ...bills].map((bill) => (
          <Button key={bill ?? ""} size="sm" variant="secondary" onClick={() => setOpen({ bill })}>
            {t("salespeople.open", {
              bill: bill ?? t("salespeople.orderDefault"),
              count: count(bill),
            })}
          </Button>
        ))}
      </div>
      {open && (
        <SalespeopleDialog
          salesOrderId={order.id}
          billReference={open.bill}
          onClose={() => setOpen(null)}
        />
      )}
    </Card>
  );
}
