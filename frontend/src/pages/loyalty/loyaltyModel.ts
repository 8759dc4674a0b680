// The loyalty settings form: its texts as typed, checked before saving, and
// the request they become.
import { decCompare, editableDecimal, isPlainDecimal } from "../../lib/decimal";
import type {
  ConversionMode,
  EarnBasis,
  LoyaltySettingsRecord,
  UpdateLoyaltySettingsRequest,
} from "./loyaltyApi";

export interface LoyaltyForm {
  enabled: boolean;
  conversionMode: ConversionMode;
  conversionValue: string;
  earnBasis: EarnBasis;
  redeemMaxPercent: string;
  pointsExpireDays: string;
}

export type LoyaltyFormErrors = Partial<Record<keyof LoyaltyForm, string>>;

export function formOf(s: LoyaltySettingsRecord): LoyaltyForm {
  return {
    enabled: s.enabled,
    conversionMode: s.conversionMode,
    conversionValue: editableDecimal(s.conversionValue),
    earnBasis: s.earnBasis,
    redeemMaxPercent: editableDecimal(s.redeemMaxPercent ?? ""),
    pointsExpireDays: s.pointsExpireDays === undefined ? "" : String(s.pointsExpireDays),
  };
}

/** The form's failures as message keys of the "loyalty" catalogue. */
export function validateLoyaltyForm(f: LoyaltyForm): LoyaltyFormErrors {
  const errors: LoyaltyFormErrors = {};
  const value = f.conversionValue.trim();
  if (!isPlainDecimal(value) || decCompare(value, "0") < 0)
    errors.conversionValue = "form.conversionValueMin";
  const ceiling = f.redeemMaxPercent.trim();
  if (ceiling !== "") {
    if (!isPlainDecimal(ceiling)) errors.redeemMaxPercent = "form.redeemMaxInvalid";
    else if (decCompare(ceiling, "100") > 0) errors.redeemMaxPercent = "form.redeemMaxTooHigh";
  }
  const days = f.pointsExpireDays.trim();
  if (days !== "" && !/^\d+$/.test(days)) errors.pointsExpireDays = "form.expiryDaysWhole";
  return errors;
}

export function requestOf(f: LoyaltyForm, version: number): UpdateLoyaltySettingsRequest {
  const ceiling = f.redeemMaxPercent.trim();
  const days = f.pointsExpireDays.trim();
  return {
    enabled: f.enabled,
    conversionMode: f.conversionMode,
    conversionValue: f.conversionValue.trim(),
    earnBasis: f.earnBasis,
    redeemMaxPercent: ceiling === "" ? null : ceiling,
    pointsExpireDays: days === "" ? null : Number(days),
    version,
  };
}
