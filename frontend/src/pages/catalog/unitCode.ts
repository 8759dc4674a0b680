// A new catalogue unit made from just a name and a symbol: its code is built
// from the symbol (else the name), and a code another unit already holds is
// retried with a number on the end.
import { isCommandError } from "../../ipc/errors";

export const UNIT_CODE_MAX = 24;
/** Attempts in all, the plain code included. */
export const UNIT_CODE_ATTEMPTS = 25;
/** Characters of the code kept in front of the attempt's number. */
const RETRY_STEM = 22;

/** The request of `catalog_create_uom_unit`. */
export interface CreateUomUnitRequest {
  code: string;
  name: string;
  symbol: string;
  dimensionKind: string;
  status: string;
  precisionScale: number;
}

/** The symbol (else the name) as ASCII letters and digits in upper case, at most 24 of them; "UNIT" when none is left. */
export function unitCodeFrom(name: string, symbol: string): string {
  const source = symbol.trim() !== "" ? symbol : name;
  const code = source
    .replace(/[^A-Za-z0-9]/g, "")
    .toUpperCase()
    .slice(0, UNIT_CODE_MAX);
  return code === "" ? "UNIT" : code;
}

/** The code of attempt `n` (1-based): the code itself, then its first 22 characters followed by n. */
export function unitCodeAttempt(code: string, n: number): string {
  return n <= 1 ? code : `${code.slice(0, RETRY_STEM)}${n}`;
}

/** The creation request of one attempt. */
export function newUnitRequest(name: string, symbol: string, code: string): CreateUomUnitRequest {
  const trimmedSymbol = symbol.trim();
  return {
    code,
    name: name.trim(),
    symbol: trimmedSymbol !== "" ? trimmedSymbol : code,
    dimensionKind: "custom",
    status: "active",
    precisionScale: 4,
  };
}

/** Every attempt's code was taken. */
export class UnitCodeExhaustedError extends Error {
  constructor(readonly unitName: string) {
    super(`Could not generate a unique unit code for "${unitName}"`);
    this.name = "UnitCodeExhaustedError";
  }
}

/**
 * Creates the unit through `create`, moving on to the next code while the
 * answer is "UOM_UNIT_CODE_DUPLICATE"; any other failure ends it at once.
 */
export async function createUnitWithUniqueCode<T>(
  name: string,
  symbol: string,
  create: (req: CreateUomUnitRequest) => Promise<T>,
): Promise<T> {
  const code = unitCodeFrom(name, symbol);
  for (let n = 1; n <= UNIT_CODE_ATTEMPTS; n += 1) {
    try {
      return await create(newUnitRequest(name, symbol, unitCodeAttempt(code, n)));
    } catch (err) {
      if (!(isCommandError(err) && err.code === "UOM_UNIT_CODE_DUPLICATE")) throw err;
    }
  }
  throw new UnitCodeExhaustedError(name.trim());
}
