/** Goods sent back to a supplier, at their cost. */
import { returnSlipKind } from "../stockSlips";

export const purchaseReturn = returnSlipKind("purchase_return", {
  command: "returns_get_purchase_return",
  number: "prNumber",
  orderNumber: "purchaseOrderNumber",
  party: "supplier",
  value: "totalCost",
  partyLabel: "labels.supplier",
});
