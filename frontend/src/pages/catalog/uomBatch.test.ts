import { describe, expect, it } from "vitest";
import { createProfileBatcher, PROFILE_BATCH_LIMIT, type ProductUomDetail } from "./uomApi";

const detail = (productId: string): ProductUomDetail => ({
  profile: {
    productId,
    stockUnitId: "u1",
    stockUnitCode: "PCS",
    defaultPurchaseUnitId: "u1",
    defaultSalesUnitId: "u1",
  },
  edges: [],
});

function backend(
  failBatch: (ids: string[]) => boolean,
  failOne: (id: string) => boolean = () => false,
) {
  const calls: { command: string; count: number }[] = [];
  const call = async (command: string, args: Record<string, unknown>) => {
    if (command === "catalog_get_product_uoms") {
      const ids = args.productIds as string[];
      calls.push({ command, count: ids.length });
      if (failBatch(ids)) throw { code: "INTERNAL", message: "batch failed" };
      // Products without a set-up are not in the answer.
      return ids.filter((id) => !id.startsWith("bare")).map(detail);
    }
    const id = args.productId as string;
    calls.push({ command, count: 1 });
    if (failOne(id)) throw { code: "INTERNAL", message: `no ${id}` };
    return id.startsWith("bare") ? null : detail(id);
  };
  return { calls, batcher: createProfileBatcher(call) };
}

describe("profile batches", () => {
  it("gathers the requests of one moment into calls of at most the batch limit", async () => {
    const { calls, batcher } = backend(() => false);
    const ids = Array.from({ length: PROFILE_BATCH_LIMIT + 5 }, (_, i) => `p${i}`);
    const results = await Promise.all([...ids, "bare-1", "p0"].map((id) => batcher.load(id)));
    expect(calls).toEqual([
      { command: "catalog_get_product_uoms", count: PROFILE_BATCH_LIMIT },
      { command: "catalog_get_product_uoms", count: 6 },
    ]);
    expect(results[0]?.profile.productId).toBe("p0");
    expect(results[ids.length]).toBeNull();
    expect(results[ids.length + 1]?.profile.productId).toBe("p0");
  });

  it("fetches each id of a failed batch alone, and a single failure rejects only its product", async () => {
    const { calls, batcher } = backend(
      () => true,
      (id) => id === "p2",
    );
    const outcomes = await Promise.allSettled(["p1", "p2", "bare-3"].map((id) => batcher.load(id)));
    expect(calls.map((c) => c.command)).toEqual([
      "catalog_get_product_uoms",
      "catalog_get_product_uom",
      "catalog_get_product_uom",
      "catalog_get_product_uom",
    ]);
    expect(outcomes.map((o) => o.status)).toEqual(["fulfilled", "rejected", "fulfilled"]);
    expect(
      (outcomes[0] as PromiseFulfilledResult<ProductUomDetail | null>).value?.profile.productId,
    ).toBe("p1");
    expect((outcomes[2] as PromiseFulfilledResult<ProductUomDetail | null>).value).toBeNull();
  });

  it("starts a new batch for requests made later", async () => {
    const { calls, batcher } = backend(() => false);
    await batcher.load("p1");
    await batcher.load("p2");
    expect(calls.map((c) => c.count)).toEqual([1, 1]);
  });
});
