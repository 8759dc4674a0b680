/**
 * Every document kind that is loaded and built from its records, one line each, in the order
 * the kinds are listed. Adding a kind is its file under kinds/ and its line here.
 */
import type { DocumentKindDefinition, SourceOf } from "./kind";
import { adjustmentVoucher } from "./adjustmentVoucher";
import { damageCase } from "./damageCase";
import { delivery } from "./delivery";
import { expense } from "./expense";
import { payment } from "./payment";
import { payrollRegister } from "./payrollRegister";
import { purchaseOrder } from "./purchaseOrder";
import { purchaseOrderGrn } from "./purchaseOrderGrn";
import { purchaseReturn } from "./purchaseReturn";
import { quotation } from "./quotation";
import { salesOrder } from "./salesOrder";
import { salesReturn } from "./salesReturn";
import { stockTransfer } from "./stockTransfer";

export const KINDS = {
  sales_order: salesOrder,
  purchase_order: purchaseOrder,
  purchase_order_grn: purchaseOrderGrn,
  delivery,
  sales_return: salesReturn,
  purchase_return: purchaseReturn,
  damage_case: damageCase,
  quotation,
  payment,
  expense,
  stock_transfer: stockTransfer,
  payroll_register: payrollRegister,
  adjustment_voucher: adjustmentVoucher,
} as const;

/** The kinds loaded and built here (statements and payslips have dialogs of their own). */
export type LoadedKind = keyof typeof KINDS;

/** The records of one document, by kind. */
export type PrintSource = SourceOf<(typeof KINDS)[LoadedKind]>;

/** The definition of a kind; none for a kind that is not loaded here. */
export function kindDefinition(kind: string): DocumentKindDefinition<PrintSource> | undefined {
  if (!Object.hasOwn(KINDS, kind)) return undefined;
  // Each definition is keyed by its own kind, so it takes the sources of that kind.
  return KINDS[kind as LoadedKind] as unknown as DocumentKindDefinition<PrintSource>;
}
