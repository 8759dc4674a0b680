// The product as the catalogue pages hold it, the requests built from it and
// the checks a save runs first. Amounts stay decimal texts throughout.
import { isPlainDecimal, normalizeDecimal, toScaled } from "../../lib/decimal";
import { draftProfile, type ProfileUnitDraft } from "./profileUnits";
import {
  checkFormula,
  emptyFormula,
  formulaFromStored,
  formulaLinesForSave,
  type FormulaDraft,
} from "./formula";

export type ProductStatus = "draft" | "active" | "archived" | "inactive" | "discontinued";

/** A product as the back end writes it. */
export interface ProductRecord {
  id: string;
  tenantId?: string;
  sku: string;
  name: string;
  description?: string;
  barcode?: string;
  status: string;
  uom: {
    stockUnitId: string | null;
    stockUom: string;
    looseUom?: string;
    purchaseUom: string;
    salesUom: string;
  };
  costPrice?: string;
  sellPrice: string;
  commissionRuleId?: string | null;
  lowStockThreshold?: string;
  marginPercent?: string;
  weightValue?: string;
  attributeTemplateId?: string;
  attributes?: unknown;
  formula?: {
    id: string;
    inputProductId: string;
    unitId: string;
    quantityPerUnit: string;
    sortOrder: number;
  }[];
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

/** A price rule of a product as the back end writes it. */
export interface ProductPriceRecord {
  id: string;
  productId: string;
  priceLevelId: string;
  unitId: string;
  price: string;
  minQuantity: string;
  effectiveFrom?: string;
  effectiveUntil?: string;
  version: number;
}

export interface AttributeValue {
  fieldKey: string;
  value: string;
}

/** A price tier of a product not saved yet: sent with the create request. */
export interface DraftTier {
  key: string;
  priceLevelId: string;
  unitId: string;
  price: string;
  minQuantity: string;
}

/** The working copy of the product workspace. */
export interface ProductDraft {
  id?: string;
  sku: string;
  name: string;
  description: string;
  barcode: string;
  status: string;
  uom: {
    stockUnitId: string | null;
    baseUOM: string;
    purchaseUOM: string;
    salesUOM: string;
    purchaseConversionFactor: string;
    salesConversionFactor: string;
  };
  /** Absent when the user may not read cost prices: an update then leaves the stored cost alone. */
  costPrice?: string;
  sellPrice: string;
  commissionRuleId: string | null;
  marginPercent?: string;
  lowStockThreshold: string;
  weightValue: string;
  attributeTemplateId: string | null;
  attributes: AttributeValue[];
  draftPriceTiers: DraftTier[];
  /** Units of a new product's profile besides its stock unit. */
  extraUnits: ProfileUnitDraft[];
  formula: FormulaDraft;
  version?: number;
  /** What the stored record had, to tell a cleared field from one that was never set. */
  stored?: { barcode?: string; description?: string; attributes?: unknown };
}

let tierSeq = 0;
/** A key for a draft tier row (draft tiers have no id yet). */
export const nextTierKey = (): string => `tier-${++tierSeq}`;

export function newProductDraft(): ProductDraft {
  return {
    sku: "",
    name: "",
    description: "",
    barcode: "",
    status: "draft",
    uom: {
      stockUnitId: null,
      baseUOM: "Each",
      purchaseUOM: "Each",
      salesUOM: "Each",
      purchaseConversionFactor: "1.0000",
      salesConversionFactor: "1.0000",
    },
    costPrice: "0.0000",
    sellPrice: "0.0000",
    commissionRuleId: null,
    lowStockThreshold: "1.0000",
    weightValue: "",
    attributeTemplateId: null,
    attributes: [],
    draftPriceTiers: [],
    extraUnits: [],
    formula: emptyFormula(),
  };
}

/** The attribute values as a list; a map from the back end becomes one entry per key. */
export function attributesToList(value: unknown): AttributeValue[] {
  if (Array.isArray(value)) {
    return value
      .filter(
        (v): v is { fieldKey: unknown; value: unknown } =>
          typeof v === "object" && v !== null && "fieldKey" in v,
      )
      .map((v) => ({
        fieldKey: String(v.fieldKey),
        value: v.value === null || v.value === undefined ? "" : String(v.value),
      }));
  }
  if (typeof value === "object" && value !== null) {
    return Object.entries(value as Record<string, unknown>).map(([fieldKey, v]) => ({
      fieldKey,
      value:
        v === null || v === undefined ? "" : typeof v === "object" ? JSON.stringify(v) : String(v),
    }));
  }
  return [];
}

export function attributesToMap(list: AttributeValue[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const { fieldKey, value } of list) if (fieldKey) out[fieldKey] = value;
  return out;
}

/**
 * The attribute values to store. The form holds every value as text; a value
 * it left as it read it keeps the stored value itself, so a number, a yes/no
 * or a list set elsewhere is not turned into its text by an unrelated edit.
 */
export function attributesForSave(
  list: AttributeValue[],
  stored: unknown,
): Record<string, unknown> {
  const out: Record<string, unknown> = attributesToMap(list);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return out;
  const read = attributesToMap(attributesToList(stored));
  for (const [key, value] of Object.entries(stored as Record<string, unknown>))
    if (key in out && out[key] === read[key]) out[key] = value;
  return out;
}

/** The stored unit code of the summary, or none when the product has no profile ("N/A"). */
function unitCode(code: string | undefined): string {
  return code && code !== "N/A" ? code : "";
}

export function draftFromRecord(record: ProductRecord): ProductDraft {
  return {
    id: record.id,
    sku: record.sku,
    name: record.name,
    description: record.description ?? "",
    barcode: record.barcode ?? "",
    status: record.status,
    uom: {
      stockUnitId: record.uom?.stockUnitId ?? null,
      baseUOM: unitCode(record.uom?.stockUom),
      purchaseUOM: unitCode(record.uom?.purchaseUom),
      salesUOM: unitCode(record.uom?.salesUom),
      purchaseConversionFactor: "1.0000",
      salesConversionFactor: "1.0000",
    },
    costPrice: record.costPrice,
    sellPrice: record.sellPrice,
    commissionRuleId: record.commissionRuleId ?? null,
    marginPercent: record.marginPercent,
    lowStockThreshold: record.lowStockThreshold ?? "",
    weightValue: record.weightValue ?? "",
    attributeTemplateId: record.attributeTemplateId ?? null,
    attributes: attributesToList(record.attributes),
    draftPriceTiers: [],
    extraUnits: [],
    formula: formulaFromStored(record.formula),
    version: record.version,
    stored: {
      barcode: record.barcode,
      description: record.description,
      attributes: record.attributes,
    },
  };
}

export type WorkspaceTab = "details" | "pricing" | "formula" | "attributes";

export interface SaveProblem {
  tab: WorkspaceTab;
  /** Field the message belongs on, when it belongs on one. */
  field?:
    | "name"
    | "sku"
    | "lowStockThreshold"
    | "costPrice"
    | "sellPrice"
    | "weightValue"
    | "stockUnitId"
    | "attributeTemplateId";
  /** Catalogue keys (namespace "catalog") of the title and, for toasts, the description. */
  titleKey: string;
  descriptionKey?: string;
}

function isAmount(text: string): boolean {
  return isPlainDecimal(normalizeDecimal(text.trim(), ""));
}

/**
 * The checks a save runs before anything is sent, in order; the first that
 * fails is returned. Amount fields must be plain non-negative decimals: a
 * text the back end cannot read as a decimal would otherwise fail the whole
 * request with an argument error. `templateIds` are the live attribute
 * templates, or null while they are not known (the check is then left to
 * the back end).
 */
export function checkProductForSave(
  draft: ProductDraft,
  mode: "create" | "edit",
  profileUnitIds: ReadonlySet<string>,
  templateIds: ReadonlySet<string> | null = null,
): SaveProblem | null {
  if (draft.name.trim() === "" || draft.sku.trim() === "") {
    return {
      tab: "details",
      field: draft.name.trim() === "" ? "name" : "sku",
      titleKey: "products.errors.nameSkuRequired",
    };
  }
  if (draft.lowStockThreshold.trim() !== "" && !isAmount(draft.lowStockThreshold)) {
    return {
      tab: "details",
      field: "lowStockThreshold",
      titleKey: "products.errors.thresholdNonNegative",
    };
  }
  const recipeFault = checkFormula(draft.formula, draft.id);
  if (recipeFault) return { tab: "formula", titleKey: recipeFault };
  if (draft.attributeTemplateId && templateIds && !templateIds.has(draft.attributeTemplateId)) {
    return {
      tab: "attributes",
      field: "attributeTemplateId",
      titleKey: "products.errors.templateUnavailableTitle",
      descriptionKey: "products.errors.templateUnavailable",
    };
  }
  if (draft.costPrice !== undefined && !isAmount(draft.costPrice)) {
    return { tab: "details", field: "costPrice", titleKey: "products.errors.amountInvalid" };
  }
  if (!isAmount(draft.sellPrice)) {
    return { tab: "details", field: "sellPrice", titleKey: "products.errors.amountInvalid" };
  }
  if (draft.weightValue.trim() !== "" && !isAmount(draft.weightValue)) {
    return { tab: "details", field: "weightValue", titleKey: "products.errors.weightNonNegative" };
  }
  if (mode === "create") {
    if (!draft.uom.stockUnitId) {
      return {
        tab: "pricing",
        field: "stockUnitId",
        titleKey: "products.errors.profileRequiredTitle",
        descriptionKey: "products.errors.profileRequired",
      };
    }
    if (draft.draftPriceTiers.some((tier) => !profileUnitIds.has(tier.unitId))) {
      return {
        tab: "pricing",
        titleKey: "products.errors.tierUnitTitle",
        descriptionKey: "products.errors.tierUnit",
      };
    }
  }
  return null;
}

/** Blank optional amount → none; otherwise the normalised decimal text. */
function optionalAmount(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : normalizeDecimal(trimmed);
}

const emptyToNull = (text: string): string | null => (text.trim() === "" ? null : text);

export interface UnitChoice {
  id: string;
  code: string;
  name?: string;
  symbol?: string;
}

/** How a unit reads in a choice: its code, with its name when that says more. */
export function unitChoiceLabel(unit: UnitChoice): string {
  return unit.name && unit.name !== unit.code ? `${unit.code} · ${unit.name}` : unit.code;
}

export function createRequest(
  draft: ProductDraft,
  stockUnit: UnitChoice | null,
): Record<string, unknown> {
  const code = stockUnit?.code ?? draft.uom.baseUOM;
  const req: Record<string, unknown> = {
    sku: draft.sku,
    name: draft.name,
    description: emptyToNull(draft.description),
    // A blank barcode is sent as none: an empty text would take part in the
    // barcode's uniqueness and clash with the next product saved without one.
    barcode: emptyToNull(draft.barcode.trim()),
    status: draft.status,
    uom: {
      stockUnitId: draft.uom.stockUnitId,
      stockUom: code,
      looseUom: null,
      purchaseUom: code,
      salesUom: code,
    },
    costPrice: normalizeDecimal(draft.costPrice ?? "0"),
    sellPrice: normalizeDecimal(draft.sellPrice),
    commissionRuleId: draft.commissionRuleId,
    lowStockThreshold: optionalAmount(draft.lowStockThreshold),
    weightValue: optionalAmount(draft.weightValue),
    attributeTemplateId: draft.attributeTemplateId,
    attributes: attributesToMap(draft.attributes),
  };
  if (draft.formula.lines.length > 0) req.draftFormula = formulaLinesForSave(draft.formula);
  const profile = draftProfile(draft.uom.stockUnitId, draft.extraUnits);
  if (profile) req.draftUomProfile = profile;
  if (draft.draftPriceTiers.length > 0) {
    req.draftPriceTiers = draft.draftPriceTiers.map((t) => ({
      priceLevelId: t.priceLevelId,
      unitId: t.unitId,
      price: normalizeDecimal(t.price),
      minQuantity: normalizeDecimal(t.minQuantity),
    }));
  }
  return req;
}

/**
 * The update patch. Threshold and weight are always sent (an update without
 * them clears them); the cost price only when the user can see it, so a user
 * without that permission never overwrites it.
 */
export function updateRequest(draft: ProductDraft): Record<string, unknown> {
  const req: Record<string, unknown> = {
    sku: draft.sku,
    name: draft.name,
    status: draft.status,
    sellPrice: normalizeDecimal(draft.sellPrice),
    commissionRuleId: draft.commissionRuleId,
    lowStockThreshold: optionalAmount(draft.lowStockThreshold),
    weightValue: optionalAmount(draft.weightValue),
    attributes: attributesForSave(draft.attributes, draft.stored?.attributes),
    version: draft.version,
  };
  // An update cannot clear these to none: blank stays none when it was none, and becomes empty text otherwise.
  if (draft.description !== "" || draft.stored?.description !== undefined)
    req.description = draft.description;
  if (draft.barcode.trim() !== "" || draft.stored?.barcode !== undefined)
    req.barcode = draft.barcode.trim();
  if (draft.costPrice !== undefined) req.costPrice = normalizeDecimal(draft.costPrice);
  if (draft.attributeTemplateId) req.attributeTemplateId = draft.attributeTemplateId;
  // The recipe is replaced only when it was read and then changed; an empty list removes it.
  if (draft.formula.known && draft.formula.touched)
    req.draftFormula = formulaLinesForSave(draft.formula);
  return req;
}

export interface TierInput {
  priceLevelId: string;
  unitId: string;
  price: string;
  minQuantity: string;
}

export type TierErrors = Partial<Record<keyof TierInput, string>>;

/** A tier's price is a plain decimal above zero and its minimum a whole number above zero. */
export function checkTier(tier: TierInput): TierErrors {
  const errors: TierErrors = {};
  if (!tier.priceLevelId) errors.priceLevelId = "products.tiers.errors.levelRequired";
  if (!tier.unitId) errors.unitId = "products.tiers.errors.unitRequired";
  const price = tier.price.trim();
  if (!isPlainDecimal(price) || toScaled(price) <= 0n)
    errors.price = "products.tiers.errors.priceAboveZero";
  const min = tier.minQuantity.trim();
  if (!/^\d+$/.test(min) || BigInt(min) <= 0n)
    errors.minQuantity = "products.tiers.errors.minQuantityAboveZero";
  return errors;
}
