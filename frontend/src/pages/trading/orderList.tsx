// What the order list and the customer's orders tab share: the orders table
// (number, customer, date, status, bills, delivery state, total, balance due),
// the status colours and the branch a user is held to.
import { useTranslation } from "react-i18next";
import { Badge } from "../../components/ui";
import { QueryTable, type ListQuery } from "../../components/ListView";
import { decSub } from "../../lib/decimal";
import { formatDate, formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { billColumn, deliveryState, type SalesOrderStatus } from "./salesOrderModel";
import type { SalesOrderPageRow } from "./salesOrdersApi";
import { PrintButton } from "../../printing/PrintButton";

export const STATUS_TONES: Record<SalesOrderStatus, "neutral" | "info" | "success" | "danger"> = {
  draft: "neutral",
  confirmed: "info",
  completed: "success",
  cancelled: "danger",
};

/** The branch a user without access to every location is held to; "" for all. */
export function useBranchScope(): string {
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  return allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
}

const COLUMNS = [
  "number",
  "customer",
  "date",
  "status",
  "bills",
  "delivery",
  "total",
  "due",
  "actions",
];

/** The orders as the list and the customer's orders tab show them. */
export function OrderTable({
  query,
  rows,
  empty,
  onOpen,
  selected,
  onSelect,
}: {
  query: ListQuery;
  rows: readonly SalesOrderPageRow[];
  empty: string;
  onOpen: (row: SalesOrderPageRow) => void;
  /** The checked orders, for a table whose orders can be checked (bulk print). */
  selected?: ReadonlySet<string>;
  onSelect?: (id: string, checked: boolean) => void;
}) {
  const { t } = useTranslation(["salesOrders", "common"]);
  const selectable = !!selected && !!onSelect;
  return (
    <QueryTable
      query={query}
      rows={rows}
      columns={selectable ? ["select", ...COLUMNS] : COLUMNS}
      numeric={["total", "due"]}
      label={(c) => t(`list.columns.${c}`)}
      loadFailed={t("list.loadFailed")}
      empty={empty}
    >
      {(r) => {
        const bills = billColumn(r.billReferences);
        const delivery = deliveryState(r);
        return (
          <tr
            key={r.id}
            data-testid="sales-order-row"
            className="cursor-pointer border-t border-line hover:bg-surface-2"
            onClick={() => onOpen(r)}
          >
            {selectable && (
              <td className="px-3 py-2" onClick={(e) => e.stopPropagation()}>
                <input
                  type="checkbox"
                  aria-label={t("list.selectOrder", { number: r.soNumber ?? "" })}
                  checked={selected.has(r.id)}
                  onChange={(e) => onSelect(r.id, e.target.checked)}
                />
              </td>
            )}
            <td className="px-3 py-2 font-mono ltr-field">
              {r.soNumber ?? t("workspace.unsaved")}
            </td>
            <td className="px-3 py-2">{r.customerName ?? "—"}</td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.orderDate)}</td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONES[r.status]}>{t(`status.${r.status}`)}</Badge>
            </td>
            <td className="px-3 py-2 font-mono ltr-field" title={bills.title}>
              {bills.text}
            </td>
            <td className="px-3 py-2">
              <Badge
                tone={
                  delivery === "delivered" ? "success" : delivery === "partial" ? "info" : "neutral"
                }
              >
                {t(`delivery.${delivery}`)}
              </Badge>
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(r.amounts.total_amount)}</td>
            <td className="px-3 py-2 text-end font-mono">
              {formatMoney(decSub(r.amounts.total_amount, r.amounts.paid_amount))}
            </td>
            <td className="px-3 py-2" onClick={(e) => e.stopPropagation()}>
              {r.status !== "draft" && (
                <PrintButton
                  kind="sales_order"
                  id={r.id}
                  permission="sales_order:read"
                  iconOnly
                  testId="sales-order-print"
                />
              )}
            </td>
          </tr>
        );
      }}
    </QueryTable>
  );
}
