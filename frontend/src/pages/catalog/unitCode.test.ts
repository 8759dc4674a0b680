import { describe, expect, it } from "vitest";
import {
  createUnitWithUniqueCode,
  newUnitRequest,
  unitCodeAttempt,
  unitCodeFrom,
  UnitCodeExhaustedError,
  type CreateUomUnitRequest,
} from "./unitCode";

describe("unit code from a name and a symbol", () => {
  it.each([
    ["symbol with a non-ASCII letter", "Square metre", "m²", "M"],
    ["name when there is no symbol", "Square Meter", "", "SQUAREMETER"],
    ["name when the symbol is only blanks", "Box", "   ", "BOX"],
    ["digits kept, punctuation dropped", "Bag", "bag-50.kg", "BAG50KG"],
    ["cut to 24 characters", "", "abcdefghijklmnopqrstuvwxyz0123", "ABCDEFGHIJKLMNOPQRSTUVWX"],
    ["nothing usable left", "میٹر", "", "UNIT"],
    ["symbol without ASCII does not fall back to the name", "Metre", "م", "UNIT"],
  ])("%s", (_case, name, symbol, code) => {
    expect(unitCodeFrom(name, symbol)).toBe(code);
  });

  it.each([
    [1, "SQUAREMETER", "SQUAREMETER"],
    [2, "SQUAREMETER", "SQUAREMETER2"],
    [25, "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUV25"],
    [3, "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUV3"],
  ])("attempt %i of %s is %s", (n, code, expected) => {
    expect(unitCodeAttempt(code, n)).toBe(expected);
  });

  it("builds an active custom unit with four places, the code standing in for a missing symbol", () => {
    expect(newUnitRequest(" Square Meter ", "", "SQUAREMETER")).toEqual({
      code: "SQUAREMETER",
      name: "Square Meter",
      symbol: "SQUAREMETER",
      dimensionKind: "custom",
      status: "active",
      precisionScale: 4,
    });
    expect(newUnitRequest("Square metre", " m² ", "M").symbol).toBe("m²");
  });
});

describe("creating a unit with a unique code", () => {
  const duplicate = {
    code: "UOM_UNIT_CODE_DUPLICATE",
    message: "A unit with code 'X' already exists.",
  };

  /** A back end that holds the given codes and records every request. */
  function backend(taken: Iterable<string>) {
    const codes = new Set(taken);
    const sent: CreateUomUnitRequest[] = [];
    const create = async (req: CreateUomUnitRequest) => {
      sent.push(req);
      if (codes.has(req.code)) throw duplicate;
      codes.add(req.code);
      return { id: `u-${req.code}`, ...req };
    };
    return { create, sent };
  }

  it.each([
    ["free code", [], "BOX", 1],
    ["taken once", ["BOX"], "BOX2", 2],
    ["taken up to the fourth", ["BOX", "BOX2", "BOX3", "BOX4"], "BOX5", 5],
  ])("%s", async (_case, taken, code, attempts) => {
    const { create, sent } = backend(taken);
    const unit = await createUnitWithUniqueCode("Box", "box", create);
    expect(unit.code).toBe(code);
    expect(unit.symbol).toBe("box");
    expect(sent.map((r) => r.code)).toHaveLength(attempts);
  });

  it("keeps 22 characters of a long code before the number", async () => {
    const long = "ABCDEFGHIJKLMNOPQRSTUVWX";
    const { create } = backend([long]);
    const unit = await createUnitWithUniqueCode("Long", long.toLowerCase(), create);
    expect(unit.code).toBe("ABCDEFGHIJKLMNOPQRSTUV2");
  });

  it("gives up after 25 attempts with the unit's name", async () => {
    const { create, sent } = backend([
      "BOX",
      ...Array.from({ length: 24 }, (_, i) => `BOX${i + 2}`),
    ]);
    const failure = await createUnitWithUniqueCode("Big box", "box", create).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(UnitCodeExhaustedError);
    expect((failure as Error).message).toBe('Could not generate a unique unit code for "Big box"');
    expect(sent).toHaveLength(25);
    expect(sent.at(-1)!.code).toBe("BOX25");
  });

  it("stops at the first failure that is not a taken code", async () => {
    const sent: string[] = [];
    const refused = { code: "VALIDATION", message: "unit name is required" };
    const failure = await createUnitWithUniqueCode("Box", "box", async (req) => {
      sent.push(req.code);
      throw sent.length === 1 ? duplicate : refused;
    }).catch((e: unknown) => e);
    expect(failure).toBe(refused);
    expect(sent).toEqual(["BOX", "BOX2"]);
  });
});
