// Type-ahead search over a product list by SKU and name, quick enough for a
// six-figure catalogue: the lower-cased texts are prepared once per list, a
// query is one pass over them, and only the best few matches are kept.
import type { ProductRecord } from "./productModel";

export interface ProductPickerIndex {
  readonly products: readonly ProductRecord[];
  readonly skus: readonly string[];
  readonly names: readonly string[];
}

/** The index of a list, in name order (compared as lower-cased text: quick for any size). */
export function buildPickerIndex(products: readonly ProductRecord[]): ProductPickerIndex {
  const rows = products.map((p) => ({
    p,
    sku: (p.sku ?? "").toLowerCase(),
    name: (p.name ?? "").toLowerCase(),
  }));
  rows.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return {
    products: rows.map((r) => r.p),
    skus: rows.map((r) => r.sku),
    names: rows.map((r) => r.name),
  };
}

export interface PickerMatches {
  items: ProductRecord[];
  /** How many products matched in all (items holds at most the limit). */
  total: number;
}

// Rank of a match, lower is better: SKU equal, SKU prefix, name prefix, SKU
// contains, name contains, a word of the name starting with the query.
function rankOf(sku: string, name: string, q: string): number {
  if (sku === q) return 0;
  if (sku.startsWith(q)) return 1;
  if (name.startsWith(q)) return 2;
  if (name.includes(" " + q)) return 3;
  if (sku.includes(q)) return 4;
  if (name.includes(q)) return 5;
  return -1;
}

/**
 * The products matching the query over SKU and name, best first (then in name
 * order), at most `limit`; an empty query gives the first `limit` of the list.
 * `accept` leaves products out (archived ones, the product itself).
 */
export function searchPickerIndex(
  index: ProductPickerIndex,
  query: string,
  limit = 50,
  accept: (p: ProductRecord) => boolean = () => true,
): PickerMatches {
  const q = query.trim().toLowerCase();
  const buckets: ProductRecord[][] = [[], [], [], [], [], []];
  let total = 0;
  for (let i = 0; i < index.products.length; i += 1) {
    const rank = q === "" ? 0 : rankOf(index.skus[i]!, index.names[i]!, q);
    if (rank < 0) continue;
    const product = index.products[i]!;
    if (!accept(product)) continue;
    total += 1;
    // Every better bucket already full: this one cannot make the cut.
    const bucket = buckets[rank]!;
    let ahead = 0;
    for (let r = 0; r < rank; r += 1) ahead += buckets[r]!.length;
    if (ahead + bucket.length < limit) bucket.push(product);
  }
  return { items: buckets.flat().slice(0, limit), total };
}
