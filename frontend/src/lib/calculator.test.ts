import { describe, expect, it } from "vitest";
import { evaluateExpression, normalizeExpressionInput } from "./calculator";

describe("calculator", () => {
  it.each([
    ["50+10%", "55"],
    ["50-10%", "45"],
    ["50×10%", "5"],
    ["50÷10%", "500"],
    ["10%", "0.1"],
    // a negated number after + or - is a share of the left operand like any other
    ["50+-10%", "45"],
    ["50--10%", "55"],
    ["-10%", "-0.1"],
    ["50+-(10)%", "49.9"], // "-" before a bracket multiplies by minus one
    ["(2+3", "5"],
    ["2)", null],
    ["-(3)", "-3"],
    ["-3×-2", "6"],
    ["2+3×4", "14"],
    ["(2+3)×4", "20"],
    ["10÷4÷5", "0.5"], // left to right
    ["1÷3", "0.3333"],
    ["2÷3", "0.6667"],
    ["0.1+0.2", "0.3"],
    ["1,000×2", "2000"],
    ["12.×2", "24"],
    [".5+.5", "1"],
    ["1÷0", null],
    ["5+", "5"], // trailing operator dropped
    ["5×(", "5"],
    ["", null],
    ["×5", null],
    ["1..2", null],
    ["2(3)", null],
    ["99999999999999×99999999999999", "9999999999999800000000000001"], // exact beyond floating point
  ] as const)("%s = %s", (expression, expected) => {
    expect(evaluateExpression(expression)).toBe(expected);
  });

  it("normalises typed text", () => {
    expect(normalizeExpressionInput("12*3/4 + abc=2%")).toBe("12×3÷4+2%");
  });
});
