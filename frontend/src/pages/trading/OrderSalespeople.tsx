// The place of the order's salespeople in the workspace: the assignments of
// salespeople and their commission, per bill or for the whole order, are
// edited in the "Salespeople" dialog, which is wired in here (the workspace
// passes the saved order; an order not saved yet has none). Until the dialog
// exists this shows nothing.
import type { SalesOrderRecord } from "./salesOrdersApi";

export function OrderSalespeople({ order }: { order: SalesOrderRecord | null }) {
  void order;
  return null;
}
