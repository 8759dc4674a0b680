import { describe, expect, it, vi } from "vitest";
import { BulkUpdateError, bulkFieldErrors, bulkHasChanges, bulkPatch, EMPTY_BULK_FIELDS, runBulkUpdate } from "./bulkUpdate";
import type { ProductRecord } from "./productModel";

const product = (id: string, version: number, over: Partial<ProductRecord> = {}): ProductRecord => ({
  id,
  sku: id,
  name: id,
  status: "active",
  uom: { stockUnitId: null, stockUom: "N/A", purchaseUom: "N/A", salesUom: "N/A" },
  sellPrice: "1",
  lowStockThreshold: "3.0000",
  weightValue: "0.5000",
  version,
  ...over,
});

describe("bulk update", () => {
  it("keeps each product's threshold and weight when those fields are blank, and sends only the prices set", () => {
    expect(bulkPatch(product("a", 4), { ...EMPTY_BULK_FIELDS, sellPrice: "1,200" })).toEqual({
      sellPrice: "1200",
      lowStockThreshold: "3.0000",
      weightValue: "0.5000",
      version: 4,
    });
    expect(bulkPatch(product("b", 0, { lowStockThreshold: undefined }), { ...EMPTY_BULK_FIELDS, weightValue: "2" })).toEqual({
      lowStockThreshold: null,
      weightValue: "2",
      version: 0,
    });
  });

  it("is enabled only with something set, and refuses amounts that are no plain decimals", () => {
    expect(bulkHasChanges(EMPTY_BULK_FIELDS)).toBe(false);
    expect(bulkHasChanges({ ...EMPTY_BULK_FIELDS, costPrice: " 5 " })).toBe(true);
    expect(bulkFieldErrors({ ...EMPTY_BULK_FIELDS, sellPrice: "-1", costPrice: "abc", weightValue: "2.5" })).toEqual(["sellPrice", "costPrice"]);
  });

  it("re-reads a product that lost a version race, retries once and goes on with the next", async () => {
    const stored = new Map([
      ["a", product("a", 1)],
      ["b", product("b", 7)], // changed since it was listed at version 6
      ["c", product("c", 2)],
    ]);
    const update = vi.fn(async (id: string, req: Record<string, unknown>) => {
      const cur = stored.get(id)!;
      if (req.version !== cur.version) throw { code: "CONFLICT", message: "An unexpected error occurred." };
      const next = { ...cur, ...req, version: cur.version + 1 } as ProductRecord;
      stored.set(id, next);
      return next;
    });
    const get = vi.fn(async (id: string) => stored.get(id)!);
    const listed = [product("a", 1), product("b", 6), product("c", 2)];
    await expect(runBulkUpdate(listed, { ...EMPTY_BULK_FIELDS, sellPrice: "9" }, { update, get })).resolves.toBe(3);
    expect(get).toHaveBeenCalledWith("b");
    expect(update.mock.calls.map(([id]) => id)).toEqual(["a", "b", "b", "c"]);
    expect([...stored.values()].map((p) => p.sellPrice)).toEqual(["9", "9", "9"]);
  });

  it("stops at the first failure and tells how many were updated", async () => {
    const refusal = { code: "VALIDATION", message: "Validation error: Cannot modify an archived product" };
    const update = vi.fn(async (id: string) => {
      if (id === "b") throw refusal;
      return product(id, 1);
    });
    const run = runBulkUpdate([product("a", 0), product("b", 0), product("c", 0)], { ...EMPTY_BULK_FIELDS, sellPrice: "9" }, { update, get: vi.fn() });
    await expect(run).rejects.toBeInstanceOf(BulkUpdateError);
    await run.catch((e: BulkUpdateError) => {
      expect(e.updated).toBe(1);
      expect(e.cause).toBe(refusal);
    });
    expect(update).toHaveBeenCalledTimes(2);
  });
});
