// The manual adjustment form's rules without React: its fields, checks and
// the request it sends.
import { isPlainDecimal } from "../../lib/decimal";
import type { AdjustmentType, CreateAdjustmentRequest } from "./inventoryApi";

export interface AdjustmentForm {
  productId: string;
  locationId: string;
  adjustmentType: AdjustmentType;
  unitId: string;
  quantity: string;
  auditNote: string;
}

export type AdjustmentFormErrors = Partial<
  Record<"productId" | "locationId" | "unitId" | "quantity", string>
>;

export function emptyAdjustmentForm(locationId = ""): AdjustmentForm {
  return {
    productId: "",
    locationId,
    adjustmentType: "add",
    unitId: "",
    quantity: "",
    auditNote: "",
  };
}

/** Keys of the inventory catalogue. */
export function validateAdjustmentForm(form: AdjustmentForm): AdjustmentFormErrors {
  const errors: AdjustmentFormErrors = {};
  if (!form.productId) errors.productId = "adjustments.form.productRequired";
  if (!form.locationId) errors.locationId = "adjustments.form.locationRequired";
  if (!form.unitId) errors.unitId = "adjustments.form.unitRequired";
  const quantity = form.quantity.trim();
  if (quantity === "") errors.quantity = "adjustments.form.quantityRequired";
  else if (!isPlainDecimal(quantity) || !/[1-9]/.test(quantity))
    errors.quantity = "adjustments.form.quantityPositive";
  return errors;
}

export function adjustmentRequest(form: AdjustmentForm): CreateAdjustmentRequest {
  return {
    productId: form.productId,
    locationId: form.locationId,
    adjustmentType: form.adjustmentType,
    quantity: form.quantity.trim(),
    unitId: form.unitId,
    auditNote: form.auditNote,
  };
}
