/** A customer's return: the goods taken back and the refund. */
import { returnSlipKind } from "../stockSlips";

export const salesReturn = returnSlipKind("sales_return", {
  command: "returns_get_sales_return",
  number: "srNumber",
  orderNumber: "salesOrderNumber",
  party: "customer",
  value: "refundTotal",
  partyLabel: "labels.billTo",
});
