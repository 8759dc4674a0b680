import { describe, expect, it } from "vitest";
import { loadPrintSource } from "../documentModel";
import { hasReceipt } from "../receiptTemplates";
import { KINDS } from "./registry";

// Every command answers an empty record: each loader must still give a source of its kind.
const call = async <T>(): Promise<T> => ({}) as T;

describe("the kinds' registry", () => {
  it.each(Object.keys(KINDS))("loads %s as a source of its own kind", async (kind) => {
    const source = await loadPrintSource(kind, "id-1", call);
    expect(source.kind).toBe(kind);
  });

  it.each(["constructor", "toString", "__proto__", "hasOwnProperty"])(
    "knows no kind named after an object member (%s)",
    async (kind) => {
      await expect(loadPrintSource(kind, "x", call)).rejects.toThrow(
        `Printing not yet implemented for document kind: ${kind}`,
      );
      expect(hasReceipt(kind)).toBe(false);
    },
  );
});
