// The recipe of a product ("Formula" tab): entered quantities are for the
// shown output quantity; saved, they are divided by it and stored per one
// output unit, in stock units of each input.
import { decDiv, toScaled } from "../../lib/decimal";

export const FORMULA_SCALE = 12;

export interface FormulaLineDraft {
  key: string;
  inputProductId: string;
  unitId: string;
  /** Quantity of the input for the whole output quantity, in the line's unit. */
  quantity: string;
}

export interface FormulaDraft {
  outputQuantity: string;
  lines: FormulaLineDraft[];
  /** False while the product's recipe has not been read (a listed record carries none). */
  known: boolean;
  /** True once the user changed the recipe: only then does an update replace it. */
  touched: boolean;
}

export interface StoredFormulaLine {
  id?: string;
  inputProductId: string;
  unitId: string;
  quantityPerUnit: string;
  sortOrder?: number;
}

let lineSeq = 0;
export const nextLineKey = (): string => `line-${++lineSeq}`;

export function emptyFormula(known = true): FormulaDraft {
  return { outputQuantity: "1", lines: [], known, touched: false };
}

export function formulaFromStored(lines: StoredFormulaLine[] | undefined): FormulaDraft {
  if (!lines) return emptyFormula(false);
  const sorted = [...lines].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0));
  return {
    outputQuantity: "1",
    lines: sorted.map((l) => ({
      key: nextLineKey(),
      inputProductId: l.inputProductId,
      unitId: l.unitId,
      quantity: trimZeros(l.quantityPerUnit),
    })),
    known: true,
    touched: false,
  };
}

/** A positive decimal with at most `places` fraction digits. */
export function isPositiveDecimal(text: string, places: number): boolean {
  const m = /^(\d+)(?:\.(\d+))?$/.exec(text.trim());
  if (!m || (m[2] ?? "").length > places) return false;
  return toScaled(text.trim(), places) > 0n;
}

function trimZeros(text: string): string {
  return text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
}

/** Catalogue key (namespace "catalog") of the first fault of the recipe, or null when it can be saved. */
export function checkFormula(formula: FormulaDraft, productId: string | undefined): string | null {
  if (formula.lines.length === 0) return null;
  if (!isPositiveDecimal(formula.outputQuantity, 4))
    return "products.formula.errors.outputQuantity";
  const seen = new Set<string>();
  for (const line of formula.lines) {
    if (!line.inputProductId) return "products.formula.errors.productRequired";
    if (!line.unitId) return "products.formula.errors.unitRequired";
    if (!isPositiveDecimal(line.quantity, FORMULA_SCALE)) return "products.formula.errors.quantity";
    if (productId && line.inputProductId === productId) return "products.formula.errors.self";
    if (seen.has(line.inputProductId)) return "products.formula.errors.repeated";
    seen.add(line.inputProductId);
  }
  return null;
}

/**
 * The lines as the back end stores them: each quantity divided by the output
 * quantity at twelve places. A line's unit is its input's stock unit, so the
 * quantity is already in stock units.
 */
export function formulaLinesForSave(formula: FormulaDraft) {
  return formula.lines.map((line, i) => ({
    inputProductId: line.inputProductId,
    unitId: line.unitId,
    quantityPerUnit: trimZeros(
      decDiv(line.quantity.trim(), formula.outputQuantity.trim(), FORMULA_SCALE),
    ),
    sortOrder: i,
  }));
}
