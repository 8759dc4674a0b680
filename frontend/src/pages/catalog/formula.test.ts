import { describe, expect, it } from "vitest";
import {
  checkFormula,
  emptyFormula,
  formulaFromStored,
  formulaLinesForSave,
  type FormulaDraft,
} from "./formula";
import { draftFromRecord, updateRequest, type ProductRecord } from "./productModel";

const line = (inputProductId: string, quantity: string, unitId = "u1") => ({
  key: inputProductId + quantity,
  inputProductId,
  unitId,
  quantity,
});
const recipe = (lines: ReturnType<typeof line>[], outputQuantity = "1"): FormulaDraft => ({
  outputQuantity,
  lines,
  known: true,
  touched: true,
});

describe("recipe checks", () => {
  it.each<[string, FormulaDraft, string | null]>([
    ["no lines", recipe([]), null],
    ["valid", recipe([line("a", "2"), line("b", "0.000000000001")], "4"), null],
    ["zero output", recipe([line("a", "2")], "0"), "products.formula.errors.outputQuantity"],
    [
      "output with five places",
      recipe([line("a", "2")], "1.00001"),
      "products.formula.errors.outputQuantity",
    ],
    ["line without product", recipe([line("", "2")]), "products.formula.errors.productRequired"],
    ["line without unit", recipe([line("a", "2", "")]), "products.formula.errors.unitRequired"],
    ["zero quantity", recipe([line("a", "0")]), "products.formula.errors.quantity"],
    ["thirteen places", recipe([line("a", "0.0000000000001")]), "products.formula.errors.quantity"],
    ["negative quantity", recipe([line("a", "-1")]), "products.formula.errors.quantity"],
    ["the product itself", recipe([line("self", "1")]), "products.formula.errors.self"],
    [
      "a repeated input",
      recipe([line("a", "1"), line("b", "1"), line("a", "3")]),
      "products.formula.errors.repeated",
    ],
  ])("%s", (_name, formula, fault) => {
    expect(checkFormula(formula, "self")).toBe(fault);
  });
});

describe("recipe saving", () => {
  it("divides the entered quantities by the output quantity at twelve places", () => {
    expect(formulaLinesForSave(recipe([line("a", "1"), line("b", "5")], "3"))).toEqual([
      { inputProductId: "a", unitId: "u1", quantityPerUnit: "0.333333333333", sortOrder: 0 },
      { inputProductId: "b", unitId: "u1", quantityPerUnit: "1.666666666667", sortOrder: 1 },
    ]);
    expect(formulaLinesForSave(recipe([line("a", "5")], "2"))[0].quantityPerUnit).toBe("2.5");
    expect(formulaLinesForSave(recipe([line("a", "12")], "1"))[0].quantityPerUnit).toBe("12");
  });

  it("reads stored lines in their order, per one output unit", () => {
    const f = formulaFromStored([
      { inputProductId: "b", unitId: "u", quantityPerUnit: "0.5000", sortOrder: 1 },
      { inputProductId: "a", unitId: "u", quantityPerUnit: "3", sortOrder: 0 },
    ]);
    expect(f.lines.map((l) => [l.inputProductId, l.quantity])).toEqual([
      ["a", "3"],
      ["b", "0.5"],
    ]);
    expect(f).toMatchObject({ outputQuantity: "1", known: true, touched: false });
    expect(formulaFromStored(undefined).known).toBe(false);
    expect(emptyFormula().known).toBe(true);
  });

  it("replaces the stored recipe only when it was read and then changed", () => {
    const record = {
      id: "p",
      sku: "S",
      name: "N",
      status: "active",
      uom: { stockUnitId: null, stockUom: "N/A", purchaseUom: "N/A", salesUom: "N/A" },
      sellPrice: "1",
      version: 1,
    } satisfies ProductRecord;
    expect(updateRequest(draftFromRecord(record))).not.toHaveProperty("draftFormula"); // listed: recipe unknown
    const read = draftFromRecord({
      ...record,
      formula: [{ id: "l", inputProductId: "a", unitId: "u", quantityPerUnit: "2", sortOrder: 0 }],
    });
    expect(updateRequest(read)).not.toHaveProperty("draftFormula");
    expect(
      updateRequest({ ...read, formula: { ...read.formula, lines: [], touched: true } })
        .draftFormula,
    ).toEqual([]);
  });
});
