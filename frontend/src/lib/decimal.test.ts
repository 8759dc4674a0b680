import { describe, expect, it } from "vitest";
import {
  decAdd,
  decCompare,
  decDiv,
  decMul,
  decMulDiv,
  decPercent,
  decRound,
  decSub,
  editableDecimal,
  fromScaled,
  isPlainDecimal,
  normalizeDecimal,
  toScaled,
} from "./decimal";

const MAX = "79228162514264337593543950335";

describe("normalizeDecimal", () => {
  it.each([
    ["1,234.50", "1234.50"],
    ["1,23,450", "1,23,450"], // not a three-digit grouping: unchanged
    ["1.5e3", "1500"],
    ["1.5E-3", "0.0015"],
    ["-2.5e1", "-25"],
    ["  007.10 ", "7.10"],
    ["-0.000", "0.000"],
    ["abc", "abc"],
    ["12..3", "12..3"],
    [42, "42"],
    [-0.5, "-0.5"],
    // 28-digit limits of the back end's decimal
    [MAX, MAX],
    ["00" + MAX, MAX],
    ["0079228162514264337593543950336", "0079228162514264337593543950336"], // above the largest magnitude
    ["-" + MAX, "-" + MAX],
    ["0." + "0".repeat(27) + "1", "0." + "0".repeat(27) + "1"], // 28 fraction digits
    ["00.0" + "0".repeat(27) + "1", "00.0" + "0".repeat(27) + "1"], // 29 fraction digits: input back
    ["1.234567890123456789012345678", "1.234567890123456789012345678"], // 28 fraction, 29 significant
    ["12.234567890123456789012345678", "12.234567890123456789012345678"], // 30 significant: input back
    ["1e28", "1" + "0".repeat(28)],
    ["1e29", "1e29"], // exponent above 28
    ["1e-28", "0." + "0".repeat(27) + "1"],
    ["1e100", "1e100"], // exponent of three digits
  ] as const)("%s -> %s", (input, expected) => {
    expect(normalizeDecimal(input)).toBe(expected);
  });

  it("gives the fallback for missing, empty and non-text values", () => {
    expect(normalizeDecimal(undefined)).toBe("0");
    expect(normalizeDecimal(null, "")).toBe("");
    expect(normalizeDecimal("   ", "1")).toBe("1");
    expect(normalizeDecimal({}, "x")).toBe("x");
  });
});

describe("scaled values", () => {
  it.each([
    ["12.34567", 4, 123456n], // cut, not rounded
    ["-12.34567", 4, -123456n],
    ["1,250.5", 4, 12505000n],
    ["", 4, 0n],
    [".5", 2, 50n],
    ["3", 0, 3n],
    [MAX, 4, BigInt(MAX) * 10000n], // wider than 64 bits stays exact
  ] as const)("toScaled(%s, %d) = %s", (text, scale, expected) => {
    expect(toScaled(text, scale)).toBe(expected);
  });

  it("prints four fraction digits", () => {
    expect(fromScaled(5n)).toBe("0.0005");
    expect(fromScaled(-123456n)).toBe("-12.3456");
    expect(fromScaled(0n)).toBe("0.0000");
  });
});

describe("arithmetic", () => {
  it.each([
    ["add", () => decAdd("0.1", "0.2"), "0.3000"],
    ["add large", () => decAdd(MAX, "1"), "79228162514264337593543950336.0000"],
    ["sub", () => decSub("1", "1.0001"), "-0.0001"],
    ["mul", () => decMul("0.3333", "3"), "0.9999"],
    ["mul half up", () => decMul("0.0001", "0.5"), "0.0001"], // 0.00005 rounds away from zero
    ["mul half down negative", () => decMul("-0.0001", "0.5"), "-0.0001"],
    ["mul below half", () => decMul("0.0001", "0.4999"), "0.0000"],
    ["mul scale 2", () => decMul("1.005", "1", 2), "1.00"], // operands cut to the scale first
    ["mulDiv", () => decMulDiv("10", "1", "3"), "3.3333"],
    ["mulDiv half", () => decMulDiv("1", "1", "8"), "0.1250"],
    ["mulDiv rounds once", () => decMulDiv("2", "1", "3"), "0.6667"],
    ["div", () => decDiv("1", "3"), "0.3333"],
    ["div rounding up", () => decDiv("2", "3"), "0.6667"],
    ["div negative", () => decDiv("-2", "3"), "-0.6667"],
    ["div both negative", () => decDiv("-2", "-3"), "0.6667"],
    ["div scale 2", () => decDiv("1", "8", 2), "0.13"],
    ["div scale 0 half", () => decDiv("5", "2", 0), "3"],
    ["div scale 0 negative half", () => decDiv("-5", "2", 0), "-3"],
  ] as const)("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it("refuses division by zero", () => {
    expect(() => decDiv("1", "0")).toThrow("Division by zero");
    expect(() => decMulDiv("1", "2", "0.00001")).toThrow("Division by zero"); // cut to 0 at scale 4
  });

  it.each([
    ["2.5", 0, "3"],
    ["-2.5", 0, "-3"],
    ["2.4999", 0, "2"],
    ["1.005", 2, "1.01"],
    ["-1.005", 2, "-1.01"],
    ["1.23456", 6, "1.2345"], // four or more places: the four-digit text
    ["9.99995", 4, "9.9999"],
    ["0.05", 1, "0.1"],
  ] as const)("decRound(%s, %d) = %s", (text, places, expected) => {
    expect(decRound(text, places)).toBe(expected);
  });

  it.each([
    ["1", "3", 1, "33.3"],
    ["2", "3", 1, "66.7"],
    ["1", "8", 0, "13"],
    ["-1", "8", 2, "-12.50"],
    ["5", "0", 1, null],
    ["0", "0.00001", 1, null], // a whole that is zero at scale 4
  ] as const)("decPercent(%s, %s, %d) = %s", (part, whole, places, expected) => {
    expect(decPercent(part, whole, places)).toBe(expected);
  });

  it("compares and recognises plain decimals", () => {
    expect(decCompare("1.10", "1.1")).toBe(0);
    expect(decCompare("-1", "0")).toBe(-1);
    expect(decCompare(MAX, "1")).toBe(1);
    expect(["12", "12.5", "0.0001", "-1", "1e3", "1,000", "12.", ""].map(isPlainDecimal)).toEqual([
      true,
      true,
      true,
      false,
      false,
      false,
      false,
      false,
    ]);
  });
});

describe("editableDecimal", () => {
  it.each([
    ["1140.00000000", "1140"],
    ["13272.0000", "13272"],
    ["275.5000", "275.5"],
    ["0.0001", "0.0001"],
    ["-3306.0000", "-3306"],
    ["1,250.50", "1250.5"],
    ["100", "100"],
    ["abc", "abc"],
  ])("%s is typed as %s", (stored, typed) => {
    expect(editableDecimal(stored)).toBe(typed);
  });
});
