// What the product list computes from the records: its metrics, the search,
// the sort and the barcode look-up.
import { decCompare } from "../../lib/decimal";
import type { ProductRecord } from "./productModel";

export interface ProductMetrics {
  total: number;
  active: number;
  draft: number;
  archived: number;
  withBarcode: number;
}

export function productMetrics(products: readonly ProductRecord[]): ProductMetrics {
  const m: ProductMetrics = {
    total: products.length,
    active: 0,
    draft: 0,
    archived: 0,
    withBarcode: 0,
  };
  for (const p of products) {
    if (p.status === "active") m.active += 1;
    else if (p.status === "draft") m.draft += 1;
    else if (p.status === "archived") m.archived += 1;
    if (p.barcode && p.barcode.trim() !== "") m.withBarcode += 1;
  }
  return m;
}

/**
 * How well a text matches a query: a contiguous match scores best (earlier is
 * better), then the query's characters in order with gaps; null when they do
 * not all occur in order.
 */
export function fuzzyScore(text: string, query: string): number | null {
  const hay = text.toLowerCase();
  const needle = query.toLowerCase();
  if (needle === "") return 0;
  const at = hay.indexOf(needle);
  if (at >= 0) return at;
  let pos = 0;
  let gaps = 0;
  for (const ch of needle) {
    const next = hay.indexOf(ch, pos);
    if (next < 0) return null;
    gaps += next - pos;
    pos = next + 1;
  }
  return 1000 + gaps;
}

type SearchField = "sku" | "name" | "barcode" | "description";

/** Products matching the query over the fields (SKU, name, barcode and description unless given), best match first. */
export function searchProducts(
  products: readonly ProductRecord[],
  query: string,
  fields: readonly SearchField[] = ["sku", "name", "barcode", "description"],
): ProductRecord[] {
  const q = query.trim();
  if (q === "") return [...products];
  const scored: { p: ProductRecord; score: number }[] = [];
  for (const p of products) {
    let best: number | null = null;
    for (const field of fields) {
      const s = fuzzyScore(p[field] ?? "", q);
      if (s !== null && (best === null || s < best)) best = s;
    }
    if (best !== null) scored.push({ p, score: best });
  }
  return scored.sort((a, b) => a.score - b.score).map((s) => s.p);
}

export type SortKey = "sku" | "name" | "status" | "lowStockThreshold" | "costPrice" | "sellPrice";

const DECIMAL_KEYS: ReadonlySet<SortKey> = new Set(["lowStockThreshold", "costPrice", "sellPrice"]);

/** Sorts by a column; amounts compare as decimals, texts by the locale's collation. Missing values go last. */
export function sortProducts(
  products: readonly ProductRecord[],
  key: SortKey,
  direction: "asc" | "desc",
): ProductRecord[] {
  const sign = direction === "asc" ? 1 : -1;
  return [...products].sort((a, b) => {
    const x = a[key];
    const y = b[key];
    if (x === undefined || x === "") return y === undefined || y === "" ? 0 : 1;
    if (y === undefined || y === "") return -1;
    const c = DECIMAL_KEYS.has(key)
      ? decCompare(x, y)
      : x.localeCompare(y, undefined, { sensitivity: "base", numeric: true });
    return c * sign;
  });
}

/** The product whose barcode equals the trimmed input, if any. */
export function findByBarcode(
  products: readonly ProductRecord[],
  input: string,
): ProductRecord | undefined {
  const code = input.trim();
  if (code === "") return undefined;
  return products.find((p) => p.barcode === code);
}
