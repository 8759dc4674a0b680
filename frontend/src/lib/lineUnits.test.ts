import { beforeEach, describe, expect, it } from "vitest";
import {
  LINE_UNITS_KEY,
  pruneLineUnits,
  readLineUnits,
  setLineUnit,
  setLineUnits,
} from "./lineUnits";

beforeEach(() => window.localStorage.clear());

describe("remembered line units", () => {
  it("keeps units per scope and line, and prunes a scope to the lines still shown", () => {
    setLineUnit("products", "p1", "box");
    setLineUnits("products", { p2: "pcs", p3: "ctn" });
    setLineUnit("so:1", "line-1", "box");
    expect(readLineUnits("products")).toEqual({ p1: "box", p2: "pcs", p3: "ctn" });
    pruneLineUnits("products", ["p2"]);
    expect(readLineUnits("products")).toEqual({ p2: "pcs" });
    pruneLineUnits("so:1", []);
    expect(JSON.parse(window.localStorage.getItem(LINE_UNITS_KEY)!)).toEqual({
      products: { p2: "pcs" },
    });
  });

  it.each(["not json", "[]", '"text"', '{"products":{"p1":3}}', '{"products":["box"]}'])(
    "reads %s as empty",
    (stored) => {
      window.localStorage.setItem(LINE_UNITS_KEY, stored);
      expect(readLineUnits("products")).toEqual({});
      setLineUnit("products", "p1", "box");
      expect(readLineUnits("products")).toEqual({ p1: "box" });
    },
  );
});
